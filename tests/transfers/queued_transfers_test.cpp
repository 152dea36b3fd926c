#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <regex>
#include <thread>
#include <unistd.h>
#include <string>
#include <vector>

#include "runtime/latency_histogram.h"
#include "runtime/platform.h"
#include "runtime/stream_internal.h"
#include "runtime/streams.h"
#include "tests/support/temp_dir.h"
#include "transfers/platform_ring.h"
#include "transfers/queued_transfers.h"

namespace {

namespace platform = runtime::platform;

// What the pass handed to the ring, in order, and how it waited.
struct Submitted {
  bool writing;
  long long offset;
  unsigned length;
  unsigned char first_byte, last_byte;
};
std::vector<Submitted> submitted;
int system_calls = 0;
// A submission of more than two transfers: the block layer would plug it,
// holding it from the device until the last is prepared and merging a record
// into the one before where it follows it.
std::size_t submission_start = 0;
int plugged_submissions = 0;
int completions_taken = 0;
int spoil_completion = -1;  // this completion, counted from 0, comes back with spoilt_result
int spoilt_result = 0;
long long spoilt_offset = -1;  // the offset of the transfer it belongs to
int interrupt_call = -1;        // this call to submit and wait, counted from 1, is interrupted

// Each tag names one transfer in flight: the offset it was handed over with,
// or -1 while it is free. A completion must name a transfer in flight, and a
// tag must not be handed out again before its completion came back.
constexpr unsigned tag_count = transfers::max_queue_depth;
long long offset_in_flight[tag_count];
int tag_faults = 0;

// The real ring under the watchers.
decltype(transfers::platform::ring_queue) real_queue;
decltype(transfers::platform::ring_submit_and_wait) real_submit_and_wait;
decltype(transfers::platform::ring_take_completions) real_take_completions;

void recording_queue(bool writing, int handle, void* buffer, unsigned length, long long offset, unsigned tag) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  submitted.push_back({writing, offset, length, bytes[0], bytes[length - 1]});
  if (tag >= tag_count || offset_in_flight[tag] != -1) ++tag_faults;
  else offset_in_flight[tag] = offset;
  real_queue(writing, handle, buffer, length, offset, tag);
}

// Waiting for more completions than are in flight would never end: that is
// a fault of the pass's own count, reported instead of hanging.
bool waited_for_more_than_in_flight = false;

// An interrupted call (a signal, such as the SIGCONT after a stop) has
// handed the queued transfers over and returns before any wait.
void check_submission() {
  if (submitted.size() - submission_start > 2) ++plugged_submissions;
  submission_start = submitted.size();
}

int counting_submit_and_wait(unsigned wait_count, unsigned minimum_microseconds) {
  ++system_calls;
  check_submission();
  if (wait_count > submitted.size() - std::size_t(completions_taken)) {
    waited_for_more_than_in_flight = true;
    return -ECANCELED;
  }
  if (system_calls == interrupt_call) {
    real_submit_and_wait(0, 0);
    return -EINTR;
  }
  return real_submit_and_wait(wait_count, minimum_microseconds);
}

unsigned spoiling_take(transfers::platform::RingCompletion* into, unsigned capacity) {
  unsigned count = real_take_completions(into, capacity);
  for (unsigned i = 0; i < count; ++i, ++completions_taken) {
    unsigned tag = into[i].tag;
    long long offset = tag < tag_count ? offset_in_flight[tag] : -1;
    if (offset == -1) ++tag_faults;
    else offset_in_flight[tag] = -1;
    if (completions_taken == spoil_completion) {
      into[i].result = spoilt_result;
      spoilt_offset = offset;
    }
  }
  return count;
}

void watch_afresh() {
  submitted.clear();
  system_calls = completions_taken = tag_faults = plugged_submissions = 0;
  submission_start = 0;
  spoil_completion = interrupt_call = -1;
  spoilt_offset = -1;
  for (long long& offset : offset_in_flight) offset = -1;
  waited_for_more_than_in_flight = false;
}

constexpr std::int32_t record_size = 4096;
constexpr std::int32_t record_count = 320;
constexpr int depth = 32;

