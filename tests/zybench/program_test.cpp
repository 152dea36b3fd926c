#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "tests/disk/disk_runs.h"

namespace {

using nlohmann::json;
using test_support::RunOptions;
using test_support::TempDir;

// Runs parallel to pass_names: one index gives the same pass as the report prints it and as the
// document names it. The test of the median looks up both with one index, so the two orders must
// change together.
const char* const pass_labels[] = {"seq write", "seq read", "rand write", "rand read"};
const char* const pass_names[] = {"sequential_write", "sequential_read", "random_write", "random_read"};
// Each size is twice the one before, so entry s is 512 << s. The comparison of system calls relies
// on this order when it pairs its windows with record sizes.
const int default_sizes[] = {512, 1024, 2048, 4096, 8192, 16384};

using disk_runs::zybench_in;

// The report's row of a pass at a record size, its cells split at the blanks.
std::vector<std::string> cells_of(const std::string& report, const std::string& pass, int bytes) {
  static const std::regex blanks(" +");
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    // The label must be followed by a blank, so a longer word that begins the same way is no
    // match, and a line that holds the label alone is passed over.
    if (!line.starts_with(pass) || line.size() <= pass.size() || line[pass.size()] != ' ') continue;
    std::string rest = line.substr(pass.size());
    // Index -1 asks for the text between the matches. The iterators point into rest, which
    // therefore has to be a named string that outlives them. For "seq read    512  90.10", rest is
    // "    512  90.10"; past its first blank the split gives "", "512" and "90.10", and the empty
    // cell is dropped next.
    std::vector<std::string> cells(std::sregex_token_iterator(rest.begin() + 1, rest.end(), blanks, -1),
                                   std::sregex_token_iterator());
    if (!cells.empty() && cells[0].empty()) cells.erase(cells.begin());
    // A label stands on one row for each record size, so a row of another size does not end the
    // search.
    if (!cells.empty() && cells[0] == std::to_string(bytes)) return cells;
  }
  // No such row gives an empty vector; callers assert the size before they index a cell.
  return {};
}

// The report with each line broken between words joined again by one blank.
std::string joined_lines(const std::string& report) {
  static const std::regex broken("\n  (?=[^ ])");
  return std::regex_replace(report, broken, " ");
}

// Takes the first line that begins with a brace. Parsing with exceptions off gives a discarded
// value for broken JSON, and no such line gives null; is_object() is false for both, which is why
// callers assert it before they look inside.
json document_of(const std::string& output) {
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("{")) return json::parse(line, nullptr, false);
  return json();
}

// zybench system with SYSTEM's three-second calibration shortened: the
// monotonic clock runs ten times as fast.
RunOptions system_run(const std::string& directory, std::vector<std::string> arguments) {
  RunOptions options = zybench_in(directory, std::move(arguments));
  test_support::with_fast_clock(options);
  return options;
}

const char* const system_tests[] = {"null loop",     "integer add", "integer multiply", "floating point",
                                    "create arrays", "copy array",  "random copy array"};

// A test's row of zybench system's report: seconds, spread %, operations/s and MB/s.
std::vector<std::string> system_cells(const std::string& report, const std::string& test) {
  std::size_t at = report.find("\n" + test + "  ");
  if (at == std::string::npos) return {};
  std::istringstream line(report.substr(at + test.size() + 1, report.find('\n', at + 1) - at - test.size() - 1));
  std::vector<std::string> cells;
  for (std::string cell; line >> cell;) cells.push_back(cell);
  return cells;
}

// The options go after the arguments common to both modes. The test looks for mode_line right
// after a newline, so it must begin a line of the report but need not be the whole of it.
struct ModeRow {
  const char* name;
  std::vector<std::string> options;
  const char* mode_line;
  const char* note;  // the last cell of every row
};
// GoogleTest finds this overload by the argument's type and prints the row's name in its messages;
// without it, it would print the bytes of the struct.
void PrintTo(const ModeRow& row, std::ostream* out) { *out << row.name; }

class ZybenchModes : public ::testing::TestWithParam<ModeRow> {};

// ZYDISK's fixed work: every cell of the six record sizes' four passes, the
// headline and the mode line, and no scratch file left; standard error, a
// pipe, gets no progress.
TEST_P(ZybenchModes, ModeLineHeadlineAndEveryCell) {
  const ModeRow& row = GetParam();
  DISK_BACKED_DIRECTORY(dir);
  std::vector<std::string> arguments = {"disk", "--profile=zydisk", "--size=1", "--repeat=1"};
  arguments.insert(arguments.end(), row.options.begin(), row.options.end());
  auto result = test_support::run_program(ZYBENCH_PATH, zybench_in(dir.path, arguments));
  EXPECT_EQ(result.exit_status, 0) << row.name << ": " << result.errors;
  EXPECT_EQ(result.errors, "") << row.name;
  const std::string& report = result.output;
  EXPECT_NE(report.find(std::string("\n") + row.mode_line), std::string::npos) << row.name << ":\n" << report;
  EXPECT_NE(joined_lines(report).find(", queue depth 1, file 1 MiB, "), std::string::npos) << row.name << ":\n"
                                                                                         << report;
  for (const char* headline : {"  Sequential read, 16384 B records:", "  Sequential write, 16384 B records:",
                               "  Random read, 4096 B records:", "  Random write, 4096 B records:"})
    EXPECT_NE(report.find(headline), std::string::npos) << row.name << ": " << headline << "\n" << report;
  for (int bytes : default_sizes)
    for (const char* pass : pass_labels) {
      std::vector<std::string> cells = cells_of(report, pass, bytes);
      // record, MB/s, spread, IOPS, p50, p99, p99.9 and the note where there is one
      ASSERT_GE(cells.size(), 7u) << row.name << ": " << pass << " " << bytes << "\n" << report;
      EXPECT_GT(std::stod(cells[1]), 0.0) << row.name << ": " << pass << " " << bytes;
      EXPECT_EQ(cells[2], "-") << row.name << ": one repeat has no spread";
      EXPECT_GT(std::stod(cells[3]), 0.0) << row.name << ": " << pass << " " << bytes;
      // Every record is timed: p50 <= p99 <= p99.9, in microseconds.
      double p50 = std::stod(cells[4]), p99 = std::stod(cells[5]), p999 = std::stod(cells[6]);
      EXPECT_GT(p50, 0.0) << row.name << ": " << pass << " " << bytes;
      EXPECT_LE(p50, p99) << row.name << ": " << pass << " " << bytes;
      EXPECT_LE(p99, p999) << row.name << ": " << pass << " " << bytes;
      if (row.note[0] != '\0') {
        ASSERT_GE(cells.size(), 8u) << row.name;
        EXPECT_EQ(cells[7], row.note) << row.name << ": " << pass << " " << bytes;
      }
    }
  EXPECT_EQ(test_support::list_directory(dir.path), "") << row.name;
}

// The direct row adds no option, so it also pins down which mode is the default.
INSTANTIATE_TEST_SUITE_P(Rows, ZybenchModes,
                         ::testing::Values(ModeRow{"direct", {}, "Mode: direct I/O (the device's figures)", ""},
                                           ModeRow{"cached", {"--cached"},
                                                   "Mode: cached (these are the file cache's figures, not the "
                                                   "device's)",
                                                   "cache"}),
                         disk_runs::row_name<ModeRow>);

