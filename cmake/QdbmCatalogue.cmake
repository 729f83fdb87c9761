# The catalogue of entry points as the build sees it, read once from binding/qdbmcatalogue.h,
# where it is written: every X(family, name) of QDBMCATALOGUE, in order. Sets QDBMCATALOGUE_NAMES
# and QDBMCATALOGUE_FAMILIES (lists, entry by entry) and QDBMCOUNT, and stops the configure when
# the count read is not the one the header asserts, so that a reformatted header cannot silently
# lose entries here.
set(qdbmcatalogue_header ${PROJECT_SOURCE_DIR}/binding/qdbmcatalogue.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${qdbmcatalogue_header})
file(READ ${qdbmcatalogue_header} qdbmcatalogue_text)
# The macro's definition: its first line and those its backslashes continue it with.
string(FIND "${qdbmcatalogue_text}" "#define QDBMCATALOGUE(X)" at)
string(SUBSTRING "${qdbmcatalogue_text}" ${at} -1 qdbmcatalogue_macro)
string(REGEX MATCH "^([^\n]*\\\\\n)*[^\n]*" qdbmcatalogue_macro "${qdbmcatalogue_macro}")
string(REGEX MATCHALL "X\\([ \t]*[a-z]+[ \t]*,[ \t]*[a-z0-9]+[ \t]*\\)" qdbmcatalogue_entries
       "${qdbmcatalogue_macro}")
set(QDBMCATALOGUE_NAMES)
set(QDBMCATALOGUE_FAMILIES)
foreach(entry IN LISTS qdbmcatalogue_entries)
  string(REGEX REPLACE "^X\\([ \t]*([a-z]+)[ \t]*,[ \t]*([a-z0-9]+)[ \t]*\\)$" "\\1;\\2" pair "${entry}")
  list(GET pair 0 family)
  list(GET pair 1 name)
  list(APPEND QDBMCATALOGUE_FAMILIES ${family})
  list(APPEND QDBMCATALOGUE_NAMES ${name})
endforeach()
list(LENGTH QDBMCATALOGUE_NAMES QDBMCOUNT)
string(REGEX MATCH "static_assert\\(qdbmcount == ([0-9]+)" asserted "${qdbmcatalogue_text}")
if(NOT asserted OR NOT CMAKE_MATCH_1 EQUAL QDBMCOUNT)
  message(FATAL_ERROR "${qdbmcatalogue_header}: read ${QDBMCOUNT} entries, where the header "
                      "asserts '${asserted}'")
endif()
