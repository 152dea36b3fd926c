# The history: the store's cases on SQLite's file (store_cases.cpp holds them
# for any backend), what a damaged file and a refused document do, and the
# verdict's table; then the built zybench recording its runs and reading
# them back.
add_library(history_test_documents STATIC history/documents.cpp)
target_link_libraries(history_test_documents PUBLIC nlohmann_json::nlohmann_json)
target_include_directories(history_test_documents PUBLIC ${PROJECT_SOURCE_DIR})
add_library(history_test_cases OBJECT history/store_cases.cpp)
target_link_libraries(history_test_cases PUBLIC history test_support history_test_documents GTest::gtest)
add_gtest(history_tests history/sqlite_store_test.cpp history/verdict_test.cpp LIBS history_test_cases)

find_package(SQLite3 REQUIRED)
add_gtest(history_front_end_tests history/front_end_test.cpp
  LIBS history_test_documents nlohmann_json::nlohmann_json SQLite::SQLite3)
target_compile_definitions(history_front_end_tests PRIVATE ZYBENCH_PATH="${PROJECT_BINARY_DIR}/zybench")
add_dependencies(history_front_end_tests zybench ZYCHART)