// In any order the sizes are measured from the smallest; --latency, ZYDISK's
// habit, is taken and changes nothing.
TEST(ZybenchDisk, RecordSizesUpTo1MiB) {
  DISK_BACKED_DIRECTORY(dir);
  auto result = test_support::run_program(
      ZYBENCH_PATH,
      zybench_in(dir.path, {"disk", "--size=2", "--repeat=1", "--record-sizes=1m,512", "--latency", "--json"}));
  ASSERT_EQ(result.exit_status, 0) << result.errors;
  for (const char* pass : pass_labels) EXPECT_GE(cells_of(result.errors, pass, 1048576).size(), 7u) << result.errors;
  json document = document_of(result.output);
  ASSERT_TRUE(document.is_object()) << result.output;
  std::vector<std::pair<int, int>> sizes_and_counts;
  for (const json& pass : document["disk"]["passes"])
    sizes_and_counts.emplace_back(pass["record_bytes"].get<int>(), pass["record_count"].get<int>());
  std::vector<std::pair<int, int>> expected(4, {512, 4096});
  expected.insert(expected.end(), 4, {1048576, 2});
  EXPECT_EQ(sizes_and_counts, expected);
  EXPECT_EQ(test_support::list_directory(dir.path), "");
}

// ZYDT's work: its two sequential passes, the document named by ZYDT.
TEST(ZybenchTransfer, TheSequentialPassesOfZydt) {
  DISK_BACKED_DIRECTORY(dir);
  // The size is one above --size=9, which the usage table expects this command to refuse.
  auto result = test_support::run_program(
      ZYBENCH_PATH, zybench_in(dir.path, {"transfer", "--size=10", "--repeat=1", "--record-sizes=16k", "--json"}));
  ASSERT_EQ(result.exit_status, 0) << result.errors;
  json document = document_of(result.output);
  ASSERT_TRUE(document.is_object()) << result.output;
  EXPECT_EQ(document["program"], "ZYDT");
  std::vector<std::string> passes;
  for (const json& pass : document["disk"]["passes"]) passes.push_back(pass["pass"]);
  // Equality with this list checks the order of the two passes and that the document holds no
  // random one; the search for "Random" below checks the same of the report.
  EXPECT_EQ(passes, (std::vector<std::string>{"sequential_write", "sequential_read"}));
  EXPECT_NE(result.errors.find("  Sequential read, 16384 B records:"), std::string::npos) << result.errors;
  EXPECT_EQ(result.errors.find("Random"), std::string::npos) << result.errors;
  EXPECT_EQ(test_support::list_directory(dir.path), "");
}

// Three repeats: the document holds each pass of each, and the report's MB/s
// is their median, its spread (largest - smallest) / median.
TEST(ZybenchDisk, ThreeRepeatsGiveTheMedianAndTheSpread) {
  DISK_BACKED_DIRECTORY(dir);
  auto result = test_support::run_program(
      ZYBENCH_PATH, zybench_in(dir.path, {"disk", "--size=1", "--repeat=3", "--record-sizes=4k,16k", "--json",
                                          "--label=three"}));
  ASSERT_EQ(result.exit_status, 0) << result.errors;
  json document = document_of(result.output);
  ASSERT_TRUE(document.is_object()) << result.output;
  EXPECT_EQ(document["format_version"], 3);
  EXPECT_EQ(document["program"], "ZYDISK");
  EXPECT_EQ(document["front_end"], "zybench");
  EXPECT_EQ(document["label"], "three");
  EXPECT_EQ(document["exit"]["state"], "completed");
  const json& disk = document["disk"];
  EXPECT_EQ(disk["direct"], true);
  // An older command line is fixed work, keyed by cell as a run of cells is.
  EXPECT_EQ(disk["workload"], "fixed");
  EXPECT_EQ(disk["profile"], "zydisk");
  EXPECT_TRUE(disk["seconds_per_pass"].is_null() && disk["warmup_seconds"].is_null()) << disk.dump();
  EXPECT_EQ(disk["queue_depth"], 1);
  EXPECT_EQ(disk["jobs"], 1);
  EXPECT_EQ(disk["cells"], json({"SEQ4K Q1T1", "RND4K Q1T1", "SEQ16K Q1T1", "RND16K Q1T1"}));
  EXPECT_EQ(disk["skipped"], json::array());
  for (const json& pass : disk["passes"]) {
    std::string pattern = pass["pass"].get<std::string>().starts_with("random") ? "RND" : "SEQ";
    EXPECT_EQ(pass["cell"], pattern + (pass["record_bytes"] == 4096 ? "4K" : "16K") + " Q1T1") << pass.dump();
    EXPECT_EQ(pass["time_based"], false);
    EXPECT_EQ(pass["queue_depth"], 1);
    EXPECT_EQ(pass["jobs"], 1);
    EXPECT_TRUE(pass.contains("report_seconds")) << "fixed work keeps the millisecond clock's figure";
  }
  std::map<std::pair<int, std::string>, std::vector<double>> rates;
  std::map<int, int> per_repeat;
  for (const json& pass : document["disk"]["passes"]) {
    ++per_repeat[pass["repeat"].get<int>()];
    rates[{pass["record_bytes"].get<int>(), pass["pass"].get<std::string>()}].push_back(
        pass["bytes_per_second"].get<double>() / 1e6);
  }
  EXPECT_EQ(per_repeat, (std::map<int, int>{{1, 8}, {2, 8}, {3, 8}}));
  for (const json& pass : document["disk"]["passes"])
    EXPECT_EQ(pass["latency"]["count"], pass["record_count"]) << "every record timed: " << pass.dump();
  for (int bytes : {4096, 16384})
    for (int p = 0; p < 4; ++p) {
      std::vector<double> values = rates[{bytes, pass_names[p]}];
      ASSERT_EQ(values.size(), 3u) << pass_names[p];
      std::sort(values.begin(), values.end());
      char median[32], spread[32];
      std::snprintf(median, sizeof median, "%.2f", values[1]);
      std::snprintf(spread, sizeof spread, "%.1f", (values[2] - values[0]) / values[1] * 100.0);
      std::vector<std::string> cells = cells_of(result.errors, pass_labels[p], bytes);
      ASSERT_GE(cells.size(), 3u) << result.errors;
      // The document's rates have three decimals: the median's last digit may differ by one.
      EXPECT_NEAR(std::stod(cells[1]), std::stod(median), 0.011) << pass_labels[p] << " " << bytes;
      EXPECT_NEAR(std::stod(cells[2]), std::stod(spread), 0.11) << pass_labels[p] << " " << bytes;
    }
}

