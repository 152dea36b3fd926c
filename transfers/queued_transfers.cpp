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
thread_local bool queue_polled = false;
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
void note_ring_failure(int result) { std::snprintf(failure, sizeof failure, "%s", std::strerror(-result)); }

// The ring's wait and its submissions, one rule for the passes of a fixed
// count and of a fixed time alike.
//
// The queue keeps every slot busy: the slots freed by the completions taken
// are refilled at once, and each wait hands over what was queued. A wait is
// for queue_wait.eighths of the depth (at least one), cut short where the
// kernel has a minimum wait once queue_wait.minimum_microseconds have passed
// with a completion ready, so the device never idles long while the pass
// sleeps, and a burst of completions is still taken in one call. Past the
// minimum the kernel waits on for the next completion; a wait that still
// ended with nothing ready (a device stalled for a second) is followed by a
// plain wait for one, not by another short sleep.
//
// No submission holds more than two transfers. The block layer plugs a
// submission of three or more: nothing of it reaches the device until the
// kernel has prepared the last transfer, and a transfer whose offset follows
// the one before is merged into it, so the device would see longer requests
// than the records. On a virtual disk at depth 32 the device sat idle while
// a batch of 32 random 4 KiB writes was prepared (60 us) and then took 90 us
// to work through it; handed over two at a time, each pair is at the device
// while the next is prepared, for half a call per record (fio: about one).
constexpr unsigned largest_submission = 2;

unsigned wanted_completions(unsigned depth) {
  unsigned wanted = depth * queue_wait.eighths / 8;
  return wanted > 0 ? wanted : 1;
}

void format_wait_text(char* into, std::size_t size, unsigned depth) {
  int used = std::snprintf(into, size, "%s%u of %u", queue_polled ? "polled, " : "", wanted_completions(depth), depth);
  if (queue_wait.minimum_microseconds > 0 && platform::ring_has_minimum_wait() && used > 0 &&
      static_cast<std::size_t>(used) < size)
    std::snprintf(into + used, size - static_cast<std::size_t>(used), " or %u us", queue_wait.minimum_microseconds);
}

// A fixed pass's records: record_count of them, from a list or in order.
struct ListedRecords {
  static constexpr bool until_a_time = false;
  const std::int32_t* numbers;
  std::int32_t count;
  std::int32_t next = 0;
  [[gnu::always_inline]] bool more() const { return next < count; }
  [[gnu::always_inline]] long long take() { return numbers != nullptr ? numbers[next++] : next++; }
  [[gnu::always_inline]] void completions_taken_at(std::int64_t) {}
};

// A timed pass's records: drawn over the whole file, or the one after the
// last, from 0 again past the file's end, until a reading after a wait has
// reached the deadline.
template <bool random>
struct RecordsUntil {
  static constexpr bool until_a_time = true;
  std::int64_t file_records;
  std::int64_t sequential;
  std::uint32_t& random_state;
  std::int64_t duration_ns;
  std::int64_t deadline = 0;  // from the pass's first clock reading
  bool time_up = false;
  [[gnu::always_inline]] bool more() const { return !time_up; }
  [[gnu::always_inline]] long long take() {
    if constexpr (random) {
      return runtime::random_below(random_state, file_records);
    } else {
      if (sequential == file_records) sequential = 0;
      return sequential++;
    }
  }
  [[gnu::always_inline]] void completions_taken_at(std::int64_t now) { time_up = now >= deadline; }
};

