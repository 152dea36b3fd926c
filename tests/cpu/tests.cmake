add_gtest(cpu_tests
  cpu/processor_test.cpp
  cpu/memory_test.cpp
  cpu/report_test.cpp
  LIBS cpu_benchmark)

# Runs the built program once as it is, once with arguments.
add_gtest(system_program_test cpu/system_program_test.cpp)
add_dependencies(system_program_test SYSTEM)