// On a terminal the progress line is refreshed and erased before the report,
// with the repeat of a run of several; --quiet shows none.
TEST(ZybenchDisk, ProgressOnATerminalOnly) {
  DISK_BACKED_DIRECTORY(dir);
  for (bool quiet : {false, true}) {
    // Long enough for a refresh in each repeat even on a fast device.
    std::vector<std::string> arguments = {"disk", quiet ? "--size=1" : "--size=2", quiet ? "--repeat=1" : "--repeat=2",
                                          "--record-sizes=512"};
    if (quiet) arguments.push_back("--quiet");
    auto result = test_support::run_in_pty(ZYBENCH_PATH, zybench_in(dir.path, arguments), {});
    EXPECT_EQ(result.exit_status, 0) << result.output;
    std::size_t report = result.output.find("zybench disk: ZYDISK's work");
    ASSERT_NE(report, std::string::npos) << result.output;
    std::string before = result.output.substr(0, report);
    if (quiet) {
      EXPECT_EQ(before, "") << "quiet";
      continue;
    }
    EXPECT_NE(before.find("\rseq write 512 B"), std::string::npos) << before;
    EXPECT_NE(before.find(" elapsed  "), std::string::npos) << before;
    EXPECT_NE(before.find(" MB/s\x1b[K"), std::string::npos) << "the rate of the running pass: " << before;
    for (const char* repeat : {"512 B    repeat 1/2 ", "512 B    repeat 2/2 "})
      EXPECT_NE(before.find(repeat), std::string::npos) << repeat << ": " << before;
    EXPECT_TRUE(before.ends_with("\r\x1b[K")) << "erased at the end: " << before;
  }
}

// zybench system on a terminal: the test of seven and the repeat, from the
// second repeat the time left, all erased before the report; --quiet shows
// none. SYSTEM's own line of the copy test stands on a line of its own.
TEST(ZybenchSystem, ProgressOnATerminalOnly) {
  TempDir dir;
  for (bool quiet : {false, true}) {
    std::vector<std::string> arguments = {"system", "--repeat=2"};
    if (quiet) arguments.push_back("--quiet");
    auto result = test_support::run_in_pty(ZYBENCH_PATH, system_run(dir.path, arguments), {});
    EXPECT_EQ(result.exit_status, 0) << result.output;
    std::size_t report = result.output.find("zybench system: SYSTEM's work, 2 repeats");
    ASSERT_NE(report, std::string::npos) << result.output;
    std::string before = result.output.substr(0, report);
    EXPECT_EQ(test_support::count_of(before, "\x1b[KCopying array data....\r\n"), quiet ? 0 : 2) << before;
    if (quiet) {
      EXPECT_EQ(before, "Copying array data....\r\nCopying array data....\r\n") << "quiet";
      continue;
    }
    static const std::regex first_repeat("\rfloating point +test 4/7  repeat 1/2  [0-9]+:[0-9]{2} elapsed  \\? left\x1b\\[K");
    static const std::regex second_repeat("\r[a-z ]+ +test [1-7]/7  repeat 2/2  [0-9]+:[0-9]{2} elapsed  [0-9]+:[0-9]{2} left\x1b\\[K");
    EXPECT_TRUE(std::regex_search(before, first_repeat)) << before;
    EXPECT_TRUE(std::regex_search(before, second_repeat)) << before;
    EXPECT_EQ(before.find("Executing"), std::string::npos) << "the line in place of SYSTEM's steps: " << before;
    std::size_t last_line = before.rfind('\r');
    EXPECT_TRUE(before.ends_with("\r\x1b[K") || before.ends_with("Copying array data....\r\n"))
        << "erased at the end: " << before.substr(last_line == std::string::npos ? 0 : last_line);
  }
}

