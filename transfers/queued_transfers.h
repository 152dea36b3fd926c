#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/latency_histogram.h"
#include "runtime/streams.h"

// Passes over a file with many transfers in flight at once, through the
// kernel's submission ring: the same transfers, in the same order of
// submission, as one call per record would make, but without waiting for each
// before the next is handed over.
namespace transfers {

inline constexpr int max_queue_depth = 256;

// Sets up the run's queue for `depth` transfers in flight (2 to
// max_queue_depth), before anything is timed. False when the kernel refuses
// it; queue_failure() then says why.
bool queue_open(int depth);
void queue_close();

// One pass of record_count transfers of record_size bytes each on the file:
// transfer i moves record record_numbers[i] (record i when record_numbers is
// nullptr), at offset record_size x that number, and they are handed to the
// kernel in that order. Each of the queue's `depth` slots, the first at
// `slots` and each slot_stride bytes after the one before, serves one transfer
// at a time. True when every transfer moved all its bytes. Otherwise no new
// transfer is handed over, the pass waits for those in flight and returns
// false, and queue_failure() says what the first bad transfer got.
// queued_pass<true> also counts in `latency` (cleared by the caller) each
// record's time from its queueing to the taking of its completion. The clock
// is read once before each batch is queued and once when a batch of
// completions is ready, so the records of a batch share their readings; no
// system call is added, and the plain pass is the one it always was.
template <bool timing_records = false>
bool queued_pass(runtime::Stream* file, bool writing, char* slots, std::size_t slot_stride, std::int32_t record_size,
                 std::int32_t record_count, const std::int32_t* record_numbers,
                 runtime::LatencyHistogram* latency = nullptr);

// The reason of the last refused set-up or failed pass: the system's error
// text, or how many bytes a short transfer moved.
const char* queue_failure();

}  // namespace transfers
