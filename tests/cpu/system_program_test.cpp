#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string seconds = R"( *(\d+\.\d{3}))";   // %6.3lf
const std::string rate = R"( *(\d+|inf))";          // %8.0lf

// The whole output of a run, line by line, with a group for each figure.
const std::string output_pattern =
    R"(\nZY-SYS Version 1\.00  \(C\) Copyright the ZY benchmark suite developers\n)"
    R"(\t\tCompiled: (?:Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 1-3]\d \d{4}\n\n)"
    R"(\nStarting CPU/System tests\.\.\.\.\n)"
    R"(Executing 200000000 null loops instructions\.\.\.\n)"
    R"(Executing 100000000 integer adds\.\.\.\n)"
    R"(Executing 100000000 integer multiplication\.\.\.\n)"
    R"(Trying to determine floating point test to run, please wait\.\.\.\n)"
    R"(In 3 seconds (\d+) tests were completed\.\.\.\n)"
    R"(Executing (50000000|1000000) floating point\.\.\.\n)"
    R"(Begining memory exercise tests\.\.\.\.\n)"
    R"(Each array is 1048576 bytes\n)"
    R"(Initializing arrays\.\.\.\.\n)"
    R"(Copying array data\.\.\.\.\n)"
    R"(Arrays being refilled\.\.\.\.\n)"
    R"(Random array data moves\.\.\.\.\n)"
    R"(\nTotal elapsed time including overhead was: )" + seconds + R"( seconds\.\n\n)"
    R"(\n\n                      seconds   operations/second\n)"
    "-{70}\n"
    "Null loop:             " + seconds + " \t   " + rate + "\n"
    "Integer:               " + seconds + " \t   " + rate + "\n"
    "Multiply:              " + seconds + " \t   " + rate + "\n"
    "Floating point:        " + seconds + " \t   " + rate + "\n"
    "Create arrays:         " + seconds + " \t   " + rate + " \t " + rate + " Bytes/s\n"
    "Copy array:            " + seconds + " \t   " + rate + " \t " + rate + " Bytes/s\n"
    "Random copy array:     " + seconds + " \t   " + rate + " \t " + rate + " Bytes/s\n"
    "\n\n   Total:              " + seconds + " \t   " + rate + "\n";

// Figures of one run; groups in the order of the pattern.
struct Run {
  long calibration;
  long floating_point_count;
  double total_elapsed;
  double row_seconds[7];
  double row_rates[7];
  double bytes_rates[3];
  double total_seconds;
};

double figure(const std::smatch& match, int group) {
  std::string text = match[group].str();
  return text == "inf" ? INFINITY : std::stod(text);
}

void check_run(const test_support::RunResult& result, const char* label) {
  SCOPED_TRACE(label);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.errors, "");
  std::smatch match;
  ASSERT_TRUE(std::regex_match(result.output, match, std::regex(output_pattern))) << result.output;

  Run run{};
  run.calibration = std::stol(match[1].str());
  run.floating_point_count = std::stol(match[2].str());
  run.total_elapsed = figure(match, 3);
  int group = 4;
  for (int row = 0; row < 7; ++row) {
    run.row_seconds[row] = figure(match, group++);
    run.row_rates[row] = figure(match, group++);
    if (row >= 4) run.bytes_rates[row - 4] = figure(match, group++);
  }
  run.total_seconds = figure(match, group++);

  EXPECT_EQ(run.floating_point_count, run.calibration < 100'000 ? 1'000'000 : 50'000'000);
  // A million iterations or more take at least one clock tick: a rate of
  // "inf" is a loop that the compiler folded away.
  const char* const processor_rows[] = {"Null loop", "Integer", "Multiply", "Floating point"};
  for (int row = 0; row < 4; ++row)
    EXPECT_FALSE(std::isinf(run.row_rates[row])) << processor_rows[row] << " ran in no time: " << result.output;
  double sum = 0;
  for (double row_seconds : run.row_seconds) sum += row_seconds;
  EXPECT_NEAR(run.total_seconds, sum, 0.004) << "Total seconds are the sum of the seven tests'";
  EXPECT_LT(run.total_seconds, run.total_elapsed) << "the calibration alone takes three seconds";
  EXPECT_GE(run.total_elapsed, 3.0);
  for (int row = 0; row < 3; ++row) {
    double operations = run.row_rates[4 + row];
    if (std::isinf(operations)) continue;
    EXPECT_NEAR(run.bytes_rates[row], 512 * operations, 512) << "memory row " << row;
  }
}

// Each run takes about four seconds, three of them the calibration.
TEST(SystemProgram, RunsEveryTestAndPrintsTheReport) {
  test_support::TempDir directory;
  test_support::RunOptions options;
  options.directory = directory.path;
  check_run(test_support::run_program(SYSTEM_PATH, options), "no arguments");
  EXPECT_EQ(test_support::list_directory(directory.path), "") << "SYSTEM writes no file";
}

