# Cross-compiles for Linux on 32-bit x86 against Debian's QDBM of that architecture (i386).
#   cmake --preset i386   (cmake/crosspresets.json; scripts/cross-test i386 fetches the sysroot)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CROSS_TRIPLE i686-linux-gnu)
set(CROSS_MULTIARCH i386-linux-gnu)
# No emulator: this kernel runs i386 programs itself. (Under qemu-i386-static, the tests' forked
# children spin before they exec.)
set(CROSS_QEMU)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
