// zybench disk and transfer running cells, on the built program in a
// directory on a real file system: the default runs, cells of several jobs
// and a cell the file cannot hold, in the report and the document; the
// progress line and Ctrl-C on a terminal; a failing file.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "tests/disk/disk_runs.h"

namespace {

using nlohmann::json;
using test_support::RunOptions;
using test_support::TempDir;

using disk_runs::zybench_in;

json document_of(const std::string& output) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("{")) return json::parse(line, nullptr, false);
  return json();
}

// The report's first line that starts with `start` and a blank, "" for none.
std::string line_of(const std::string& report, const std::string& start) {
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(start + " ")) return line;
  return "";
}

// The words of that line after `start`.
std::vector<std::string> words_after(const std::string& report, const std::string& start) {
  std::istringstream rest(line_of(report, start).substr(start.size()));
  std::vector<std::string> words;
  for (std::string word; rest >> word;) words.push_back(word);
  return words;
}

// What a run of cells gives: each cell run read and written, in the grid,
// the table and the document, or named as not run with its reason.
struct CellRunRow {
  const char* name;
  std::vector<std::string> arguments;  // after the command's small run options
  const char* profile;                 // nullptr for --cells
  std::vector<std::string> cells;      // in run order
  std::map<std::string, std::string> not_run;  // cell: the reason
};
void PrintTo(const CellRunRow& row, std::ostream* out) { *out << row.name; }

const CellRunRow cell_runs[] = {
    {"disk by default", {"disk"}, "desktop", {"SEQ1M Q8T1", "SEQ1M Q1T1", "RND4K Q32T1", "RND4K Q1T1"}, {}},
    {"transfer by default", {"transfer", "--size=32"}, "sequential", {"SEQ1M Q1T1", "SEQ1M Q8T1", "SEQ1M Q32T1"}, {}},
    {"cells of several jobs on one file", {"disk", "--cells=rnd4k-q4t3, SEQ64K Q1T2,Seq128k q2T1"}, nullptr,
     {"RND4K Q4T3", "SEQ64K Q1T2", "SEQ128K Q2T1"}, {}},
    {"a cell the file cannot hold", {"disk", "--cells=SEQ1M Q8T2,RND4K Q1T1", "--size=12"}, nullptr,
     {"SEQ1M Q8T2", "RND4K Q1T1"},
     {{"SEQ1M Q8T2", "16 records in flight (Q8 x T2), and the file holds 12 of 1M"}}},
};

class ZybenchCells : public ::testing::TestWithParam<CellRunRow> {};

