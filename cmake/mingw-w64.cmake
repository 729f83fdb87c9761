# What the Windows cross builds share; included by cmake/mingw-w64-<processor>.cmake, which sets
# CMAKE_SYSTEM_PROCESSOR. Debian's mingw-w64, the posix thread model (GoogleTest's threading
# needs it).
set(CMAKE_SYSTEM_NAME Windows)

set(MINGW_TRIPLE ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${MINGW_TRIPLE}-gcc-posix ${MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${MINGW_TRIPLE}-g++-posix ${MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${MINGW_TRIPLE}-windres)

# Libraries and headers come from the cross sysroot only; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's own runtime (libgcc, libstdc++, winpthread) linked in, so that every program
# and library runs without DLLs of the compiler's beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -static)

# Its programs run here under Wine, each through scripts/winerun, in the build's own prefixes
# (wine/ in the build folder). CTest's test discovery takes the emulator as one word: hence a
# launcher of the build's own, in the build folder, which names both.
get_property(trying GLOBAL PROPERTY IN_TRY_COMPILE)
if(NOT trying)
  include(${CMAKE_CURRENT_LIST_DIR}/Launcher.cmake)
  get_filename_component(source ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
  chunktest_launcher(${CMAKE_BINARY_DIR}/winerun
                     "exec \"${source}/scripts/winerun\" \"${CMAKE_BINARY_DIR}/wine\"")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/winerun)
endif()
