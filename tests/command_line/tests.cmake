# The long options of all three programs, run end to end.
add_gtest(option_tests command_line/options_test.cpp LIBS disk_runs)
add_dependencies(option_tests ZYDISK ZYDT SYSTEM)