TEST_P(ZybenchCells, EveryCellReadAndWrittenInTheReportAndTheDocument) {
  const CellRunRow& row = GetParam();
  DISK_BACKED_DIRECTORY(dir);
  std::vector<std::string> arguments = row.arguments;
  for (const char* option : {"--size=16", "--time=0.2", "--warmup=0", "--repeat=1", "--json"})
    if (std::find_if(arguments.begin(), arguments.end(), [&](const std::string& given) {
          return given.substr(0, given.find('=')) == std::string(option).substr(0, std::string(option).find('='));
        }) == arguments.end())
      arguments.push_back(option);
  auto result = test_support::run_program(ZYBENCH_PATH, zybench_in(dir.path, arguments));
  ASSERT_EQ(result.exit_status, 0) << row.name << ": " << result.errors;
  EXPECT_EQ(test_support::list_directory(dir.path), "") << row.name << ": the one scratch file is removed";
  const std::string& report = result.errors;

  json document = document_of(result.output);
  ASSERT_TRUE(document.is_object()) << row.name << ": " << result.output;
  EXPECT_EQ(document["format_version"], 3) << row.name;
  EXPECT_EQ(document["exit"]["state"], "completed") << row.name;
  const json& disk = document["disk"];
  EXPECT_EQ(disk["workload"], "cells") << row.name;
  EXPECT_EQ(disk["profile"], row.profile != nullptr ? json(row.profile) : json()) << row.name;
  EXPECT_EQ(disk["seconds_per_pass"], 0.2) << row.name;
  EXPECT_EQ(disk["warmup_seconds"], 0) << row.name;
  EXPECT_TRUE(disk["queue_depth"].is_null() && disk["jobs"].is_null()) << row.name << ": a cell names its own";
  EXPECT_EQ(disk["cells"], json(row.cells)) << row.name;
  EXPECT_TRUE(disk.contains("device_model")) << row.name;
  EXPECT_EQ(disk["prepared"], true) << row.name;
  std::map<std::string, std::string> skipped;
  for (const json& cell : disk["skipped"]) skipped[cell["cell"]] = cell["reason"];
  EXPECT_EQ(skipped, row.not_run) << row.name;

  // Each cell that ran: its read, then its write; with several jobs each
  // job's share after the passes, whose records add up to the pass's.
  std::vector<std::string> order;
  std::map<std::string, std::int64_t> shares;  // "cell pass": the jobs' records
  std::map<std::string, std::set<int>> share_jobs;
  for (const json& pass : disk["passes"]) {
    std::string cell = pass["cell"];
    std::string key = cell + " " + pass["pass"].get<std::string>();
    EXPECT_EQ(pass["time_based"], true) << key;
    EXPECT_FALSE(pass.contains("report_seconds")) << key << ": a pass for a time has no millisecond figure";
    EXPECT_GT(pass["record_count"].get<std::int64_t>(), 0) << key;
    EXPECT_EQ(pass["bytes"], pass["record_count"].get<std::int64_t>() * pass["record_bytes"].get<std::int64_t>()) << key;
    if (pass.contains("job")) {
      shares[key] += pass["record_count"].get<std::int64_t>();
      share_jobs[key].insert(pass["job"].get<int>());
      continue;
    }
    order.push_back(key);
    EXPECT_EQ(pass["latency"]["count"], pass["record_count"]) << key << ": every record of every job timed";
    EXPECT_EQ(pass["repeat"], 1) << key;
  }
  std::vector<std::string> expected;
  for (const std::string& cell : row.cells) {
    if (row.not_run.count(cell) > 0) continue;
    const char* pattern = cell.starts_with("RND") ? "random_" : "sequential_";
    expected.push_back(cell + " " + pattern + "read");
    expected.push_back(cell + " " + pattern + "write");
  }
  EXPECT_EQ(order, expected) << row.name;
  // A pass draws records until its time is up, then queues none and ends
  // when those in flight complete: a job's pass lasts its time and at most
  // the slowest record's latency more. (A cell of several jobs spans their
  // common start to the last end; each job's share is held to the bound.)
  std::map<std::string, double> slowest;  // "cell pass": the largest latency in seconds
  for (const json& pass : disk["passes"])
    if (!pass.contains("job"))
      slowest[pass["cell"].get<std::string>() + " " + pass["pass"].get<std::string>()] =
          pass["latency"]["max_ns"].get<double>() / 1e9;
  const double time = disk["seconds_per_pass"];
  for (const json& pass : disk["passes"]) {
    std::string key = pass["cell"].get<std::string>() + " " + pass["pass"].get<std::string>();
    double seconds = pass["seconds"];
    std::string job = pass.contains("job") ? " job " + pass["job"].dump() : "";
    EXPECT_GE(seconds, time - 1e-9) << key << job << ": records are drawn until the time is up";
    if (pass.contains("job") || pass["jobs"] == 1) {
      EXPECT_LE(seconds, time + slowest[key] + 1e-6)
          << key << job << ": no record queued after the time, the slowest taking " << slowest[key] << " s";
    }
  }
  for (const json& pass : disk["passes"]) {
    if (pass.contains("job") || pass["jobs"] == 1) continue;
    std::string key = pass["cell"].get<std::string>() + " " + pass["pass"].get<std::string>();
    EXPECT_EQ(shares[key], pass["record_count"].get<std::int64_t>()) << key;
    EXPECT_EQ(static_cast<int>(share_jobs[key].size()), pass["jobs"].get<int>()) << key;
  }

  // The grid: a row per cell, read and write side by side (MB/s, IOPS, p99,
  // twice), or why it was not run; then the table's row of each pass. Every
  // line within 79 columns.
  std::istringstream report_lines(report);
  for (std::string line; std::getline(report_lines, line);) EXPECT_LE(line.size(), 79u) << row.name << ": " << line;
  for (const std::string& cell : row.cells) {
    std::vector<std::string> grid = words_after(report, cell);
    if (row.not_run.count(cell) > 0) {
      // The reason goes on under its first word where the line is full.
      std::string joined = std::regex_replace(report, std::regex("\n +"), " ");
      EXPECT_TRUE(line_of(joined, cell).ends_with("  not run: " + row.not_run.at(cell))) << report;
      continue;
    }
    ASSERT_EQ(grid.size(), 6u) << row.name << ": " << cell << "\n" << report;
    for (int read_or_write : {0, 3}) {
      EXPECT_GT(std::stod(grid[read_or_write]), 0.0) << cell << "\n" << report;
      EXPECT_GT(std::stod(grid[read_or_write + 1]), 0.0) << cell << "\n" << report;
      if (cell.starts_with("RND")) EXPECT_GT(std::stod(grid[read_or_write + 2]), 0.0) << cell << ": p99";
      else EXPECT_EQ(grid[read_or_write + 2], "-") << cell << ": a sequential cell quotes no p99";
    }
    for (const char* direction : {"read", "write"}) {
      std::istringstream lines(report);
      bool found = false;
      for (std::string line; std::getline(lines, line);)
        found = found || std::regex_search(line, std::regex("^" + cell + " +" + direction + " +[0-9.]+ +- +[0-9]+ "));
      EXPECT_TRUE(found) << cell << " " << direction << "\n" << report;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ZybenchCells, ::testing::ValuesIn(cell_runs), disk_runs::row_name<CellRunRow>);

// Ctrl-C or SIGTERM on a terminal while the file is written, and while a
// pass runs: the passes completed are reported and written, the scratch file
// goes and the signal ends the run. The progress line names the cell, its
// direction and the time left.
struct InterruptRow {
  const char* name;
  const char* size;  // the file's: large enough to be seen being written
  std::string when;  // what the progress line shows when the signal comes
  int signal = SIGINT;
};
void PrintTo(const InterruptRow& row, std::ostream* out) { *out << row.name; }

class ZybenchCellsInterrupted : public ::testing::TestWithParam<InterruptRow> {};

TEST_P(ZybenchCellsInterrupted, ReportsWhatCompletedAndLeavesNoFile) {
  const InterruptRow& row = GetParam();
  DISK_BACKED_DIRECTORY(dir);
  auto options = zybench_in(dir.path, {"disk", row.size, "--time=2", "--warmup=0", "--repeat=1", "--json"});
  auto result = test_support::run_in_pty(ZYBENCH_PATH, options,
                                         {{row.when, 1, "", [&](int child, int) { kill(child, row.signal); }}});
  EXPECT_EQ(result.signal, row.signal) << row.name << ": " << result.output;
  EXPECT_EQ(test_support::list_directory(dir.path), "") << row.name;
  json document = document_of(result.output);
  ASSERT_TRUE(document.is_object()) << row.name << ": " << result.output;
  EXPECT_EQ(document["exit"]["state"], "interrupted") << row.name;
  std::size_t passes = document["disk"]["passes"].size();
  EXPECT_NE(result.output.find("Interrupted: " + std::to_string(passes) + " of 8 passes completed"), std::string::npos)
      << row.name << ": " << result.output;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ZybenchCellsInterrupted,
    ::testing::Values(InterruptRow{"while the file is written", "--size=1024", "\rpreparing the 1024 MiB file  "},
                      // The first pass's line, with the time left of all eight passes.
                      InterruptRow{"while a pass runs", "--size=16",
                                   "\rSEQ1M Q8T1 read" + std::string(12, ' ') + "0:00 elapsed  0:1"},
                      InterruptRow{"with its rate shown", "--size=16", " MB/s\x1b[K"},
                      InterruptRow{"SIGTERM while the file is written", "--size=1024",
                                   "\rpreparing the 1024 MiB file  ", SIGTERM},
                      InterruptRow{"SIGTERM while a pass runs", "--size=16", " MB/s\x1b[K", SIGTERM}),
    disk_runs::row_name<InterruptRow>);

// Every record a pass transfers is counted, those in flight at the end of
// its time too: under strace, the records of 64 KiB read and written one
// call each at Q1, and the records the jobs' rings were handed at Q4 (each
// job its own), are the passes' record counts.
TEST(ZybenchCellsCalls, EveryRecordTransferredIsCounted) {
  SKIP_UNLESS_STRACE_READS_THE_CALLS();
  DISK_BACKED_DIRECTORY(dir);
  TempDir traces;
  auto options = zybench_in(dir.path, {"disk", "--cells=SEQ64K Q1T1,RND4K Q4T2", "--size=16", "--time=0.2",
                                       "--warmup=0", "--repeat=1", "--json", "--quiet"});
  options.wrapper = {"strace", "-ff", "-qq", "-e", "trace=read,write,io_uring_enter", "-o", traces.file("t")};
  auto result = test_support::run_program(ZYBENCH_PATH, options);
  ASSERT_EQ(result.exit_status, 0) << result.errors;
  json document = document_of(result.output);
  ASSERT_TRUE(document.is_object()) << result.output;
  std::map<std::string, std::int64_t> counted;  // "cell pass": its records
  for (const json& pass : document["disk"]["passes"])
    if (!pass.contains("job"))
      counted[pass["cell"].get<std::string>() + " " + pass["pass"].get<std::string>()] = pass["record_count"];

  // Every thread's calls; the file is prepared in records of 1 MiB.
  static const std::regex record_call("^(read|write)\\([0-9]+, .*, 65536\\) = 65536$");
  static const std::regex ring_enter("^io_uring_enter\\([0-9]+, [0-9]+, .*\\) = ([0-9]+)$");
  std::int64_t reads = 0, writes = 0, queued = 0;
  std::istringstream files(test_support::list_directory(traces.path));
  for (std::string file; std::getline(files, file);) {
    std::istringstream lines(test_support::read_file(traces.file(file)));
    for (std::string line; std::getline(lines, line);) {
      std::smatch found;
      if (std::regex_match(line, found, record_call)) (found[1] == "read" ? reads : writes) += 1;
      else if (std::regex_match(line, found, ring_enter)) queued += std::stoll(found[1]);
    }
  }
  EXPECT_EQ(reads, counted["SEQ64K Q1T1 sequential_read"]);
  EXPECT_EQ(writes, counted["SEQ64K Q1T1 sequential_write"]);
  EXPECT_EQ(queued, counted["RND4K Q4T2 random_read"] + counted["RND4K Q4T2 random_write"])
      << "records handed to the rings";
  EXPECT_EQ(test_support::list_directory(dir.path), "");
}

// A file that cannot be written in full (a file-size limit below it): the
// error names the file, nothing is reported as measured, the file goes.
TEST(ZybenchCellsFile, AFileThatCannotBeWrittenEndsTheRunWithItsError) {
  DISK_BACKED_DIRECTORY(dir);
  auto options = zybench_in(dir.path, {"disk", "--size=16", "--time=0.2", "--warmup=0", "--repeat=1"});
  options.file_size_limit = 4 << 20;
  auto result = test_support::run_program(ZYBENCH_PATH, options);
  EXPECT_EQ(result.exit_status, 1) << result.errors;
  EXPECT_TRUE(result.errors.starts_with("zybench: ./zybench.$$$: ")) << result.errors;
  EXPECT_EQ(result.output, "") << "no pass completed";
  EXPECT_EQ(test_support::list_directory(dir.path), "");
}

// A write that fails in the middle of a write pass (strace makes the 20th
// write call of a thread fail with EIO, past the file's 16 writes of 1 MiB):
// the error names the file, the read pass before it is reported and
// written, the document says the run failed, and the file goes.
TEST(ZybenchCellsFile, AWriteThatFailsInAPassEndsTheRunWithItsError) {
  if (!test_support::on_path("strace")) GTEST_SKIP() << "strace is not installed";
  DISK_BACKED_DIRECTORY(dir);
  auto options = zybench_in(dir.path, {"disk", "--cells=SEQ64K Q1T1", "--size=16", "--time=0.2", "--warmup=0",
                                       "--repeat=1", "--json"});
  options.wrapper = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=write", "-e",
                     "inject=write:error=EIO:when=20"};
  auto result = test_support::run_program(ZYBENCH_PATH, options);
  EXPECT_EQ(result.exit_status, 1) << result.errors;
  EXPECT_TRUE(result.errors.starts_with("zybench: ./zybench.$$$: Input/output error\n")) << result.errors;
  EXPECT_NE(result.errors.find("Ended by an error: 1 of 2 passes completed"), std::string::npos) << result.errors;
  json document = document_of(result.output);
  ASSERT_TRUE(document.is_object()) << result.output;
  EXPECT_EQ(document["exit"]["state"], "failed");
  ASSERT_EQ(document["disk"]["passes"].size(), 1u);
  EXPECT_EQ(document["disk"]["passes"][0]["pass"], "sequential_read");
  EXPECT_EQ(test_support::list_directory(dir.path), "");
}

}  // namespace
