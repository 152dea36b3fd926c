add_gtest(services_tests
  services/clock_random_date_test.cpp
  services/streams_test.cpp
  services/startup_test.cpp
  services/json_test.cpp
  services/machine_facts_test.cpp
  services/latency_histogram_test.cpp
  services/printable_test.cpp
  LIBS results runtime nlohmann_json::nlohmann_json)

# A small program on the runtime's own main, so the key read meets a real
# terminal or pipe as standard input.
add_executable(key_read_driver services/key_read_driver.cpp)
target_link_libraries(key_read_driver PRIVATE runtime_entry)
add_gtest(key_read_tests services/key_read_test.cpp)
target_compile_definitions(key_read_tests PRIVATE KEY_READ_DRIVER_PATH="$<TARGET_FILE:key_read_driver>")
add_dependencies(key_read_tests key_read_driver)

# The queue of transfers in flight, on the real ring and a real file.
add_gtest(queued_transfers_tests services/queued_transfers_test.cpp LIBS transfers runtime)

# The three programs with their standard output lost.
add_gtest(console_output_tests services/console_output_test.cpp)
add_dependencies(console_output_tests ZYDISK ZYDT SYSTEM)
