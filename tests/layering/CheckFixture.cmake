# The layering test's own test: run over fixture/, a tree that crosses each wall once, it must
# fail and name exactly the lines in expected.txt (a checker that lets a crossing through, or
# flags an allowed include, fails here).
#   cmake -DCHECKER=<CheckLayering.cmake> -P CheckFixture.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_CURRENT_LIST_DIR}/fixture -P ${CHECKER}
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "the checker passed a tree that crosses its walls:\n${out}${err}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}${err}")
list(FILTER lines INCLUDE REGEX "^[a-z][^ ]*: ")
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/expected.txt expected)
list(SORT lines)
list(SORT expected)
if(NOT lines STREQUAL expected)
  string(REPLACE ";" "\n" got "${lines}")
  string(REPLACE ";" "\n" want "${expected}")
  message(FATAL_ERROR "the checker's findings differ from expected.txt.\ngot:\n${got}\nwant:\n${want}")
endif()
list(LENGTH expected count)
message("layering fixture: the checker names all ${count} crossings and nothing else")
