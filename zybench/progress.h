#pragma once
#include <cstddef>
#include <cstdint>

#include "zybench/results.h"

// The progress line of a run on a terminal: which pass at which record size,
// the share of the run's bytes done, the time spent and left, and the rate of
// the pass that completed last.
namespace zybench {

struct ProgressSnapshot {
  int pass = -1;                   // the pass running now; -1 between passes
  std::int32_t record_bytes = 0;
  double done_bytes = 0.0;         // of the completed passes
  double total_bytes = 0.0;        // of the whole run
  std::int64_t elapsed_ns = 0;
  std::int64_t left_ns = -1;       // -1 while it cannot be told
  double megabytes_per_second = -1.0;  // of the last completed pass; -1 before the first
};

inline constexpr std::size_t progress_capacity = 160;

// "rand read 4096 B   42%  0:25 elapsed  0:34 left  13.20 MB/s", without a line end.
void format_progress(char (&line)[progress_capacity], const ProgressSnapshot& snapshot);

// The snapshot of a run from its results so far: the completed passes are the
// first `completed` of results.passes, in the order of a whole run; the pass
// running now started at pass_started_ns (-1 when none is running).
ProgressSnapshot snapshot_of(const DiskResults& results, int completed, int pass, std::int32_t record_bytes,
                             std::int64_t run_started_ns, std::int64_t pass_started_ns, std::int64_t now_ns,
                             const double* planned_bytes, int planned_count);

}  // namespace zybench
