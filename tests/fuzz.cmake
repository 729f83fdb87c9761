# The text stream's fuzz target. Under libFuzzer (clang; scripts/fuzz) it searches for inputs,
# starting from the seeds in fuzzseeds/; otherwise a driver replays the seeds through it, so
# that it keeps building and running. Four leading bytes of an input pick the read size,
# whether and where the underlying read fails, and the pieces it is served in; the seeds are
# lines ending in CR LF, then a Ctrl-Z, a read that fails, and one that fails in pieces.
option(CHUNKTEST_FUZZ "Build the text stream's fuzz target for libFuzzer (clang only)" OFF)
if(CHUNKTEST_FUZZ)
  add_executable(systext_fuzz systext_fuzz.cpp)
  target_compile_options(systext_fuzz PRIVATE -fsanitize=fuzzer)
  # The coverage that steers the search comes from the stream and the reference.
  target_compile_options(systext PRIVATE -fsanitize=fuzzer-no-link)
  target_compile_options(textreference PRIVATE -fsanitize=fuzzer-no-link)
  target_link_options(systext_fuzz PRIVATE -fsanitize=fuzzer)
else()
  add_executable(systext_fuzz systext_fuzz.cpp fuzzreplay.cpp)
  file(GLOB seeds CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzzseeds/*)
  add_test(NAME systext_fuzz_replay COMMAND systext_fuzz ${seeds})
endif()
target_link_libraries(systext_fuzz PRIVATE textreference)
set_target_properties(systext_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
