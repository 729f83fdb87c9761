# What the Linux cross builds share; included by cmake/linux-<target>.cmake, which sets
#   CROSS_TRIPLE     the cross compiler's prefix (Debian's g++-<triple>)
#   CROSS_MULTIARCH  Debian's multiarch folder of that architecture (lib/<multiarch>)
#   CROSS_QEMU       the qemu-user program that runs it here; none when the kernel here runs
#                    the target's programs itself
# QDBM comes from Debian's own packages of that architecture (libqdbm14, libqdbm-dev, zlib1g),
# unpacked into QDBM_SYSROOT (scripts/cross-test fetches them); the C library and the
# compiler's runtime from the cross compiler's own /usr/<triple>.
set(CMAKE_SYSTEM_NAME Linux)

set(QDBM_SYSROOT "${CMAKE_BINARY_DIR}/sysroot" CACHE PATH
    "Debian's libqdbm14, libqdbm-dev and zlib1g of the target, unpacked")
# try_compile projects see the same sysroot.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QDBM_SYSROOT)

find_program(CMAKE_C_COMPILER NAMES ${CROSS_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${CROSS_TRIPLE}-g++ REQUIRED)

# Libraries, headers and packages from the sysroot and the compiler's own folder only;
# programs from the host.
set(CMAKE_FIND_ROOT_PATH ${QDBM_SYSROOT} /usr/${CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${QDBM_SYSROOT}/usr/lib/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${QDBM_SYSROOT})

# libqdbm.so.14 needs zlib: the linker finds it there when a program links QDBM (the build's
# checks do).
set(zlib_dir ${QDBM_SYSROOT}/lib/${CROSS_MULTIARCH})
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${zlib_dir}")
string(APPEND CMAKE_SHARED_LINKER_FLAGS_INIT " -Wl,-rpath-link,${zlib_dir}")
string(APPEND CMAKE_MODULE_LINKER_FLAGS_INIT " -Wl,-rpath-link,${zlib_dir}")

# The programs run with the library path holding only zlib's folder: the sysroot's usr/lib also
# holds the development link libqdbm.so, which the library path would find before the compat
# library beside the program. The tests run their own programs through CROSS_EMULATOR, which
# leaves the library path as they set it.
if(CROSS_QEMU)
  # qemu, with the cross C library as the target's root.
  find_program(CROSS_QEMU_PROGRAM ${CROSS_QEMU} REQUIRED)
  set(CROSS_EMULATOR ${CROSS_QEMU_PROGRAM} -L /usr/${CROSS_TRIPLE})
else()
  # The kernel itself, with the machine's C library of the target (libc6-i386, say); the
  # compiler's C++ runtime, in /usr/<triple> only, is linked in.
  set(CROSS_EMULATOR)
  foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS_INIT " -static-libstdc++ -static-libgcc")
  endforeach()
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env LD_LIBRARY_PATH=${zlib_dir} ${CROSS_EMULATOR})
