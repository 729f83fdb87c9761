# Cross-compiles for 32-bit Windows (x86) with Debian's mingw-w64.
#   cmake --preset windows-i686   (cmake/crosspresets.json; scripts/windows-test i686 builds QDBM)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
