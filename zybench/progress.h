#pragma once
#include <cstddef>
#include <cstdint>

#include "zybench/results.h"

// The progress line of a run on a terminal: which pass at which record size
// and repeat, the share of the run's bytes done, the time spent and left, and
// the rate of the running pass so far; for zybench system, which test of
// which repeat and the time spent and left.
namespace zybench {

struct ProgressSnapshot {
  int pass = -1;                   // the pass running now; -1 between passes
  std::int32_t record_bytes = 0;
  int repeat = 1;                  // of the running or next pass, from 1
  int repeats = 1;
  double done_bytes = 0.0;         // of the completed passes and the running one so far
  double total_bytes = 0.0;        // of the whole run
  std::int64_t elapsed_ns = 0;
  std::int64_t left_ns = -1;       // -1 while it cannot be told
  double megabytes_per_second = -1.0;  // of the running pass so far; -1 while it has none
};

// Room for every part of a line at its longest (the pass, the repeat, the
// share, both times and the rate), so that no line is ever cut.
inline constexpr std::size_t progress_capacity = 256;

// "rand read 4096 B  repeat 2/3   42%  0:25 elapsed  0:34 left  13.20 MB/s",
// without a line end; the repeat only when there are several.
void format_progress(char (&line)[progress_capacity], const ProgressSnapshot& snapshot);

// What the passes' thread shows of the run at one moment.
struct RunningPass {
  bool running = false;            // pass `completed` of the plan runs now
  std::int64_t started_ns = -1;    // when it started
  std::int64_t records_done = 0;   // its records so far, of all jobs
};

// The snapshot of a run from its results so far: the completed passes are the
// first `completed` of results.passes, in the order of a whole run (repeat,
// record size, pass), and the plan holds planned_count passes of
// planned_bytes each. The time left is what the passes to come are expected
// to take from those measured: a pass measured in an earlier repeat takes
// what it took then; before that, a pass kind's time is drawn from its
// passes at the sizes measured so far (its time per record and per pass),
// and the time between passes (scratch files made and written) recurs at
// every record size.
ProgressSnapshot snapshot_of(const DiskResults& results, int completed, const RunningPass& now_running,
                             std::int64_t run_started_ns, std::int64_t now_ns, const double* planned_bytes,
                             int planned_count);

// A run of cells: the pass or warm-up running, or the file being written.
struct CellProgress {
  bool preparing = false;          // the scratch file is being written, before the first pass
  std::int32_t file_megabytes = 0;
  const char* cell = "";           // "SEQ1M Q8T1"
  const char* direction = "";      // "read" or "write"
  bool warmup = false;
  int repeat = 1;
  int repeats = 1;
  std::int64_t elapsed_ns = 0;
  std::int64_t left_ns = -1;       // -1 while it cannot be told
  double megabytes_per_second = -1.0;  // of the running pass so far; -1 while it has none
};

// "SEQ1M Q8T1 read  repeat 1/2  0:25 elapsed  1:04 left  2345.67 MB/s",
// "RND4K Q1T1 write warm-up ...", or "preparing the 1024 MiB file  ...".
void format_cell_progress(char (&line)[progress_capacity], const CellProgress& progress);

// The time left of a run of cells: each step (a pass or a warm-up) lasts
// its planned time; step is the one running (-1 before the first), begun
// in_step_ns ago.
std::int64_t cell_time_left(const std::int64_t* step_ns, int step_count, int step, std::int64_t in_step_ns);

// zybench system: the test running of SYSTEM's seven, in which repeat.
struct SystemProgress {
  int test = 0;                    // 0 to 6, in the order of the report
  const char* test_name = "";      // "null loop", ...
  int repeat = 1;                  // from 1
  int repeats = 1;
  std::int64_t elapsed_ns = 0;
  std::int64_t left_ns = -1;       // -1 while it cannot be told
};

// "floating point  test 4/7  repeat 2/3  0:25 elapsed  0:34 left", without a
// line end; the repeat only when there are several.
void format_system_progress(char (&line)[progress_capacity], const SystemProgress& progress);

// The time left of a system run: each step (a test with what precedes it, as
// the calibration precedes the floating-point test) takes what it took in the
// first repeat; -1 in the first repeat, before any step has been measured.
// step_ns holds the first repeat's steps; the running one started at
// step_started_ns.
std::int64_t system_time_left(const std::int64_t* step_ns, int step_count, int test, int repeat, int repeats,
                              std::int64_t step_started_ns, std::int64_t now_ns);

}  // namespace zybench
