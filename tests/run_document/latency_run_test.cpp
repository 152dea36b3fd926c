/*
 * Runs the disk programs and checks that the latency figures in their JSON documents agree with
 * each other and with the pass they belong to. Each table row picks a program, its options and a
 * directory, and the parameterised test starts the program there and parses its standard output.
 * The report meant for the screen is looked for on standard error. A last test runs without the
 * option and expects the latency parts to be absent from both.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "tests/disk/disk_runs.h"

// Per-record latency as a user meets it: real runs of the disk programs with
// --latency, their documents read back with a real parser, each pass's
// latency checked against the pass's own figures.
namespace {

using disk_runs::Program;
using nlohmann::json;
using test_support::TempDir;

// Chooses the parent directory of a run: the usual temporary directory for cache, or one with a
// device behind it for disk.
enum class Drive { cache, disk };

struct LatencyCase {
  const char* name;
  Program program;
  std::vector<std::string> arguments;  // after --json
  Drive drive;
  bool stream_engine;                  // one record at a time: the records' times add up to the pass's
};

// GoogleTest finds this by overload and prints the row's name in its messages instead of the raw
// bytes of the struct.
void PrintTo(const LatencyCase& row, std::ostream* out) { *out << row.name; }

const LatencyCase latency_cases[] = {
    {"ZYDISK direct", Program::zydisk, {"--latency", "--direct", "D", "1", "0"}, Drive::disk, true},
    {"ZYDISK cached", Program::zydisk, {"--latency", "D", "1", "0"}, Drive::cache, true},
    {"ZYDT cached", Program::zydt, {"--latency", "D", "1", "0"}, Drive::cache, true},
    {"ZYDISK queue depth 32", Program::zydisk, {"--latency", "--queue-depth=32", "D", "1", "0"}, Drive::disk, false},
};

// Listed from smallest to largest, because the test compares each key with the one before it.
const char* const percentile_keys[] = {"min_ns", "p50_ns", "p90_ns", "p99_ns", "p99_9_ns", "p99_99_ns", "max_ns"};

class LatencyRun : public testing::TestWithParam<LatencyCase> {};

TEST_P(LatencyRun, EveryPassCarriesTheLatencyOfAllItsRecords) {
  const LatencyCase& row = GetParam();
  std::string parent = row.drive == Drive::disk ? disk_runs::disk_backed_parent() : std::filesystem::temp_directory_path().string();
  // Without such a directory a direct run cannot be measured, so the row is skipped and does not
  // fail.
  if (parent.empty()) GTEST_SKIP() << "no file system with a device behind it";
  TempDir drive(parent);
  // Comes before the row's own arguments, so every row's document is on standard output.
  std::vector<std::string> arguments = {"--json"};
  arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
  auto run = test_support::run_program(disk_runs::path_of(row.program), disk_runs::on_drive_d(drive.path, arguments));
  ASSERT_EQ(run.exit_status, 0) << row.name << ": " << run.errors;
  json document = json::parse(run.output);
  EXPECT_EQ(document["format_version"], 2) << row.name;
  EXPECT_EQ(document["disk"]["prepared"], row.drive == Drive::disk) << row.name << ": direct runs are prepared";
  EXPECT_NE(run.errors.find("\nRecord latency (usecs.), median and 99th percentile:\n"), std::string::npos)
      << row.name << ": the screen's report shows the latency rows\n" << run.errors;
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(document["disk"]["passes"].empty()) << row.name;
  for (const json& pass : document["disk"]["passes"]) {
    std::string where = std::string(row.name) + ", " + std::to_string(pass["record_bytes"].get<int>()) + " bytes, " +
                        pass["pass"].get<std::string>();
    ASSERT_TRUE(pass.contains("latency")) << where;
    const json& latency = pass["latency"];
    std::int64_t count = latency["count"];
    EXPECT_EQ(count, pass["record_count"].get<std::int64_t>()) << where;
    // Starts at 1 to have a predecessor, so seven keys give six comparisons. Equal neighbours are
    // allowed, as a short pass can have the same record behind several percentiles.
    for (std::size_t k = 1; k < std::size(percentile_keys); ++k)
      EXPECT_LE(latency[percentile_keys[k - 1]].get<std::int64_t>(), latency[percentile_keys[k]].get<std::int64_t>())
          << where << ": " << percentile_keys[k - 1] << " <= " << percentile_keys[k];
    EXPECT_GT(latency["min_ns"].get<std::int64_t>(), 0) << where;
    double mean = latency["mean_ns"];
    EXPECT_LE(latency["min_ns"].get<double>(), mean) << where;
    EXPECT_LE(mean, latency["max_ns"].get<double>()) << where;
    // The buckets: ascending, none empty, every record in one of them.
    std::int64_t counted = 0, lower_before = -1;
    // A bucket is a pair of lower bound and count. The bound before the first is set to -1, so
    // that a first bucket starting at 0 still counts as ascending.
    for (const json& bucket : latency["buckets"]) {
      EXPECT_GT(bucket[0].get<std::int64_t>(), lower_before) << where;
      EXPECT_GT(bucket[1].get<std::int64_t>(), 0) << where;
      lower_before = bucket[0];
      counted += bucket[1].get<std::int64_t>();
    }
    // Together with the check against record_count, this shows that no record was lost or counted
    // twice.
    EXPECT_EQ(counted, count) << where;
    EXPECT_LE(latency["buckets"][0][0].get<std::int64_t>(), latency["min_ns"].get<std::int64_t>()) << where;
    // After the loop, lower_before is the lower bound of the last bucket, which cannot lie above
    // the slowest record.
    EXPECT_LE(lower_before, latency["max_ns"].get<std::int64_t>()) << where;
    // A direct pass is long enough that the clock's own cost is lost in it.
    if (row.stream_engine && row.drive == Drive::disk) {
      // Mean times count is the sum of all record times. With 10000 records at a mean of 100000 ns
      // that is one second, and the pass time may differ from it by 2 percent, or 20 ms.
      double pass_nanoseconds = pass["seconds"].get<double>() * 1e9;
      EXPECT_NEAR(mean * static_cast<double>(count), pass_nanoseconds, 0.02 * pass_nanoseconds) << where;
    }
  }
}

// Each row becomes a test of its own, so one that fails or is skipped leaves the others running.
INSTANTIATE_TEST_SUITE_P(Runs, LatencyRun, testing::ValuesIn(latency_cases), disk_runs::row_name<LatencyCase>);

// Without the option nothing changes: the base format, no latency member, no latency rows.
TEST(LatencyRun, WithoutTheOptionTheDocumentAndReportStayAsTheyWere) {
  TempDir drive;
  auto run = test_support::run_program(ZYDISK_PATH, disk_runs::on_drive_d(drive.path, {"--json", "D", "1", "0"}));
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  json document = json::parse(run.output);
  EXPECT_EQ(document["format_version"], 1);
  EXPECT_FALSE(document["disk"].contains("prepared"));
  // The pass is printed whole on failure, to show which one carried the member.
  for (const json& pass : document["disk"]["passes"]) EXPECT_FALSE(pass.contains("latency")) << pass.dump();
  EXPECT_EQ(run.errors.find("Record latency"), std::string::npos) << run.errors;
}

}  // namespace
