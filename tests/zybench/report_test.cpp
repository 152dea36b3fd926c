#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "tests/disk/disk_runs.h"
#include "zybench/command_line.h"
#include "zybench/progress.h"
#include "zybench/report.h"

namespace {

using zybench::DiskResults;
using model::PassRecord;

// A run of ZYDISK's work at 4096 and 16384 bytes, each pass taking
// nanoseconds[repeat] in its repeat: 2 MiB a pass.
DiskResults& hand_made(bool direct, int repeats, const std::int64_t* nanoseconds) {
  static DiskResults results;
  results = DiskResults{};
  zybench::Mode& mode = results.mode;
  mode.direct = direct;
  mode.file_bytes = 2 * 1048576;
  mode.directory = "/srv/disk";
  mode.file_system = "ext4";
  mode.device = "/dev/sdb1";
  mode.repeats = repeats;
  mode.record_sizes[0] = 4096;
  mode.record_sizes[1] = 16384;
  mode.record_size_count = 2;
  for (int r = 0; r < repeats; ++r)
    for (int s = 0; s < 2; ++s)
      for (int p = 0; p < 4; ++p) {
        PassRecord& pass = results.passes[results.pass_count++];
        pass.record_bytes = mode.record_sizes[s];
        pass.pass = p;
        pass.repeat = r + 1;
        pass.record_count = 2 * 1048576 / pass.record_bytes;
        model::count_bytes(pass);
        pass.nanoseconds = nanoseconds[r];
        pass.latency = {true, {10'000 << r, 0, 20'000 << r, 40'000 << r, 0}};
      }
  return results;
}

std::string report_of(const DiskResults& results) {
  static zybench::ReportText text;
  text = zybench::ReportText{};
  zybench::write_report(results, text);
  return std::string(text.bytes, text.length);
}

// The report with its lines joined by one blank, as the lines broken between
// words read.
std::string flat(const std::string& report) {
  std::string joined;
  for (std::size_t at = 0; at < report.size(); ++at) {
    if (report[at] != '\n') {
      joined += report[at];
      continue;
    }
    joined += ' ';
    while (at + 1 < report.size() && report[at + 1] == ' ') ++at;
  }
  return joined;
}

// The row of a pass at a record size: "seq read       4096 ...".
std::string row_of(const std::string& report, const std::string& pass, int bytes) {
  char start[48];
  // The padding must match the table's first two columns exactly, or no row is found and the
  // result is the same empty string as for a row that is absent.
  std::snprintf(start, sizeof start, "%-11s%9d", pass.c_str(), bytes);
  std::size_t at = report.find(start);
  if (at == std::string::npos) return "";
  return report.substr(at, report.find('\n', at) - at);
}

// Three repeats of 2,097,152 bytes in 0.1, 0.2 and 0.4 s: the median is the
// 0.2 s repeat, 10.49 MB/s; the spread is (20.97 - 5.24) / 10.49 = 150%.
TEST(ZybenchReport, TheMedianOfTheRepeatsWithTheirSpreadInEveryCell) {
  const std::int64_t nanoseconds[] = {100'000'000, 400'000'000, 200'000'000};
  std::string report = report_of(hand_made(true, 3, nanoseconds));
  for (const char* pass : {"seq write", "seq read", "rand write", "rand read"})
    for (int bytes : {4096, 16384}) {
      std::string row = row_of(report, pass, bytes);
      char iops[16];
      std::snprintf(iops, sizeof iops, " %.0f ", 2.0 * 1048576 / bytes / 0.2);
      EXPECT_NE(row.find("     10.49    150.0"), std::string::npos) << pass << " " << bytes << ": " << row;
      EXPECT_NE(row.find(iops), std::string::npos) << pass << " " << bytes << ": " << row;
      // p50, p99 and p99.9 are the medians of the repeats' 10, 20 and 40 us.
      EXPECT_NE(row.find("    20.0    40.0     80.0"), std::string::npos) << row;
      // Not short, not through the cache; a spread of 150% is noisy.
      EXPECT_TRUE(row.ends_with(" 80.0  noisy")) << "direct, 0.1 s and more, noisy: " << row;
    }
  EXPECT_NE(flat(report).find("Mode: direct I/O (the device's figures), queue depth 1, file 2 MiB, /srv/disk, "
                              "ext4 on /dev/sdb1 "),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("Sequential read, 16384 B records:"), std::string::npos) << report;
  EXPECT_NE(report.find("Random write, 4096 B records:"), std::string::npos) << report;
  EXPECT_NE(flat(report).find("are the median of 3 repeats, spread"), std::string::npos) << report;
  EXPECT_EQ(report.find("short"), std::string::npos) << report;
}

// Two repeats of 2,097,152 bytes in 0.1 and 0.3 s: each figure is the mean
// of the two repeats' own, not a figure of their mean time nor either one:
// (20.97 + 6.99) / 2 = 13.98 MB/s, and the percentiles 15, 30 and 60 us.
TEST(ZybenchReport, TheMedianOfTwoRepeatsIsTheMeanOfTheirFigures) {
  const std::int64_t nanoseconds[] = {300'000'000, 100'000'000};
  std::string report = report_of(hand_made(true, 2, nanoseconds));
  for (const char* pass : {"seq write", "seq read", "rand write", "rand read"})
    for (int bytes : {4096, 16384}) {
      std::string row = row_of(report, pass, bytes);
      char iops[16];
      std::snprintf(iops, sizeof iops, " %.0f ", (2.0 * 1048576 / bytes / 0.1 + 2.0 * 1048576 / bytes / 0.3) / 2);
      EXPECT_NE(row.find("     13.98    100.0"), std::string::npos) << pass << " " << bytes << ": " << row;
      EXPECT_NE(row.find(iops), std::string::npos) << pass << " " << bytes << ": " << row;
      EXPECT_NE(row.find("    15.0    30.0     60.0"), std::string::npos) << row;
    }
  EXPECT_NE(report.find("Random read, 4096 B records:               3413 IOPS, p99 30.0 us"), std::string::npos)
      << report;
  EXPECT_NE(report.find("median of 2 repeats"), std::string::npos) << report;
}

// Three jobs of two repeats, each job's share taking 1, 2 or 4 times what
// job 3 takes, and twice as long in the second repeat: each job's MB/s is the
// mean of its two repeats, and the rows give the slowest job (the first),
// their median and the fastest (the last), at every record size.
TEST(ZybenchReport, EachJobAloneFromTheFirstJobToTheLast) {
  const std::int64_t nanoseconds[] = {100'000'000, 200'000'000};
  DiskResults& results = hand_made(true, 2, nanoseconds);
  results.mode.jobs = 3;
  static model::PassRecord shares[zybench::most_passes * 3];
  results.job_passes = shares;
  results.job_pass_count = 0;
  const std::int64_t job_factor[] = {4, 2, 1};
  for (int k = 0; k < results.pass_count; ++k)
    for (int job = 1; job <= 3; ++job) {
      model::PassRecord& share = shares[results.job_pass_count++];
      share = results.passes[k];
      share.job = job;
      share.nanoseconds = results.passes[k].nanoseconds * job_factor[job - 1];
    }
  std::string report = report_of(results);
  std::size_t section = report.find("Each job alone, MB/s (the median of its repeats), across the 3 jobs:");
  ASSERT_NE(section, std::string::npos) << report;
  std::string jobs = report.substr(section);
  // 2 MiB in 0.4 and 0.8 s, 0.2 and 0.4 s, 0.1 and 0.2 s.
  for (const char* pass : {"seq write", "seq read", "rand write", "rand read"})
    for (int bytes : {4096, 16384})
      EXPECT_TRUE(row_of(jobs, pass, bytes).ends_with("      3.93      7.86     15.73"))
          << pass << " " << bytes << ": " << row_of(jobs, pass, bytes) << "\n" << jobs;
}

TEST(ZybenchReport, CacheFiguresAndShortPassesAreSaidWhereTheFigureIs) {
  const std::int64_t nanoseconds[] = {5'000'000};
  // A reference is enough here: the edit below changes the shared object, and report_of reads it
  // before anything refills it.
  DiskResults& results = hand_made(false, 1, nanoseconds);
  // A pass whose records were not timed shows no latency figure, and the legend says why.
  results.passes[0].latency.measured = false;
  std::string report = report_of(results);
  EXPECT_NE(row_of(report, "seq write", 4096).find("n/a     n/a      n/a"), std::string::npos) << report;
  EXPECT_NE(report.find("n/a: the records of this pass were not timed"), std::string::npos) << report;
  EXPECT_NE(report.find("Mode: cached (these are the file cache's figures, not the device's)"), std::string::npos)
      << report;
  std::string row = row_of(report, "rand read", 4096);
  EXPECT_TRUE(row.ends_with("  cache short")) << row;
  EXPECT_NE(row.find("       -"), std::string::npos) << "one repeat has no spread: " << row;
  EXPECT_NE(report.find("  Random read, 4096 B records:"), std::string::npos) << report;
  // The two leading spaces tell the headline from other text; the notes must end this line too,
  // not just the table row.
  std::size_t headline = report.find("  Random read, 4096 B records:");
  EXPECT_TRUE(report.substr(headline, report.find('\n', headline) - headline).ends_with("cache short")) << report;
  EXPECT_NE(report.find("short: a pass took under 10 ms"), std::string::npos) << report;
}

// "Under 10 ms" at its edge: a pass of exactly 10 ms is not short, one a
// nanosecond shorter is.
TEST(ZybenchReport, AShortPassIsOneUnderTenMilliseconds) {
  for (std::int64_t nanoseconds : {std::int64_t{10'000'000}, std::int64_t{9'999'999}}) {
    std::string report = report_of(hand_made(true, 1, &nanoseconds));
    bool short_pass = nanoseconds < 10'000'000;
    EXPECT_EQ(row_of(report, "seq write", 4096).ends_with("  short"), short_pass) << nanoseconds << "\n" << report;
    EXPECT_EQ(report.find("short: a pass took under 10 ms") != std::string::npos, short_pass) << nanoseconds;
  }
}

// The headline quotes the random passes at 4096 bytes or the size nearest to
// it by ratio; of two as near, the smaller. Its sequential passes are at the
// largest size, the last of the run's.
TEST(ZybenchReport, TheHeadlineQuotesTheNearestSizeAndOfATieTheSmaller) {
  struct Row {
    std::int32_t small, large, quoted;
  };
  for (Row row : {Row{2048, 8192, 2048}, Row{1024, 8192, 8192}, Row{512, 2048, 2048}, Row{8192, 32768, 8192}}) {
    const std::int64_t nanoseconds[] = {100'000'000};
    DiskResults& results = hand_made(true, 1, nanoseconds);
    results.mode.record_sizes[0] = row.small;
    results.mode.record_sizes[1] = row.large;
    for (int k = 0; k < results.pass_count; ++k)
      results.passes[k].record_bytes = results.passes[k].record_bytes == 4096 ? row.small : row.large;
    std::string report = report_of(results);
    std::string sizes = std::to_string(row.small) + " and " + std::to_string(row.large);
    for (const char* pass : {"Random read", "Random write"})
      EXPECT_NE(report.find(std::string("  ") + pass + ", " + std::to_string(row.quoted) + " B records:"),
                std::string::npos)
          << sizes << ": " << pass << "\n" << report;
    EXPECT_NE(report.find("  Sequential read, " + std::to_string(row.large) + " B records:"), std::string::npos)
        << sizes << "\n" << report;
  }
}

TEST(ZybenchReport, AnInterruptedRunReportsTheCompletedPassesOnly) {
  const std::int64_t nanoseconds[] = {100'000'000, 100'000'000};
  DiskResults results = hand_made(true, 2, nanoseconds);
  results.pass_count = 5;  // the first repeat's four passes at 4096 and one at 16384
  results.ending = zybench::Ending::interrupted;
  std::string report = report_of(results);
  EXPECT_NE(report.find("Interrupted: 5 of 16 passes completed"), std::string::npos) << report;
  EXPECT_NE(row_of(report, "seq write", 16384), "") << report;
  EXPECT_EQ(row_of(report, "seq read", 16384), "") << report;
  // The figures are those of one repeat of the two asked for.
  EXPECT_NE(flat(report).find("are the median of 1 repeat, of 2 asked,"), std::string::npos) << report;
  EXPECT_EQ(report.find("median of 2 repeats"), std::string::npos) << report;
  // Into the second repeat, some passes have two repeats and some one.
  results.pass_count = 10;
  report = report_of(results);
  EXPECT_NE(flat(report).find("are the median of 1 to 2 repeats, of 2 asked,"), std::string::npos) << report;
}

// The report fits an 80-column terminal, its mode line and legend broken
// between words: a long directory and device, several jobs, a queue depth.
TEST(ZybenchReport, LinesBreakBetweenWordsWithin79Columns) {
  const std::int64_t nanoseconds[] = {100'000'000, 100'000'000, 100'000'000};
  DiskResults& results = hand_made(false, 3, nanoseconds);
  results.mode.jobs = 8;
  results.mode.queue_depth = 32;
  results.mode.directory = "/srv/a-directory-with-a-long-name/below-another-one";
  results.mode.device = "/dev/mapper/volume--group-logical--volume";
  std::string report = report_of(results);
  std::size_t start = 0;
  for (std::size_t end; (end = report.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 79u) << report.substr(start, end - start);
  EXPECT_NE(flat(report).find("Mode: cached (these are the file cache's figures, not the device's), 8 jobs at once, "
                              "each on a file of its own, queue depth 32, file 2 MiB, "
                              "/srv/a-directory-with-a-long-name/below-another-one, ext4 on "
                              "/dev/mapper/volume--group-logical--volume "),
            std::string::npos)
      << report;
}

// A run of cells made by hand: SEQ1M Q8T1 and RND4K Q1T1 read and written
// in two repeats (the second twice as fast), and RND4K Q32T16 not run.
DiskResults& cells_made(int repeats) {
  static DiskResults results;
  results = DiskResults{};
  zybench::Mode& mode = results.mode;
  mode.cells_run = true;
  mode.profile = nullptr;
  mode.seconds_per_pass = 5;
  mode.warmup_seconds = 1;
  mode.file_bytes = 1024LL * 1048576;
  mode.directory = "/srv/a-directory-with-a-long-name/below-another-one";
  mode.file_system = "ext4";
  mode.device = "/dev/mapper/volume--group-logical--volume";
  mode.device_model = "QEMU HARDDISK";
  mode.repeats = repeats;
  const char* names[] = {"SEQ1M Q8T1", "RND4K Q32T16", "RND4K Q1T1"};
  for (const char* name : names) {
    model::Reason reason;
    EXPECT_TRUE(model::parse_cell(name, mode.cells[mode.cell_count++], reason)) << reason;
  }
  results.skipped[0].cell = mode.cells[1];
  std::snprintf(results.skipped[0].reason, sizeof results.skipped[0].reason, "%s", "512 records in flight");
  results.skipped_count = 1;
  for (int r = 1; r <= repeats; ++r)
    for (int c : {0, 2})
      for (model::Direction direction : {model::Direction::read, model::Direction::write}) {
        const model::Cell& cell = mode.cells[c];
        PassRecord& pass = results.passes[results.pass_count++];
        pass.pass = model::pass_of(cell.pattern, direction);
        pass.record_bytes = cell.record_bytes;
        pass.queue_depth = cell.queue_depth;
        pass.jobs = cell.jobs;
        pass.in_flight_mean = cell.queue_depth;
        pass.in_flight_peak = cell.queue_depth;
        pass.repeat = r;
        pass.time_based = true;
        pass.record_count = cell.pattern == model::Pattern::random ? 10'000 : 1'000;
        model::count_bytes(pass);
        pass.nanoseconds = 1'000'000'000 >> (r - 1);
        pass.latency = {true, {10'000 << (r - 1), 0, 20'000 << (r - 1), 40'000 << (r - 1), 0}};
      }
  return results;
}

// The grid: a row per cell, read and write side by side, each the median of
// the repeats (of two, their mean), p99 for the random cell alone, the cell
// not run with its reason; the table by cell; every line within 79 columns.
TEST(ZybenchCellsReport, TheGridOfTheMediansByCellWithin79Columns) {
  std::string report = report_of(cells_made(2));
  // 1000 MiB records in 1 s and in 0.5 s: 1048.58 and 2097.15 MB/s; 10000
  // records of 4 KiB: 10000 and 20000 IOPS, p99 20 and 40 us. Repeats
  // that far apart are noisy, said beside the cell and under the grid.
  EXPECT_NE(report.find("\nSEQ1M Q8T1      1572.86     1500        -     1572.86     1500        -  noisy\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\nRND4K Q1T1        61.44    15000     30.0       61.44    15000     30.0  noisy\n"),
            std::string::npos)
      << report;
  EXPECT_NE(flat(report).find("4 of 4 figures vary by more than 10% between repeats: the machine was busy, or run "
                              "with --steady."),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\nRND4K Q32T16    not run: 512 records in flight\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nSEQ1M Q8T1   read    1572.86     66.7    1500    15.0    30.0     60.0"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\nRND4K Q1T1   write     61.44     66.7   15000    15.0    30.0     60.0"),
            std::string::npos)
      << report;
  EXPECT_EQ(report.find("RND4K Q32T16  read"), std::string::npos) << report;
  EXPECT_TRUE(report.starts_with("zybench disk: the cells given, 3 cells read and written, 2 repeats\n")) << report;
  EXPECT_NE(flat(report).find("Mode: direct I/O (the device's figures), 5 s a pass, a warm-up of 1 s before each "
                              "cell's first read and write, file 1024 MiB, "
                              "/srv/a-directory-with-a-long-name/below-another-one, ext4 on "
                              "/dev/mapper/volume--group-logical--volume (QEMU HARDDISK) "),
            std::string::npos)
      << report;
  std::size_t start = 0;
  for (std::size_t end; (end = report.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 79u) << report.substr(start, end - start);
  // Interrupted in the second repeat: the passes completed, of those of the cells that run.
  DiskResults& cut = cells_made(2);
  cut.pass_count = 5;
  cut.ending = zybench::Ending::interrupted;
  report = report_of(cut);
  EXPECT_NE(report.find("Interrupted: 5 of 8 passes completed"), std::string::npos) << report;
  EXPECT_NE(flat(report).find("are the median of 1 to 2 repeats, of 2 asked,"), std::string::npos) << report;
}

// Lines handed for after the headline (the history's verdict) come right
// after it, a blank line before them, and before the table: after the grid
// of a run of cells, after the headline of fixed work.
TEST(ZybenchReport, LinesAfterTheHeadlineComeBeforeTheTable) {
  const char* verdict = "Against the last run of the same work on this machine:\n  X +1% (within the noise), run 1\n";
  for (bool cells : {true, false}) {
    static const std::int64_t nanoseconds[] = {1'000'000'000, 500'000'000};
    const DiskResults& results = cells ? cells_made(2) : hand_made(true, 2, nanoseconds);
    static zybench::ReportText text;
    text = zybench::ReportText{};
    zybench::write_report(results, text, verdict);
    std::string report(text.bytes, text.length);
    std::string plain = report_of(results);
    std::size_t at = report.find(std::string("\n\n") + verdict);
    ASSERT_NE(at, std::string::npos) << report;
    EXPECT_EQ(report.substr(0, at) + report.substr(at + 1 + std::strlen(verdict)), plain)
        << "the report is the same around them: " << report;
    const char* table_start = cells ? "\ncell         pass" : "\npass ";
    EXPECT_LT(at, report.find(table_start)) << report;
  }
}

// The longest name a cell can have, in a queue that fell short of its depth
// (the widest note): its name clear of the direction, the columns in line
// with a short name's, and every line within 79 columns.
TEST(ZybenchCellsReport, TheLongestCellNameKeepsItsColumnsWithin79Columns) {
  static DiskResults results;
  results = DiskResults{};
  zybench::Mode& mode = results.mode;
  mode.cells_run = true;
  mode.seconds_per_pass = 5;
  mode.file_bytes = 1024LL * 1048576;
  mode.directory = "/srv";
  mode.repeats = 1;
  for (const char* name : {"SEQ128K Q256T64", "RND4K Q1T1"}) {
    model::Reason reason;
    EXPECT_TRUE(model::parse_cell(name, mode.cells[mode.cell_count++], reason)) << reason;
  }
  for (int c : {0, 1})
    for (model::Direction direction : {model::Direction::read, model::Direction::write}) {
      const model::Cell& cell = mode.cells[c];
      PassRecord& pass = results.passes[results.pass_count++];
      pass.pass = model::pass_of(cell.pattern, direction);
      pass.record_bytes = cell.record_bytes;
      pass.queue_depth = cell.queue_depth;
      pass.jobs = cell.jobs;
      pass.in_flight_mean = cell.queue_depth > 1 ? 123.4 : 1;
      pass.in_flight_peak = cell.queue_depth;
      pass.repeat = 1;
      pass.time_based = true;
      pass.record_count = cell.pattern == model::Pattern::random ? 1'000'000 : 100'000;
      model::count_bytes(pass);
      pass.nanoseconds = 1'000'000'000;
      pass.latency = {true, {1'000'000, 0, 2'000'000, 4'000'000, 0}};
    }
  std::string report = report_of(results);
  EXPECT_NE(report.find("\nSEQ128K Q256T64  13107.20   100000        -    13107.20   100000        -\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\nRND4K Q1T1        4096.00  1000000   2000.0     4096.00  1000000   2000.0\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\ncell            pass      MB/s spread %    IOPS  p50 us"), std::string::npos) << report;
  EXPECT_NE(report.find("\nSEQ128K Q256T64 read  13107.20        -  100000  1000.0  2000.0   4000.0 Q123.4\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\nRND4K Q1T1      write  4096.00        - 1000000  1000.0  2000.0   4000.0\n"),
            std::string::npos)
      << report;
  std::size_t start = 0;
  for (std::size_t end; (end = report.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LE(end - start, 79u) << report.substr(start, end - start);
}

// The progress line of a run of cells, and its time left: the steps to come
// at their planned times, less what the running one has done.
TEST(ZybenchCellsReport, ProgressNamesTheCellAndTheTimeLeft) {
  const std::int64_t steps[] = {1'000'000'000, 5'000'000'000, 5'000'000'000};
  EXPECT_EQ(zybench::cell_time_left(steps, 3, -1, 0), 11'000'000'000);
  EXPECT_EQ(zybench::cell_time_left(steps, 3, 1, 2'000'000'000), 8'000'000'000);
  EXPECT_EQ(zybench::cell_time_left(steps, 3, 2, 9'000'000'000), 0) << "a pass past its time completes its records";
  char line[zybench::progress_capacity];
  zybench::CellProgress progress;
  progress.cell = "RND4K Q32T1";
  progress.direction = "write";
  progress.warmup = true;
  progress.repeat = 1;
  progress.repeats = 2;
  progress.elapsed_ns = 65'000'000'000;
  progress.left_ns = 25'000'000'000;
  zybench::format_cell_progress(line, progress);
  EXPECT_STREQ(line, "RND4K Q32T1 write warm-up  repeat 1/2  1:05 elapsed  0:25 left");
  progress.warmup = false;
  progress.megabytes_per_second = 412.5;
  zybench::format_cell_progress(line, progress);
  EXPECT_STREQ(line, "RND4K Q32T1 write          repeat 1/2  1:05 elapsed  0:25 left  412.50 MB/s");
  progress.preparing = true;
  progress.file_megabytes = 1024;
  progress.megabytes_per_second = -1;
  zybench::format_cell_progress(line, progress);
  EXPECT_STREQ(line, "preparing the 1024 MiB file  1:05 elapsed  0:25 left");
}

struct ProgressRow {
  const char* name;
  std::function<void(DiskResults&)> shape;  // the passes as measured, from hand_made's
  int repeats;
  int completed;
  zybench::RunningPass running;
  std::int64_t now_ns;
  const char* line;
};
void PrintTo(const ProgressRow& row, std::ostream* out) { *out << row.name; }

class ProgressLine : public ::testing::TestWithParam<ProgressRow> {};

// The line of a run of 2 MiB passes at 4096 and 16384 bytes, begun at 0: the
// running pass's own rate, the repeat, and the time left from the passes
// measured, each pass kind by its time per record and per pass.
TEST_P(ProgressLine, RepeatRateAndTimeLeftFromTheMeasuredPasses) {
  const ProgressRow& row = GetParam();
  const std::int64_t nanoseconds[] = {1'000'000'000, 1'000'000'000};
  DiskResults results = hand_made(true, row.repeats, nanoseconds);
  if (row.shape) row.shape(results);
  double planned[16];
  for (double& bytes : planned) bytes = 2.0 * 1048576;
  int planned_count = results.mode.record_size_count * 4 * row.repeats;
  zybench::ProgressSnapshot snapshot =
      zybench::snapshot_of(results, row.completed, row.running, 0, row.now_ns, planned, planned_count);
  char line[zybench::progress_capacity];
  zybench::format_progress(line, snapshot);
  EXPECT_STREQ(line, row.line) << row.name;
}

// Each pass at 4096 bytes took 10 s, its 512 records' time: at 16384 bytes,
// 128 records, a pass is expected to take 2.5 s.
void slow_small_records(DiskResults& results) {
  for (int k = 0; k < 4; ++k) results.passes[k].nanoseconds = 10'000'000'000;
}

// Three sizes of one repeat: 6 s at 4096 bytes and 3 s at 16384 make 7.8 ms a
// record and 2 s a pass, so 2.25 s at 65536 bytes (32 records).
void three_sizes(DiskResults& results) {
  zybench::Mode& mode = results.mode;
  mode.record_sizes[2] = 65536;
  mode.record_size_count = 3;
  results.pass_count = 0;
  for (int s = 0; s < 3; ++s)
    for (int p = 0; p < 4; ++p) {
      PassRecord& pass = results.passes[results.pass_count++];
      pass = PassRecord{};
      pass.record_bytes = mode.record_sizes[s];
      pass.pass = p;
      pass.record_count = 2 * 1048576 / pass.record_bytes;
      model::count_bytes(pass);
      pass.nanoseconds = s == 0 ? 6'000'000'000 : 3'000'000'000;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ProgressLine,
    ::testing::Values(
        // Nothing measured yet: no rate, no time left.
        ProgressRow{"first pass, no record yet", nullptr, 2, 0, {true, 200'000'000, 0}, 300'000'000,
                    "seq write 4096 B    repeat 1/2   0%  0:00 elapsed  ? left"},
        // The first pass's own rate, and its records so far tell the rest: 256 of
        // 512 records in 1 s, so 1 s more for it, 2 s for each pass of 512
        // records and 0.5 s for each of 128.
        ProgressRow{"first pass, half its records", nullptr, 1, 0, {true, 0, 256}, 1'000'000'000,
                    "seq write 4096 B     6%  0:01 elapsed  0:09 left  1.05 MB/s"},
        // The second repeat: each pass to come takes what it took in the first,
        // the running one what its records so far say (128 of 512 in 0.5 s), and
        // the 1.5 s outside the passes over three sizes recurs at the fourth.
        ProgressRow{"second repeat", nullptr, 2, 10, {true, 11'500'000'000, 128}, 12'000'000'000,
                    "rand write 4096 B   repeat 2/2  64%  0:12 elapsed  0:07 left  1.05 MB/s"},
        ProgressRow{"first repeat, small records slow", slow_small_records, 1, 4, {false, 0, 0}, 40'000'000'000,
                    "between passes      50%  0:40 elapsed  0:10 left"},
        ProgressRow{"first repeat, a time per record and per pass", three_sizes, 1, 8, {false, 0, 0},
                    36'000'000'000, "between passes      67%  0:36 elapsed  0:09 left"}),
    disk_runs::row_name<ProgressRow>);

struct SystemProgressRow {
  const char* name;
  int test, repeat, repeats;
  std::int64_t step_started_ns, now_ns;
  const char* line;
};
void PrintTo(const SystemProgressRow& row, std::ostream* out) { *out << row.name; }

class SystemProgressLine : public ::testing::TestWithParam<SystemProgressRow> {};

// zybench system's line: the test of seven and the repeat; the time left from
// the second repeat on, each step taking what it took in the first.
TEST_P(SystemProgressLine, TestRepeatAndTimeLeft) {
  const SystemProgressRow& row = GetParam();
  const char* const names[] = {"null loop", "integer add", "integer multiply", "floating point",
                               "create arrays", "copy array", "random copy array"};
  // The first repeat's steps: 10 s in all, 4 s of them the calibration and the floating-point test.
  const std::int64_t steps[] = {1'000'000'000, 1'000'000'000, 1'000'000'000, 4'000'000'000,
                                1'000'000'000, 1'000'000'000, 1'000'000'000};
  zybench::SystemProgress progress;
  progress.test = row.test;
  progress.test_name = names[row.test];
  progress.repeat = row.repeat;
  progress.repeats = row.repeats;
  progress.elapsed_ns = row.now_ns;
  progress.left_ns = zybench::system_time_left(steps, 7, row.test, row.repeat, row.repeats, row.step_started_ns, row.now_ns);
  char line[zybench::progress_capacity];
  zybench::format_system_progress(line, progress);
  EXPECT_STREQ(line, row.line) << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SystemProgressLine,
    ::testing::Values(
        SystemProgressRow{"first test of one repeat", 0, 1, 1, 0, 500'000'000,
                          "null loop           test 1/7  0:00 elapsed  ? left"},
        SystemProgressRow{"first repeat of three", 6, 1, 3, 9'000'000'000, 9'500'000'000,
                          "random copy array   test 7/7  repeat 1/3  0:09 elapsed  ? left"},
        // 3 s more of the floating-point step, three tests, one more repeat: 16 s.
        SystemProgressRow{"second repeat", 3, 2, 3, 13'000'000'000, 14'000'000'000,
                          "floating point      test 4/7  repeat 2/3  0:14 elapsed  0:16 left"},
        // A step that overruns its first time is taken to end now.
        SystemProgressRow{"last test overrun", 6, 3, 3, 28'000'000'000, 31'000'000'000,
                          "random copy array   test 7/7  repeat 3/3  0:31 elapsed  0:00 left"}),
    disk_runs::row_name<SystemProgressRow>);

// For a rejected text the bytes stay empty and are not compared.
struct SizesRow {
  const char* name;
  const char* text;
  bool accepted;
  std::vector<std::int32_t> bytes;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of a dump
// of the struct's bytes.
void PrintTo(const SizesRow& row, std::ostream* out) { *out << row.name; }

class RecordSizes : public ::testing::TestWithParam<SizesRow> {};

TEST_P(RecordSizes, PowersOfTwoFrom512BytesTo1MiBEachOnceInAscendingOrder) {
  const SizesRow& row = GetParam();
  zybench::RecordSizeList list;
  char reason[160] = "";
  EXPECT_EQ(zybench::parse_record_sizes(row.text, list, reason), row.accepted) << row.name << ": " << reason;
  if (!row.accepted) {
    EXPECT_NE(std::strstr(reason, "--record-sizes="), nullptr) << row.name << ": " << reason;
    return;
  }
  EXPECT_EQ(std::vector<std::int32_t>(list.bytes, list.bytes + list.count), row.bytes) << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RecordSizes,
    ::testing::Values(SizesRow{"bytes", "512,4096", true, {512, 4096}},
                      SizesRow{"suffixes", "4k,16K,1m", true, {4096, 16384, 1048576}},
                      SizesRow{"every size", "512,1k,2k,4k,8k,16k,32k,64k,128k,256k,512k,1m", true,
                               {512, 1024, 2048, 4096, 8192, 16384, 32768, 65536, 131072, 262144, 524288, 1048576}},
                      SizesRow{"below 512", "256", false, {}}, SizesRow{"above 1 MiB", "2m", false, {}},
                      SizesRow{"not a power of two", "3000", false, {}}, SizesRow{"empty item", "4k,,8k", false, {}},
                      SizesRow{"any order, sorted", "1m,4k,16k", true, {4096, 16384, 1048576}},
                      SizesRow{"repeated", "4k,4k", false, {}},
                      SizesRow{"repeated in two spellings, apart", "4096,1m,4k", false, {}},
                      SizesRow{"a unit word", "4kb", false, {}}, SizesRow{"empty", "", false, {}}),
    disk_runs::row_name<SizesRow>);
}  // namespace
