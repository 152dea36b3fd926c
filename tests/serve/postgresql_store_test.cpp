// The history's store cases on PostgreSQL, a server the test starts in a
// temporary directory, and what a shared database is for: several services
// on one database, started together, each document stored once whichever
// of them it is posted to.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <string>

#include "history/store.h"
#include "tests/history/store_cases.h"
#include "tests/serve/postgresql_server.h"
#include "tests/serve/service.h"
#include "tests/support/run_program.h"

namespace history_tests {
namespace {

std::string postgresql_database(const std::string&, std::string& skip_reason) {
  static bool added = (history::add_backend(history::postgresql_backend), true);
  (void)added;
  return serve_tests::fresh_postgresql_database(skip_reason);
}

INSTANTIATE_TEST_SUITE_P(PostgreSQL, StoreCases, ::testing::Values(StoreLocation{"PostgreSQL", postgresql_database}),
                         [](const ::testing::TestParamInfo<StoreLocation>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace history_tests

namespace serve_tests {
namespace {

// Three services started at once on a new database (each makes the schema
// if it is not there), and the same thirty documents posted to all three
// at once: thirty runs, whichever service is asked.
TEST(SharedPostgreSQL, ServicesOnOneDatabaseStoreEachDocumentOnce) {
  if (!test_support::on_path("curl")) GTEST_SKIP() << "curl is not installed";
  std::string skip_reason;
  std::string database = fresh_postgresql_database(skip_reason);
  if (database.empty()) GTEST_SKIP() << skip_reason;
  constexpr int services = 3, documents = 30;
  Service service[services];
  std::string why[services];
  bool started[services];
  {
    std::thread starting[services];
    for (int s = 0; s < services; ++s)
      starting[s] = std::thread([&, s] { started[s] = start_service(service[s], {"--database=" + database}, why[s]); });
    for (std::thread& thread : starting) thread.join();
  }
  for (int s = 0; s < services; ++s) ASSERT_TRUE(started[s]) << why[s];
  test_support::TempDir work;
  for (int d = 0; d < documents; ++d)
    test_support::write_file(work.file(std::to_string(d)), with_label(zydisk_document(), "shared " + std::to_string(d)));
  std::string script = "cd \"$1\"; shift; for url; do (for d in $(seq 0 " + std::to_string(documents - 1) +
                       "); do curl --silent --output /dev/null --write-out '%{http_code}\\n' --max-time 60"
                       " --header 'Authorization: Bearer " + std::string(token) +
                       "' --data-binary @$d \"$url/runs\"; done > \"answers.${url##*:}\") & done; wait";
  test_support::RunOptions options;
  options.arguments = {"-c", script, "posters", work.path};
  for (const Service& one : service) options.arguments.push_back(one.url);
  test_support::RunResult run = test_support::run_program("sh", options);
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  int created = 0;
  for (const Service& one : service) {
    std::string answers = test_support::read_file(work.file("answers." + std::to_string(one.port)));
    created += test_support::count_of(answers, "201\n");
    EXPECT_EQ(test_support::count_of(answers, "201\n") + test_support::count_of(answers, "200\n"), documents) << answers;
  }
  EXPECT_EQ(created, documents) << "each document is new once, on whichever service took it first";
  for (Service& one : service) {
    EXPECT_EQ(stored_count(one), documents);
    EXPECT_EQ(stop_service(one, SIGTERM), 0) << service_errors(one);
  }
}

}  // namespace
}  // namespace serve_tests
