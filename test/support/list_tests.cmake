# Writes the list of a test binary's cases (its --gtest_list_tests output)
# next to it, once it is linked.  Run as a script after the link:
#   cmake -D EXE=<binary> -D OUT=<list file> [-D RUNNER=<runner>] -P list_tests.cmake
# A binary that cannot list its cases fails the build, as a test that cannot
# start would otherwise vanish from the suite without a word.
cmake_minimum_required(VERSION 3.20)

execute_process(
  COMMAND ${RUNNER} "${EXE}" --gtest_list_tests
  TIMEOUT 60
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${EXE} could not list its tests (${rc}):\n${out}\n${err}")
endif()
file(WRITE "${OUT}.tmp" "${out}")
file(RENAME "${OUT}.tmp" "${OUT}")
