#pragma once
#include <cstdint>

#include "disk/engine.h"
#include "disk/parameters.h"

// The runner: the timed passes of a disk run, one record size at a time. It
// reads only what it is handed and returns what happened: it prints nothing
// and never ends the run, so whoever calls it (a program's entry, a front
// end running repeats, one job of several) reports and decides.
namespace disk {

// Time holds the start reading while the pass runs, then the elapsed milliseconds.
struct PassRecord {
  double time;
  double byte_count;
};

// Called outside every pass's interval, with the pass's index in the pass
// table: before the pass (where ZYDISK and ZYDT print its status line) and
// after it completed. Either may be nullptr.
struct SweepHooks {
  void (*pass_starting)(void* context, int pass_index, Pass pass) = nullptr;
  void (*pass_completed)(void* context, int pass_index) = nullptr;
  void* context = nullptr;
};

// What a sweep does.
struct SweepPlan {
  const char* test_file_name = nullptr;  // "X:\ZYDISK.$$$" (or a plain path), made anew at each record size
  const RecordSize* sizes = record_sizes;  // the record sizes, smallest first
  int size_count = record_size_count;
  std::int32_t size_in_megabytes = 0;
  int passes_per_record_size = max_passes_per_record_size;  // 4 with the random passes, 2 without
  bool direct = false;                   // the scratch file bypasses the file cache
  int queue_depth = 1;                   // above 1 the ring engine, whose queue is already open
  bool prepared = false;                 // each scratch file written in full before its timed passes
  SweepHooks hooks;
  // nullptr, or max_pass_records histograms, one per pass in pass order: the
  // sweep then runs the engines that time every record (see engine.h) and
  // each pass fills its own. The caller allocates them, before the sweep.
  services::LatencyHistogram* latency = nullptr;
};

// What happened: the pass table in pass order, and the error that ended the
// sweep early. The reason and the path of that error are the runtime's last
// noted failure (services::failure_reason(), services::failure_path()).
struct SweepResults {
  PassRecord passes[max_pass_records] = {};
  // Beside each pass record: its interval on the nanosecond clock, read at the
  // same two points as the millisecond clock (0 when that clock is off).
  std::int64_t nanoseconds[max_pass_records] = {};
  int completed = 0;                       // passes recorded
  const char* failed_status_line = nullptr;  // the error's status line; nullptr when nothing failed
  // The plan's histograms when the sweep timed every record, else nullptr:
  // latency[k] holds the records of pass k.
  const services::LatencyHistogram* latency = nullptr;
};

// Sums over passes first to end - 1 of the pass table, added in pass order:
// the text report and the document add them alike.
struct PassSums {
  std::int64_t nanoseconds = 0;
  double milliseconds = 0.0;
  double bytes = 0.0;
};
PassSums sum_passes(const SweepResults& results, int first, int end);

// The passes of one record size (of at least the plan's smallest), appended
// to results, which have room for max_passes_per_record_size more. False
// when one failed: the results then name the error, and the scratch file is
// left open for the end of the run to remove and close, so that the run says
// why before the file goes.
bool sweep_record_size(const SweepPlan& plan, const RecordSize& size, SweepResults& results);

// Every record size of the plan in turn (at most record_size_count), from an
// empty pass table; stops at the first error.
SweepResults run_sweep(const SweepPlan& plan);

}  // namespace disk
