# The JSON writer and the facts of the machine, on their own.
add_gtest(run_document_tests
  run_document/json_test.cpp
  run_document/machine_facts_test.cpp
  LIBS run_document runtime nlohmann_json::nlohmann_json)

# The --json documents of real runs of all three programs, read with a real parser.
add_gtest(json_document_tests run_document/json_run_test.cpp run_document/latency_run_test.cpp LIBS disk_runs nlohmann_json::nlohmann_json)
target_compile_definitions(json_document_tests PRIVATE REFUSE_IO_URING_PATH="$<TARGET_FILE:refuse_io_uring>"
  ZYCHART_PATH="$<TARGET_FILE:ZYCHART>")
add_dependencies(json_document_tests ZYDISK ZYDT SYSTEM ZYCHART refuse_io_uring)