// Ctrl-C in the middle: the completed passes are reported and written, the
// document says "interrupted", no scratch file stays, the signal ends the run.
TEST(ZybenchDisk, CtrlCReportsTheCompletedPassesAndEndsBySigint) {
  DISK_BACKED_DIRECTORY(dir);
  // Passes short enough that the first one ends well within the wait for it
  // on a loaded machine, and a run of 400 of them long enough to be stopped:
  // Ctrl-C comes once the second pass shows on the progress line, the first
  // completed, however slow the device is today.
  auto options = zybench_in(dir.path, {"disk", "--size=1", "--record-sizes=512", "--repeat=100", "--json"});
  auto result = test_support::run_in_pty(ZYBENCH_PATH, options,
                                         {{"\rseq read 512 B", 1, "", [](int child, int) { kill(child, SIGINT); }}});
  EXPECT_EQ(result.signal, SIGINT) << result.output;
  EXPECT_NE(result.output.find("Interrupted: "), std::string::npos) << result.output;
  json document = document_of(result.output);
  ASSERT_TRUE(document.is_object()) << result.output;
  EXPECT_EQ(document["exit"]["state"], "interrupted");
  std::size_t passes = document["disk"]["passes"].size();
  EXPECT_GE(passes, 1u) << result.output;
  EXPECT_LT(passes, 400u);
  EXPECT_NE(result.output.find("Interrupted: " + std::to_string(passes) + " of 400 passes completed"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(test_support::list_directory(dir.path), "");
}

// Signals whose default is to be ignored end no run: sent in the middle of
// one, held by its terminal, they leave it to complete and report in full.
TEST(ZybenchDisk, SignalsIgnoredByDefaultLeaveTheRunToComplete) {
  TempDir dir;
  // Long enough for a refresh of the progress line (a tenth of a second).
  auto options = zybench_in(dir.path, {"disk", "--cached", "--size=1", "--record-sizes=512", "--repeat=100"});
  bool taken = false;
  // XOFF holds the progress line and so the end of the run; XON lets it go on.
  auto result = test_support::run_in_pty(
      ZYBENCH_PATH, options,
      {{"\x1b[K", 1, "\x13",
        [&](int child, int) {
          for (int signal_number : {SIGCHLD, SIGWINCH, SIGURG, SIGCONT}) kill(child, signal_number);
          taken = test_support::signals_taken(child);
        },
        test_support::PtyStep::Before::nothing},
       {"\x1b[K", 1, "\x11", nullptr, test_support::PtyStep::Before::nothing}});
  EXPECT_TRUE(taken);
  EXPECT_EQ(result.signal, 0) << strsignal(result.signal) << ": " << result.output;
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_NE(result.output.find("zybench disk: ZYDISK's work, 1 record size, 100 repeats"), std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find("Interrupted"), std::string::npos) << result.output;
  EXPECT_EQ(test_support::list_directory(dir.path), "");
}

// Ctrl-C while a scratch file is being made, after its create and before the
// run has noted it as its own (strace holds the lock call there for 0.3 s):
// the passes thread, asked to stop, first notes the file, and it goes too.
TEST(ZybenchDisk, CtrlCWhileTheScratchFileIsMadeLeavesNoFile) {
  // This test counts no calls and strace only supplies the delay, so it needs the tool installed
  // but not the condition on sanitizers that the macro adds.
  if (!test_support::on_path("strace")) GTEST_SKIP() << "strace is not installed";
  DISK_BACKED_DIRECTORY(dir);
  auto options = zybench_in(dir.path, {"disk", "--size=1", "--record-sizes=512", "--repeat=1", "--json"});
  // The program and its arguments follow the script, so bash sees them as $0 and $@. The script
  // starts strace in the background, polls every 5 ms for the scratch file, and signals the child
  // of strace rather than strace itself. The poll is far shorter than the 300000 microseconds of
  // delay, so the signal can land inside it. Single quotes keep the shell from replacing $$ in the
  // file's name.
  options.wrapper = {"/bin/bash", "-c",
                     "strace -f -qq -o /dev/null -e trace=flock -e inject=flock:delay_exit=300000 \"$0\" \"$@\" &"
                     " tracer=$!;"
                     " until [ -e 'zybench.$$$' ]; do sleep 0.005; done;"
                     " kill -INT $(cat /proc/$tracer/task/$tracer/children); wait $tracer"};
  auto result = test_support::run_program(ZYBENCH_PATH, options);
  // Here the shell is the process that ends, and its wait turns a death by signal into a status:
  // 128 + 2 = 130. That is why exit_status is checked and not signal.
  EXPECT_EQ(result.exit_status, 128 + SIGINT) << result.errors;
  EXPECT_EQ(test_support::list_directory(dir.path), "");
}

// Another user's file at the scratch file's name, one that everyone may
// write, in a shared directory such as /tmp: a normal user's run (nobody's,
// against root's file) is refused with the reason and leaves it as it was.
TEST(ZybenchDisk, AnotherUsersScratchFileIsRefusedAndLeftAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "not root: no file of another user can be made for the run to meet";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed: the run cannot be another user's";
  TempDir dir;
  std::string shared = disk_runs::sticky_directory(dir);
  std::string scratch = shared + "/zybench.$$$";
  test_support::write_file(scratch, "root's data");
  ASSERT_EQ(chmod(scratch.c_str(), 0666), 0);
  auto options = zybench_in(shared, {"disk", "--cached", "--size=1", "--record-sizes=512", "--repeat=1", shared});
  disk_runs::as_other_user(options);
  auto result = test_support::run_program(ZYBENCH_PATH, options);
  EXPECT_EQ(result.exit_status, 1) << result.errors;
  EXPECT_EQ(result.errors, "zybench: " + scratch + ": owned by another user\n");
  EXPECT_EQ(test_support::list_directory(shared), "zybench.$$$\n");
  std::string data = test_support::read_file(scratch);
  EXPECT_TRUE(data == "root's data") << data.size() << " bytes now";
  struct stat status {};
  ASSERT_EQ(stat(scratch.c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 0u);
  EXPECT_EQ(status.st_mode & 07777, 0666u);
}

// A directory's name is the user's own text: every line that names it shows
// what a terminal would obey as escapes, and the document keeps it exact.
TEST(ZybenchDisk, ADirectoryNameIsShownEscapedWhereverItIsNamed) {
  TempDir dir;
  std::string directory = dir.file("d\x1b[31m\x07");
  ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
  std::string shown = dir.file("d\\e[31m\\x07");
  auto run = test_support::run_program(
      ZYBENCH_PATH, zybench_in(dir.path, {"disk", "--cached", "--size=1", "--repeat=1", "--record-sizes=512", "--json",
                                          directory}));
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  EXPECT_NE(run.errors.find(shown + ", "), std::string::npos) << "the mode line: " << run.errors;
  EXPECT_EQ(run.errors.find_first_of("\x1b\x07"), std::string::npos) << run.errors;
  EXPECT_EQ(document_of(run.output)["disk"]["directory"], directory);

  auto refused = test_support::run_program(ZYBENCH_PATH, zybench_in(dir.path, {"disk", directory + "/gone\r"}));
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.errors, "zybench: " + shown + "/gone\\r: No such file or directory\n");
}

// The path comes from a function because it lies in a directory that exists only once the test
// runs. An empty path means the case cannot be set up on this machine, and the row is skipped.
struct RefusedRow {
  const char* name;
  // Makes the directory to name inside the test's one and says how to run there.
  std::function<std::string(const TempDir& dir, RunOptions& options)> make;
  const char* reason;
  std::vector<std::string> options = {};
};
void PrintTo(const RefusedRow& row, std::ostream* out) { *out << row.name; }

class ZybenchRefusals : public ::testing::TestWithParam<RefusedRow> {};

// A directory that cannot hold the scratch file: exit status 1, one line naming it, nothing else.
TEST_P(ZybenchRefusals, ExitOneWithOneLineNamingThePath) {
  const RefusedRow& row = GetParam();
  TempDir dir;
  RunOptions options;
  std::string path = row.make(dir, options);
  if (path.empty()) GTEST_SKIP() << row.name << ": not possible here";
  // Assigned after make has run: a row may change how the program is started, but arguments it put
  // into the options would be lost here.
  options.arguments = {"disk", "--size=1", "--repeat=1"};
  options.arguments.insert(options.arguments.end(), row.options.begin(), row.options.end());
  options.arguments.push_back(path);
  auto result = test_support::run_program(ZYBENCH_PATH, options);
  EXPECT_EQ(result.exit_status, 1) << row.name;
  EXPECT_EQ(result.output, "") << row.name;
  // The path must follow the program's name at once, so a message that mentions it only later
  // fails.
  EXPECT_TRUE(result.errors.starts_with("zybench: " + path)) << row.name << ": " << result.errors;
  EXPECT_NE(result.errors.find(row.reason), std::string::npos) << row.name << ": " << result.errors;
  EXPECT_EQ(test_support::count_of(result.errors, "\n"), 1) << row.name << ": " << result.errors;
}

// Both variables are static because only the path is returned: a local TempDir would remove its
// directory before the program ran. The directory is made at the first call and stays until the
// test program ends. The row adds no option, so the run asks for direct I/O.
std::string memory_directory(const TempDir&, RunOptions&) {
  static std::string parent = disk_runs::memory_parent();
  if (parent.empty()) return "";
  static TempDir in_memory(parent);
  return in_memory.path;
}

// Each row differs in what stands at the path, and its reason is a part of the expected message.
// The file and the FIFO share a reason, since both exist without being directories.
INSTANTIATE_TEST_SUITE_P(
    Rows, ZybenchRefusals,
    ::testing::Values(
        RefusedRow{"missing", [](const TempDir& dir, RunOptions&) { return dir.file("missing"); },
                   "No such file or directory"},
        RefusedRow{"a file",
                   [](const TempDir& dir, RunOptions&) {
                     test_support::write_file(dir.file("plain"), "x");
                     return dir.file("plain");
                   },
                   "not a directory"},
        RefusedRow{"a FIFO",
                   [](const TempDir& dir, RunOptions&) {
                     mkfifo(dir.file("fifo").c_str(), 0600);
                     return dir.file("fifo");
                   },
                   "not a directory"},
        RefusedRow{"read-only",
                   [](const TempDir& dir, RunOptions& options) -> std::string {
                     // Permission bits do not hold back root, so the program has to run as another
                     // user for mode 0555 to refuse it.
                     if (!disk_runs::other_user_available()) return "";
                     std::string path = dir.file("read-only");
                     mkdir(path.c_str(), 0555);
                     // mkdtemp makes its directory with mode 0700, which another user cannot pass
                     // through. Opening it up lets the program reach the inner directory, so that
                     // the refusal comes from that one.
                     chmod(dir.path.c_str(), 0755);
                     disk_runs::as_other_user(options);
                     return path;
                   },
                   "Permission denied"},
        RefusedRow{"tmpfs with direct I/O", memory_directory, "no device to measure (--cached"}),
    disk_runs::row_name<RefusedRow>);

// The text in says is only a part of the message; the test adds the ending and the count of lines
// that all rows share.
struct UsageRow {
  const char* name;
  std::vector<std::string> arguments;
  const char* says;
};
void PrintTo(const UsageRow& row, std::ostream* out) { *out << row.name; }

class ZybenchUsage : public ::testing::TestWithParam<UsageRow> {};

// Status 2 sets a wrong command line apart from status 1, a directory that cannot be used. The
// empty listing shows that the refusal came without leaving a file behind.
TEST_P(ZybenchUsage, ExitTwoWithOneLine) {
  const UsageRow& row = GetParam();
  TempDir dir;
  auto result = test_support::run_program(ZYBENCH_PATH, zybench_in(dir.path, row.arguments));
  EXPECT_EQ(result.exit_status, 2) << row.name;
  EXPECT_EQ(result.output, "") << row.name;
  EXPECT_NE(result.errors.find(row.says), std::string::npos) << row.name << ": " << result.errors;
  EXPECT_TRUE(result.errors.ends_with("(see --help)\n")) << row.name << ": " << result.errors;
  EXPECT_EQ(test_support::count_of(result.errors, "\n"), 1) << row.name << ": " << result.errors;
  EXPECT_EQ(test_support::list_directory(dir.path), "") << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ZybenchUsage,
    ::testing::Values(UsageRow{"no command", {}, "a command is needed"},
                      UsageRow{"unknown command", {"dsk"}, "'dsk' is no command"},
                      UsageRow{"unknown option", {"disk", "--fast"}, "unknown option '--fast'"},
                      UsageRow{"option after the directory", {"disk", ".", "--repeat=0"}, "--repeat=0"},
                      UsageRow{"size zero", {"disk", "--size=0"}, "--size=0"},
                      UsageRow{"record size not a power of two", {"disk", "--record-sizes=3000"}, "'3000'"},
                      UsageRow{"queue depth through the cache", {"disk", "--cached", "--queue-depth=8"},
                               "needs direct I/O"},
                      UsageRow{"two directories", {"disk", ".", "."}, "too many arguments"},
                      UsageRow{"one record for the random passes", {"disk", "--size=1", "--record-sizes=4k,1m"},
                               "the random passes need two"},
                      UsageRow{"transfer below ZYDT's size", {"transfer", "--size=9"}, "--size=9"},
                      UsageRow{"more than the directory holds", {"transfer", "--size=1048575"}, "MiB free"},
                      UsageRow{"an unknown short option", {"disk", "-q"}, "unknown option '-q'"},
                      UsageRow{"an unknown short option after the directory", {"transfer", ".", "-x"},
                               "unknown option '-x'"},
                      UsageRow{"a record size twice", {"disk", "--record-sizes=4k,1m,4096"}, "4096 bytes is named twice"},
                      UsageRow{"--latency where no disk is timed", {"system", "--latency"}, "unknown option '--latency'"},
                      UsageRow{"a time for SYSTEM's own fixed work", {"system", "--time=1"}, "--time=1: needs --threads"},
                      UsageRow{"a time of no seconds", {"system", "--threads=2", "--time=0"}, "--time=0"},
                      UsageRow{"a time beyond an hour", {"system", "--threads=2", "--time=3601"}, "--time=3601"},
                      UsageRow{"a drive letter option", {"disk", "--direct"}, "unknown option '--direct'"},
                      // A bad cell is refused before anything is made, naming the cell as given.
                      UsageRow{"a cell's load misspelt", {"disk", "--cells=SEQ1M Q8T1,SEQ1M Q9X1"},
                               "SEQ1M Q9X1: the load is written Q"},
                      UsageRow{"a cell's size no power of two", {"disk", "--cells=rnd3k-q1t1"},
                               "rnd3k-q1t1: 3k is not a power of two"},
                      UsageRow{"a cell deeper than the ring", {"disk", "--cells=SEQ1M Q257T1"},
                               "SEQ1M Q257T1: queue depth 257 is not 1 to 256"},
                      UsageRow{"an empty cell", {"disk", "--cells=SEQ1M Q8T1,,RND4K Q1T1"}, "cell 2 of"},
                      UsageRow{"a cell named twice", {"disk", "--cells=SEQ1M Q8T1,seq1m-q8t1"}, "is named twice"},
                      UsageRow{"a random cell for transfer", {"transfer", "--cells=RND4K Q32T1"},
                               "RND4K Q32T1 is random"},
                      UsageRow{"cells and the fixed work's jobs", {"disk", "--cells=SEQ1M Q1T1", "--jobs=2"},
                               "--jobs goes with fixed work"},
                      UsageRow{"a deep cell through the cache", {"disk", "--cached"}, "--cached: SEQ1M Q8T1 keeps 8"},
                      UsageRow{"a time below a tenth of a second", {"disk", "--time=0.05"},
                               "--time=0.05: the value must be a number from 0.1 to 3600"},
                      UsageRow{"a time that is no number", {"transfer", "--time=5s"}, "--time=5s: the value must"},
                      UsageRow{"a warm-up beyond ten minutes", {"disk", "--warmup=601"}, "--warmup=601"},
                      UsageRow{"a time for the fixed work", {"disk", "--profile=zydisk", "--time=1"},
                               "--time: fixed work"},
                      UsageRow{"an unknown profile", {"transfer", "--profile=desktop"},
                               "--profile=desktop: no such profile; the profiles are sequential, zydt"}),
    disk_runs::row_name<UsageRow>);

// Every system call, of any thread, from the open of each scratch file to its
// close: the calls on the file in full, the others by name; status lines on
// standard output and the reads of the device's counters left out.
std::vector<std::vector<std::string>> scratch_windows(const std::string& trace, const std::string& scratch_name) {
  // Made relative to the directory's held handle, never by its path.
  const std::regex open_call("openat\\([0-9]+, \"" + scratch_name + "\", [^)]*\\) = ([0-9]+)");
  static const std::regex any_call("^([a-z_0-9]+)\\(([0-9]+)?(.*)$");
  std::vector<std::vector<std::string>> windows;
  std::string handle, device_handle;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::smatch found;
    if (handle.empty()) {
      if (std::regex_search(line, found, open_call)) {
        handle = found[1];
        windows.emplace_back();
      }
      continue;
    }
    if (!std::regex_search(line, found, any_call)) continue;
    std::string name = found[1], first = found[2], rest = found[3];
    if (name == "close" && first == handle) {
      handle.clear();
      continue;
    }
    if (name == "write" && first == "1") continue;
    // The device's counters, read around each pass from sysfs.
    if (name == "openat" && rest.find("\"/sys/dev/block/") != std::string::npos) {
      device_handle = rest.substr(rest.rfind("= ") + 2);
      continue;
    }
    if ((name == "read" || name == "close") && !device_handle.empty() && first == device_handle) continue;
    // The transfers and positionings in full; of the other calls on the file
    // (its checks and its lock) and of any other call, the name alone.
    bool transfer = name == "read" || name == "write" || name == "lseek";
    windows.back().push_back(first != handle ? name : transfer ? name + "(F" + rest : name + "(F)");
  }
  return windows;
}

TEST(ZybenchDisk, TheZydiskProfileMakesTheCallsOfZydiskDirectAndNoOther) {
  SKIP_UNLESS_STRACE_READS_THE_CALLS();
  DISK_BACKED_DIRECTORY(dir);
  TempDir traces;
  // One trace file per thread: the first is the passes' thread, the others
  // may only start and wait for a signal.
  auto traced = [&](const char* program, RunOptions options, const std::string& name) {
    options.wrapper = {"strace", "-ff", "-o", traces.file(name)};
    options.one_cpu = true;
    auto result = test_support::run_program(program, options);
    EXPECT_EQ(result.exit_status, 0) << program << ": " << result.errors;
    EXPECT_EQ(test_support::list_directory(dir.path), "") << program;
    std::vector<std::string> files;
    std::istringstream names(test_support::list_directory(traces.path));
    for (std::string file; std::getline(names, file);)
      if (file.starts_with(name + ".")) files.push_back(file);
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
      return std::stol(a.substr(a.rfind('.') + 1)) < std::stol(b.substr(b.rfind('.') + 1));
    });
    static const std::regex waiting_thread(
        "(rseq|set_robust_list|rt_sigprocmask|rt_sigtimedwait)\\(.*\n|\\+\\+\\+ exited with 0 \\+\\+\\+\n");
    for (std::size_t f = 1; f < files.size(); ++f) {
      std::string calls = test_support::read_file(traces.file(files[f]));
      EXPECT_EQ(std::regex_replace(calls, waiting_thread, ""), "") << program << " thread " << files[f];
    }
    return files.empty() ? std::string() : test_support::read_file(traces.file(files[0]));
  };
  auto ours = scratch_windows(traced(ZYBENCH_PATH, zybench_in(dir.path, {"disk", "--profile=zydisk", "--size=1", "--repeat=1"}), "zybench"),
                              "zybench.\\$\\$\\$");
  auto reference = scratch_windows(
      traced(ZYDISK_PATH, disk_runs::on_drive_d(dir.path, {"--direct", "--size=1", "D"}), "ZYDISK"),
      "ZYDISK.\\$\\$\\$");
  ASSERT_EQ(ours.size(), 6u);
  ASSERT_EQ(reference.size(), 6u);
  for (std::size_t s = 0; s < 6; ++s) {
    EXPECT_GT(ours[s].size(), 4u * 2048u / (1u << s)) << "record size " << default_sizes[s];
    std::size_t same = 0;
    while (same < ours[s].size() && same < reference[s].size() && ours[s][same] == reference[s][same]) ++same;
    EXPECT_EQ(ours[s].size(), reference[s].size()) << "record size " << default_sizes[s];
    if (same < ours[s].size() || same < reference[s].size())
      ADD_FAILURE() << "record size " << default_sizes[s] << ", call " << same << ": ours "
                    << (same < ours[s].size() ? ours[s][same] : "none") << ", ZYDISK --direct "
                    << (same < reference[s].size() ? reference[s][same] : "none");
  }
}

