#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <sys/statvfs.h>
#include <vector>

#include "tests/disk/disk_runs.h"

// zybench under the limits a shared machine sets (`ulimit -v`, `ulimit -d`):
// a thread that cannot start is said once with its own reason, a run that
// fits in the memory left still completes, and a directory too small for
// every job's file says how much they need.
namespace {

using nlohmann::json;

constexpr long mebibyte = 1048576;

struct LimitRow {
  const char* name;
  long address_space_limit;  // -1: none
  long data_limit;           // -1: none
  std::vector<std::string> arguments;
  int exit_status;
  std::string said_once;     // on standard error, exactly once
  std::string never_said;    // "" for nothing to look for
  bool document;             // a whole document on standard output
};
void PrintTo(const LimitRow& row, std::ostream* out) { *out << row.name; }

const std::vector<std::string> small_run = {"disk", "--cached", "--size=1", "--repeat=1", "--record-sizes=4k", "--json", "."};
std::vector<std::string> with(std::vector<std::string> arguments, const std::string& extra) {
  arguments.insert(arguments.end() - 1, extra);
  return arguments;
}

constexpr char no_watcher[] =
    "zybench: no thread for the progress line and the report of an interrupted run (Resource temporarily "
    "unavailable); the run goes on without them\n";

// 10 MiB of address space holds the program and its run but no thread's
// stack of the default size (8 MiB), 16 MiB one such thread and not two;
// 8 MiB of data once held not even the program.
const LimitRow limit_rows[] = {
    {"ulimit -v 10240, the run goes on without its watcher", 10 * mebibyte, -1, small_run, 0, no_watcher, "", true},
    {"ulimit -v 16384, the run", 16 * mebibyte, -1, small_run, 0, "", "", true},
    {"ulimit -v 16384, a job's thread says why it cannot start", 16 * mebibyte, -1, with(small_run, "--jobs=2"), 1,
     "zybench: --jobs=2: a thread for job 2 cannot be started: Resource temporarily unavailable\n", "io_uring",
     false},
    {"ulimit -d 8192, --version", -1, 8 * mebibyte, {"--version"}, 0, "", "", false},
    {"ulimit -d 8192, the run", -1, 8 * mebibyte, small_run, 0, "", "", true},
};

class ZybenchLowLimits : public ::testing::TestWithParam<LimitRow> {};

TEST_P(ZybenchLowLimits, NoCrashAndTheRealReasonOnce) {
  const LimitRow& row = GetParam();
  test_support::TempDir dir;
  test_support::RunOptions options;
  options.directory = dir.path;
  options.arguments = row.arguments;
  options.address_space_limit = row.address_space_limit;
  options.data_limit = row.data_limit;
  auto result = test_support::run_program(ZYBENCH_PATH, options);
  ASSERT_EQ(result.signal, 0) << row.name << ": " << result.errors;
  EXPECT_EQ(result.exit_status, row.exit_status) << row.name << ": " << result.errors;
  if (!row.said_once.empty()) {
    EXPECT_EQ(test_support::count_of(result.errors, row.said_once), 1) << row.name << ": " << result.errors;
  }
  if (!row.never_said.empty()) {
    EXPECT_EQ(result.errors.find(row.never_said), std::string::npos) << row.name << ": " << result.errors;
  }
  if (row.document) {
    json document = json::parse(result.output, nullptr, false);
    ASSERT_TRUE(document.is_object()) << row.name << ": " << result.output;
    EXPECT_EQ(document["exit"]["state"], "completed") << row.name;
  }
  if (row.arguments[0] == "--version") {
    EXPECT_EQ(result.output.rfind("zybench ", 0), 0u) << row.name << result.output;
  }
  EXPECT_EQ(test_support::list_directory(dir.path), "") << row.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, ZybenchLowLimits, ::testing::ValuesIn(limit_rows), disk_runs::row_name<LimitRow>);

// Each job's file fits the directory, all of them together do not: the
// refusal gives the total the jobs need beside the room there is.
TEST(ZybenchFreeSpace, JobsThatDoNotFitTogetherSayTheTotalTheyNeed) {
  test_support::TempDir dir;
  struct statvfs system {};
  ASSERT_EQ(statvfs(dir.path.c_str(), &system), 0);
  long long free_megabytes = static_cast<long long>(system.f_bavail) * static_cast<long long>(system.f_frsize) / mebibyte;
  long long each = free_megabytes / 64 + 1;
  if (each > 1048575 || each > free_megabytes) GTEST_SKIP() << "a file system of " << free_megabytes << " MB";
  test_support::RunOptions options;
  options.directory = dir.path;
  options.arguments = {"disk", "--cached", "--jobs=64", "--size=" + std::to_string(each), "."};
  auto result = test_support::run_program(ZYBENCH_PATH, options);
  EXPECT_EQ(result.exit_status, 2) << result.errors;
  std::string needed = std::to_string(64 * each);
  EXPECT_TRUE(std::regex_match(result.errors,
                               std::regex("zybench disk: --size=" + std::to_string(each) + " --jobs=64: the jobs' files need " +
                                          needed + " MiB together; \\. has only [0-9]+ MiB free \\(see --help\\)\n")))
      << result.errors;
  EXPECT_EQ(test_support::list_directory(dir.path), "");
}

}  // namespace