// One pass through the ring at `depth` (up to the queue's), each slot from
// `slots` (slot_stride apart) serving one transfer at a time, until `records`
// has no more and nothing is in flight. The clock is read once at the start
// and once after each wait, when a pass runs until a time or times its
// records: the reading ends the records whose completions it took and starts
// those queued next. No new record after a bad transfer; the ring failing
// ends the pass at once (tearing the ring down waits for what is in flight).
template <class Records, bool timing_records>
bool ring_pass(Records& records, runtime::Stream* file, bool writing, char* slots, std::size_t slot_stride,
               std::int32_t record_size, unsigned depth, runtime::LatencyHistogram* latency, TimedQueueCounts& counts) {
  constexpr bool reads_clock = Records::until_a_time || timing_records;
  const auto length = static_cast<unsigned>(record_size);
  const unsigned wanted = wanted_completions(depth);
  unsigned free_stack[max_queue_depth];
  unsigned free_here = 0;
  for (unsigned slot = depth; slot > 0; --slot) free_stack[free_here++] = slot - 1;
  unsigned in_flight = 0, peak = 0;
  std::int64_t whole = 0, enters = 0, waits = 0, in_flight_at_waits = 0;
  bool failed = false, ring_broken = false, nothing_taken = false;
  unsigned handed = 0;  // queued since the last entry into the kernel
  std::int64_t start = 0;
  if constexpr (reads_clock) start = runtime::record_clock_read();
  if constexpr (Records::until_a_time) records.deadline = start + records.duration_ns;
  std::int64_t now = start;
  for (;;) {
    for (; !failed && free_here > 0 && records.more(); ++in_flight) {
      long long record = records.take();
      if (handed == largest_submission) {
        handed = 0;
        ++enters;
        if (int result = platform::ring_submit_and_wait(0, 0); result < 0 && result != -EINTR) {
          note_ring_failure(result);
          ring_broken = true;
          break;
        }
      }
      ++handed;
      unsigned slot = free_stack[--free_here];
      slot_offsets[slot] = record * record_size;
      if constexpr (timing_records) slot_queued_at[slot] = now;
      platform::ring_queue(writing, file->handle, slots + slot * slot_stride, length, slot_offsets[slot], slot);
    }
    if (ring_broken || in_flight == 0) break;
    unsigned wait_count = nothing_taken ? 1 : (wanted < in_flight ? wanted : in_flight);
    // The depth handed to the kernel as each wait begins, as fio counts its depths.
    if (in_flight > peak) peak = in_flight;
    in_flight_at_waits += in_flight;
    ++waits;
    ++enters;
    int result = platform::ring_submit_and_wait(wait_count, nothing_taken ? 0 : queue_wait.minimum_microseconds);
    handed = 0;
    if (result == -EINTR) continue;
    if (result < 0) {
      note_ring_failure(result);
      ring_broken = true;
      break;
    }
    if constexpr (reads_clock) now = runtime::record_clock_read();
    unsigned taken = platform::ring_take_completions(completions, max_queue_depth);
    nothing_taken = taken == 0;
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
      ++whole;
    }
    records.completions_taken_at(now);
  }
  counts.record_count = whole;
  counts.nanoseconds = now - start;
  counts.ring_enters = enters;
  counts.peak_in_flight = static_cast<int>(peak);
  counts.mean_in_flight = waits > 0 ? static_cast<double>(in_flight_at_waits) / static_cast<double>(waits) : 0.0;
  format_wait_text(counts.wait, sizeof counts.wait, depth);
  return !failed && !ring_broken;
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
  queue_polled = polled;
  format_wait_text(wait_text, sizeof wait_text, queue_depth);
  return true;
}

void queue_register(runtime::Stream* file, char* slots, std::size_t bytes) {
  if (queue_depth > 0) platform::ring_register(file->handle, slots, bytes);
}

void queue_forget() {
  if (queue_depth > 0) platform::ring_unregister();
}

void queue_close() {
  if (queue_depth == 0) return;
  platform::ring_teardown();
  queue_depth = 0;
}

template <bool timing_records>
bool queued_pass(runtime::Stream* file, bool writing, char* slots, std::size_t slot_stride, std::int32_t record_size,
                 std::int32_t record_count, const std::int32_t* record_numbers, runtime::LatencyHistogram* latency) {
  ListedRecords records{record_numbers, record_count};
  TimedQueueCounts counts;
  bool moved = ring_pass<ListedRecords, timing_records>(records, file, writing, slots, slot_stride, record_size,
                                                        queue_depth, latency, counts);
  figures = {counts.ring_enters, counts.mean_in_flight, counts.peak_in_flight};
  return moved;
}

template bool queued_pass<false>(runtime::Stream*, bool, char*, std::size_t, std::int32_t, std::int32_t,
                                 const std::int32_t*, runtime::LatencyHistogram*);
template bool queued_pass<true>(runtime::Stream*, bool, char*, std::size_t, std::int32_t, std::int32_t,
                                const std::int32_t*, runtime::LatencyHistogram*);

namespace {

template <bool random, bool timing_records>
bool timed_ring_pass(runtime::Stream* file, bool writing, char* slots, std::size_t slot_stride,
                     std::int32_t record_size, unsigned depth, std::int64_t file_records, std::int64_t first_record,
                     std::uint32_t& random_state, std::int64_t duration_ns, runtime::LatencyHistogram* latency,
                     TimedQueueCounts& counts) {
  RecordsUntil<random> records{file_records, first_record, random_state, duration_ns};
  return ring_pass<RecordsUntil<random>, timing_records>(records, file, writing, slots, slot_stride, record_size, depth,
                                                         latency, counts);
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
  using TimedRingPass = bool (*)(runtime::Stream*, bool, char*, std::size_t, std::int32_t, unsigned, std::int64_t,
                                 std::int64_t, std::uint32_t&, std::int64_t, runtime::LatencyHistogram*,
                                 TimedQueueCounts&);
  constexpr TimedRingPass passes[2][2] = {{timed_ring_pass<false, false>, timed_ring_pass<false, true>},
                                          {timed_ring_pass<true, false>, timed_ring_pass<true, true>}};
  // Outside the pass's interval, which its first clock reading starts.
  queue_register(file, slots, slot_stride * d);
  bool moved = passes[random][latency != nullptr](file, writing, slots, slot_stride, record_size, d, file_records,
                                                  first_record, state, duration_ns, latency, counts);
  queue_forget();
  return moved;
}

const char* queue_failure() { return failure; }

const QueueFigures& last_pass_figures() { return figures; }

const char* queue_wait_text() { return wait_text; }

}  // namespace transfers