// The report's figures with and without --json, never inf or nan: every test
// timed to the nanosecond, each row the median of the repeats, its spread a
// figure; no progress into a pipe. With --json one document holds the run,
// every test of every repeat in it, and ZYCHART reads it as one run.
TEST(ZybenchSystem, TheMediansWithAndWithoutJsonAndOneDocumentPerRun) {
  TempDir dir;
  for (bool json_given : {false, true}) {
    std::vector<std::string> arguments = {"system", "--repeat=2"};
    if (json_given) arguments.push_back("--json");
    auto result = test_support::run_program(ZYBENCH_PATH, system_run(dir.path, arguments));
    const char* row = json_given ? "--json" : "no --json";
    ASSERT_EQ(result.exit_status, 0) << row << ": " << result.errors;
    const std::string& report = json_given ? result.errors : result.output;
    EXPECT_EQ(report.find('\r'), std::string::npos) << row << ": no progress line into a pipe";
    json document = json_given ? document_of(result.output) : json();
    // Each test's seconds, operations/s and bytes/s, a figure a repeat, from the document.
    std::map<std::string, std::vector<double>> seconds, operations, bytes;
    if (json_given) {
      EXPECT_EQ(test_support::count_of(result.output, "\n"), 1) << result.output;
      ASSERT_TRUE(document.is_object()) << result.output;
      EXPECT_EQ(document["program"], "SYSTEM");
      EXPECT_EQ(document["front_end"], "zybench");
      EXPECT_EQ(document["format_version"], 2);
      EXPECT_EQ(document["system"]["repeats"], 2);
      std::map<int, int> per_repeat;
      for (const json& test : document["system"]["rows"]) {
        ++per_repeat[test["repeat"].get<int>()];
        std::string name = test["name"];
        std::replace(name.begin(), name.end(), '_', ' ');
        seconds[name].push_back(test["seconds"].get<double>());
        operations[name].push_back(test["operations_per_second"].get<double>());
        if (test["bytes_per_second"].is_number()) bytes[name].push_back(test["bytes_per_second"].get<double>());
      }
      EXPECT_EQ(per_repeat, (std::map<int, int>{{1, 7}, {2, 7}}));
    }
    for (const char* test : system_tests) {
      std::vector<std::string> cells = system_cells(report, test);
      bool memory = std::string(test).find("array") != std::string::npos;
      ASSERT_EQ(cells.size(), memory ? 4u : 3u) << row << ": " << test << "\n" << report;
      for (const std::string& cell : cells)
        EXPECT_TRUE(std::isfinite(std::stod(cell))) << row << ": " << test << ": " << cell;
      EXPECT_GT(std::stod(cells[0]), 0.0) << row << ": " << test;
      EXPECT_GE(std::stod(cells[1]), 0.0) << row << ": " << test;
      EXPECT_GT(std::stod(cells[2]), 0.0) << row << ": " << test;
      if (memory) {
        EXPECT_GT(std::stod(cells[3]), 0.0) << row << ": " << test;
      }
      if (!json_given) continue;
      // Of two repeats, the median is their mean.
      ASSERT_EQ(seconds[test].size(), 2u) << test;
      EXPECT_NEAR(std::stod(cells[0]), (seconds[test][0] + seconds[test][1]) / 2, 0.0006) << test;
      // Each rate is the median of the repeats' own rates, not the amount over the median seconds.
      double rate = std::stod(cells[2]);
      EXPECT_NEAR(rate, (operations[test][0] + operations[test][1]) / 2, 0.5 + 1e-9 * rate) << test;
      if (memory) {
        ASSERT_EQ(bytes[test].size(), 2u) << test;
        double megabytes = std::stod(cells[3]);
        EXPECT_NEAR(megabytes, (bytes[test][0] + bytes[test][1]) / 2 / 1e6, 0.05 + 1e-9 * megabytes) << test;
      }
    }
    if (!json_given) continue;
    // ZYCHART: the document is one run of seven tests, each of two repeats.
    test_support::write_file(dir.file("runs.jsonl"), result.output);
    auto csv = test_support::run_program(ZYCHART_PATH, zybench_in(dir.path, {"--csv", "runs.jsonl"}));
    EXPECT_EQ(csv.exit_status, 0) << csv.errors;
    EXPECT_EQ(test_support::count_of(csv.output, "\nSYSTEM,"), 7) << csv.output;
    EXPECT_EQ(test_support::count_of(csv.output, ",2,exact,"), 7) << "each of two repeats: " << csv.output;
    // The form of earlier runs, one document per repeat without "repeat", is still read, each a run.
    std::string earlier;
    for (int repeat : {1, 2}) {
      json part = document;
      part["system"]["rows"] = json::array();
      for (json test : document["system"]["rows"])
        if (test["repeat"] == repeat) {
          test.erase("repeat");
          part["system"]["rows"].push_back(test);
        }
      part["system"].erase("repeats");
      earlier += part.dump() + "\n";
    }
    test_support::write_file(dir.file("earlier.jsonl"), earlier);
    csv = test_support::run_program(ZYCHART_PATH, zybench_in(dir.path, {"--csv", "earlier.jsonl"}));
    EXPECT_EQ(csv.exit_status, 0) << csv.errors;
    EXPECT_EQ(test_support::count_of(csv.output, ",1,exact,"), 14) << csv.output;
  }
}

