#include "transfers/queued_transfers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "runtime/clock.h"
#include "runtime/platform.h"
#include "runtime/stream_internal.h"
#include "transfers/platform_ring.h"

namespace transfers {
namespace {

// Each thread has a queue of its own, so that several jobs can each keep
// their transfers in flight on a ring of their own.
thread_local unsigned queue_depth = 0;
// Slots not in flight, used as a stack. Every pass ends with all of them free.
thread_local unsigned free_slots[max_queue_depth];
thread_local unsigned free_count = 0;
thread_local long long slot_offsets[max_queue_depth];
thread_local std::int64_t slot_queued_at[max_queue_depth];  // when timing records
thread_local platform::RingCompletion completions[max_queue_depth];
thread_local char failure[192];

// A nonzero kernel.io_uring_disabled is the usual cause of EPERM; say so.
int io_uring_disabled_setting() {
  int handle = runtime::platform::sys_openat(AT_FDCWD, "/proc/sys/kernel/io_uring_disabled", O_RDONLY, 0);
  if (handle < 0) return 0;
  char text[8] = {};
  ssize_t got = runtime::platform::sys_read(handle, text, sizeof text - 1);
  runtime::platform::sys_close(handle);
  return got > 0 ? text[0] - '0' : 0;
}

void note_refusal(int error) {
  int setting = error == EPERM ? io_uring_disabled_setting() : 0;
  if (setting > 0) std::snprintf(failure, sizeof failure, "%s; kernel.io_uring_disabled is %d", std::strerror(error), setting);
  else std::snprintf(failure, sizeof failure, "%s", std::strerror(error));
}

// Kept inline in both passes, as it was in the one pass before records were timed.
[[gnu::always_inline]] inline void note_bad_transfer(bool writing, int result, unsigned length, long long offset) {
  if (result < 0)
    std::snprintf(failure, sizeof failure, "%s", std::strerror(-result));
  else
    std::snprintf(failure, sizeof failure, "%s %d of %u bytes at offset %lld", writing ? "wrote" : "read", result,
                  length, offset);
}

}  // namespace

bool queue_open(int depth) {
  if (depth < 2 || depth > max_queue_depth) {
    note_refusal(EINVAL);
    return false;
  }
  int result = platform::ring_setup(static_cast<unsigned>(depth));
  if (result < 0) {
    note_refusal(-result);
    return false;
  }
  queue_depth = static_cast<unsigned>(depth);
  for (free_count = 0; free_count < queue_depth; ++free_count) free_slots[free_count] = free_count;
  return true;
}

void queue_close() {
  if (queue_depth == 0) return;
  platform::ring_teardown();
  queue_depth = 0;
}

// The kernel is handed transfers in batches: the pass fills every free slot,
// then waits until three eighths of the depth have come back. A pass then
// costs about one system call per three eighths of the depth in records,
// while the queue stays fuller than with half-depth batches, which left
// small random records a quarter slower than the device allows.
template <bool timing_records>
bool queued_pass(runtime::Stream* file, bool writing, char* slots, std::size_t slot_stride, std::int32_t record_size,
                 std::int32_t record_count, const std::int32_t* record_numbers, runtime::LatencyHistogram* latency) {
  const auto length = static_cast<unsigned>(record_size);
  const unsigned refill_level = queue_depth - (queue_depth * 3 + 7) / 8;
  unsigned in_flight = 0;
  std::int32_t next = 0;
  bool failed = false;
  while (in_flight > 0 || (!failed && next < record_count)) {
    [[maybe_unused]] std::int64_t queued_at = 0;
    if constexpr (timing_records) queued_at = runtime::record_clock_read();
    for (; !failed && next < record_count && free_count > 0; ++next, ++in_flight) {
      unsigned slot = free_slots[--free_count];
      long long record = record_numbers != nullptr ? record_numbers[next] : next;
      slot_offsets[slot] = record * record_size;
      if constexpr (timing_records) slot_queued_at[slot] = queued_at;
      platform::ring_queue(writing, file->handle, slots + slot * slot_stride, length, slot_offsets[slot], slot);
    }
    unsigned wait_count = failed || next == record_count ? in_flight : in_flight - refill_level;
    int result = platform::ring_submit_and_wait(wait_count > 0 ? wait_count : 1);
    if (result == -EINTR) continue;
    if (result < 0) {
      // Nothing more can be learnt of the transfers in flight: tearing the
      // ring down waits for them.
      std::snprintf(failure, sizeof failure, "%s", std::strerror(-result));
      return false;
    }
    [[maybe_unused]] std::int64_t taken_at = 0;
    if constexpr (timing_records) taken_at = runtime::record_clock_read();
    unsigned taken = platform::ring_take_completions(completions, max_queue_depth);
    for (unsigned i = 0; i < taken; ++i) {
      unsigned slot = completions[i].tag;
      if constexpr (timing_records) runtime::latency_record(*latency, static_cast<std::uint64_t>(taken_at - slot_queued_at[slot]));
      free_slots[free_count++] = slot;
      --in_flight;
      if (completions[i].result != static_cast<int>(length) && !failed) {
        failed = true;
        note_bad_transfer(writing, completions[i].result, length, slot_offsets[slot]);
      }
    }
  }
  return !failed;
}

template bool queued_pass<false>(runtime::Stream*, bool, char*, std::size_t, std::int32_t, std::int32_t,
                                 const std::int32_t*, runtime::LatencyHistogram*);
template bool queued_pass<true>(runtime::Stream*, bool, char*, std::size_t, std::int32_t, std::int32_t,
                                const std::int32_t*, runtime::LatencyHistogram*);

const char* queue_failure() { return failure; }

}  // namespace transfers
