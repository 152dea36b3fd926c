#include "transfers/queued_transfers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "runtime/clock.h"
#include "runtime/platform.h"
#include "runtime/random.h"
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
thread_local QueueFigures figures;
thread_local char wait_text[64];
constexpr QueueWait queue_wait = chosen_wait;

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

// Nothing more can be learnt of the transfers in flight: tearing the ring
// down waits for them.
bool ring_failed(int result) {
  std::snprintf(failure, sizeof failure, "%s", std::strerror(-result));
  return false;
}

}  // namespace

bool queue_open(int depth, bool polled) {
  if (depth < 2 || depth > max_queue_depth) {
    note_refusal(EINVAL);
    return false;
  }
  int result = platform::ring_setup(static_cast<unsigned>(depth), polled);
  if (result < 0) {
    note_refusal(-result);
    return false;
  }
  queue_depth = static_cast<unsigned>(depth);
  unsigned wanted = queue_depth * queue_wait.eighths / 8;
  int used = std::snprintf(wait_text, sizeof wait_text, "%s%u of %u", polled ? "polled, " : "", wanted > 0 ? wanted : 1,
                           queue_depth);
  if (queue_wait.minimum_microseconds > 0 && platform::ring_has_minimum_wait())
    std::snprintf(wait_text + used, sizeof wait_text - static_cast<std::size_t>(used), " or %u us",
                  queue_wait.minimum_microseconds);
  for (free_count = 0; free_count < queue_depth; ++free_count) free_slots[free_count] = free_count;
  return true;
}

void queue_close() {
  if (queue_depth == 0) return;
  platform::ring_teardown();
  queue_depth = 0;
}

