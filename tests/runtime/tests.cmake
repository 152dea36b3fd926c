add_gtest(runtime_tests
  runtime/clock_random_date_test.cpp
  runtime/streams_test.cpp
  runtime/startup_test.cpp
  runtime/latency_histogram_test.cpp
  runtime/printable_test.cpp
  LIBS runtime)

# A small program on the runtime's own main, so the key read meets a real
# terminal or pipe as standard input.
add_executable(key_read_driver runtime/key_read_driver.cpp)
target_link_libraries(key_read_driver PRIVATE runtime_entry)
add_gtest(key_read_tests runtime/key_read_test.cpp)
target_compile_definitions(key_read_tests PRIVATE KEY_READ_DRIVER_PATH="$<TARGET_FILE:key_read_driver>")
add_dependencies(key_read_tests key_read_driver)

# The three programs with their standard output lost.
add_gtest(console_output_tests runtime/console_output_test.cpp)
add_dependencies(console_output_tests ZYDISK ZYDT SYSTEM)
