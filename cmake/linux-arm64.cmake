# Cross-compiles for Linux on 64-bit Arm against Debian's QDBM of that architecture (arm64).
#   cmake --preset arm64   (cmake/crosspresets.json; scripts/cross-test arm64 fetches the sysroot)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CROSS_TRIPLE aarch64-linux-gnu)
set(CROSS_MULTIARCH aarch64-linux-gnu)
set(CROSS_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
