#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "disk/timed_pass.h"
#include "runtime/failure.h"
#include "runtime/latency_histogram.h"
#include "runtime/platform.h"
#include "runtime/random.h"
#include "runtime/streams.h"
#include "tests/support/temp_dir.h"
#include "transfers/platform_ring.h"
#include "transfers/queued_transfers.h"

namespace {

namespace platform = runtime::platform;
namespace ring = transfers::platform;

// Records of two transfer areas, so that a read on a plain stream is two calls.
constexpr std::int32_t record_bytes = 16384;
constexpr std::int64_t file_records = 64;
constexpr int open_depth = 32;  // the queue is open deeper than most passes run
constexpr std::int64_t tick_ns = 1000;
constexpr std::int64_t pass_ticks = 2000;

// The clock the passes read: each reading one tick after the one before.
std::int64_t clock_now = 0;
std::int64_t ticking_clock() { return clock_now += tick_ns; }

// Each record's transfer as the pass handed it over, and the clock's last
// reading then.
struct Moved {
  bool writing;
  long long offset;
  std::size_t length;
  std::int64_t queued_at;
  unsigned tag;
};
std::vector<Moved> moved;
int file_calls = 0;       // positioning and transfer calls on the test file
int transfer_calls = 0;   // of them the transfers
int fail_transfer = -1;   // this transfer call, counted from 0, fails
ssize_t failed_result = -1;  // -1: the call fails with EIO

bool is_test_file(int handle) { return handle > 2; }

// At depth 1: every call on the test file; a record's transfer starts on a
// record boundary (a plain stream reads a record in two calls).
template <bool writing>
ssize_t watched_transfer(int handle, void* buffer, std::size_t count) {
  if (!is_test_file(handle)) return writing ? ::write(handle, buffer, count) : ::read(handle, buffer, count);
  ++file_calls;
  int call = transfer_calls++;
  long long offset = ::lseek(handle, 0, SEEK_CUR);
  if (offset % record_bytes == 0) moved.push_back({writing, offset, count, clock_now, 0});
  if (call == fail_transfer) {
    if (failed_result < 0) {
      errno = EIO;
      return -1;
    }
    count = static_cast<std::size_t>(failed_result);  // a short transfer: only its first bytes move
  }
  return writing ? ::write(handle, buffer, count) : ::read(handle, buffer, count);
}
ssize_t watched_read(int handle, void* buffer, std::size_t count) { return watched_transfer<false>(handle, buffer, count); }
ssize_t watched_write(int handle, const void* buffer, std::size_t count) {
  return watched_transfer<true>(handle, const_cast<void*>(buffer), count);
}
off_t watched_lseek(int handle, off_t offset, int whence) {
  if (is_test_file(handle)) ++file_calls;
  return ::lseek(handle, offset, whence);
}

// Above depth 1, a simulated ring: a device that completes the older half of
// what is in flight, and at least what the pass waits for. Each tag names one
// transfer in flight; it must not be handed out again before its completion
// is taken. What each whole record took, from its queueing to the taking of
// its completion, is summed as the pass must count it. Each wait must be the
// ring's rule at the pass's depth: three eighths of it (at least one), or
// what is left in flight when that is less, with the minimum wait; and no
// submission of more than two may hold a record that follows the one before
// (the block layer would merge them).
std::deque<unsigned> ring_in_flight, ring_done;
bool tag_busy[transfers::max_queue_depth];
long long tag_offset[transfers::max_queue_depth];
std::int64_t tag_queued_at[transfers::max_queue_depth];
unsigned highest_tag = 0;
int tag_faults = 0, ring_enters = 0, completions_taken = 0;
bool waited_for_more_than_in_flight = false;
unsigned pass_depth = 0;
int wait_faults = 0, plugged_submissions = 0;
std::size_t submission_start = 0;
int interrupt_call = -1;  // this call into the ring, counted from 1, is cut short by a signal
int spoil_completion = -1;  // this completion, counted from 0, comes back with spoilt_result
int spoilt_result = 0;
std::int64_t spoilt_taken_at = -1;
std::uint64_t expected_latency_sum = 0;

void simulated_queue(bool writing, int, void*, unsigned length, long long offset, unsigned tag) {
  moved.push_back({writing, offset, length, clock_now, tag});
  if (tag >= transfers::max_queue_depth) {
    ++tag_faults;
    return;
  }
  if (tag_busy[tag]) ++tag_faults;
  highest_tag = std::max(highest_tag, tag);
  tag_busy[tag] = true;
  tag_offset[tag] = offset;
  tag_queued_at[tag] = clock_now;
  ring_in_flight.push_back(tag);
}

void check_submission() {
  if (moved.size() - submission_start > 2) ++plugged_submissions;
  submission_start = moved.size();
}

int simulated_submit_and_wait(unsigned wait_count, unsigned minimum_microseconds) {
  ++ring_enters;
  check_submission();
  std::size_t not_taken = ring_in_flight.size() + ring_done.size();
  if (wait_count > not_taken) waited_for_more_than_in_flight = true;
  if (wait_count > 0) {
    unsigned wanted = std::max(1u, pass_depth * transfers::chosen_wait.eighths / 8);
    if (wait_count != std::min<std::size_t>(wanted, not_taken) ||
        minimum_microseconds != transfers::chosen_wait.minimum_microseconds)
      ++wait_faults;
  }
  if (ring_enters == interrupt_call) return -EINTR;  // handed over, nothing waited for
  std::size_t completing = std::max<std::size_t>(wait_count, ring_in_flight.size() / 2);
  for (std::size_t i = 0; i < completing && !ring_in_flight.empty(); ++i) {
    ring_done.push_back(ring_in_flight.front());
    ring_in_flight.pop_front();
  }
  return 0;
}

unsigned simulated_take(ring::RingCompletion* into, unsigned capacity) {
  unsigned count = 0;
  for (; count < capacity && !ring_done.empty(); ++count, ++completions_taken) {
    unsigned tag = ring_done.front();
    ring_done.pop_front();
    tag_busy[tag] = false;
    into[count] = {tag, record_bytes};
    if (completions_taken == spoil_completion) {
      into[count].result = spoilt_result;
      spoilt_taken_at = clock_now;
    } else {
      expected_latency_sum += static_cast<std::uint64_t>(clock_now - tag_queued_at[tag]);
    }
  }
  return count;
}

void watch_afresh() {
  moved.clear();
  file_calls = transfer_calls = tag_faults = ring_enters = completions_taken = 0;
  fail_transfer = spoil_completion = -1;
  spoilt_taken_at = -1;
  ring_in_flight.clear();
  ring_done.clear();
  std::fill(std::begin(tag_busy), std::end(tag_busy), false);
  highest_tag = 0;
  waited_for_more_than_in_flight = false;
  wait_faults = plugged_submissions = 0;
  submission_start = 0;
  interrupt_call = -1;
  expected_latency_sum = 0;
}

// A file of 64 records on a real file system, written in full, a queue open
// at depth 32 and the ticking clock.
struct TimedPassFixture : ::testing::Test {
  test_support::TempDir dir;
  runtime::Stream* file = nullptr;
  char* buffers = nullptr;
  std::unique_ptr<runtime::LatencyHistogram> latency = std::make_unique<runtime::LatencyHistogram>();
  std::uint32_t random_state = 7;