// For a fixed time, each thread repeats a test's whole units of work until the
// time is up: its operations are its units times one unit's count, the row's
// are the sum of the threads', and the row's interval is the threads' common
// one, from their start to the end of the last, which ran to the time and at
// most one unit (each far shorter than the time here) beyond it.
TEST(ZybenchSystem, ForAFixedTimeEachThreadCountsItsUnitsAndTheRowsTheirSum) {
  TempDir dir;
  auto result = test_support::run_program(
      ZYBENCH_PATH, system_run(dir.path, {"system", "--threads=2", "--time=1", "--repeat=1", "--json"}));
  ASSERT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_NE(result.errors.find("zybench system: SYSTEM's tests, each for 1 s, 1 repeat\n"), std::string::npos)
      << result.errors;
  std::istringstream report(result.errors);
  for (std::string line; std::getline(report, line);) EXPECT_LE(line.size(), 79u) << line;
  json document = document_of(result.output);
  ASSERT_TRUE(document.is_object()) << result.output;
  const json& system = document["system"];
  EXPECT_EQ(system["seconds_per_test"], 1);
  EXPECT_EQ(system["thread_count"], 2);
  std::int64_t float_count = system["float_count"].get<std::int64_t>();
  const std::map<std::string, std::int64_t> unit_operations = {
      {"null_loop", 200'000'000}, {"integer_add", 100'000'000}, {"integer_multiply", 100'000'000},
      {"floating_point", float_count}, {"create_arrays", 2 * 50 * 2048}, {"copy_array", 100 * 2048},
      {"random_copy_array", 100 * 2048}};
  ASSERT_EQ(system["rows"].size(), 7u) << system.dump();
  for (const json& row : system["rows"]) {
    std::string name = row["name"];
    ASSERT_EQ(unit_operations.count(name), 1u) << name;
    ASSERT_EQ(row["threads"].size(), 2u) << name;
    std::int64_t sum = 0;
    double interval = row["seconds"].get<double>();
    for (const json& thread : row["threads"]) {
      std::int64_t units = thread["units"].get<std::int64_t>();
      EXPECT_GE(units, 1) << name;
      EXPECT_EQ(thread["operations"].get<std::int64_t>(), units * unit_operations.at(name)) << name;
      sum += thread["operations"].get<std::int64_t>();
      double seconds = thread["seconds"].get<double>();
      EXPECT_GE(seconds, 1.0) << name << ": each thread works until the time is up";
      EXPECT_LE(seconds, interval) << name << ": within the common interval";
    }
    EXPECT_EQ(row["operations"].get<std::int64_t>(), sum) << name;
    EXPECT_LT(interval, 2.0) << name << ": the time and the one unit under way at the stop";
    EXPECT_NEAR(row["operations_per_second"].get<double>(), static_cast<double>(sum) / interval, 1e-6 * static_cast<double>(sum)) << name;
  }
}