// A scratch file on a real file system and the real ring, watched.
struct QueueFixture : ::testing::Test {
  test_support::TempDir dir;
  runtime::Stream* file = nullptr;
  char* slots = nullptr;

  void SetUp() override {
    setenv("ZY_DRIVE_T", dir.path.c_str(), 1);
    file = runtime::fopen("T:\\QUEUE.$$$", "wb+");
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(transfers::queue_open(depth)) << transfers::queue_failure();
    slots = static_cast<char*>(std::aligned_alloc(4096, record_size * depth));
    transfers::platform::reset_ring();
    real_queue = transfers::platform::ring_queue;
    real_submit_and_wait = transfers::platform::ring_submit_and_wait;
    real_take_completions = transfers::platform::ring_take_completions;
    transfers::platform::ring_queue = recording_queue;
    transfers::platform::ring_submit_and_wait = counting_submit_and_wait;
    transfers::platform::ring_take_completions = spoiling_take;
    watch_afresh();
  }
  void TearDown() override {
    transfers::platform::reset_ring();
    transfers::queue_close();
    std::free(slots);
    runtime::fclose(file);
  }
  bool pass(bool writing, unsigned char fill, const std::int32_t* records) {
    std::memset(slots, fill, record_size * depth);
    return transfers::queued_pass(file, writing, slots, record_size, record_size, record_count, records);
  }
};

std::vector<std::int32_t> random_records() {
  std::vector<std::int32_t> records(record_count);
  for (std::int32_t i = 0; i < record_count; ++i) records[i] = 1 + (i * 37) % (record_count / 2);  // with repeats
  return records;
}

// Sequential and random passes hand the kernel exactly the records that a
// pass of one call per record moves, in the same order, each with the pass's
// fill; no submission holds more than two records, which the block layer
// would plug and merge, and no pass makes more than a call per record.
TEST_F(QueueFixture, ThePassHandsOverEveryRecordInOrderWithItsFillInPairs) {
  ASSERT_TRUE(pass(true, 0x5A, nullptr));
  int write_calls = system_calls;
  ASSERT_TRUE(pass(false, 0x00, nullptr));
  int read_calls = system_calls - write_calls;
  std::vector<std::int32_t> records = random_records();
  ASSERT_TRUE(pass(true, 0xA5, records.data()));
  ASSERT_TRUE(pass(false, 0x00, records.data()));

  ASSERT_EQ(submitted.size(), 4u * record_count);
  for (std::size_t k = 0; k < submitted.size(); ++k) {
    std::size_t pass_number = k / record_count, i = k % record_count;
    bool random = pass_number >= 2;
    const Submitted& s = submitted[k];
    long long record = random ? records[i] : static_cast<long long>(i);
    ASSERT_TRUE(s.offset == record * record_size && s.length == unsigned(record_size) &&
                s.writing == (pass_number % 2 == 0))
        << "pass " << pass_number << " transfer " << i << ": offset " << s.offset << ", length " << s.length;
    unsigned char fill = random ? 0xA5 : 0x5A;
    if (s.writing) {
      ASSERT_TRUE(s.first_byte == fill && s.last_byte == fill) << "pass " << pass_number << " transfer " << i;
    }
  }
  EXPECT_LE(write_calls, record_count);
  EXPECT_LE(read_calls, record_count);
  EXPECT_GE(write_calls, record_count / 2) << "a submission holds at most two records";
  EXPECT_EQ(plugged_submissions, 0);
  EXPECT_EQ(completions_taken, 4 * record_count) << "every transfer came back";
  EXPECT_EQ(tag_faults, 0) << "completions naming no transfer in flight, or a tag handed out while in use";
  EXPECT_FALSE(waited_for_more_than_in_flight);

  // On the disk: the random fill in the records drawn, the sequential fill elsewhere.
  std::string content = test_support::read_file(dir.file("QUEUE.$$$"));
  ASSERT_EQ(content.size(), std::size_t(record_size) * record_count);
  std::vector<bool> overwritten(record_count);
  for (std::int32_t record : records) overwritten[record] = true;
  for (std::int32_t r = 0; r < record_count; ++r) {
    std::string expected(record_size, static_cast<char>(overwritten[r] ? 0xA5 : 0x5A));
    ASSERT_TRUE(content.compare(std::size_t(r) * record_size, record_size, expected) == 0) << "record " << r;
  }
}