  void SetUp() override {
    setenv("ZY_DRIVE_T", dir.path.c_str(), 1);
    file = runtime::fopen("T:\\TIMED.$$$", "wb+");
    ASSERT_NE(file, nullptr);
    runtime::setbuf(file, nullptr);
    buffers = static_cast<char*>(std::aligned_alloc(4096, std::size_t(record_bytes) * open_depth));
    std::memset(buffers, 0x11, std::size_t(record_bytes) * open_depth);
    for (std::int64_t r = 0; r < file_records; ++r)
      ASSERT_EQ(runtime::fwrite(buffers, 1, record_bytes, file), std::size_t(record_bytes));
    runtime::latency_clear(*latency);
    ASSERT_TRUE(transfers::queue_open(open_depth)) << transfers::queue_failure();
    platform::ns_counter = ticking_clock;
    platform::sys_read = watched_read;
    platform::sys_write = watched_write;
    platform::sys_lseek = watched_lseek;
    watch_afresh();
  }
  void TearDown() override {
    platform::reset();
    ring::reset_ring();
    transfers::queue_close();
    std::free(buffers);
    runtime::fclose(file);
  }
  void simulate_ring() {
    ring::ring_queue = simulated_queue;
    ring::ring_submit_and_wait = simulated_submit_and_wait;
    ring::ring_take_completions = simulated_take;
  }
  disk::TimedPassWork work(bool writing, bool random, int depth, std::int64_t first_record, bool timed) {
    disk::TimedPassWork w;
    w.file = file;
    w.writing = writing;
    w.random = random;
    w.record_bytes = record_bytes;
    w.file_records = file_records;
    w.queue_depth = depth;
    w.first_record = first_record;
    w.random_state = &random_state;
    w.duration_ns = pass_ticks * tick_ns;
    w.buffers = buffers;
    w.buffer_stride = record_bytes;
    w.latency = timed ? latency.get() : nullptr;
    return w;
  }
};

struct PassRow {
  const char* name;
  bool writing;
  bool random;
  int depth;
  std::int64_t first_record;
  bool timed;  // false: the warm-up, whose records are in no histogram
};
void PrintTo(const PassRow& row, std::ostream* out) { *out << row.name; }
class TimedPasses : public TimedPassFixture, public ::testing::WithParamInterface<PassRow> {};

// Every kind of pass, at depth 1 through the streams and above it through
// the ring, runs until its time is up and not a record longer than it must:
// at depth 1 exactly the records that end within the time; above it nothing
// is queued once a reading has reached the time, everything in flight is
// completed and counted, and no slot is handed out while busy. A sequential
// pass moves record after record from its start, on from 0 after the
// file's last; a random one the records of the job's generator, which it
// leaves advanced, covering the small file. Every counted record is in the
// histogram, and the calls counted are the calls made.
TEST_P(TimedPasses, RunUntilTheTimeIsUpCountingEveryRecordWhereItBelongs) {
  const PassRow& row = GetParam();
  if (row.depth > 1) simulate_ring();
  pass_depth = unsigned(row.depth);
  disk::TimedPassWork w = work(row.writing, row.random, row.depth, row.first_record, row.timed);
  std::uint32_t expected_state = random_state;
  const std::int64_t start = clock_now + tick_ns, deadline = start + w.duration_ns;
  disk::TimedPassResult result;
  ASSERT_TRUE(disk::run_timed_pass(w, result)) << row.name << ": " << runtime::failure_reason();

  ASSERT_EQ(moved.size(), std::size_t(result.record_count)) << row.name << ": every record moved is counted";
  if (row.depth == 1) {
    EXPECT_EQ(result.record_count, pass_ticks) << row.name << ": one record per reading until the time is up";
    EXPECT_EQ(result.nanoseconds, pass_ticks * tick_ns) << row.name;
    EXPECT_EQ(result.system_calls, file_calls) << row.name;
    EXPECT_EQ(result.peak_in_flight, 1) << row.name;
  } else {
    EXPECT_EQ(completions_taken, result.record_count) << row.name << ": nothing left in flight";
    EXPECT_EQ(result.nanoseconds, clock_now - start) << row.name << ": to the last completion taken";
    EXPECT_EQ(result.system_calls, ring_enters) << row.name;
    EXPECT_EQ(wait_faults, 0) << row.name << ": a wait other than the ring's rule at the pass's depth";
    EXPECT_EQ(plugged_submissions, 0) << row.name << ": a submission the block layer would plug and merge";
    EXPECT_GE(result.mean_in_flight, 0.9 * row.depth) << row.name << ": the queue was not kept full";
    unsigned wanted = std::max(1u, pass_depth * transfers::chosen_wait.eighths / 8);
    EXPECT_EQ(std::string(result.wait).rfind(std::to_string(wanted) + " of " + std::to_string(row.depth), 0), 0u)
        << row.name << ": the wait named " << result.wait;
    EXPECT_EQ(tag_faults, 0) << row.name << ": a busy slot handed out again";
    EXPECT_EQ(highest_tag, unsigned(row.depth - 1)) << row.name << ": slots beyond the pass's depth";
    EXPECT_EQ(result.peak_in_flight, row.depth) << row.name;
    EXPECT_GT(result.mean_in_flight, 1.0) << row.name;
    EXPECT_LE(result.mean_in_flight, row.depth) << row.name;
    EXPECT_FALSE(waited_for_more_than_in_flight) << row.name;
    std::int64_t last_queued = 0;
    for (const Moved& m : moved) last_queued = std::max(last_queued, m.queued_at);
    EXPECT_EQ(last_queued, deadline - tick_ns) << row.name << ": queued until, and not after, the time was up";
  }
  EXPECT_EQ(latency->count, row.timed ? std::uint64_t(result.record_count) : 0u) << row.name;
  if (row.timed) {
    std::uint64_t expected_sum = row.depth == 1 ? std::uint64_t(result.nanoseconds) : expected_latency_sum;
    EXPECT_EQ(latency->sum_ns, expected_sum) << row.name << ": each record from its own start";
  }

  std::vector<bool> drawn(file_records);
  for (std::size_t i = 0; i < moved.size(); ++i) {
    const Moved& m = moved[i];
    long long record = row.random ? runtime::random_below(expected_state, file_records)
                                  : (row.first_record + static_cast<long long>(i)) % file_records;
    ASSERT_TRUE(m.offset == record * record_bytes && m.writing == row.writing)
        << row.name << ": record " << i << " at " << m.offset << ", expected record " << record;
    drawn[static_cast<std::size_t>(record)] = true;
  }
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), true), file_records) << row.name << ": records never moved";
  if (row.random) {
    EXPECT_EQ(random_state, expected_state) << row.name << ": the job's generator left where the pass ended";
  }
  EXPECT_EQ(test_support::read_file(dir.file("TIMED.$$$")).size(), std::size_t(record_bytes) * file_records) << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TimedPasses,
    ::testing::Values(PassRow{"sequential_read_wrapping", false, false, 1, 50, true},
                      PassRow{"sequential_write_warm_up", true, false, 1, 0, false},
                      PassRow{"random_read", false, true, 1, 0, true},
                      PassRow{"random_write", true, true, 1, 0, true},
                      PassRow{"queued_sequential_read_wrapping", false, false, 8, 60, true},
                      PassRow{"queued_sequential_write", true, false, 4, 0, true},
                      PassRow{"queued_random_read_warm_up", false, true, 8, 0, false},
                      PassRow{"queued_random_write_full_depth", true, true, 32, 0, true}),
    [](const ::testing::TestParamInfo<PassRow>& row) { return std::string(row.param.name); });

