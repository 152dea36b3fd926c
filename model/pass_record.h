#pragma once
#include <cstdint>

#include "model/cell.h"
#include "run_document/vocabulary.h"

namespace runtime {
struct LatencyHistogram;
}

// The one record of a timed pass, and the table of them that a run fills
// (its run record beside them is run_record.h):
// the sweep appends each pass as it completes, and every reader (the disk
// programs' report, log and document, zybench's report, progress line and
// document) reads these records and nothing else. Header-only but for the
// percentiles, taken from a histogram once (pass_record.cpp).
namespace model {

using State = vocabulary::ExitState;

// A pass's latency percentiles, in nanoseconds, by vocabulary::Percentile;
// measured is false where the pass did not time each record (a report then
// shows no figure rather than an estimate).
struct Percentiles {
  bool measured = false;
  std::int64_t ns[vocabulary::percentile_count] = {};
};

struct PassRecord {
  const char* program = nullptr;  // whose work: "ZYDISK" or "ZYDT"
  int pass = 0;                   // vocabulary::Pass
  std::int32_t record_bytes = 0;
  int queue_depth = 1;            // transfers in flight
  int jobs = 1;                   // jobs of the run, at once
  int job = 0;                    // 0: the run's pass (its only job, or all together); else that job's share, from 1
  int repeat = 1;                 // from 1
  std::int64_t record_count = 0;
  double bytes = 0.0;             // record_bytes x record_count, computed once (past 2 GB with --size)
  std::int64_t nanoseconds = 0;   // the interval on the nanosecond clock (0 when that clock is off)
  double milliseconds = 0.0;      // the same interval on the millisecond clock, as ZYDISK reports it
  const runtime::LatencyHistogram* histogram = nullptr;  // every record's latency; nullptr when not timed
  Percentiles latency;            // taken from the histogram once it is complete
  State state = State::completed;
  // What the pass made of its queue: the records in flight (their mean as
  // each wait began, and their peak), the system calls that
  // moved its records, and how it waited (empty: one record at a time). The
  // text is the record's own, so it outlives the thread whose queue it names.
  double in_flight_mean = 1.0;
  int in_flight_peak = 1;
  std::int64_t system_calls = 0;
  char wait[48] = {};
  // The processor time (user and system) of the threads that moved the
  // records, over the pass: its jobs' alike; 0 where it was not measured.
  std::int64_t processor_ns = 0;
  // The block device's requests and merges of the pass's direction over its
  // interval, where the scratch file's device is known.
  bool device_known = false;
  std::int64_t device_requests = 0;
  std::int64_t device_merges = 0;
  bool time_based = false;        // records drawn for a fixed time (a cell's pass), not a fixed count
};

// The cell a pass belongs to: its pattern and direction from the pass,
// its record size, queue depth and jobs. A fixed pass is named so too
// ("SEQ16K Q1T1"), so that every pass is keyed alike.
inline Cell cell_of(const PassRecord& record) {
  Cell cell;
  bool random = record.pass == vocabulary::random_read || record.pass == vocabulary::random_write;
  bool writing = record.pass == vocabulary::sequential_write || record.pass == vocabulary::random_write;
  cell.pattern = random ? Pattern::random : Pattern::sequential;
  cell.direction = writing ? Direction::write : Direction::read;
  cell.record_bytes = record.record_bytes;
  cell.queue_depth = record.queue_depth;
  cell.jobs = record.jobs;
  return cell;
}

// The pass of a cell in a direction (vocabulary::Pass).
inline int pass_of(Pattern pattern, Direction direction) {
  if (pattern == Pattern::random) return direction == Direction::write ? vocabulary::random_write : vocabulary::random_read;
  return direction == Direction::write ? vocabulary::sequential_write : vocabulary::sequential_read;
}

// Records the caller owns, of any capacity: count of them are filled.
struct PassTable {
  PassRecord* records = nullptr;
  int capacity = 0;
  int count = 0;
};

inline bool has_room(const PassTable& table) { return table.count < table.capacity; }

// The record's bytes, from its record size and count.
inline void count_bytes(PassRecord& record) {
  record.bytes = static_cast<double>(record.record_bytes) * static_cast<double>(record.record_count);
}

// Sums over records first to end - 1, added in pass order: the text report
// and the document add them alike.
struct PassSums {
  std::int64_t nanoseconds = 0;
  double milliseconds = 0.0;
  double bytes = 0.0;
};
inline PassSums sum_passes(const PassTable& table, int first, int end) {
  PassSums sums;
  for (int k = first; k < end; ++k) {
    sums.nanoseconds += table.records[k].nanoseconds;
    sums.milliseconds += table.records[k].milliseconds;
    sums.bytes += table.records[k].bytes;
  }
  return sums;
}

// The record's percentiles from its histogram (none when it has none); call
// it once the histogram holds every record of the pass.
void take_percentiles(PassRecord& record);

}  // namespace model
