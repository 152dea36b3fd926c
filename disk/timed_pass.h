#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/latency_histogram.h"
#include "runtime/streams.h"

// A pass for a fixed time rather than a fixed number of records: records are
// drawn until the time is up (random ones uniformly over the whole file from
// the job's own generator, sequential ones record after record from the
// job's start, wrapping at the file's end), and what was done in the
// interval is the pass's figure. At depth 1 every record is the stream calls
// of the fixed passes; above it the records go through this thread's queue.
namespace disk {

struct TimedPassWork {
  runtime::Stream* file = nullptr;    // open on the prepared file, direct when the run is
  bool writing = false;
  bool random = false;
  std::int32_t record_bytes = 0;
  std::int64_t file_records = 0;      // the records the file holds at this size
  int queue_depth = 1;                // above 1: this thread's queue is open at >= this depth
  std::int64_t first_record = 0;      // where a sequential pass starts
  std::uint32_t* random_state = nullptr;  // the job's generator
  std::int64_t duration_ns = 0;       // the time the pass draws records for
  char* buffers = nullptr;            // queue_depth buffers of buffer_stride bytes, aligned
  std::size_t buffer_stride = 0;
  runtime::LatencyHistogram* latency = nullptr;  // nullptr: not timed (the warm-up)
};

struct TimedPassResult {
  std::int64_t record_count = 0;
  std::int64_t nanoseconds = 0;       // first record's start to the last completion
  // What the queue reached: at depth 1 always one record in flight; above
  // it, the transfers in flight as each wait began.
  double mean_in_flight = 1.0;
  int peak_in_flight = 1;
  std::int64_t system_calls = 0;      // ring enters, or transfer+positioning calls at depth 1
  char wait[48] = {};                 // how the ring waited ("12 of 32 or 20 us"); empty at depth 1
};

// Runs one pass until work.duration_ns has passed since its first record,
// then completes and counts every record in flight; every counted record is
// in work.latency (cleared by the caller) when it is given. The clock is read
// once per record at depth 1 (ending one record and starting the next) and
// once per wait above it, through the vDSO: the pass makes no system call
// beyond its records'. False on the first transfer that moved less than a
// whole record, or on work the file cannot hold: the failure is noted
// (runtime::note_failure / note_refusal) as the fixed passes note theirs,
// and the result holds what completed before it.
bool run_timed_pass(TimedPassWork& work, TimedPassResult& result);

}  // namespace disk
