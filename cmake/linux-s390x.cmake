# Cross-compiles for Linux on IBM Z (64-bit, big-endian) against Debian's QDBM of that architecture (s390x).
#   cmake --preset s390x   (cmake/crosspresets.json; scripts/cross-test s390x fetches the sysroot)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CROSS_TRIPLE s390x-linux-gnu)
set(CROSS_MULTIARCH s390x-linux-gnu)
set(CROSS_QEMU qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
