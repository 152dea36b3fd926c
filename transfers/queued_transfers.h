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
// Room for a wait's text ("polled, 96 of 256 or 20 us").
inline constexpr std::size_t wait_text_size = 48;

// How a pass waits for its completions: for `eighths` of the depth (at least
// one), or, where the kernel has a minimum wait and minimum_microseconds is
// above 0, for that long with at least one ready.
struct QueueWait {
  unsigned eighths = 0;
  unsigned minimum_microseconds = 0;
};
// Beside fio at depth 32 on a virtual disk, waiting for three eighths of the
// depth or 20 us took the most random 4 KiB records a second of the waits
// tried (three eighths alone, one at a time, 10 to 50 us): a wait for one
// wakes for every completion, and a wait for a count alone leaves the device
// idle when a burst comes back at once.
inline constexpr QueueWait chosen_wait = {3, 20};

// What the last pass on this thread made of its queue.
struct QueueFigures {
  std::int64_t system_calls = 0;  // ring enters
  double in_flight_mean = 0.0;    // the records in flight as each wait began
  int in_flight_peak = 0;
};

// Sets up the run's queue for `depth` transfers in flight (2 to
// max_queue_depth), before anything is timed; `polled` polls for the
// completions (a direct run on a device with poll queues). False when the kernel refuses
// it; queue_failure() then says why.
bool queue_open(int depth, bool polled = false);
void queue_close();

// Before the passes on a file, untimed: registers the file and its slots
// (`bytes` from `slots`) with this thread's queue, so that each transfer
// skips the kernel's lookup of the file and the pinning of its pages (a
// twentieth or so of a processor's time per 4 KiB record). queue_forget()
// before the file is closed. Where the kernel refuses, the passes' transfers
// go as without it; queued_timed_pass registers its own.
void queue_register(runtime::Stream* file, char* slots, std::size_t bytes);
void queue_forget();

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
// is read once at the start and once when a batch of completions is ready,
// that reading ending the records taken and starting those queued next, so
// the records of a batch share their readings; no system call is added, and
// the plain pass reads no clock at all.
template <bool timing_records = false>
bool queued_pass(runtime::Stream* file, bool writing, char* slots, std::size_t slot_stride, std::int32_t record_size,
                 std::int32_t record_count, const std::int32_t* record_numbers,
                 runtime::LatencyHistogram* latency = nullptr);

// What a pass for a fixed time reached.
struct TimedQueueCounts {
  std::int64_t record_count = 0;  // every record whose transfer completed whole
  std::int64_t nanoseconds = 0;   // from the first record's queueing to the last completion taken
  double mean_in_flight = 0;      // the transfers in flight as each wait began, on average
  int peak_in_flight = 0;
  std::int64_t ring_enters = 0;   // system calls on the ring
  char wait[wait_text_size] = {};  // how the pass waited, as queue_wait_text() says it
};

// A pass that queues records on the file until `duration_ns` has passed since
// its start, at most `depth` in flight (2 to the depth the queue was opened
// at), each slot from `slots` (slot_stride apart) serving one at a time.
// Records are random_below(*random_state, file_records) when random, else
// record after record from first_record, on from 0 after the file's last.
// It waits and hands records over as a fixed pass does (queued_pass, at the
// pass's depth), takes all completions that are ready and refills their
// slots at once; once a reading after a wait has reached the time it queues
// nothing more and takes and counts every record still in flight. With
// `latency`, each record counts from its queueing to the taking of its
// completion. The clock is read once per wait, the reading both ending the
// records it took and starting those queued next. False at the first transfer that moved less
// than its record (nothing more is queued, every record in flight is taken)
// or when the depth exceeds the queue's; queue_failure() says why.
bool queued_timed_pass(runtime::Stream* file, bool writing, bool random, char* slots, std::size_t slot_stride,
                       std::int32_t record_size, int depth, std::int64_t file_records, std::int64_t first_record,
                       std::uint32_t* random_state, std::int64_t duration_ns, runtime::LatencyHistogram* latency,
                       TimedQueueCounts& counts);

// The reason of the last refused set-up or failed pass: the system's error
// text, or how many bytes a short transfer moved.
const char* queue_failure();

const QueueFigures& last_pass_figures();

// How this thread's queue waits, as the document names it: "12 of 32 or 20
// us" (the completions waited for, of the depth, and the minimum wait where
// the kernel has one), "polled, " before it for a polled queue.
const char* queue_wait_text();

}  // namespace transfers
