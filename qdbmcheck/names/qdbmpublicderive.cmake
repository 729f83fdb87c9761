# Derives the functions QDBM's headers declare, family by family, the list qdbmcheck checks a
# library against beyond the catalogue (qdbmpublicnames.h):
#   cmake -DHEADERS=DIR [-DFAMILIES=depot;curia;...] -DOUTPUT=FILE -P qdbmpublicderive.cmake
#   cmake -DHEADERS=DIR [-DFAMILIES=...] -DCOMPARE=FILE -P qdbmpublicderive.cmake
# OUTPUT writes the header; COMPARE fails unless FILE lists, for each family of FAMILIES (all by
# default), exactly the names derived from DIR, in order. scripts/qdbmpublicnames writes the
# committed header from QDBM's own source tarball.
#
# Functions only: QDBM's headers declare each at the start of a line, "TYPE NAME(...", and
# their variables (dpversion, cbfatalfunc, VL_CMPLEX, ...) through MYEXTERN; dpecode is a
# macro. Vista's functions are Villa's under the names vista.h defines them to (vlopen is
# vstopen), so Vista's list is Villa's, renamed.
cmake_minimum_required(VERSION 3.25)
set(qdbmpublicfamilies depot curia relic hovel villa vista odeum cabin)
if(NOT DEFINED FAMILIES)
  set(FAMILIES ${qdbmpublicfamilies})
endif()

# The functions one header declares, in order.
function(qdbmpublicread header out)
  file(READ ${header} text)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
  string(REGEX MATCHALL "(^|\n)[A-Za-z_][A-Za-z0-9_ ]*[ *][a-z_][a-z0-9_]*\\(" lines "${text}")
  set(names)
  foreach(line IN LISTS lines)
    if(line MATCHES "^\n?(typedef|extern|MYEXTERN|struct|return)[ \t]")
      continue()
    endif()
    string(REGEX REPLACE ".*[ *]([a-z_][a-z0-9_]*)\\($" "\\1" name "${line}")
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

set(derived)
foreach(family IN LISTS qdbmpublicfamilies)
  if(NOT family IN_LIST FAMILIES)
    continue()
  endif()
  set(header ${HEADERS}/${family}.h)
  if(NOT EXISTS ${header})
    message(FATAL_ERROR "${header}: not found")
  endif()
  if(family STREQUAL "vista")
    qdbmpublicread(${HEADERS}/villa.h villa)
    file(READ ${header} text)
    set(names)
    foreach(name IN LISTS villa)
      if(NOT text MATCHES "\n#define[ \t]+${name}[ \t]+(vst[a-z0-9_]*)")
        message(FATAL_ERROR "${header}: defines no Vista name for ${name}")
      endif()
      list(APPEND names ${CMAKE_MATCH_1})
    endforeach()
  else()
    qdbmpublicread(${header} names)
  endif()
  list(LENGTH names count)
  if(count EQUAL 0)
    message(FATAL_ERROR "${header}: no function declarations read")
  endif()
  foreach(name IN LISTS names)
    list(APPEND derived "${family} ${name}")
  endforeach()
  message(STATUS "${family}: ${count} functions")
endforeach()

if(DEFINED COMPARE)
  file(READ ${COMPARE} text)
  string(REGEX MATCHALL "\n  X\\([a-z]+, [a-z0-9_]+\\)" entries "${text}")
  set(listed)
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^\n  X\\(([a-z]+), ([a-z0-9_]+)\\)$" "\\1 \\2" entry "${entry}")
    string(REGEX MATCH "^[a-z]+" family "${entry}")
    if(family IN_LIST FAMILIES)
      list(APPEND listed "${entry}")
    endif()
  endforeach()
  if(NOT listed STREQUAL derived)
    set(gone ${listed})
    list(REMOVE_ITEM gone ${derived})
    set(new ${derived})
    list(REMOVE_ITEM new ${listed})
    message(FATAL_ERROR "${COMPARE} is not what ${HEADERS} declares: listed, not declared: "
                        "${gone}; declared, not listed: ${new} (or the order differs); "
                        "scripts/qdbmpublicnames writes it anew")
  endif()
  list(LENGTH derived count)
  message(STATUS "${COMPARE}: the ${count} functions ${HEADERS} declares")
  return()
endif()

set(body)
foreach(entry IN LISTS derived)
  string(REPLACE " " ", " entry "${entry}")
  string(APPEND body " \\\n  X(${entry})")
endforeach()
list(LENGTH derived count)
file(WRITE ${OUTPUT} "/* Written by scripts/qdbmpublicnames from QDBM's headers (qdbmpublicderive.cmake): do not
 * edit. Every function QDBM's public headers declare, as X of its family and its name, family
 * by family; ${count} in all. */
#ifndef QDBMPUBLICNAMES_H
#define QDBMPUBLICNAMES_H

#define QDBMPUBLICNAMES(X)${body}

#endif
")
