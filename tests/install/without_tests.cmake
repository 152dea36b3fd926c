# A configure for the programs alone, on a machine without GoogleTest (hidden
# from CMake here): -DBUILD_TESTING=OFF must succeed and still define the
# three programs, and nothing of the tests. The build system's target graph
# says which targets there are.
# In: SOURCE_DIR, WORK_DIR, GENERATOR.
cmake_minimum_required(VERSION 3.20)
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
    -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON --graphviz=${WORK_DIR}/targets.dot
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "configure without GoogleTest failed (${status}):\n${output}")
endif()

file(STRINGS ${WORK_DIR}/targets.dot nodes REGEX "label = \"")
set(targets "")
foreach(node IN LISTS nodes)
  string(REGEX MATCH "label = \"([^\"]+)\"" label "${node}")
  list(APPEND targets "${CMAKE_MATCH_1}")
endforeach()
foreach(program ZYDISK ZYDT SYSTEM)
  if(NOT program IN_LIST targets)
    message(FATAL_ERROR "no target ${program}; targets: ${targets}")
  endif()
endforeach()
foreach(target IN LISTS targets)
  if(target MATCHES "gtest|GTest|test_support")
    message(FATAL_ERROR "a test target without the tests: ${target}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
