# The functions QDBM's headers declare, as qdbmcheck checks them
# (qdbmcheck/names/qdbmpublicnames.h, which scripts/qdbmpublicnames writes from QDBM's own
# headers), read once for the build: sets QDBMPUBLIC_NAMES and QDBMPUBLIC_FAMILIES (lists, entry
# by entry), and QDBMPUBLIC_BEYOND, the names of them that are not the catalogue's. The catalogue
# holds all of them but one: cbmapputvbuf is no name of QDBM 1.8.78's headers (the compat
# library supplies it). Needs cmake/QdbmCatalogue.cmake.
set(qdbmpublic_header ${PROJECT_SOURCE_DIR}/qdbmcheck/names/qdbmpublicnames.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${qdbmpublic_header})
file(READ ${qdbmpublic_header} qdbmpublic_text)
string(REGEX MATCHALL "\n  X\\([a-z]+, [a-z0-9_]+\\)" qdbmpublic_entries "${qdbmpublic_text}")
set(QDBMPUBLIC_NAMES)
set(QDBMPUBLIC_FAMILIES)
foreach(entry IN LISTS qdbmpublic_entries)
  string(REGEX REPLACE "^\n  X\\(([a-z]+), ([a-z0-9_]+)\\)$" "\\1;\\2" pair "${entry}")
  list(GET pair 0 family)
  list(GET pair 1 name)
  list(APPEND QDBMPUBLIC_FAMILIES ${family})
  list(APPEND QDBMPUBLIC_NAMES ${name})
endforeach()
set(QDBMPUBLIC_BEYOND ${QDBMPUBLIC_NAMES})
list(REMOVE_ITEM QDBMPUBLIC_BEYOND ${QDBMCATALOGUE_NAMES})

# The check that the list is what the headers the build uses declare, for each family of
# which they have a header: Debian's have no hovel.h; QDBM's source tree, for Windows, has all.
function(qdbmpublic_add_test)
  set(families)
  foreach(family depot curia relic hovel villa vista odeum cabin)
    foreach(dir IN LISTS QDBM_INCLUDE_DIRS)
      if(EXISTS ${dir}/${family}.h)
        list(APPEND families ${family})
        set(headers ${dir})
        break()
      endif()
    endforeach()
  endforeach()
  if(NOT families)
    message(FATAL_ERROR "no QDBM header in QDBM_INCLUDE_DIRS (${QDBM_INCLUDE_DIRS})")
  endif()
  add_test(NAME public_names_derived
           COMMAND ${CMAKE_COMMAND} -DHEADERS=${headers} "-DFAMILIES=${families}"
                   -DCOMPARE=${qdbmpublic_header}
                   -P ${PROJECT_SOURCE_DIR}/qdbmcheck/names/qdbmpublicderive.cmake)
endfunction()
