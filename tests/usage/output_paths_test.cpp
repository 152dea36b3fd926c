// Every output path of each program: with and without --json, with --quiet,
// on a terminal (a pseudo-terminal) and into a pipe. On each the report is
// there, whole and sane, a document where one was asked for and none
// where not, no progress where --quiet or a pipe wants none; and zybench's
// report has the same rows and figures on every path of one command.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <sstream>

#include "tests/disk/disk_runs.h"
#include "tests/usage/sane_figures.h"

namespace {

using test_support::RunOptions;
using test_support::TempDir;

struct Path {
  bool json = false;
  bool quiet = false;
  bool terminal = false;
};

std::string name_of(const Path& path) {
  std::string name = path.terminal ? "on a terminal" : "into a pipe";
  if (path.json) name += ", --json";
  if (path.quiet) name += ", --quiet";
  return name;
}

// Every combination of the options a program has, on both outputs.
std::vector<Path> every_path(bool has_json, bool has_quiet) {
  std::vector<Path> paths;
  for (bool terminal : {false, true})
    for (bool json : {false, true})
      for (bool quiet : {false, true})
        if ((has_json || !json) && (has_quiet || !quiet)) paths.push_back({json, quiet, terminal});
  return paths;
}

struct Program {
  const char* name;
  const char* path;
  std::vector<std::string> arguments;  // the work, small
  const char* report;                  // a line the report always holds
  bool exact;     // ZYDISK, ZYDT, SYSTEM: a fixed text, to their clock's tick
  bool history;   // reads the history the test makes first
  std::vector<Path> paths;
};

// A processor run spins through a calibration (shortened here by the fast
// clock, but still the longest part of a run), so of its paths each output
// meets each option once (and SYSTEM's fixed text into a pipe is
// pinned by its own tests).
std::vector<Program> programs() {
  return {
      {"zybench disk", ZYBENCH_PATH, {"disk", "--size=1", "--repeat=1", "--record-sizes=4k"},
       "zybench disk: ZYDISK's work", false, false, every_path(true, true)},
      {"zybench transfer", ZYBENCH_PATH, {"transfer", "--size=10", "--repeat=1", "--record-sizes=16k"},
       "zybench transfer: ZYDT's work", false, false, every_path(true, true)},
      {"zybench disk cells", ZYBENCH_PATH,
       {"disk", "--cells=RND4K Q2T1", "--size=1", "--time=0.2", "--warmup=0", "--repeat=1"},
       "zybench disk: the cells given", false, false, every_path(true, true)},
      {"zybench system", ZYBENCH_PATH, {"system", "--repeat=1"}, "zybench system: SYSTEM's work", false, false,
       {{false, false, false}, {false, false, true}, {true, true, false}, {true, true, true}}},
      {"zybench chart", ZYBENCH_PATH, {"chart", "runs.jsonl"}, "ZYDISK, MB/s", false, true, every_path(false, false)},
      {"zybench chart --csv", ZYBENCH_PATH, {"chart", "--csv", "runs.jsonl"}, "program,run,", false, true,
       every_path(false, false)},
      {"ZYDISK", ZYDISK_PATH, {"C", "1", "0"}, "DISK I/O results for 1 MB file on drive C", true, false,
       every_path(true, false)},
      {"ZYDT", ZYDT_PATH, {"C", "1", "0"}, "Record Size -->", true, false, every_path(true, false)},
      {"SYSTEM", SYSTEM_PATH, {}, "Random copy array:", true, false, {{false, false, true}, {true, false, false}}},
  };
}

struct Seen {
  int exit_status = -1;
  int signal = 0;
  std::string report;     // where the report is: the terminal, or the pipe it goes to
  std::string documents;  // standard output with --json; on a terminal, its lines that are documents
  std::string progress;   // what a pipe's standard error got beside the report, or the terminal's raw bytes
};

// A history of two runs, one direct and one cached, for the chart to read.
void make_history(const std::string& directory) {
  std::string history;
  for (const char* mode : {"--cached", "--repeat=1"}) {
    RunOptions make;
    make.directory = directory;
    make.arguments = {"disk", mode, "--size=1", "--repeat=1", "--record-sizes=4k,16k", "--json"};
    test_support::RunResult made = test_support::run_program(ZYBENCH_PATH, make);
    EXPECT_EQ(made.exit_status, 0) << made.errors;
    history += made.output;
  }
  test_support::write_file(directory + "/runs.jsonl", history);
}

// The run of one path, in a directory of its own, or in the history's.
Seen run_path(const Program& program, const Path& path, const std::string& parent, const std::string& history) {
  TempDir own(parent);
  const std::string& directory = program.history ? history : own.path;
  RunOptions options;
  options.directory = directory;
  options.arguments = program.arguments;
  if (path.json) options.arguments.insert(options.arguments.begin() + (program.exact ? 0 : 1), "--json");
  if (path.quiet) options.arguments.insert(options.arguments.begin() + 1, "--quiet");
  options.time_limit_seconds = 60;
  if (program.path == std::string(SYSTEM_PATH) || program.arguments[0] == "system") test_support::with_fast_clock(options);
  Seen seen;
  if (path.terminal) {
    test_support::PtyResult result = test_support::run_in_pty(program.path, options, {});
    seen.exit_status = result.exit_status;
    seen.signal = result.signal;
    seen.progress = result.output;
    seen.report = sane_figures::terminal_text(result.output);
    std::istringstream lines(seen.report);
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("{")) seen.documents += line + "\n";
  } else {
    test_support::RunResult result = test_support::run_program(program.path, options);
    seen.exit_status = result.exit_status;
    seen.signal = result.signal;
    seen.report = path.json ? result.errors : result.output;
    seen.documents = result.output;
    seen.progress = result.errors;
  }
  std::string left = test_support::list_directory(directory);
  if (!left.empty() && left != "runs.jsonl" && left != "runs.jsonl\n") seen.report += "\nleft in the directory: " + left;
  return seen;
}

