# shellcheck shell=bash
# Sourced by the scripts that build or test: how many jobs run at once, said here only. CMake's
# builds (cmake --build) read CMAKE_BUILD_PARALLEL_LEVEL, CTest reads CTEST_PARALLEL_LEVEL, and
# the make that builds QDBM from its sources reads MAKEFLAGS. What the caller has set stays.
# Also presetfresh, for a build folder another generator made.
#   source scripts/jobs.sh
jobs=$(nproc 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$jobs}
export MAKEFLAGS=${MAKEFLAGS:--j$CMAKE_BUILD_PARALLEL_LEVEL}
unset jobs

# --fresh when the build folder of configure preset $1 was configured with another generator
# than the preset's (an older checkout's Makefiles, say): CMake will not switch a folder's
# generator, and the folder is the scripts' own.
#   cmake --preset NAME $(presetfresh NAME)
presetfresh() {
  local folder generator
  folder=$(cmake -P cmake/PresetList.cmake binaryDir | awk -v p="$1" '$1 == p {print $2}')
  generator=$(cmake -P cmake/PresetList.cmake generator | awk -v p="$1" '$1 == p {sub(/^[^\t]*\t/, ""); print}')
  if [ -f "$folder/CMakeCache.txt" ] &&
     ! grep -qxF "CMAKE_GENERATOR:INTERNAL=$generator" "$folder/CMakeCache.txt"; then
    echo --fresh
  fi
}
