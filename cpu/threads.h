#pragma once
#include <cstdint>

#include "command_line/options.h"
#include "cpu/benchmark.h"

// SYSTEM's work on several threads at once (--threads, --pin, --array-size).
// Each thread does the whole work of a one-thread run, with its own arrays,
// generator and counts. Every timed test starts on all threads together,
// behind a barrier, and the run's interval for it lasts from that barrier to
// the end of the last thread; each thread's own interval is kept beside it.
// For a fixed time, each thread repeats the test's work until the time is up
// and counts every unit it completed, the one under way at the stop included.
namespace cpu {

inline constexpr int most_threads = 1024;
inline constexpr int timed_test_count = 7;  // in the order of the report's rows
inline constexpr std::int32_t largest_array_megabytes = 10240;
inline constexpr std::int32_t longest_seconds_per_test = 3600;

// What SYSTEM's own options say.
struct SystemOptions {
  const char* threads = nullptr;       // --threads: a count or "all"; nullptr when not given
  bool pin = false;                    // one thread per CPU of the affinity set
  std::int32_t array_size_megabytes = 0;  // --array-size; 0 when not given
};
extern SystemOptions system_options;

// SYSTEM's rows, in the order --help lists them.
extern const command_line::OptionTable system_option_rows;

// What the options ask of the run.
struct ThreadPlan {
  int thread_count;
  bool pinned;
  int processors[most_threads];  // each thread's CPU, when pinned
  std::int32_t array_megabytes;  // of each of a thread's two arrays
  std::int32_t seconds_per_test;  // 0: each thread does the test's work once
};

// One thread's share of the run.
struct ThreadRecord {
  int processor;                               // -1 when not pinned
  std::int64_t nanoseconds[timed_test_count];  // each test's interval on this thread
  std::int64_t operations[timed_test_count];   // the work its loops' final counts show, summed over its units
  std::int64_t units[timed_test_count];        // the times it did the test's work
};

// What a run on several threads leaves for the report and the document.
struct ThreadedResults {
  TestCounts counts;  // each thread's, the floating-point count as the calibration left it
  int thread_count;
  ThreadRecord threads[most_threads];
  std::int64_t together_nanoseconds[timed_test_count];  // barrier to the last thread's end
  std::int64_t array_bytes;                             // of each array
  std::int64_t last_level_cache_bytes;                  // -1 when sysfs does not tell
  bool pinned;
  std::int32_t seconds_per_test;  // 0 for the fixed work
};

// Reads --threads, --pin and --array-size into the plan, for the fixed work
// (seconds_per_test 0; a front end may set a time afterwards). A usage error ends
// the run with exit status 2. False when none of them was given: the run is
// the program's own, on one thread and its static arrays.
bool plan_threads(ThreadPlan& plan);

// Starts the threads, which each take their own arrays (once: a repeated
// run keeps them) and wait for the first test. When the arrays do not fit in
// the memory available, or cannot be taken, or a thread cannot be started or
// pinned, prints one line on standard error and ends the run with exit
// status 1, before anything is measured.
void prepare_threads(const ThreadPlan& plan, const TestCounts& counts);

// Runs the tests on every thread from the calling one, which is the first
// of them and prints the progress lines once (none without show_steps), and
// calls test_starting (nullptr for none) before each test as a run on one
// thread does; returns when all have ended.
void run_threads(ThreadedResults& results, bool show_steps = true, void (*test_starting)(int test) = nullptr);

}  // namespace cpu
