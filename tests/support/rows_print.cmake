# --gtest_list_tests of every test program: a parameterised case shows its
# row (a PrintTo for the row type), never "N-byte object <...>", and no
# printer writes bytes a reader cannot see (a name read from past the end of
# its table, a pointer's memory).
# In: PROGRAMS.
cmake_minimum_required(VERSION 3.20)
string(ASCII 1 2 3 4 5 6 7 8 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 127 control_characters)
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
  string(REGEX MATCHALL "[^\n]*[${control_characters}][^\n]*" unreadable "${listing}")
  if(unreadable)
    string(REPLACE ";" "\n" unreadable "${unreadable}")
    message(FATAL_ERROR "${program}: cases printed with control characters:\n${unreadable}")
  endif()
endforeach()