// A wait cut short by a signal is no failure: the pass goes on and moves
// every record, each once.
TEST_F(QueueFixture, AnInterruptedWaitGoesOnWithThePass) {
  for (int call : {1, 3}) {
    watch_afresh();
    interrupt_call = call;
    ASSERT_TRUE(pass(true, 0x5A, nullptr)) << "interrupted at call " << call << ": " << transfers::queue_failure();
    EXPECT_EQ(submitted.size(), std::size_t(record_count)) << call;
    EXPECT_EQ(completions_taken, record_count) << call;
    EXPECT_EQ(tag_faults, 0) << call;
    EXPECT_FALSE(waited_for_more_than_in_flight) << call;
  }
  EXPECT_EQ(test_support::read_file(dir.file("QUEUE.$$$")), std::string(std::size_t(record_size) * record_count, 0x5A));
}

// A file and slots registered with the queue are moved as any others: the
// write puts the pass's fill into the file and the read brings it back into
// the slots. Once forgotten, the file is never written again, even when
// another file takes its descriptor's number: the next pass moves the
// records of the file it is handed.
TEST_F(QueueFixture, ARegisteredFileIsMovedAsAnyAndOnceForgottenNeverAgain) {
  transfers::queue_register(file, slots, std::size_t(record_size) * depth);
  ASSERT_TRUE(pass(true, 0x5A, nullptr)) << transfers::queue_failure();
  ASSERT_TRUE(pass(false, 0x00, nullptr)) << transfers::queue_failure();
  const std::size_t slot_bytes = std::size_t(record_size) * depth, file_bytes = std::size_t(record_size) * record_count;
  EXPECT_EQ(std::count(slots, slots + slot_bytes, 0x5A), std::ptrdiff_t(slot_bytes)) << "the read left other bytes";
  transfers::queue_forget();
  int number = file->handle;
  runtime::fclose(file);
  file = runtime::fopen("T:\\OTHER.$$$", "wb+");
  ASSERT_NE(file, nullptr);
  if (file->handle != number) GTEST_SKIP() << "the next file took another descriptor";
  ASSERT_TRUE(pass(true, 0xA5, nullptr)) << transfers::queue_failure();
  std::string first = test_support::read_file(dir.file("QUEUE.$$$")), second = test_support::read_file(dir.file("OTHER.$$$"));
  EXPECT_TRUE(first.size() == file_bytes && std::count(first.begin(), first.end(), 0x5A) == std::ptrdiff_t(file_bytes))
      << "the forgotten file was written again: " << first.size() << " bytes";
  EXPECT_TRUE(second.size() == file_bytes &&
              std::count(second.begin(), second.end(), char(0xA5)) == std::ptrdiff_t(file_bytes))
      << "the next file holds " << second.size() << " bytes, not its records";
}

// --- a ring that holds records in flight across batches ---------------------

// The clock a timed pass reads: each reading 1 us after the one before.
std::int64_t clock_now = 0;
std::int64_t ticking_clock() { return clock_now += 1000; }

// Completes the oldest transfers in flight, exactly as many as the pass waits
// for, as a busy device does: the rest stay in flight while later batches are
// queued. What each record took, from its own queueing to the taking of its
// completion, is summed as the pass must count it.
struct SimulatedTransfer {
  unsigned tag;
  unsigned length;
  std::int64_t queued_at;
};
std::deque<SimulatedTransfer> simulated_in_flight, simulated_done;
std::uint64_t expected_latency_sum = 0, expected_latency_max = 0, expected_latency_min = UINT64_MAX;
int records_held_across_a_batch = 0;

void simulated_queue(bool, int, void*, unsigned length, long long, unsigned tag) {
  if (!simulated_in_flight.empty() && simulated_in_flight.front().queued_at != clock_now) ++records_held_across_a_batch;
  simulated_in_flight.push_back({tag, length, clock_now});
}

