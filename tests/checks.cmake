# The checks that are scripts, not suites: an installed copy, scripts/setup without sudo, the
# compat library under memcheck and the manual pages, as the host builds and installs them.
# The Debian package, which runs this suite in its build, is built by tests/debpackage, a step
# of scripts/test.
if(WIN32 OR NOT BASH)
  return()
endif()
# A check whose tool this machine lacks (git and clang-format are no build dependencies of the
# package) is skipped, saying why.
function(add_skipped_test name why)
  add_test(NAME ${name} COMMAND ${BASH} -c "echo \"skipped: $1\"; exit 77" - "${why}")
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

# What scripts/setup tells a user who cannot install packages.
add_test(NAME setup_without_sudo
         COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/setupcheck ${BASH}
                 ${PROJECT_SOURCE_DIR}/scripts/setup)

# What scripts/qdbmsurvey and scripts/qdbmbuild do with their options before any build: the
# survey itself builds some thirty QDBMs, too many for the suite.
add_test(NAME survey_usage
         COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/surveyusage ${PROJECT_SOURCE_DIR})
# It sees what the scripts hand configure, so none of the caller's (dpkg-buildpackage's).
set_tests_properties(survey_usage PROPERTIES ENVIRONMENT_MODIFICATION "CC=unset:;LDFLAGS=unset:")

# The scripts that write into a folder their caller names keep to the caller's folder, and
# remove none they did not make.
find_program(GIT git)
if(GIT)
  add_test(NAME script_folders
           COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/scriptfolders ${PROJECT_SOURCE_DIR})
  # No file names a package archive's address (git's list of the files).
  add_test(NAME archive_hosts
           COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/archivehosts ${PROJECT_SOURCE_DIR})
  set_tests_properties(archive_hosts PROPERTIES SKIP_RETURN_CODE 77)
  # Every shell script is clean by shellcheck, which is no build dependency of the package.
  find_program(SHELLCHECK shellcheck)
  if(SHELLCHECK)
    add_test(NAME shell_scripts
             COMMAND ${BASH} ${CMAKE_CURRENT_SOURCE_DIR}/shellscripts ${PROJECT_SOURCE_DIR})
    set_tests_properties(shell_scripts PROPERTIES SKIP_RETURN_CODE 77)
  else()
    add_skipped_test(shell_scripts "shellcheck is not installed")
  endif()
else()
  add_skipped_test(script_folders "git is not installed; the scripts run from a checkout of it")
  add_skipped_test(archive_hosts "git is not installed; it lists the checkout's files")
  add_skipped_test(shell_scripts "git is not installed; it lists the checkout's files")
endif()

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
  execute_process(COMMAND ${CLANG_FORMAT} --version OUTPUT_VARIABLE clang_format_version)
endif()
if(NOT clang_format_version MATCHES "version 14\\.")
  add_skipped_test(format "no clang-format 14, whose layout .clang-format describes")
else()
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
