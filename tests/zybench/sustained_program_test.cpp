// zybench disk's sustained figures as users meet them: --steady, the noisy
// mark and --precondition on the built program in a temporary directory. The
// runs of --steady and of the noise are on a drive of a known speed
// (tests/support/stepped_drive.cpp, preloaded): the clock moves only by the
// scratch file's reads and writes, so every round's figure is exact, and a
// drive whose rate steps down after N bytes falls at a known round.
#include <gtest/gtest.h>

#include <cctype>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/disk/disk_runs.h"

namespace {

using nlohmann::json;
using test_support::RunOptions;
using test_support::TempDir;

constexpr long long file_bytes = 16LL << 20;  // --size=16, written whole before the cells
constexpr long long rate = 100'000'000;       // bytes a second; a 0.2 s round moves 20 records of 1 MiB

// A run of SEQ1M Q1T1 on the drive: each pass 0.2 s, no warm-up.
RunOptions on_drive(const std::string& directory, const std::string& drive, std::vector<std::string> more) {
  RunOptions options;
  options.directory = directory;
  options.arguments = {"disk", "--cells=SEQ1M Q1T1", "--time=0.2", "--warmup=0", "--size=16", "--quiet"};
  options.arguments.insert(options.arguments.end(), more.begin(), more.end());
  options.arguments.push_back(directory);
  options.environment = {{"LD_PRELOAD", STEPPED_DRIVE_PATH}, {"ZY_TEST_DRIVE", drive}};
  return options;
}

// A sentence broken at 79 columns, its lines joined again by one blank.
std::string joined_words(std::string report) {
  for (std::size_t at; (at = report.find(".\n")) != std::string::npos;) report[at + 1] = '|';
  for (std::size_t at; (at = report.find('\n')) != std::string::npos;) report[at] = ' ';
  return report;
}

// The report with each line broken between words joined again by one blank.
std::string joined(std::string report) {
  for (std::size_t at; (at = report.find("\n    ")) != std::string::npos;) report.replace(at, 5, " ");
  return report;
}

json document_of(const std::string& output) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("{")) return json::parse(line, nullptr, false);
  return json();
}

std::string stepped(long long after_bytes) {
  return std::to_string(rate) + "," + std::to_string(after_bytes) + "," + std::to_string(rate / 2);
}

// Each pass's rounds until steady or the cap: the read's and the write's
// last round, whether each is steady and how its verdict starts.
struct SteadyCase {
  const char* name;
  std::string drive;
  std::vector<std::string> options;
  int read_rounds, write_rounds;
  bool read_steady;
  const char* read_verdict;
};

void PrintTo(const SteadyCase& row, std::ostream* out) { *out << '"' << row.name << "\": " << row.drive; }

const SteadyCase steady_cases[] = {
    {"a constant rate is steady at round 5", std::to_string(rate), {}, 5, 5, true,
     "SEQ1M Q1T1 read, repeat 1: steady after 1.0 s (round 5: 100 MB/s \u00b10.0%, slope +0.0%)"},
    // The rate halves in the read's fourth round: steady once five rounds
    // after the fall are in the window, and the write at half the rate throughout.
    {"a rate that falls is steady only after the fall", stepped(file_bytes + 70'000'000), {}, 9, 5, true,
     "SEQ1M Q1T1 read, repeat 1: steady after 1.9 s (round 9: 50.0 MB/s"},
    {"the round cap ends it with the limit it missed", stepped(file_bytes + 90'000'000), {"--steady-limits=rounds=6"}, 6,
     5, false, "SEQ1M Q1T1 read, repeat 1: not steady after 6 rounds (range "},
};

class SteadyRun : public ::testing::TestWithParam<SteadyCase> {};

