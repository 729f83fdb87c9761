# Tests that only the Windows build has: the export table of its qdbm.dll, Depot files that
# Debian's QDBM wrote or reads, and the program as the host sees it under the emulator.

# qdbm.dll exports every catalogue name and every function of QDBM's headers, and the complete
# fake exactly those: the names as the build read them (cmake/QdbmCatalogue.cmake,
# cmake/QdbmPublicNames.cmake), one a line.
if(CMAKE_OBJDUMP)
  string(REPLACE ";" "\n" names "${QDBMCATALOGUE_NAMES};${QDBMPUBLIC_BEYOND}")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/catalogue.txt "${names}\n")
  set(check_exports ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP}
      -DCATALOGUE=${CMAKE_CURRENT_BINARY_DIR}/catalogue.txt)
  set(check_script -P ${CMAKE_CURRENT_SOURCE_DIR}/checkexports.cmake)
  add_test(NAME exports_qdbm_dll
           COMMAND ${check_exports} -DLIBRARY=$<TARGET_FILE:qdbmcompat> -DEXACT=OFF ${check_script})
  add_test(NAME exports_fakeall
           COMMAND ${check_exports} -DLIBRARY=$<TARGET_FILE:fakeall> -DEXACT=ON ${check_script})
endif()

# Depot files across builds: Debian's QDBM (dpmgr, on the host) writes one that the Windows
# build reads; the Windows program writes one that dpmgr reads. Each side lists the records as
# dpmgr does, and the other side compares.
if(DPMGR AND BASH)
  set(debiandepot ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/debiandepot ${DPMGR})
  add_test(NAME depotfiles_debian_writes COMMAND ${debiandepot} write ${DEPOT_FILES_DIR}/debian)
  set_tests_properties(depotfiles_debian_writes PROPERTIES FIXTURES_SETUP debianwrote)
  # Both tests of the program are set-ups of the check: it runs after them.
  set(depotfiles_test_PROPERTIES FIXTURES_REQUIRED debianwrote FIXTURES_SETUP windowswrote)
  add_chunktest_test(depotfiles_test depotfiles_test.cpp)
  add_test(NAME depotfiles_debian_reads COMMAND ${debiandepot} check ${DEPOT_FILES_DIR}/windows)
  set_tests_properties(depotfiles_debian_reads PROPERTIES FIXTURES_REQUIRED windowswrote)
endif()

# The program run by the emulator straight from the host, as a user would run it.
if(CMAKE_CROSSCOMPILING_EMULATOR AND BASH)
  add_test(NAME program_under_emulator
           COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/emulatorrun ${CMAKE_CURRENT_BINARY_DIR}/emulated
                   $<TARGET_FILE:chunktest> $<TARGET_FILE:qdbmcompat> ${FAKE_DIR})
endif()