TEST(ZybenchDisk, HelpAndVersion) {
  TempDir dir;
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--help"}, {"-h"}, {"disk", "--help"}, {"disk", "-h"}, {"disk", ".", "--help"}}) {
    auto result = test_support::run_program(ZYBENCH_PATH, zybench_in(dir.path, arguments));
    EXPECT_EQ(result.exit_status, 0) << arguments.back();
    EXPECT_TRUE(result.output.starts_with("Usage: zybench ")) << result.output;
  }
  // Each command's help names the command and its own work, and says which
  // units its sizes and rates are in.
  for (const char* command : {"disk", "transfer"}) {
    auto help = test_support::run_program(ZYBENCH_PATH, zybench_in(dir.path, {command, "--help"}));
    for (const char* option : {"--cells=LIST", "--profile=NAME", "--time=SECONDS", "--warmup=SECONDS", "--cached",
                               "--size=MiB", "--queue-depth=N", "--record-sizes=LIST", "--repeat=N", "--latency",
                               "--quiet", "--json", "--label=TEXT", "--version"})
      EXPECT_NE(help.output.find(option), std::string::npos) << command << ": " << option;
    // The default run: its cells, its time and what the grid gives.
    for (const char* said : {"SEQ1M Q8T1", "SEQ1M Q1T1", "for 5 s", "1 GiB", "twice", "side by side"})
      EXPECT_NE(help.output.find(said), std::string::npos) << command << ": " << said << "\n" << help.output;
    EXPECT_NE(help.output.find("Sizes are binary: a KiB is 1024 bytes and a MiB 1048576"), std::string::npos)
        << help.output;
    EXPECT_NE(help.output.find("a MB/s is\n10^6 bytes a second"), std::string::npos) << help.output;
  }
  auto transfer_help = test_support::run_program(ZYBENCH_PATH, zybench_in(dir.path, {"transfer", "--help"}));
  EXPECT_EQ(transfer_help.output.find("ZYDISK"), std::string::npos) << transfer_help.output;
  auto chart_help = test_support::run_program(ZYBENCH_PATH, zybench_in(dir.path, {"chart", "--help"}));
  EXPECT_TRUE(chart_help.output.starts_with("Usage: zybench chart [OPTION]... FILE...\n")) << chart_help.output;
  auto version = test_support::run_program(ZYBENCH_PATH, zybench_in(dir.path, {"--version"}));
  EXPECT_EQ(version.output, "zybench 1.00\n");
  // chart is the ZYCHART beside zybench.
  auto chart = test_support::run_program(ZYBENCH_PATH, zybench_in(dir.path, {"chart", "--version"}));
  EXPECT_EQ(chart.output, "ZYCHART 1.00\n") << chart.errors;
  EXPECT_EQ(test_support::list_directory(dir.path), "");
}

// Every exit status a command returns is one its --help lists.
struct StatusRow {
  const char* name;
  std::vector<std::string> arguments;
  int status;
};
void PrintTo(const StatusRow& row, std::ostream* out) { *out << row.name; }

