#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sched.h>

#include <cstdint>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/disk/disk_runs.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

// SYSTEM's work on several threads and on larger arrays, run as a user runs
// it: the document's figures must add up, thread by thread.
namespace {

using nlohmann::json;

// The CPUs this test may run on, in the order --pin takes them.
std::vector<int> affinity_set() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> processors;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return processors;
  for (int processor = 0; processor < CPU_SETSIZE; ++processor)
    if (CPU_ISSET(processor, &set)) processors.push_back(processor);
  return processors;
}

struct ThreadedRun {
  const char* name;
  std::vector<std::string> arguments;
  int threads;
  bool pinned;
  std::int64_t array_megabytes;
};
void PrintTo(const ThreadedRun& row, std::ostream* out) {
  *out << row.name << ": SYSTEM";
  for (const std::string& argument : row.arguments) *out << ' ' << argument;
}

// Each thread's work is a whole one-thread run's: these counts, with the
// memory rows scaled to the arrays' rows (2048 per megabyte).
std::vector<std::int64_t> one_thread_operations(const json& system, std::int64_t array_megabytes) {
  std::int64_t rows = 2048 * array_megabytes;
  return {200'000'000, 100'000'000, 100'000'000, system["float_count"].get<std::int64_t>(),
          50 * 2 * rows,  100 * rows,  100 * rows};
}

const ThreadedRun threaded_runs[] = {
    {"two threads pinned", {"--threads=2", "--pin", "--json"}, 2, true, 1},
    {"one thread on arrays of 3 MB", {"--array-size=3", "--json"}, 1, false, 3},
};

class SystemThreads : public ::testing::TestWithParam<ThreadedRun> {};

// Every thread did the whole work; each row's figures are those of all
// threads together over the run's interval, which holds each thread's own.
TEST_P(SystemThreads, EveryThreadDoesTheWholeWorkAndTheRowsAddThemUp) {
  const ThreadedRun& row = GetParam();
  std::vector<int> processors = affinity_set();
  if (row.pinned && static_cast<int>(processors.size()) < row.threads)
    GTEST_SKIP() << "the test may run on fewer than " << row.threads << " CPUs";
  test_support::TempDir directory;
  test_support::RunOptions options;
  options.directory = directory.path;
  options.arguments = row.arguments;
  test_support::RunResult result = test_support::run_program(SYSTEM_PATH, options);
  ASSERT_EQ(result.exit_status, 0) << row.name << result.errors;
  json document = json::parse(result.output);
  EXPECT_EQ(document["format_version"], 2) << row.name;
  const json& system = document["system"];
  EXPECT_EQ(system["thread_count"], row.threads) << row.name;
  EXPECT_EQ(system["pinned"], row.pinned) << row.name;
  EXPECT_EQ(system["array_bytes"], row.array_megabytes * 1048576) << row.name;

  std::vector<std::int64_t> work = one_thread_operations(system, row.array_megabytes);
  ASSERT_EQ(system["rows"].size(), work.size()) << row.name;
  for (std::size_t test = 0; test < work.size(); ++test) {
    const json& figures = system["rows"][test];
    std::string where = std::string(row.name) + ", " + figures["name"].get<std::string>();
    ASSERT_EQ(figures["threads"].size(), static_cast<std::size_t>(row.threads)) << where;
    std::int64_t operations = 0;
    for (int thread = 0; thread < row.threads; ++thread) {
      const json& own = figures["threads"][thread];
      EXPECT_EQ(own["operations"], work[test]) << where << ", thread " << thread;
      EXPECT_LE(own["seconds"].get<double>(), figures["seconds"].get<double>()) << where << ", thread " << thread;
      if (row.pinned) EXPECT_EQ(own["cpu"], processors[thread]) << where << ", thread " << thread;
      else EXPECT_TRUE(own["cpu"].is_null()) << where << ", thread " << thread;
      operations += own["operations"].get<std::int64_t>();
    }
    EXPECT_EQ(figures["operations"], operations) << where;
    double rate = static_cast<double>(operations) / figures["seconds"].get<double>();
    EXPECT_NEAR(figures["operations_per_second"].get<double>(), rate, 1e-6 * rate) << where;
    if (test >= 4) {
      EXPECT_NEAR(figures["bytes_per_second"].get<double>(), 512 * rate, 512e-6 * rate) << where;
    }
  }

  // The report on standard error names the threads, their CPUs and the size.
  std::string threads_line = std::to_string(row.threads) + (row.threads == 1 ? " thread, " : " threads, ");
  if (row.pinned) {
    threads_line += "pinned to CPUs";
    for (int thread = 0; thread < row.threads; ++thread) threads_line += " " + std::to_string(processors[thread]);
  } else {
    threads_line += "not pinned";
  }
  EXPECT_NE(result.errors.find("\n" + threads_line + ", "), std::string::npos) << row.name << result.errors;
  EXPECT_NE(result.errors.find("\nEach array is " + std::to_string(row.array_megabytes * 1048576) + " bytes\n"),
            std::string::npos)
      << row.name << result.errors;
  EXPECT_EQ(result.errors.find("Each thread alone") != std::string::npos, row.threads > 1) << row.name;
}

INSTANTIATE_TEST_SUITE_P(Runs, SystemThreads, ::testing::ValuesIn(threaded_runs), disk_runs::row_name<ThreadedRun>);

// Arrays beyond the memory available are refused before anything runs, with
// one line that says what they would need; the largest size on the most
// threads needs 20 TB.
TEST(SystemArraySize, ArraysThatDoNotFitInMemoryAreRefused) {
  test_support::RunOptions options;
  options.arguments = {"--threads=1024", "--array-size=10240"};
  test_support::RunResult result = test_support::run_program(SYSTEM_PATH, options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output, "") << "nothing measured";
  EXPECT_TRUE(std::regex_match(result.errors,
                               std::regex("SYSTEM: --array-size=10240: two arrays of 10240 MB for each of 1024 "
                                          "threads need 20971520 MB, and \\d+ MB of memory are available\n")))
      << result.errors;
}

// --pin binds one thread per CPU: more threads than CPUs is a usage error.
TEST(SystemPin, MoreThreadsThanCpusIsAUsageError) {
  std::size_t processors = affinity_set().size();
  test_support::RunOptions options;
  options.arguments = {"--threads=" + std::to_string(processors + 1), "--pin"};
  test_support::RunResult result = test_support::run_program(SYSTEM_PATH, options);
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.output, "");
  EXPECT_EQ(result.errors, "SYSTEM: --pin: " + std::to_string(processors + 1) + " threads, but the process may run on " +
                               std::to_string(processors) + " CPUs (see --help)\n");
}

}  // namespace