int simulated_submit_and_wait(unsigned wait_count, unsigned) {
  for (unsigned i = 0; i < wait_count && !simulated_in_flight.empty(); ++i) {
    simulated_done.push_back(simulated_in_flight.front());
    simulated_in_flight.pop_front();
  }
  return static_cast<int>(wait_count);
}

unsigned simulated_take(transfers::platform::RingCompletion* into, unsigned capacity) {
  unsigned count = 0;
  for (; count < capacity && !simulated_done.empty(); ++count) {
    const SimulatedTransfer& done = simulated_done.front();
    into[count] = {done.tag, static_cast<int>(done.length)};
    auto took = static_cast<std::uint64_t>(clock_now - done.queued_at);
    expected_latency_sum += took;
    expected_latency_max = std::max(expected_latency_max, took);
    expected_latency_min = std::min(expected_latency_min, took);
    simulated_done.pop_front();
  }
  return count;
}

// Each record of a timed pass counts from its own queueing, not from the
// batch queued last, when it stays in flight while later ones are queued.
TEST_F(QueueFixture, ATimedPassCountsEachRecordFromItsOwnQueueing) {
  transfers::platform::ring_queue = simulated_queue;
  transfers::platform::ring_submit_and_wait = simulated_submit_and_wait;
  transfers::platform::ring_take_completions = simulated_take;
  auto real_clock = runtime::platform::ns_counter;
  runtime::platform::ns_counter = ticking_clock;
  auto latency = std::make_unique<runtime::LatencyHistogram>();
  runtime::latency_clear(*latency);
  std::vector<std::int32_t> records = random_records();
  bool moved = transfers::queued_pass<true>(file, true, slots, record_size, record_size, record_count, records.data(),
                                            latency.get());
  runtime::platform::ns_counter = real_clock;
  ASSERT_TRUE(moved) << transfers::queue_failure();
  ASSERT_GT(records_held_across_a_batch, 0) << "the ring held no record while another batch was queued";
  EXPECT_EQ(latency->count, std::uint64_t(record_count));
  EXPECT_EQ(latency->sum_ns, expected_latency_sum);
  EXPECT_EQ(latency->min_ns, expected_latency_min);
  EXPECT_EQ(latency->max_ns, expected_latency_max);
}

// On a device that completes what the pass waits for, a random pass keeps
// its queue full and takes its completions in bursts: the depth as each wait
// began is the asked one (bar the last records draining), its peak is the
// depth, and its calls are half a call per record (two records a call) and a
// wait for several completions.
TEST_F(QueueFixture, ARandomPassKeepsItsQueueFullWithFewCalls) {
  transfers::platform::ring_queue = simulated_queue;
  transfers::platform::ring_submit_and_wait = simulated_submit_and_wait;
  transfers::platform::ring_take_completions = simulated_take;
  std::vector<std::int32_t> records = random_records();
  ASSERT_TRUE(transfers::queued_pass(file, false, slots, record_size, record_size, record_count, records.data()));
  const transfers::QueueFigures& figures = transfers::last_pass_figures();
  EXPECT_EQ(figures.in_flight_peak, depth);
  EXPECT_GE(figures.in_flight_mean, 0.9 * depth);
  EXPECT_LE(figures.in_flight_mean, double(depth));
  EXPECT_GE(figures.system_calls, record_count / 2);
  EXPECT_LE(figures.system_calls, record_count * 3 / 4);
  EXPECT_TRUE(simulated_in_flight.empty() && simulated_done.empty()) << "every record came back";
}

// A transfer that comes back failed or short ends the pass: nothing more is
// handed over, every transfer in flight is waited for, and the reason says
// what came back. The queue then serves the next pass in full.
struct BadCompletion {
  const char* name;
  bool writing;
  int result;
  const char* reason;
  bool names_offset;  // the reason ends with the offset of the transfer that came back short
};
void PrintTo(const BadCompletion& row, std::ostream* out) { *out << row.name; }
class BadCompletions : public QueueFixture, public ::testing::WithParamInterface<BadCompletion> {};

