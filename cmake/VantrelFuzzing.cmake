# Fuzzers of the parsers that read outside input. With VANTREL_FUZZ (the fuzz preset: clang) each is a
# libFuzzer program and all code it reaches is instrumented for coverage and UBSan; host code also gets
# AddressSanitizer. System code does not: it runs on the board's task stacks, which AddressSanitizer cannot
# follow, and allocates from the image's own heap, which it does not see. In every other build each fuzzer
# replays its seed inputs once, as a unit test, so the seeds and the regression inputs kept beside them stay
# passing.
option(VANTREL_FUZZ "build the fuzzers as libFuzzer programs (clang)" OFF)
if(VANTREL_FUZZ)
  # UBSan stops at its first report, so that a finding is kept as an input and fails the run.
  target_compile_options(vantrel_system_flags INTERFACE -fsanitize=fuzzer-no-link,undefined
    -fno-sanitize-recover=undefined)
  target_compile_options(vantrel_host_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined
    -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(vantrel_host_flags INTERFACE -fsanitize=address,undefined)
endif()
add_custom_target(vantrel_fuzzers)

# vantrel_add_fuzzer(NAME <fuzz_x> SOURCES <files...> LIBS <libs...>): the seeds are the folder x_seeds beside
# the list file.
function(vantrel_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  string(REGEX REPLACE "^fuzz_" "" short ${F_NAME})
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/${short}_seeds)
  if(VANTREL_FUZZ)
    vantrel_host_executable(${F_NAME} ${F_SOURCES})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  else()
    vantrel_host_executable(${F_NAME} ${F_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/support/seed_replay.cpp)
    add_test(NAME ${F_NAME}_seeds COMMAND ${F_NAME} ${seeds})
    set_tests_properties(${F_NAME}_seeds PROPERTIES LABELS unit)
  endif()
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  add_dependencies(vantrel_fuzzers ${F_NAME})
endfunction()
