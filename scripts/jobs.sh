# shellcheck shell=bash
# Sourced by the scripts that build or test: how many jobs run at once, said here only. CMake's
# builds (cmake --build) read CMAKE_BUILD_PARALLEL_LEVEL, CTest reads CTEST_PARALLEL_LEVEL, and
# the make that builds QDBM from its sources reads MAKEFLAGS. What the caller has set stays.
#   source scripts/jobs.sh
jobs=$(nproc 2>/dev/null || echo 2)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$jobs}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$jobs}
export MAKEFLAGS=${MAKEFLAGS:--j$CMAKE_BUILD_PARALLEL_LEVEL}
unset jobs
