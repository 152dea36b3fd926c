#pragma once
#include <cstdint>

#include "model/cell.h"
#include "model/pass_record.h"
#include "model/run_record.h"
#include "run_document/vocabulary.h"

// What a zybench disk run measured: the mode and the run's pass records
// (model/pass_record.h), which the sweep appends to as each pass completes;
// the report, the progress line and the document only read them, so each
// can be tested on results made by hand.
namespace zybench {

inline constexpr int most_record_sizes = vocabulary::most_record_sizes;
inline constexpr int most_repeats = 100;
inline constexpr int most_passes_per_size = vocabulary::pass_count;
inline constexpr int most_passes = most_record_sizes * most_passes_per_size * most_repeats;
static_assert(model::most_run_cells * 2 * most_repeats <= most_passes, "every pass of a run of cells has its record");
inline constexpr int most_jobs = model::most_jobs;

// How the run measured: what its mode line says, the model's run record.
using Mode = model::RunRecord;

// How the run ended: completed, failed or interrupted.
using Ending = model::State;

// A cell that cannot run on the run's file, and why.
struct SkippedCell {
  model::Cell cell;
  char reason[160] = "";
};

struct SustainedRun;  // sustained.h: preconditioning and steady rounds, beside the passes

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
  const SustainedRun* sustained = nullptr;  // a run of cells: what it did beside its passes
  SkippedCell skipped[model::most_run_cells];
  int skipped_count = 0;
};

}  // namespace zybench
