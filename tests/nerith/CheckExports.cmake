# Checks that libNerith.so defines exactly the functions its version script
# exports: no more (nothing of the C++ model leaks) and no fewer.
#   cmake -DLIBRARY=libNerith.so -DMAP=Nerith.map -P CheckExports.cmake
find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [^\n]+" lines "${symbols}")
set(exported "")
foreach(line ${lines})
  string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" name "${line}")
  list(APPEND exported ${name})
endforeach()
list(SORT exported)

file(READ ${MAP} map)
string(REGEX REPLACE "/\\*[^*]*\\*/" "" map "${map}")
string(REGEX MATCH "global:([^}]*)local:" global "${map}")
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" expected "${CMAKE_MATCH_1}")
list(SORT expected)

list(LENGTH expected count)
if(NOT count EQUAL 33)
  message(FATAL_ERROR "the version script lists ${count} functions, not 33")
endif()
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exports differ\n  found:    ${exported}\n  expected: ${expected}")
endif()
message(STATUS "libNerith exports the ${count} functions of its interface")
