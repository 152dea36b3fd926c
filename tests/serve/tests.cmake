# zybench serve as a fleet meets it: the built program started on a free
# port, real curl requests, a real PostgreSQL server started by the test and
# the page in headless Chromium. A test whose tool is missing is skipped
# with its reason.
find_program(ZY_CURL curl)
file(GLOB zy_postgresql_bins /usr/lib/postgresql/*/bin)
find_program(ZY_INITDB initdb HINTS ${zy_postgresql_bins})
find_program(ZY_PG_CTL pg_ctl HINTS ${zy_postgresql_bins})
find_program(ZY_RUNUSER runuser)
find_program(ZY_CHROMIUM NAMES chromium chromium-browser)

add_library(serve_test_support OBJECT serve/service.cpp serve/postgresql_server.cpp)
target_link_libraries(serve_test_support PUBLIC test_support nlohmann_json::nlohmann_json GTest::gtest history_postgresql)
target_compile_definitions(serve_test_support PUBLIC
  ZYBENCH_PATH="${PROJECT_BINARY_DIR}/zybench" ZYDISK_PATH="${PROJECT_BINARY_DIR}/ZYDISK"
  ZY_INITDB="${ZY_INITDB}" ZY_PG_CTL="${ZY_PG_CTL}" ZY_RUNUSER="${ZY_RUNUSER}"
  ZY_CHROMIUM="${ZY_CHROMIUM}")

# The requests, their refusals, fifty posters at once, a SIGKILL mid-post.
add_gtest(serve_tests serve/service_test.cpp serve/listen_address_test.cpp LIBS serve_test_support serve_core)
add_dependencies(serve_tests zybench zybench-serve ZYDISK)

# The history's store cases on a PostgreSQL server of the test's own, and
# two services sharing one database.
add_gtest(serve_postgresql_tests serve/postgresql_store_test.cpp LIBS serve_test_support history_test_cases)
add_dependencies(serve_postgresql_tests zybench zybench-serve ZYDISK)

# The page as a browser shows it.
add_gtest(serve_page_tests serve/page_in_browser_test.cpp LIBS serve_test_support)
add_dependencies(serve_page_tests zybench zybench-serve ZYDISK)
