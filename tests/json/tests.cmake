# The --json documents of real runs of all three programs, read with a real parser.
add_gtest(json_document_tests json/json_run_test.cpp LIBS disk_runs nlohmann_json::nlohmann_json)
add_dependencies(json_document_tests ZYDISK ZYDT SYSTEM)
