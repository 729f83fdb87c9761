# Cross-compiles for 64-bit Windows (x64) with Debian's mingw-w64.
#   cmake --preset windows   (cmake/crosspresets.json; scripts/windows-test x86_64 builds QDBM)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