// A wait cut short by a signal is no failure: the pass goes on, each record
// moved once and in order, every one in flight taken and counted.
TEST_F(TimedPassFixture, AnInterruptedWaitGoesOnWithThePass) {
  simulate_ring();
  pass_depth = 8;
  for (int call : {1, 3, 40}) {
    watch_afresh();
    interrupt_call = call;
    disk::TimedPassWork w = work(false, false, 8, 0, true);
    disk::TimedPassResult result;
    ASSERT_TRUE(disk::run_timed_pass(w, result)) << call << ": " << runtime::failure_reason();
    EXPECT_GE(ring_enters, call) << call;
    ASSERT_EQ(moved.size(), std::size_t(result.record_count)) << call;
    EXPECT_EQ(completions_taken, result.record_count) << call;
    EXPECT_EQ(latency->count, std::uint64_t(result.record_count)) << call;
    EXPECT_EQ(tag_faults, 0) << call;
    EXPECT_FALSE(waited_for_more_than_in_flight) << call;
    for (std::size_t i = 0; i < moved.size(); ++i)
      ASSERT_EQ(moved[i].offset, static_cast<long long>(i % file_records) * record_bytes) << call << ": record " << i;
    runtime::latency_clear(*latency);
  }
}

// On the real ring and a real file: a sequential write wraps over the whole
// file and leaves it its size, every byte the pass's fill; a random read
// then counts every record it took.
TEST_F(TimedPassFixture, OnTheRealRingAPassWrapsOverTheFileAndCountsEveryRecord) {
  std::memset(buffers, 0x5A, std::size_t(record_bytes) * open_depth);
  disk::TimedPassWork write = work(true, false, 4, 10, true);
  disk::TimedPassResult result;
  ASSERT_TRUE(disk::run_timed_pass(write, result)) << runtime::failure_reason();
  EXPECT_GT(result.record_count, file_records) << "the pass did not wrap";
  EXPECT_EQ(latency->count, std::uint64_t(result.record_count));
  EXPECT_EQ(test_support::read_file(dir.file("TIMED.$$$")),
            std::string(std::size_t(record_bytes) * file_records, 0x5A));

  runtime::latency_clear(*latency);
  disk::TimedPassWork read = work(false, true, 8, 0, true);
  ASSERT_TRUE(disk::run_timed_pass(read, result)) << runtime::failure_reason();
  EXPECT_GT(result.record_count, 0);
  EXPECT_EQ(latency->count, std::uint64_t(result.record_count));
  EXPECT_LE(result.peak_in_flight, 8);
}