// The queue keeps every slot busy: the slots freed by the completions taken
// are refilled at once, and each wait hands over what was queued. A wait is
// for queue_wait.eighths of the depth (at least one), cut short where the
// kernel has a minimum wait once queue_wait.minimum_microseconds have passed
// with a completion ready, so the device never idles long while the pass
// sleeps, and a burst of completions is still taken in one call.
//
// A submission of more than two transfers is plugged by the block layer,
// which merges a transfer into the one before when its offset follows
// directly: the device would then see longer requests than the records. So
// a submission of more than two holds no record that follows the one queued
// before it; a sequential pass hands its records over two at a time.
template <bool timing_records>
bool queued_pass(runtime::Stream* file, bool writing, char* slots, std::size_t slot_stride, std::int32_t record_size,
                 std::int32_t record_count, const std::int32_t* record_numbers, runtime::LatencyHistogram* latency) {
  const auto length = static_cast<unsigned>(record_size);
  const unsigned wanted = queue_depth * queue_wait.eighths / 8;
  unsigned in_flight = 0;
  std::int32_t next = 0;
  bool failed = false;
  long long last_record = -2;
  bool nothing_taken = false;
  double in_flight_sum = 0.0;
  std::int64_t in_flight_samples = 0;
  figures = {};
  while (in_flight > 0 || (!failed && next < record_count)) {
    [[maybe_unused]] std::int64_t queued_at = 0;
    if constexpr (timing_records) queued_at = runtime::record_clock_read();
    unsigned in_submission = 0;
    bool follows_in_submission = false;
    for (; !failed && next < record_count && free_count > 0; ++next, ++in_flight) {
      long long record = record_numbers != nullptr ? record_numbers[next] : next;
      bool follows = record == last_record + 1;
      if (in_submission >= 2 && (follows || follows_in_submission)) {
        if (int result = platform::ring_submit_and_wait(0, 0); result < 0 && result != -EINTR) return ring_failed(result);
        ++figures.system_calls;
        in_submission = 0;
        follows = false;
      }
      follows_in_submission = (follows_in_submission || follows) && in_submission > 0;
      last_record = record;
      ++in_submission;
      unsigned slot = free_slots[--free_count];
      slot_offsets[slot] = record * record_size;
      if constexpr (timing_records) slot_queued_at[slot] = queued_at;
      platform::ring_queue(writing, file->handle, slots + slot * slot_stride, length, slot_offsets[slot], slot);
    }
    // A minimum wait that ended with nothing ready (a slow device) is
    // followed by a plain wait for one, not by another short sleep.
    unsigned wait_count = wanted < in_flight && !nothing_taken ? wanted : in_flight;
    if (wait_count == 0 || nothing_taken) wait_count = 1;
    if (in_flight > static_cast<unsigned>(figures.in_flight_peak)) figures.in_flight_peak = static_cast<int>(in_flight);
    // The depth handed to the kernel as each wait begins, as fio counts its depths.
    in_flight_sum += in_flight;
    ++in_flight_samples;
    int result = platform::ring_submit_and_wait(wait_count, nothing_taken ? 0 : queue_wait.minimum_microseconds);
    ++figures.system_calls;
    if (result == -EINTR) continue;
    if (result < 0) return ring_failed(result);
    [[maybe_unused]] std::int64_t taken_at = 0;
    if constexpr (timing_records) taken_at = runtime::record_clock_read();
    unsigned taken = platform::ring_take_completions(completions, max_queue_depth);
    nothing_taken = taken == 0;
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
  figures.in_flight_mean = in_flight_samples > 0 ? in_flight_sum / static_cast<double>(in_flight_samples) : 0.0;
  return !failed;
}

template bool queued_pass<false>(runtime::Stream*, bool, char*, std::size_t, std::int32_t, std::int32_t,
                                 const std::int32_t*, runtime::LatencyHistogram*);
template bool queued_pass<true>(runtime::Stream*, bool, char*, std::size_t, std::int32_t, std::int32_t,
                                const std::int32_t*, runtime::LatencyHistogram*);

namespace {

// The next record of a timed pass: drawn over the whole file, or the one
// after the last, from 0 again past the file's end.
template <bool random>
[[gnu::always_inline]] inline std::int64_t next_record(std::int64_t& sequential, std::int64_t file_records,
                                                       std::uint32_t& random_state) {
  if constexpr (random) {
    return runtime::random_below(random_state, file_records);
  } else {
    if (sequential == file_records) sequential = 0;
    return sequential++;
  }
}

template <bool random, bool timing_records>
bool timed_pass_loop(runtime::Stream* file, bool writing, char* slots, std::size_t slot_stride,
                     std::int32_t record_size, unsigned depth, std::int64_t file_records, std::int64_t first_record,
                     std::uint32_t& random_state, std::int64_t duration_ns, runtime::LatencyHistogram* latency,
                     TimedQueueCounts& counts) {
  const auto length = static_cast<unsigned>(record_size);
  // The pass's own free slots: the queue may be open deeper than this pass runs.
  unsigned free_stack[max_queue_depth];
  unsigned free_here = 0;
  for (unsigned slot = depth; slot > 0; --slot) free_stack[free_here++] = slot - 1;
  std::int64_t sequential = first_record;
  std::int64_t records = 0, enters = 0, in_flight_at_enters = 0;
  unsigned in_flight = 0, peak = 0;
  bool queueing = true, failed = false;
  const std::int64_t start = runtime::record_clock_read();
  const std::int64_t deadline = start + duration_ns;
  std::int64_t now = start;
  for (;;) {
    if (queueing) {
      for (; free_here > 0; ++in_flight) {
        unsigned slot = free_stack[--free_here];
        slot_offsets[slot] = next_record<random>(sequential, file_records, random_state) * record_size;
        if constexpr (timing_records) slot_queued_at[slot] = now;
        platform::ring_queue(writing, file->handle, slots + slot * slot_stride, length, slot_offsets[slot], slot);
      }
    }
    if (in_flight == 0) break;
    if (in_flight > peak) peak = in_flight;
    ++enters;
    in_flight_at_enters += in_flight;
    int result = platform::ring_submit_and_wait(1, 0);
    if (result == -EINTR) continue;
    if (result < 0) {
      // As in a fixed pass: tearing the ring down waits for what is in flight.
      std::snprintf(failure, sizeof failure, "%s", std::strerror(-result));
      failed = true;
      break;
    }
    now = runtime::record_clock_read();
    unsigned taken = platform::ring_take_completions(completions, max_queue_depth);
    for (unsigned i = 0; i < taken; ++i) {
      unsigned slot = completions[i].tag;
      free_stack[free_here++] = slot;
      --in_flight;
      if (completions[i].result != static_cast<int>(length)) {
        if (!failed) note_bad_transfer(writing, completions[i].result, length, slot_offsets[slot]);
        failed = true;
        continue;
      }
      if constexpr (timing_records) runtime::latency_record(*latency, static_cast<std::uint64_t>(now - slot_queued_at[slot]));
      ++records;
    }
    if (failed || now >= deadline) queueing = false;
  }
  counts.record_count = records;
  counts.nanoseconds = now - start;
  counts.ring_enters = enters;
  counts.peak_in_flight = static_cast<int>(peak);
  counts.mean_in_flight = enters > 0 ? static_cast<double>(in_flight_at_enters) / static_cast<double>(enters) : 0.0;
  return !failed;
}

}  // namespace

bool queued_timed_pass(runtime::Stream* file, bool writing, bool random, char* slots, std::size_t slot_stride,
                       std::int32_t record_size, int depth, std::int64_t file_records, std::int64_t first_record,
                       std::uint32_t* random_state, std::int64_t duration_ns, runtime::LatencyHistogram* latency,
                       TimedQueueCounts& counts) {
  counts = {};
  if (depth < 2 || static_cast<unsigned>(depth) > queue_depth) {
    std::snprintf(failure, sizeof failure, "a queue of depth %d is not open", depth);
    return false;
  }
  auto d = static_cast<unsigned>(depth);
  std::uint32_t unused_state = 1;
  std::uint32_t& state = random_state != nullptr ? *random_state : unused_state;
  if (random) {
    if (latency != nullptr)
      return timed_pass_loop<true, true>(file, writing, slots, slot_stride, record_size, d, file_records, first_record,
                                         state, duration_ns, latency, counts);
    return timed_pass_loop<true, false>(file, writing, slots, slot_stride, record_size, d, file_records, first_record,
                                        state, duration_ns, latency, counts);
  }
  if (latency != nullptr)
    return timed_pass_loop<false, true>(file, writing, slots, slot_stride, record_size, d, file_records, first_record,
                                        state, duration_ns, latency, counts);
  return timed_pass_loop<false, false>(file, writing, slots, slot_stride, record_size, d, file_records, first_record,
                                       state, duration_ns, latency, counts);
}

const char* queue_failure() { return failure; }

const QueueFigures& last_pass_figures() { return figures; }

const char* queue_wait_text() { return wait_text; }

}  // namespace transfers
