#pragma once
#include <cstddef>
#include <cstdint>

#include "disk/parameters.h"
#include "runtime/latency_histogram.h"
#include "runtime/streams.h"

// The ways of moving a pass's records, each a row of one small table of
// operations: the stream engine makes the positioning and transfer calls per
// record that the benchmark defines, one record at a time; the ring engine
// keeps many transfers in flight through the kernel's submission ring, from
// slots of its own. The sweep takes an engine for each record size (by the
// queue depth and whether records are timed, so the same row all run long),
// prepares it with that size's work, releases it after that size's passes
// and never looks inside it; a new way of moving records (or of timing each
// one) is a new row.
namespace disk {

// What the passes of one record size move. The sweep fills in the file, the
// record with the pass's fill, the positions and the counts; the engine's
// prepare fills in the rest.
struct PassWork {
  runtime::Stream* file = nullptr;
  char* record = nullptr;                   // record_size bytes, aligned for direct transfers
  std::int32_t record_size = 0;
  std::int32_t record_count = 0;
  const std::int32_t* positions = nullptr;  // the random passes' record numbers, record_count of them
  // Whether prepare writes the file in full first: file_megabytes transfers
  // of a megabyte holding the record's fill, then one fsync.
  bool prepared = false;
  std::int32_t file_megabytes = 0;
  // The ring engine's own: queue_depth slots of slot_stride bytes each.
  int queue_depth = 1;
  char* slots = nullptr;
  std::size_t slot_stride = 0;
  // For the engines that time each record: the record size's histograms, one
  // per Pass, cleared by the sweep before the first pass; pass p's records
  // are counted in latency[p].
  runtime::LatencyHistogram* latency = nullptr;
  // The scratch file's device in sysfs, whose counters the sweep reads
  // around each pass; nullptr where they are not read.
  const char* device_directory = nullptr;
};

// What a pass made of its queue, taken after its interval: the records in
// flight (mean and peak), the system calls that moved them and how it
// waited (nullptr: one record at a time).
struct QueueReached {
  double in_flight_mean = 1.0;
  int in_flight_peak = 1;
  std::int64_t system_calls = 0;
  const char* wait = nullptr;
};

// Moves one pass's records; false at the first transfer that moved less than
// a whole record, with the failure noted for the run's message.
using MovePass = bool (*)(PassWork& work);

struct PassEngine {
  const char* name;
  // Before the passes of a record size, untimed: the file written in full
  // when work.prepared, then what the engine moves besides the record,
  // aligned to `alignment`. nullptr when ready, else the status line of what
  // failed (no memory left, the file not written), its reason noted.
  const char* (*prepare)(PassWork& work, std::size_t alignment);
  // After the sweep has put the fill byte into the record: into everything else a write pass sends.
  void (*fill)(PassWork& work, unsigned char fill);
  // One loop per kind of pass, by Pass, each fixed when compiled: nothing in
  // a pass's interval but its records' calls.
  MovePass move_pass[max_passes_per_record_size];
  // After a pass, outside its interval: what it made of its queue.
  QueueReached (*reached)(const PassWork& work, Pass pass);
  // After the passes of a record size: gives back what prepare took.
  void (*release)(PassWork& work);
};

extern const PassEngine stream_engine;
extern const PassEngine ring_engine;
// The same engines, each also timing every record of a pass into
// work.latency: the stream engine from just before a record's first call
// (its positioning, in a random pass) to just after its last, one reading of
// CLOCK_MONOTONIC ending one record and starting the next, so the records'
// times add up to the pass's; the ring engine from the queueing of a record's
// transfer to the taking of its completion. The clock is read through the
// vDSO: no pass makes a system call more. The plain engines stay as they were.
extern const PassEngine stream_engine_timing_records;
extern const PassEngine ring_engine_timing_records;

// The stream engine at depth 1, the ring engine above it; the timing rows
// when every record is timed.
const PassEngine& engine_for(int queue_depth, bool timing_records);

}  // namespace disk