// A transfer that fails or moves less than its record ends the pass: false,
// the failure noted with the file's path, nothing moved after it (above
// depth 1 nothing queued once it came back, every record in flight taken),
// and only the whole records before it counted.
struct FaultRow {
  const char* name;
  bool writing;
  int depth;
  int result;  // the failed call's result: bytes, or -errno on the ring
  const char* reason;
};
void PrintTo(const FaultRow& row, std::ostream* out) { *out << row.name; }
class TimedPassFaults : public TimedPassFixture, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(TimedPassFaults, EndThePassFalseWithTheFailureNoted) {
  const FaultRow& row = GetParam();
  constexpr int failing = 100;
  if (row.depth == 1) {
    fail_transfer = failing * (row.writing ? 1 : 2);  // one or two calls a record
    failed_result = row.result;
  } else {
    simulate_ring();
    spoil_completion = failing;
    spoilt_result = row.result;
  }
  disk::TimedPassWork w = work(row.writing, false, row.depth, 0, true);
  disk::TimedPassResult result;
  EXPECT_FALSE(disk::run_timed_pass(w, result)) << row.name;
  EXPECT_EQ(std::string(runtime::failure_path()), dir.file("TIMED.$$$")) << row.name;
  EXPECT_EQ(std::string(runtime::failure_reason()).substr(0, std::strlen(row.reason)), row.reason) << row.name;
  if (row.depth == 1) {
    EXPECT_EQ(result.record_count, failing) << row.name;
    EXPECT_EQ(moved.size(), std::size_t(failing) + 1) << row.name << ": moved on after the failed record";
  } else {
    EXPECT_EQ(result.record_count, completions_taken - 1) << row.name;
    EXPECT_EQ(completions_taken, int(moved.size())) << row.name << ": records left in flight";
    for (const Moved& m : moved) EXPECT_LT(m.queued_at, spoilt_taken_at) << row.name << ": queued after the failure";
    EXPECT_EQ(tag_faults, 0) << row.name;
  }
  EXPECT_EQ(latency->count, std::uint64_t(result.record_count)) << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TimedPassFaults,
    ::testing::Values(FaultRow{"failed_read", false, 1, -1, "Input/output error"},
                      FaultRow{"short_write", true, 1, 512, "short transfer"},
                      FaultRow{"queued_short_read", false, 8, 0, "read 0 of 16384 bytes at offset "},
                      FaultRow{"queued_failed_write", true, 8, -ENOSPC, "No space left on device"}),
    [](const ::testing::TestParamInfo<FaultRow>& row) { return std::string(row.param.name); });

}  // namespace
