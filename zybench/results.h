#pragma once
#include <cstdint>

#include "model/pass_record.h"
#include "results/vocabulary.h"

// What a zybench disk run measured: the mode and the run's pass records
// (model/pass_record.h), which the sweep appends to as each pass completes;
// the report, the progress line and the document only read them, so each
// can be tested on results made by hand.
namespace zybench {

inline constexpr int most_record_sizes = vocabulary::most_record_sizes;
inline constexpr int most_repeats = 100;
inline constexpr int most_passes_per_size = vocabulary::pass_count;
inline constexpr int most_passes = most_record_sizes * most_passes_per_size * most_repeats;
inline constexpr int most_jobs = 64;

// How the run measured: what its mode line says.
struct Mode {
  const char* work = "ZYDISK";   // whose work: "ZYDISK" (four passes) or "ZYDT" (the two sequential ones)
  int passes_per_size = 4;
  bool direct = true;
  int queue_depth = 1;
  bool prepared = false;               // each scratch file written in full before its timed passes
  std::int64_t file_bytes = 0;
  const char* directory = nullptr;
  const char* file_system = nullptr;   // nullptr when it cannot be told
  const char* device = nullptr;
  int repeats = 1;                     // asked for
  int jobs = 1;                        // at once, each on a scratch file of its own
  std::int32_t record_sizes[most_record_sizes] = {};
  int record_size_count = 0;
};

// How the run ended: completed, failed or interrupted.
using Ending = model::State;

struct DiskResults {
  Mode mode;
  // In the order they ran, as the sweep appends them (job 0). With several
  // jobs, each is the pass of all jobs together: their records, over the
  // interval from their common start to the end of the last; job_passes
  // holds each job's share, its record with its own interval and job number.
  model::PassRecord passes[most_passes];
  int pass_count = 0;
  model::PassRecord* job_passes = nullptr;  // room for mode.jobs of each pass; nullptr with one job
  int job_pass_count = 0;
  Ending ending = Ending::completed;
};

}  // namespace zybench
