#pragma once
#include <cstdint>

#include "disk/engine.h"
#include "disk/parameters.h"
#include "model/pass_record.h"

// The runner: the timed passes of a disk run, one record size at a time. It
// reads only what it is handed and returns what happened: it prints nothing
// and never ends the run, so whoever calls it (a program's run, a front
// end running repeats, one job of several) reports and decides.
namespace disk {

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
  // The scratch file's block device in sysfs (transfers::device_directory),
  // whose requests and merges are read before and after each pass, outside
  // its interval; nullptr: not read (the disk programs' own runs).
  const char* device_directory = nullptr;
  SweepHooks hooks;
  // Where each completed pass is appended, the caller's, with room for the
  // passes the plan makes; and what every record of the plan shares: program,
  // queue depth, jobs, job and repeat (the sweep fills in the rest). The
  // records' percentiles are left to the caller, who takes them once a
  // record is its own (model::take_percentiles): no pass waits for them.
  model::PassTable* table = nullptr;
  model::PassRecord shared;
  // nullptr, or one histogram per pass of the table from its first record,
  // in pass order: the sweep then runs the engines that time every record
  // (see engine.h) and each pass fills its own, at the index its record gets
  // in the table. The caller allocates them, before the sweep.
  runtime::LatencyHistogram* latency = nullptr;
};

// What happened beyond the passes in the plan's table: the error that ended
// the sweep early. The reason and the path of that error are the runtime's
// last noted failure (runtime::failure_reason(), runtime::failure_path()).
struct SweepResults {
  const char* failed_status_line = nullptr;  // the error's status line; nullptr when nothing failed
};

// The passes of one record size (of at least the plan's smallest), appended
// to the plan's table, which has room for the passes of a size. False
// when one failed: the results then name the error, and the scratch file is
// left open for the end of the run to remove and close, so that the run says
// why before the file goes.
bool sweep_record_size(const SweepPlan& plan, const RecordSize& size, SweepResults& results);

// Every record size of the plan in turn, appended to the plan's table; stops
// at the first error.
SweepResults run_sweep(const SweepPlan& plan);

}  // namespace disk
