# What the tests find on the host and in the build, written into one header, testconfig.h in
# this folder of the build, which every test includes through testsupport.h: a newcomer reads
# every path, version and status the tests take from the build in one file. Under an emulator
# the build's paths are seen on a drive of its own (Wine's Z:), which TEST_HOST_DRIVE puts in
# front of them. The host's programs are found here once, for the suites and the checks alike:
# bash runs the checks that are scripts; dpmgr, of Debian's qdbm-util, checks databases;
# valgrind's memcheck runs the program, except when the build is sanitized.
include(${PROJECT_SOURCE_DIR}/cmake/Launcher.cmake)
set(TEST_HOST_DRIVE "" CACHE STRING "Drive on which the tests see the build's paths (Z: under Wine)")
set(drive "${TEST_HOST_DRIVE}")
find_program(BASH bash)
find_program(DPMGR dpmgr)
find_program(VALGRIND valgrind)
set(dpmgr_program "")
if(DPMGR AND NOT CMAKE_CROSSCOMPILING)
  set(dpmgr_program ${DPMGR})
endif()
set(test_sysroot "")
set(stock_status 0) # the status of a copy with no library of its own: the stock one decides
if(QDBMCOMPAT_SUPPLIED)
  set(stock_status 254)
endif()
if(CMAKE_CROSSCOMPILING AND NOT WIN32)
  # The target's own dpmgr, which scripts/cross-test unpacks into the sysroot, under the
  # emulator, with the target's QDBM on its library path (it links libqdbm.so.14 itself).
  # So are the other families' tools, beside it, as the tests find them.
  set(dpmgr_program ${CMAKE_CURRENT_BINARY_DIR}/dpmgr)
  list(JOIN CROSS_EMULATOR " " emulator)
  foreach(tool dpmgr crmgr vlmgr rlmgr odmgr)
    chunktest_launcher(${CMAKE_CURRENT_BINARY_DIR}/${tool} "LD_LIBRARY_PATH=${QDBM_SYSROOT}/usr/lib:\
${QDBM_SYSROOT}/lib/${CROSS_MULTIARCH} exec ${emulator} ${QDBM_SYSROOT}/usr/bin/${tool}")
  endforeach()
  set(test_sysroot ${QDBM_SYSROOT})
  # The target's search path holds no QDBM of its own under the emulator.
  set(stock_status 255)
endif()
# How the host runs a program of this build (tests/buildmatrix uses it).
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" emulator)
  chunktest_launcher(${CMAKE_CURRENT_BINARY_DIR}/emulated "exec \"${emulator}\"")
endif()
set(memcheck_program "")
if(VALGRIND AND NOT CHUNKTEST_SANITIZE AND NOT CMAKE_CROSSCOMPILING)
  set(memcheck_program ${VALGRIND})
endif()
list(JOIN QDBMCOMPAT_SUPPLIED "," supplied)
# A Linux build for another architecture runs its programs under the emulator (qemu-user) that
# its toolchain names, which leaves the environment to the test (the kernel here runs none of
# them by itself); words separated by blanks.
list(JOIN CROSS_EMULATOR " " test_emulator)
if(WIN32)
  set(system_qdbm "${drive}$<TARGET_FILE:qdbmcompat>") # QDBM is inside qdbm.dll
else()
  list(GET QDBM_LINK_LIBRARIES 0 system_qdbm)
endif()
list(GET QDBM_INCLUDE_DIRS 0 qdbm_header_dir)

# NAME VALUE pairs; a value is a string unless it is a bare number.
set(settings
  FAKE_DIR "${drive}${FAKE_DIR}"
  FAKE_SUFFIX "${CMAKE_SHARED_MODULE_SUFFIX}"
  FAKE_TRACE_FILE "${FAKE_TRACE_FILE}"
  FAKE_MUSL_ALPINE_LIBC "${FAKE_MUSL_ALPINE_LIBC}"
  COMPAT_LIBRARY "${drive}$<TARGET_FILE:qdbmcompat>"
  COMPAT_HEADER "${drive}${PROJECT_SOURCE_DIR}/qdbmcompat/qdbmcompat.h"
  COMPAT_SUPPLIED "${supplied}"
  SYSTEM_QDBM_LIBRARY "${system_qdbm}"
  QDBM_HEADER_DIR "${drive}${qdbm_header_dir}"
  CHUNKTEST_PROGRAM "${drive}$<TARGET_FILE:chunktest>"
  CHUNKTEST_LIBDIR_FROM_BINDIR "${CHUNKTEST_LIBDIR_FROM_BINDIR}"
  QDBMCHECK_PROGRAM "${drive}$<TARGET_FILE:qdbmcheck>"
  QDBMPROBE_PROGRAM "${drive}$<TARGET_FILE:qdbmprobe>"
  QDBMREFERENCE_FILE "${drive}${PROJECT_SOURCE_DIR}/qdbmcheck/reference/qdbmreference.txt"
  PROJECT_VERSION "${PROJECT_VERSION}"
  LICENSE_TEXT "${drive}/usr/share/common-licenses/GPL-3"
  DPMGR_PROGRAM "${dpmgr_program}"
  MEMCHECK_PROGRAM "${memcheck_program}"
  TEST_EMULATOR "${test_emulator}"
  TEST_QDBM_SYSROOT "${test_sysroot}"
  STOCK_STATUS ${stock_status})
if(WIN32)
  # Where Debian's QDBM and the Windows build leave their Depot files for each other
  # (windows.cmake).
  set(DEPOT_FILES_DIR ${CMAKE_CURRENT_BINARY_DIR}/depotfiles)
  list(APPEND settings DEPOT_FILES_DIR "${drive}${DEPOT_FILES_DIR}")
endif()
if(TARGET benchfloor AND NOT CMAKE_CROSSCOMPILING)
  list(APPEND settings
    BENCH_FLOOR_PROGRAM "$<TARGET_FILE:benchfloor>"
    BENCH_ONEHANDLE_PROGRAM "$<TARGET_FILE:benchonehandle>"
    BENCH_TEXT_PROGRAM "$<TARGET_FILE:benchtext>")
endif()
set(header "/* Written by the build (tests/testconfig.cmake): where the tests find what they load and
 * run, and what they take from the build besides (its version, a status). */
#ifndef TESTCONFIG_H
#define TESTCONFIG_H
")
list(LENGTH settings count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR v "${i} + 1")
  list(GET settings ${i} name)
  list(GET settings ${v} value)
  if(value MATCHES "^[0-9]+$")
    string(APPEND header "#define ${name} ${value}\n")
  else()
    string(APPEND header "#define ${name} \"${value}\"\n")
  endif()
endforeach()
string(APPEND header "#endif\n")
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/testconfig.h CONTENT "${header}")
