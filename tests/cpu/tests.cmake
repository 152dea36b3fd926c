add_gtest(cpu_tests
  cpu/processor_test.cpp
  cpu/memory_test.cpp
  cpu/report_test.cpp
  LIBS cpu_benchmark)

# Runs the built program once as it is, once with arguments.
add_gtest(system_program_test cpu/system_program_test.cpp)
add_dependencies(system_program_test SYSTEM)

# SYSTEM on several threads and larger arrays, its document read with a real parser.
add_gtest(system_threads_test cpu/system_threads_test.cpp LIBS disk_runs nlohmann_json::nlohmann_json)
add_dependencies(system_threads_test SYSTEM)

# Where a run on several threads takes its arrays, counted by a stand-in for
# aligned_alloc in the test program.
add_gtest(cpu_thread_arrays_tests cpu/thread_arrays_test.cpp LIBS cpu_benchmark)