// A run without options asks the system for no more than it always did:
// which CPUs it may use is a question for a run that names its threads.
TEST(SystemProgram, WithoutOptionsAsksNothingOfTheProcessors) {
  SKIP_UNLESS_STRACE_READS_THE_CALLS();
  test_support::TempDir directory;
  test_support::RunOptions options;
  options.directory = directory.path;
  std::string trace_file = directory.path + "/trace";
  options.wrapper = {"strace", "-f", "-o", trace_file, "-e", "trace=sched_getaffinity,sched_setaffinity"};
  check_run(test_support::run_program(SYSTEM_PATH, options), "under strace");
  std::string trace = test_support::read_file(trace_file);
  EXPECT_EQ(trace.find("sched_"), std::string::npos) << trace;
}

// The same complete pattern holds: arguments leave every line as it was, an
// option-like one after the first positional argument too.
TEST(SystemProgram, ArgumentsChangeNothing) {
  test_support::TempDir directory;
  test_support::RunOptions options;
  options.directory = directory.path;
  options.arguments = {"D", "10", "1", "-x", "", "--bogus"};
  check_run(test_support::run_program(SYSTEM_PATH, options), "with arguments");
}

// A row that straddles cache lines or lies at another offset within its page
// changes what each fill and copy costs, so the memory rows would time where
// the linker put the arrays. The addresses come from the program's symbol
// table: the program is loaded at a page boundary, so an address's offset in
// its page is the same when it runs.
TEST(SystemProgram, BothArraysStartOnAPage) {
  test_support::RunOptions options;
  options.arguments = {"--defined-only", "--demangle", SYSTEM_PATH};
  test_support::RunResult symbols = test_support::run_program("nm", options);
  ASSERT_EQ(symbols.exit_status, 0) << "nm is needed; " << symbols.errors;
  for (const char* name : {"cpu::first_array", "cpu::second_array"}) {
    std::smatch match;
    std::regex line(std::string(R"((?:^|\n)([0-9a-f]+) [bBdD] )") + name + "\n");
    ASSERT_TRUE(std::regex_search(symbols.output, match, line)) << name << " not in the symbol table";
    EXPECT_EQ(std::stoull(match[1].str(), nullptr, 16) % 4096, 0u) << name << " at " << match[1].str();
  }
}

// A loop that crosses a cache line, or lies at another offset within one,
// runs at another speed: the multiply row once moved by 15% between two
// builds from code placement alone. Every timed loop that holds no other loop
// (the one that runs millions of times) starts on a 64-byte boundary, in
// every kind of the timed functions, whichever arrays they work on.
TEST(SystemProgram, TimedLoopsStartOnCacheLines) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the loops are placed in the build that measures, not in one built with the sanitizers";
#endif
  if (!test_support::on_path("objdump")) GTEST_SKIP() << "objdump is needed";
  test_support::RunOptions options;
  options.arguments = {"-d", "--no-show-raw-insn", "--demangle", SYSTEM_PATH};
  test_support::RunResult listing = test_support::run_program("objdump", options);
  ASSERT_EQ(listing.exit_status, 0) << listing.errors;

  const std::regex function_line(R"(^([0-9a-f]+) <(.*)>:$)");
  const std::regex jump_line(R"(^ *([0-9a-f]+):\s+j[a-z]+\s+([0-9a-f]+) <)");
  const std::regex return_line(R"(^ *([0-9a-f]+):\s+ret)");
  std::map<std::string, std::map<unsigned long, unsigned long>> loops;  // function: head -> last jump back to it
  std::string function;
  unsigned long last_return = 0;
  std::istringstream lines(listing.output);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    if (std::regex_match(line, match, function_line)) {
      function = match[2].str().find("cpu::time_") != std::string::npos ? match[2].str() : "";
    } else if (function.empty()) {
      continue;
    } else if (std::regex_search(line, match, return_line)) {
      last_return = std::stoul(match[1].str(), nullptr, 16);
    } else if (std::regex_search(line, match, jump_line)) {
      unsigned long at = std::stoul(match[1].str(), nullptr, 16);
      unsigned long target = std::stoul(match[2].str(), nullptr, 16);
      // A jump back over the return is a path out of the function, not a loop.
      if (target < at && last_return < target) loops[function][target] = std::max(loops[function][target], at);
    }
  }
  // Four processor tests, and three memory exercises for each kind of arrays.
  EXPECT_EQ(loops.size(), 4u + 3u * 3u) << "timed functions found";
  for (const auto& [name, heads] : loops) {
    for (const auto& [head, end] : heads) {
      bool holds_another = false;
      for (const auto& [other_head, other_end] : heads)
        holds_another = holds_another || (other_head > head && other_end <= end);
      if (!holds_another) {
        EXPECT_EQ(head % 64, 0u) << name << ": the loop at " << std::hex << head;
      }
    }
  }
}

}  // namespace