TEST_P(BadCompletions, EndThePassWithNothingLeftInFlight) {
  const BadCompletion& row = GetParam();
  if (!row.writing) {
    ASSERT_TRUE(pass(true, 0x5A, nullptr));
  }
  watch_afresh();
  spoil_completion = 100;
  spoilt_result = row.result;
  EXPECT_FALSE(pass(row.writing, 0x5A, nullptr));
  EXPECT_EQ(completions_taken, int(submitted.size())) << "nothing left in flight";
  EXPECT_FALSE(waited_for_more_than_in_flight);
  EXPECT_LE(submitted.size(), 100u + depth) << "no new transfer after the bad one came back";
  EXPECT_EQ(tag_faults, 0);
  ASSERT_GE(spoilt_offset, 0) << "the spoilt completion named a transfer in flight";
  // The ring returns completions in an order of its own: the offset is the spoilt one's.
  std::string reason = row.reason;
  if (row.names_offset) reason += " at offset " + std::to_string(spoilt_offset);
  EXPECT_EQ(transfers::queue_failure(), reason);

  watch_afresh();
  EXPECT_TRUE(pass(true, 0x5A, nullptr));
  EXPECT_EQ(submitted.size(), std::size_t(record_count));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BadCompletions,
    ::testing::Values(BadCompletion{"failed_write", true, -ENOSPC, "No space left on device", false},
                      BadCompletion{"short_write", true, 512, "wrote 512 of 4096 bytes", true},
                      BadCompletion{"failed_read", false, -EIO, "Input/output error", false},
                      BadCompletion{"read_at_the_end", false, 0, "read 0 of 4096 bytes", true}),
    [](const ::testing::TestParamInfo<BadCompletion>& row) { return std::string(row.param.name); });

// Where the kernel has a minimum wait, a wait for more completions than come
// back soon ends with the first that comes after the minimum, not at the
// minimum with none: a device slower than the minimum would otherwise cost
// a call to wake and another to wait for each record. Two reads of an empty
// pipe, one byte written into it well after the minimum.
TEST(QueueWait, AWaitLongerThanTheMinimumEndsWithTheFirstCompletion) {
  ASSERT_TRUE(transfers::queue_open(4)) << transfers::queue_failure();
  if (!transfers::platform::ring_has_minimum_wait()) {
    transfers::queue_close();
    GTEST_SKIP() << "this kernel has no minimum wait";
  }
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  char bytes[2] = {};
  transfers::platform::ring_queue(false, ends[0], &bytes[0], 1, 0, 0);
  transfers::platform::ring_queue(false, ends[0], &bytes[1], 1, 0, 1);
  std::thread writer([&] {
    usleep(50000);
    EXPECT_EQ(write(ends[1], "a", 1), 1);
  });
  EXPECT_EQ(transfers::platform::ring_submit_and_wait(2, 20), 0);
  transfers::platform::RingCompletion taken[2];
  EXPECT_EQ(transfers::platform::ring_take_completions(taken, 2), 1u) << "the wait ended with nothing back";
  writer.join();
  ASSERT_EQ(write(ends[1], "b", 1), 1);
  EXPECT_EQ(transfers::platform::ring_submit_and_wait(1, 0), 0);
  EXPECT_EQ(transfers::platform::ring_take_completions(taken, 2), 1u);
  transfers::queue_close();
  close(ends[0]);
  close(ends[1]);
}

// A kernel or sandbox that refuses the ring: the set-up says so and why.
TEST(QueueRefused, TheSetUpFailsWithTheSystemsReason) {
  struct Row {
    int error;
    const char* reason;
  };
  for (Row row : {Row{ENOSYS, "Function not implemented"}, Row{EPERM, "Operation not permitted.*"}}) {
    static int refusal;
    refusal = row.error;
    transfers::platform::ring_setup = [](unsigned, bool) { return -refusal; };
    EXPECT_FALSE(transfers::queue_open(depth));
    EXPECT_TRUE(std::regex_match(transfers::queue_failure(), std::regex(row.reason))) << transfers::queue_failure();
    transfers::platform::reset_ring();
  }
}

}  // namespace
