# The fuzz targets: the text stream's (systext_fuzz) and the reader of QDBM's files'
# (layout_fuzz). Under libFuzzer (clang; scripts/fuzz) each searches for inputs, starting from
# its seeds; otherwise a driver replays the seeds through it, so that it keeps building and
# running.
#   systext_fuzz: four leading bytes of an input pick the read size, whether and where the
#   underlying read fails, and the pieces it is served in; the seeds (fuzzseeds/) are lines
#   ending in CR LF, then a Ctrl-Z, a read that fails, and one that fails in pieces.
#   layout_fuzz: an input is a file to judge; the seeds (layoutfuzzseeds/) are small Depot
#   files dpmgr wrote, one with a deleted and a moved record, and one byte-swapped, with the
#   files of a build without -fwrapv (layoutfiles/; its folders are no single file).
option(CHUNKTEST_FUZZ "Build the fuzz targets for libFuzzer (clang only)" OFF)
add_executable(systext_fuzz systext_fuzz.cpp)
target_link_libraries(systext_fuzz PRIVATE textreference)
add_executable(layout_fuzz layout_fuzz.cpp)
target_link_libraries(layout_fuzz PRIVATE qdbmlayout)
set_target_properties(systext_fuzz layout_fuzz PROPERTIES
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
if(CHUNKTEST_FUZZ)
  foreach(target systext_fuzz layout_fuzz)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  endforeach()
  # The coverage that steers the search comes from the code under test.
  target_compile_options(systext PRIVATE -fsanitize=fuzzer-no-link)
  target_compile_options(textreference PRIVATE -fsanitize=fuzzer-no-link)
  target_compile_options(qdbmlayout PRIVATE -fsanitize=fuzzer-no-link)
else()
  target_sources(systext_fuzz PRIVATE fuzzreplay.cpp)
  file(GLOB seeds CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzzseeds/*)
  add_test(NAME systext_fuzz_replay COMMAND systext_fuzz ${seeds})
  target_sources(layout_fuzz PRIVATE fuzzreplay.cpp)
  file(GLOB seeds LIST_DIRECTORIES false CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/layoutfuzzseeds/* ${CMAKE_CURRENT_SOURCE_DIR}/layoutfiles/*)
  add_test(NAME layout_fuzz_replay COMMAND layout_fuzz ${seeds})
endif()
