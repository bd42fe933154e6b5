# Helpers to declare tests and fuzz targets. Included by the top level (and by
# tests/), so a module's own folder can declare its fuzz targets too.
include_guard(GLOBAL)

# Test data that is not ours (with its licence notes): tests/fixtures.
set(P1_FIXTURES_DIR "${PROJECT_SOURCE_DIR}/tests/fixtures")

# The helpers take the name first, or as NAME <name>; sets ARG_NAME, ARG_SOURCES, ARG_LIBS.
# A name that does not start with prefix (when one is given) gets it in front.
macro(p1_parse_target_args fn prefix)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_NAME AND ARG_UNPARSED_ARGUMENTS)
    list(POP_FRONT ARG_UNPARSED_ARGUMENTS ARG_NAME)
  endif()
  if(NOT ARG_NAME OR NOT ARG_SOURCES OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "${fn}: expected (name SOURCES ... [LIBS ...]), got (${ARGN})")
  endif()
  if(NOT "${prefix}" STREQUAL "" AND NOT ARG_NAME MATCHES "^${prefix}")
    set(ARG_NAME ${prefix}${ARG_NAME})
  endif()
endmacro()

# p1_add_test(name SOURCES ... [LIBS ...])
# A GoogleTest program linked with the headless back end and gtest_main; each of
# its tests becomes a ctest test labelled `unit`. P1_SOURCE_DIR and
# P1_FIXTURES_DIR name the source tree and tests/fixtures.
function(p1_add_test)
  p1_parse_target_args(p1_add_test "" ${ARGN})
  set(name ${ARG_NAME})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} p1_os_headless GTest::gmock GTest::gtest_main p1_warnings)
  target_compile_definitions(${name} PRIVATE
    P1_SOURCE_DIR="${PROJECT_SOURCE_DIR}" P1_FIXTURES_DIR="${P1_FIXTURES_DIR}")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS unit)
endfunction()

# p1_add_fuzzer(name SOURCES ... [LIBS ...])
# A libFuzzer program fuzz_<name> (<name> as given if it starts with fuzz_; the sources define LLVMFuzzerTestOneInput) when
# P1_FUZZ is ON; nothing otherwise. scripts/fuzz runs each one for a while, seeded
# from tests/fuzz/corpus/<name>/ and set up by tests/fuzz/<name>.options.
function(p1_add_fuzzer)
  if(NOT P1_FUZZ)
    return()
  endif()
  p1_parse_target_args(p1_add_fuzzer fuzz_ ${ARGN})
  set(exe ${ARG_NAME})
  add_executable(${exe} ${ARG_SOURCES})
  set(backend)
  if(TARGET p1_os_headless)
    set(backend p1_os_headless)
  endif()
  target_link_libraries(${exe} PRIVATE ${ARG_LIBS} ${backend} p1_warnings)
  target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
endfunction()