TEST_P(SteadyRun, StopsAtItsRoundWithTheVerdictInReportAndDocument) {
  const SteadyCase& row = GetParam();
  DISK_BACKED_DIRECTORY(dir);
  std::vector<std::string> options = {"--steady", "--repeat=1"};
  options.insert(options.end(), row.options.begin(), row.options.end());
  test_support::RunResult report = test_support::run_program(ZYBENCH_PATH, on_drive(dir.path, row.drive, options));
  ASSERT_EQ(report.exit_status, 0) << report.errors;
  const std::string lines = joined(report.output);
  EXPECT_NE(lines.find(std::string("\n") + row.read_verdict), std::string::npos) << row.name << ":\n" << report.output;
  EXPECT_NE(lines.find("\nSEQ1M Q1T1 write, repeat 1: steady after"), std::string::npos) << report.output;
  for (std::size_t start = 0, end; (end = report.output.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 80u) << "within 79 columns (the \u00b1 is two bytes): " << report.output.substr(start, end - start);

  options.push_back("--json");
  test_support::RunResult run = test_support::run_program(ZYBENCH_PATH, on_drive(dir.path, row.drive, options));
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  const json document = document_of(run.output);
  ASSERT_TRUE(document.is_object()) << run.output;
  const json& steady = document["disk"]["steady"];
  ASSERT_EQ(steady["passes"].size(), 2u) << steady.dump();
  const json& read = steady["passes"][0];
  const json& write = steady["passes"][1];
  EXPECT_EQ(read["pass"], "sequential_read");
  EXPECT_EQ(read["rounds"].size(), static_cast<std::size_t>(row.read_rounds)) << read.dump();
  EXPECT_EQ(write["rounds"].size(), static_cast<std::size_t>(row.write_rounds)) << write.dump();
  EXPECT_EQ(read["steady"], row.read_steady);
  EXPECT_EQ(read["window_first_round"], row.read_rounds - 4);
  // The pass's figure is its window's: the record of the read holds the last five rounds.
  long long window_records = 0;
  for (int r = row.read_rounds - 5; r < row.read_rounds; ++r) window_records += read["rounds"][r]["record_count"].get<long long>();
  const json& passes = document["disk"]["passes"];
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_EQ(passes[0]["record_count"], window_records);
}

INSTANTIATE_TEST_SUITE_P(Rows, SteadyRun, ::testing::ValuesIn(steady_cases),
                         [](const ::testing::TestParamInfo<SteadyCase>& row) {
                           std::string name;
                           for (const char* c = row.param.name; *c != '\0'; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// Two repeats: on a drive whose rate halves after the first, both figures
// vary by half and are marked, beside the cell and under the grid; on a
// constant drive nothing is.
TEST(NoisyMark, IsOnAPlantedSpreadAndNotOnAQuietOne) {
  DISK_BACKED_DIRECTORY(dir);
  const std::vector<std::string> twice = {"--repeat=2"};
  test_support::RunResult quiet = test_support::run_program(ZYBENCH_PATH, on_drive(dir.path, std::to_string(rate), twice));
  ASSERT_EQ(quiet.exit_status, 0) << quiet.errors;
  EXPECT_EQ(quiet.output.find("noisy"), std::string::npos) << quiet.output;
  EXPECT_EQ(quiet.output.find("between repeats"), std::string::npos) << quiet.output;

  // The first repeat's read and write move 20 records of 1 MiB each.
  test_support::RunResult busy =
      test_support::run_program(ZYBENCH_PATH, on_drive(dir.path, stepped(file_bytes + (40LL << 20)), twice));
  ASSERT_EQ(busy.exit_status, 0) << busy.errors;
  std::string grid_row;
  std::istringstream lines(busy.output);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("SEQ1M Q1T1") && grid_row.empty()) grid_row = line;
  EXPECT_TRUE(grid_row.ends_with("  noisy")) << grid_row;
  EXPECT_NE(joined_words(busy.output).find("2 of 2 figures vary by more than 10% between repeats: the machine was busy, "
                                          "or run with --steady."),
            std::string::npos)
      << busy.output;

  std::vector<std::string> with_json = {"--repeat=3", "--json"};
  test_support::RunResult three =
      test_support::run_program(ZYBENCH_PATH, on_drive(dir.path, stepped(file_bytes + (40LL << 20)), with_json));
  ASSERT_EQ(three.exit_status, 0) << three.errors;
  const json figures = document_of(three.output)["disk"]["noise"]["figures"];
  ASSERT_EQ(figures.size(), 2u);
  for (const json& figure : figures) {
    EXPECT_TRUE(figure["noisy"].get<bool>()) << figure.dump();
    EXPECT_EQ(figure["median_interval"]["coverage"], 0.75) << figure.dump();
  }
}

// What zybench refuses with a usage error, before anything is written.
TEST(SustainedOptions, AreRefusedWhereTheyCannotApply) {
  const std::pair<std::vector<std::string>, const char*> refusals[] = {
      {{"--steady", "--profile=zydisk"}, "--steady goes with cells"},
      {{"--precondition=fill", "--record-sizes=4k"}, "--precondition goes with cells"},
      {{"--precondition=fill3x"}, "--precondition is fill (the file written once) or fill2x (twice)"},
      {{"--precondition=fill", "--cells=SEQ1M Q1T1", "--cached"}, "--precondition writes the drive in direct writes"},
      {{"--steady-limits=rounds=9"}, "--steady-limits goes with --steady"},
      {{"--steady", "--steady-limits=window=1"}, "\"window=1\": a number of rounds from 2 to 1000"},
      {{"--steady", "--steady-limits=window=9,rounds=8"}, "rounds=8 is fewer than a window of 9 rounds"},
  };
  TempDir dir;
  for (const auto& [options, reason] : refusals) {
    RunOptions run;
    run.directory = dir.path;
    run.arguments = {"disk"};
    run.arguments.insert(run.arguments.end(), options.begin(), options.end());
    test_support::RunResult result = test_support::run_program(ZYBENCH_PATH, run);
    EXPECT_EQ(result.exit_status, 2) << options[0];
    EXPECT_NE(result.errors.find(reason), std::string::npos) << options[0] << ": " << result.errors;
  }
  EXPECT_EQ(test_support::list_directory(dir.path), "");
}

// --precondition on the real drive: the file written whole before the cells,
// sampled, said in the report and kept in the document; no other file is
// opened for writing.
TEST(Precondition, WritesTheScratchFileWholeAndSaysSo) {
  DISK_BACKED_DIRECTORY(dir);
  SKIP_UNLESS_STRACE_READS_THE_CALLS();
  RunOptions run;
  run.directory = dir.path;
  // Without the history, whose file the run writes after its passes.
  run.arguments = {"disk", "--precondition=fill2x", "--cells=SEQ1M Q1T1", "--time=0.1", "--warmup=0",
                   "--repeat=1", "--size=16", "--quiet", "--json", "--no-history", dir.path};
  TempDir traces;
  run.wrapper = {"strace", "-f", "-qq", "-e", "trace=openat", "-o", traces.file("calls")};
  test_support::RunResult result = test_support::run_program(ZYBENCH_PATH, run);
  ASSERT_EQ(result.exit_status, 0) << result.errors;
  const json precondition = document_of(result.output)["disk"]["precondition"];
  ASSERT_TRUE(precondition.is_object()) << result.output;
  EXPECT_EQ(precondition["mode"], "fill2x");
  EXPECT_TRUE(precondition["completed"].get<bool>());
  EXPECT_EQ(precondition["bytes"].get<double>(), 2.0 * file_bytes);
  ASSERT_GE(precondition["samples"].size(), 1u);
  EXPECT_EQ(precondition["samples"].back()["bytes"].get<double>(), 2.0 * file_bytes);
  EXPECT_NE(result.errors.find("Preconditioned: the file written twice, 0.0 GB in"), std::string::npos) << result.errors;

  std::istringstream calls(test_support::read_file(traces.file("calls")));
  for (std::string line; std::getline(calls, line);) {
    if (line.find("O_WRONLY") == std::string::npos && line.find("O_RDWR") == std::string::npos) continue;
    if (line.find("ENOENT") != std::string::npos || line.find("/dev/tty") != std::string::npos) continue;
    EXPECT_NE(line.find("zybench.$$$"), std::string::npos) << "written beside the scratch file: " << line;
  }
}

}  // namespace