int documents_in(const std::string& text) {
  int count = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) count += line.starts_with("{");
  return count;
}

TEST(OutputPaths, EachPathShowsTheWholeReportWithSaneFigures) {
  std::string parent = disk_runs::disk_backed_parent();
  if (parent.empty()) GTEST_SKIP() << "no file system with a device here, for the direct runs";
  std::vector<Program> all = programs();
  TempDir history(parent);
  make_history(history.path);
  // All at once: the processor runs' calibration is the longest part.
  std::vector<std::vector<std::future<Seen>>> runs(all.size());
  for (std::size_t p = 0; p < all.size(); ++p)
    for (const Path& path : all[p].paths)
      runs[p].push_back(std::async(std::launch::async, run_path, std::cref(all[p]), path, parent, history.path));

  for (std::size_t p = 0; p < all.size(); ++p) {
    const Program& program = all[p];
    std::string first_shape;
    std::string first_path;
    for (std::size_t i = 0; i < program.paths.size(); ++i) {
      const Path& path = program.paths[i];
      Seen seen = runs[p][i].get();
      std::string where = std::string(program.name) + " " + name_of(path);
      SCOPED_TRACE(where);
      EXPECT_EQ(seen.exit_status, 0) << "signal " << seen.signal << "\n" << seen.report;
      EXPECT_NE(seen.report.find(program.report), std::string::npos) << seen.report;
      EXPECT_EQ(seen.report.find("left in the directory"), std::string::npos) << seen.report;
      bool csv = program.history && program.arguments[1] == "--csv";
      if (csv) {
        EXPECT_EQ(sane_figures::joined(sane_figures::csv_faults(seen.report)), "") << seen.report;
      } else if (!program.exact) {
        EXPECT_EQ(sane_figures::joined(sane_figures::text_faults(seen.report)), "") << seen.report;
      }
      EXPECT_EQ(documents_in(seen.documents), path.json ? 1 : 0) << seen.documents;
      EXPECT_EQ(sane_figures::joined(sane_figures::document_faults(seen.documents)), "");
      if (path.json && !path.terminal) {
        EXPECT_EQ(seen.documents.find('\n'), seen.documents.size() - 1) << "standard output is the document alone";
      }
      // Progress is for a terminal alone, and there not with --quiet.
      if (!path.terminal) {
        EXPECT_EQ(seen.progress.find('\r'), std::string::npos) << ::testing::PrintToString(seen.progress);
      }
      if (path.terminal && path.quiet) {
        std::string raw = seen.progress;
        for (std::size_t at; (at = raw.find("\r\n")) != std::string::npos;) raw.erase(at, 1);
        EXPECT_EQ(raw.find('\r'), std::string::npos) << "--quiet: " << ::testing::PrintToString(seen.progress);
      }
      // zybench's report has the same rows and figures on every path; a
      // chart of one history is the same text.
      if (program.exact) continue;
      std::string shape = program.history ? sane_figures::terminal_text(seen.report) : sane_figures::report_shape(seen.report);
      EXPECT_NE(shape, "") << seen.report;
      if (first_path.empty()) {
        first_shape = shape;
        first_path = name_of(path);
      } else {
        EXPECT_EQ(shape, first_shape) << "against " << first_path << "\n" << seen.report;
      }
    }
  }
}

}  // namespace
