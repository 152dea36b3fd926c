#include "disk/timed_pass.h"

#include <cstdio>

#include "runtime/clock.h"
#include "runtime/failure.h"
#include "runtime/random.h"
#include "runtime/stream_internal.h"
#include "transfers/queued_transfers.h"

namespace disk {
namespace {

// The system calls of one record's transfer on the stream: a write is one
// call; a read is one on a direct stream and one per transfer area otherwise.
// Positioning is two (the file's size, then the offset).
constexpr std::int64_t positioning_calls = 2;
std::int64_t transfer_calls(const runtime::Stream* file, bool writing, std::int32_t record_bytes) {
  if (writing || file->direct) return 1;
  auto area = static_cast<std::int64_t>(runtime::transfer_area_size);
  return (record_bytes + area - 1) / area;
}

// Depth 1: a random record is a positioning and a transfer, a sequential one
// a transfer after one positioning at the start and one at each wrap, as in
// the fixed passes. One clock reading after each record ends it, starts the
// next and tells whether the time is up.
template <bool writing, bool random, bool timing_records>
bool stream_timed_move(TimedPassWork& work, TimedPassResult& result) {
  runtime::Stream* file = work.file;
  char* record = work.buffers;
  const std::int64_t record_bytes = work.record_bytes;
  const auto size = static_cast<std::size_t>(record_bytes);
  const std::int64_t file_records = work.file_records;
  std::uint32_t& random_state = *work.random_state;
  [[maybe_unused]] runtime::LatencyHistogram* latency = work.latency;
  std::int64_t next = work.first_record;
  std::int64_t count = 0;
  bool moved = true;
  const std::int64_t start = runtime::record_clock_read();
  const std::int64_t deadline = start + work.duration_ns;
  std::int64_t record_start = start;
  if constexpr (!random) runtime::fseek(file, static_cast<long>(record_bytes * next), runtime::seek_set);
  for (;;) {
    if constexpr (random) {
      runtime::fseek(file, static_cast<long>(record_bytes * runtime::random_below(random_state, file_records)),
                     runtime::seek_set);
    } else if (next == file_records) {
      runtime::fseek(file, 0, runtime::seek_set);
      next = 0;
    }
    if constexpr (writing) moved = runtime::fwrite(record, 1, size, file) == size;
    else moved = runtime::fread(record, 1, size, file) == size;
    if (!moved) break;
    std::int64_t record_end = runtime::record_clock_read();
    if constexpr (timing_records) runtime::latency_record(*latency, static_cast<std::uint64_t>(record_end - record_start));
    record_start = record_end;
    ++count;
    if constexpr (!random) ++next;
    if (record_end >= deadline) break;
  }
  result.record_count = count;
  result.nanoseconds = record_start - start;
  result.mean_in_flight = 1.0;
  result.peak_in_flight = 1;
  // The records' transfers (the failed one's too), and their positionings.
  std::int64_t transfers_made = moved ? count : count + 1;
  std::int64_t positionings = random ? transfers_made : 1 + (work.first_record + transfers_made - 1) / file_records;
  result.system_calls = transfers_made * transfer_calls(file, writing, work.record_bytes) + positionings * positioning_calls;
  return moved;
}

using StreamTimedMove = bool (*)(TimedPassWork&, TimedPassResult&);

// By writing, random and timing records: each loop fixed when compiled.
constexpr StreamTimedMove stream_timed_moves[2][2][2] = {
    {{stream_timed_move<false, false, false>, stream_timed_move<false, false, true>},
     {stream_timed_move<false, true, false>, stream_timed_move<false, true, true>}},
    {{stream_timed_move<true, false, false>, stream_timed_move<true, false, true>},
     {stream_timed_move<true, true, false>, stream_timed_move<true, true, true>}},
};

bool queued_timed_move(TimedPassWork& work, TimedPassResult& result) {
  transfers::TimedQueueCounts counts;
  bool moved = transfers::queued_timed_pass(work.file, work.writing, work.random, work.buffers, work.buffer_stride,
                                            work.record_bytes, work.queue_depth, work.file_records, work.first_record,
                                            work.random_state, work.duration_ns, work.latency, counts);
  result.record_count = counts.record_count;
  result.nanoseconds = counts.nanoseconds;
  result.mean_in_flight = counts.mean_in_flight;
  result.peak_in_flight = counts.peak_in_flight;
  result.system_calls = counts.ring_enters;
  static_assert(sizeof result.wait >= sizeof counts.wait);
  std::snprintf(result.wait, sizeof result.wait, "%s", counts.wait);
  if (!moved) runtime::note_refusal(runtime::stream_path(work.file), transfers::queue_failure());
  return moved;
}

// What no pass can run on: no record, or a start outside the file.
const char* work_refusal(const TimedPassWork& work) {
  if (work.file == nullptr || work.buffers == nullptr || work.record_bytes <= 0) return "no record to move";
  if (work.file_records <= 0) return "the file holds no whole record";
  if (work.first_record < 0 || work.first_record >= work.file_records) return "the pass starts outside the file";
  if (work.random && work.random_state == nullptr) return "a random pass without a generator";
  if (work.queue_depth < 1 || work.queue_depth > transfers::max_queue_depth) return "no such queue depth";
  return nullptr;
}

}  // namespace

bool run_timed_pass(TimedPassWork& work, TimedPassResult& result) {
  result = {};
  if (const char* refusal = work_refusal(work)) {
    runtime::note_refusal(work.file != nullptr ? runtime::stream_path(work.file) : "", refusal);
    return false;
  }
  if (work.queue_depth > 1) return queued_timed_move(work, result);
  // Every record straight between its buffer and the system, one call each,
  // as in the fixed passes; a stream already unbuffered is left as it is.
  runtime::setbuf(work.file, nullptr);
  std::uint32_t unused_state = 1;
  if (work.random_state == nullptr) work.random_state = &unused_state;
  bool moved = stream_timed_moves[work.writing][work.random][work.latency != nullptr](work, result);
  if (work.random_state == &unused_state) work.random_state = nullptr;
  return moved;
}

}  // namespace disk
