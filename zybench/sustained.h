#pragma once
#include <cstdint>

#include "model/cell.h"
#include "model/noise.h"
#include "model/steady_state.h"
#include "run_document/json.h"
#include "zybench/precondition.h"
#include "zybench/report.h"
#include "zybench/results.h"

// The sustained figures of a run of cells, beside its pass records: the
// preconditioning that came before the cells (--precondition), every round
// of each pass a cell ran until steady (--steady), and the noise of every
// figure of repeats. The run loop fills it; the report and the document only
// read it, with the results, so both are tested on figures made by hand.
namespace zybench {

struct SteadyRound {
  std::int64_t record_count = 0;
  std::int64_t nanoseconds = 0;
  std::int64_t processor_ns = 0;  // a job's share's, where kept
};

// One pass of a cell in one direction and repeat, run in rounds until steady
// or at the round cap; its pass record holds the window's rounds: their
// records over their time, the mean of the window's figures each weighted
// by its round's time (the rounds of a pass all last --time, so by as much).
struct SteadyPass {
  model::Cell cell;                  // and the direction of its pass
  int repeat = 1;
  SteadyRound* rounds = nullptr;     // room for the limits' most rounds
  int round_count = 0;
  model::SteadyJudgement judgement;
};

struct SustainedRun {
  int precondition_fills = 0;        // 0: not preconditioned
  PreconditionResult precondition;
  bool steady = false;
  model::SteadyLimits limits;
  SteadyPass* steady_passes = nullptr;  // in the order they ran
  int steady_pass_count = 0;
  int steady_pass_capacity = 0;
  double noise_threshold_percent = model::noisy_spread_percent;
};

// Room for pass_count passes of the limits' most rounds each, taken once
// before the cells (calloc: only the rounds run are touched). False when
// there is no memory.
bool reserve_steady_passes(SustainedRun& sustained, int pass_count);

// The next pass's record, its rounds empty; nullptr when every one is taken.
SteadyPass* start_steady_pass(SustainedRun& sustained);

// A round's figure: its records a second.
double round_operations_per_second(const SteadyRound& round);

// Appends a round to the pass and judges its rounds; true once the pass is
// done (steady, or the last round the limits allow).
bool add_steady_round(SteadyPass& pass, const model::SteadyLimits& limits, const SteadyRound& round);

// The window's records and time, which the pass's record takes.
SteadyRound steady_window(const SteadyPass& pass);

// The time the pass's rounds took, in seconds.
double steady_seconds(const SteadyPass& pass);

// The steady pass of a pass record (the same pass, size, load and repeat); nullptr for none.
const SteadyPass* steady_pass_of(const SustainedRun& sustained, const model::PassRecord& record);

// A figure of the run: one pass (kind, record size and load) over its repeats.
struct FigureNoise {
  int repeats = 0;
  double spread_percent = -1.0;      // of the repeats' MB/s; -1 with fewer than two
  bool noisy = false;
  model::MedianInterval interval;    // of the repeats' bytes a second, with 3 or more
};
FigureNoise figure_noise(const DiskResults& results, const model::PassRecord& any_repeat, double threshold_percent);

// Whether the figure of this pass record's kind, size and load is noisy: for
// the mark beside it.
bool is_noisy_figure(const DiskResults& results, const model::PassRecord& any_repeat, double threshold_percent);

// How many figures of the run (a pass's kind, size and load over its
// repeats) are noisy; figures, when given, gets how many have two repeats
// or more.
int noisy_figure_count(const DiskResults& results, double threshold_percent, int* figures = nullptr);

// Under the headline, when some figure of the run is noisy: "3 of 8 figures
// vary by more than 10% between repeats: ...", counting the figures that
// have two repeats or more.
void write_noise_sentence(const DiskResults& results, double threshold_percent, ReportText& text);

// The report's lines of sustained figures, after the noise's: what the
// preconditioning found, and each steady pass's verdict.
void write_sustained_lines(const SustainedRun& sustained, ReportText& text);

// The document's members of the same, inside "disk": "precondition" (null
// when not asked), "steady" (null when not asked) and "noise"; a run with no
// sustained record (nullptr) has neither of the first two.
void write_sustained_members(run_document::JsonDocument& document, const DiskResults& results,
                             const SustainedRun* sustained);

}  // namespace zybench
