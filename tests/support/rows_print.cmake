# --gtest_list_tests of every test program: a parameterised case shows its
# row (a PrintTo for the row type), never "N-byte object <...>".
# In: PROGRAMS.
cmake_minimum_required(VERSION 3.20)
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${program} --gtest_list_tests RESULT_VARIABLE status OUTPUT_VARIABLE listing)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${program} --gtest_list_tests failed (${status})")
  endif()
  string(REGEX MATCHALL "[^\n]*-byte object <[^\n]*" unprinted "${listing}")
  if(unprinted)
    string(REPLACE ";" "\n" unprinted "${unprinted}")
    message(FATAL_ERROR "${program}: cases without a printed row:\n${unprinted}")
  endif()
endforeach()
