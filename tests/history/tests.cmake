# The history: the store's cases on SQLite's file (store_cases.cpp holds them
# for any backend), what a damaged file and a refused document do, and the
# verdict's table.
add_library(history_test_cases OBJECT history/store_cases.cpp history/documents.cpp)
target_link_libraries(history_test_cases PUBLIC history test_support nlohmann_json::nlohmann_json GTest::gtest)
add_gtest(history_tests history/sqlite_store_test.cpp history/verdict_test.cpp LIBS history_test_cases)
