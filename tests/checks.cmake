# The checks that are scripts, not suites: an installed copy, scripts/setup without sudo, the
# compat library under memcheck, the manual pages and the Debian package, as the host builds
# and installs them.
if(WIN32 OR NOT BASH)
  return()
endif()

# What scripts/setup tells a user who cannot install packages.
add_test(NAME setup_without_sudo
         COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/setupcheck ${BASH}
                 ${PROJECT_SOURCE_DIR}/scripts/setup)

# What scripts/qdbmsurvey and scripts/qdbmbuild do with their options before any build: the
# survey itself builds some thirty QDBMs, too many for the suite.
add_test(NAME survey_usage
         COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/surveyusage ${PROJECT_SOURCE_DIR})

# The scripts that write into a folder their caller names keep to the caller's folder, and
# remove none they did not make.
add_test(NAME script_folders
         COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/scriptfolders ${PROJECT_SOURCE_DIR})

if(memcheck_program)
  # The compat entry point takes the value region over and must release it.
  add_test(NAME compat_memcheck
           COMMAND ${memcheck_program} --error-exitcode=1 --leak-check=full
                   --errors-for-leak-kinds=definite $<TARGET_FILE:compat_test>)
endif()

if(CMAKE_CROSSCOMPILING)
  return()
endif()
# The code keeps the layout .clang-format describes (clang-format 14, Debian 12's): the C and
# C++ files of every folder the build has added by now (tests/ is added last), so that a new
# folder is checked as soon as it is built.
find_program(CLANG_FORMAT NAMES clang-format-14 clang-format)
if(CLANG_FORMAT)
  set(patterns)
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    list(APPEND patterns ${folder}/*.c ${folder}/*.cpp ${folder}/*.h)
    get_property(added DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${added})
  endwhile()
  file(GLOB sources CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE ${PROJECT_SOURCE_DIR}
       ${patterns})
  add_test(NAME format COMMAND ${CLANG_FORMAT} --dry-run --Werror ${sources}
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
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
