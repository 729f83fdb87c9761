# The checks that are scripts, not suites: an installed copy, scripts/setup without sudo, the
# compat library under memcheck, the manual pages and the Debian package, as the host builds
# and installs them.
find_program(BASH bash)
if(WIN32 OR NOT BASH)
  return()
endif()

# What scripts/setup tells a user who cannot install packages.
add_test(NAME setup_without_sudo
         COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/setupcheck ${BASH}
                 ${PROJECT_SOURCE_DIR}/scripts/setup)

if(memcheck_program)
  # The compat entry point takes the value region over and must release it.
  add_test(NAME compat_memcheck
           COMMAND ${memcheck_program} --error-exitcode=1 --leak-check=full
                   --errors-for-leak-kinds=definite $<TARGET_FILE:compat_test>)
endif()

if(CMAKE_CROSSCOMPILING)
  return()
endif()
# An installed copy, in a prefix of its own: its programs find their library, nothing else on
# the machine does.
add_test(NAME install_private_library
         COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/installcheck ${CMAKE_COMMAND}
                 ${CMAKE_BINARY_DIR} ${CMAKE_C_COMPILER} ${CMAKE_INSTALL_BINDIR}
                 ${CMAKE_INSTALL_LIBDIR} ${CHUNKTEST_PRIVATE_LIBDIR}
                 /usr/share/common-licenses/GPL-3)
add_test(NAME manpages
         COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/manpages ${CHUNKTEST_MANPAGES_DIR}
                 ${PROJECT_SOURCE_DIR}/README.md)
add_test(NAME debpackage
         COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/debpackage ${PROJECT_SOURCE_DIR}
                 ${PROJECT_VERSION} $<TARGET_FILE:chunktest> ${system_qdbm} "${supplied}")
set_tests_properties(debpackage PROPERTIES TIMEOUT 600)