class ZybenchExitStatus : public ::testing::TestWithParam<StatusRow> {};

TEST_P(ZybenchExitStatus, IsOneTheHelpLists) {
  const StatusRow& row = GetParam();
  TempDir dir;
  auto result = test_support::run_program(ZYBENCH_PATH, zybench_in(dir.path, row.arguments));
  EXPECT_EQ(result.exit_status, row.status) << row.name << ": " << result.errors;
  auto help = test_support::run_program(ZYBENCH_PATH, zybench_in(dir.path, {row.arguments[0], "--help"}));
  std::size_t listed = help.output.find("Exit status: ");
  ASSERT_NE(listed, std::string::npos) << help.output;
  std::string statuses = std::regex_replace(help.output.substr(listed), std::regex("\n"), " ");
  EXPECT_TRUE(std::regex_search(statuses, std::regex("[:,] " + std::to_string(row.status) + " after ")))
      << row.name << ": " << statuses;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ZybenchExitStatus,
    ::testing::Values(StatusRow{"system usage error", {"system", "--repeat=0"}, 2},
                      StatusRow{"system arrays beyond the memory", {"system", "--threads=1024", "--array-size=10240"},
                                1},
                      StatusRow{"disk usage error", {"disk", "-q"}, 2},
                      StatusRow{"disk error", {"disk", "missing"}, 1},
                      StatusRow{"transfer error", {"transfer", "--profile=zydt", "--cached", "missing"}, 1}),
    disk_runs::row_name<StatusRow>);

}  // namespace

namespace {

// At depth 32 every pass of the document says what its queue reached, for
// the fixed work and for cells alike: a mean depth as each wait began of at
// least nine tenths of the asked one, the depth as its peak, its calls per
// record and its wait; a cell's pass its processor time, at most its
// interval's (the fixed work's: none); where the directory's device is known,
// its counts hold every record.
TEST(ZybenchDisk, AQueuedRunSaysTheDepthItReachedAndTheDeviceSeesItsRecords) {
  DISK_BACKED_DIRECTORY(dir);
  for (std::vector<std::string> work :
       {std::vector<std::string>{"--queue-depth=32", "--record-sizes=4k", "--size=8"},
        std::vector<std::string>{"--cells=RND4K-Q32T1,SEQ4K-Q32T1", "--time=0.2", "--warmup=0", "--size=16"}}) {
    std::vector<std::string> arguments = {"disk", "--repeat=1", "--json", "--quiet", dir.path};
    arguments.insert(arguments.begin() + 1, work.begin(), work.end());
    auto result = test_support::run_program(ZYBENCH_PATH, zybench_in(dir.path, arguments));
    ASSERT_EQ(result.exit_status, 0) << work[0] << ": " << result.errors;
    json document = document_of(result.output);
    ASSERT_TRUE(document.is_object()) << result.output;
    ASSERT_EQ(document["disk"]["passes"].size(), 4u) << work[0];
    for (const json& pass : document["disk"]["passes"]) {
      std::string name = work[0] + " " + pass["pass"].get<std::string>();
      EXPECT_GE(pass["in_flight_mean"].get<double>(), 0.9 * 32) << name;
      EXPECT_LE(pass["in_flight_mean"].get<double>(), 32.0) << name;
      EXPECT_EQ(pass["in_flight_peak"], 32) << name;
      EXPECT_GT(pass["calls_per_record"].get<double>(), 0.0) << name;
      EXPECT_LE(pass["calls_per_record"].get<double>(), 1.0) << name;
      EXPECT_TRUE(pass["wait"].is_string() && pass["wait"].get<std::string>().find("of 32") != std::string::npos)
          << name << ": " << pass;
      if (pass["time_based"] == true) {
        EXPECT_GT(pass["processor_seconds"].get<double>(), 0.0) << name;
        EXPECT_LE(pass["processor_seconds"].get<double>(), pass["seconds"].get<double>() * 1.05 + 0.01) << name;
      } else {
        EXPECT_TRUE(pass["processor_seconds"].is_null()) << name;
      }
      if (pass["device"].is_null()) continue;
      // Every record reached the device, as a request of its own or merged
      // into another. How many were merged is the bench's to measure: a device
      // kept busy by other processes merges what waits in its queue, whoever
      // submitted it, and the unit tests show that no submission of ours holds
      // two adjacent records.
      std::int64_t records = pass["record_count"], merges = pass["device"]["merges"];
      EXPECT_GE(pass["device"]["requests"].get<std::int64_t>() + merges, records * 19 / 20) << name;
      EXPECT_GE(merges, 0) << name;
    }
  }
}

// --poll on a device without poll queues is refused before anything is
// written, with the reason; without a queue depth or with --cached it is a
// usage error of its own.
TEST(ZybenchDisk, PollIsRefusedWhereTheDeviceHasNoPollQueues) {
  DISK_BACKED_DIRECTORY(dir);
  struct stat status {};
  ASSERT_EQ(stat(dir.path.c_str(), &status), 0);
  std::string io_poll = "/sys/dev/block/" + std::to_string(major(status.st_dev)) + ":" +
                        std::to_string(minor(status.st_dev)) + "/queue/io_poll";
  std::string polled = test_support::read_file(io_poll);
  if (polled.empty()) polled = test_support::read_file(io_poll.substr(0, io_poll.rfind("/queue")) + "/../queue/io_poll");
  if (polled.empty()) GTEST_SKIP() << "the device's io_poll cannot be read here";
  if (polled[0] != '0') GTEST_SKIP() << "this device has poll queues";
  auto refused = test_support::run_program(
      ZYBENCH_PATH, zybench_in(dir.path, {"disk", "--poll", "--queue-depth=8", "--size=1", dir.path}));
  EXPECT_EQ(refused.exit_status, 2) << refused.errors;
  EXPECT_NE(refused.errors.find("--poll: the block device of " + dir.path + " has no poll queues"), std::string::npos)
      << refused.errors;
  EXPECT_EQ(test_support::list_directory(dir.path), "");
  // The default cells keep queues of 8 and 32: refused by the device as well.
  auto cells = test_support::run_program(ZYBENCH_PATH, zybench_in(dir.path, {"disk", "--poll", "--size=16", dir.path}));
  EXPECT_EQ(cells.exit_status, 2) << cells.errors;
  EXPECT_NE(cells.errors.find("has no poll queues"), std::string::npos) << cells.errors;
  EXPECT_EQ(test_support::list_directory(dir.path), "");
  for (std::vector<std::string> arguments :
       {std::vector<std::string>{"disk", "--poll", "--profile=zydisk", dir.path},
        std::vector<std::string>{"disk", "--poll", "--cells=RND4K Q1T1", dir.path},
        std::vector<std::string>{"disk", "--poll", "--cached", dir.path}}) {
    auto usage = test_support::run_program(ZYBENCH_PATH, zybench_in(dir.path, arguments));
    EXPECT_EQ(usage.exit_status, 2) << usage.errors;
    EXPECT_NE(usage.errors.find("--poll polls the ring for direct transfers"), std::string::npos) << usage.errors;
  }
}

}  // namespace
