#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct RunOptions {
  std::vector<std::string> arguments;   // after the program name
  std::string directory;                // working directory; empty: inherit
  std::vector<std::pair<std::string, std::string>> environment;  // set or override
  std::vector<std::string> unset_environment;
  bool has_input = false;               // false: standard input is /dev/null
  std::string input;
  long file_size_limit = -1;            // RLIMIT_FSIZE in bytes; SIGXFSZ stays at its default
  long data_limit = -1;                 // RLIMIT_DATA in bytes
  long address_space_limit = -1;        // RLIMIT_AS in bytes, as `ulimit -v` sets it
  std::vector<std::string> wrapper;     // prefix command, e.g. strace and its flags
  bool one_cpu = false;                 // pinned to the processor it starts on
  int time_limit_seconds = 120;         // then its process group is killed and the test fails
  std::string output_to;                // standard output: "" a pipe, "-" closed, else this file
};

#ifdef FAST_CLOCK_PATH
// SYSTEM's three-second calibration shortened: the program's monotonic clock
// runs ten times as fast (tests/support/fast_clock.cpp). The program and the
// figures it computes are otherwise real.
// Not in a sanitizer build: a library preloaded ahead of the sanitizer's
// runtime is what that runtime does not support, and a run there once hung.
inline void with_fast_clock(RunOptions& options) {
#if !defined(__SANITIZE_ADDRESS__)
  options.environment.push_back({"LD_PRELOAD", FAST_CLOCK_PATH});
  options.environment.push_back({"ZY_TEST_CLOCK_SPEED", "10"});
#else
  (void)options;
#endif
}
#endif

struct RunResult {
  int exit_status = -1;   // -1 when ended by a signal
  int signal = 0;
  std::string output;     // standard output
  std::string errors;     // standard error
  bool timed_out = false; // killed at the time limit
};

// Runs the program in a process group of its own; a program still running at
// the time limit is killed with everything it started, and the calling test
// fails.
RunResult run_program(const std::string& program, const RunOptions& options);

// One step of a conversation on a pseudo-terminal: wait until the output so
// far holds `wait_for` at least `occurrences` times, then type `send`.
struct PtyStep {
  std::string wait_for;
  int occurrences = 1;
  std::string send;
  std::function<void(int child, int terminal)> then;  // after sending: the child's id, the terminal
  // What comes before `send`: a pause for the program to act (the default);
  // the key read's own modes on the terminal (echo off), which a pause on a
  // loaded machine may miss, so that the key is echoed and read a line at a
  // time; or nothing, for a byte the terminal itself acts on, such as XOFF.
  enum class Before { pause, key_read, nothing };
  Before before = Before::pause;
};

struct PtyResult {
  int exit_status = -1;
  int signal = 0;
  std::string output;        // everything the program wrote to the terminal
  bool terminal_restored = false;  // the terminal's modes afterwards equal those before
  bool timed_out = false;
};

// Runs the program with a fresh pseudo-terminal as its controlling terminal and
// standard input, output and error. Each step waits at most 10 seconds; the
// time limit holds as in run_program.
PtyResult run_in_pty(const std::string& program, const RunOptions& options,
                     const std::vector<PtyStep>& steps);

// Whether the tool is an executable file in a directory of the PATH.
bool on_path(const std::string& tool);

// Skips a test that reads a program's system calls under strace where they
// cannot be read: without strace, or in a build with the sanitizers, whose
// runtime makes calls of its own among those counted.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_UNLESS_STRACE_READS_THE_CALLS() \
  GTEST_SKIP() << "the sanitizers' runtime makes system calls of its own among those counted"
#else
#define SKIP_UNLESS_STRACE_READS_THE_CALLS() \
  if (!test_support::on_path("strace")) GTEST_SKIP() << "strace is not installed"
#endif

// Waits until the process has taken every signal sent to it and its first
// thread sleeps again (held by a full pipe or a stopped terminal): whatever
// a handler did is done. False after five seconds.
bool signals_taken(int process);

// Number of times `needle` stands in `text`.
int count_of(const std::string& text, const std::string& needle);

}  // namespace test_support
