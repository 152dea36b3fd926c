// Preconditioning on a fake drive: the ring's calls and the clock are the
// test's, and the drive writes at one rate until its cache holds N bytes and
// at a lower one after, its clock advanced by each write's time. What is
// checked is what the real ring is handed (every record of the file, once
// per fill, 128 KiB at depth 32) and where the write cache is said to have
// run out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/platform.h"
#include "runtime/stream_internal.h"
#include "transfers/platform_ring.h"
#include "zybench/precondition.h"

namespace {

namespace ring = transfers::platform;

struct FakeDrive {
  double fast = 0, slow = 0, cache_bytes = 0;  // bytes a second before and after the cache holds cache_bytes
  double written = 0;
  double clock_seconds = 0;
  unsigned entries = 0;          // the depth the ring was set up for
  unsigned most_in_flight = 0;
  std::vector<ring::RingCompletion> queued, ready;
  std::vector<int> writes_at;    // per 128 KiB record of the file: how many times it was written
  bool all_writes = true;
  bool all_whole_records = true;
  bool beyond_the_file = false;
};
FakeDrive drive;

int fake_setup(unsigned entries, bool) {
  drive.entries = entries;
  return 0;
}
void fake_teardown() {}
void fake_queue(bool writing, int, void*, unsigned length, long long offset, unsigned tag) {
  drive.all_writes = drive.all_writes && writing;
  drive.all_whole_records = drive.all_whole_records && length == zybench::precondition_record_bytes &&
                            offset % zybench::precondition_record_bytes == 0;
  const auto record = static_cast<std::size_t>(offset / zybench::precondition_record_bytes);
  if (record < drive.writes_at.size()) ++drive.writes_at[record];
  else drive.beyond_the_file = true;
  drive.queued.push_back({tag, static_cast<int>(length)});
  if (drive.queued.size() + drive.ready.size() > drive.most_in_flight)
    drive.most_in_flight = static_cast<unsigned>(drive.queued.size() + drive.ready.size());
}
// The drive completes every transfer handed over, one after the other.
int fake_submit_and_wait(unsigned, unsigned) {
  for (const ring::RingCompletion& transfer : drive.queued) {
    drive.clock_seconds += transfer.result / (drive.written < drive.cache_bytes ? drive.fast : drive.slow);
    drive.written += transfer.result;
    drive.ready.push_back(transfer);
  }
  drive.queued.clear();
  return 0;
}
unsigned fake_take(ring::RingCompletion* into, unsigned capacity) {
  unsigned taken = 0;
  for (; taken < capacity && taken < drive.ready.size(); ++taken) into[taken] = drive.ready[taken];
  drive.ready.erase(drive.ready.begin(), drive.ready.begin() + taken);
  return taken;
}
std::int64_t fake_clock() { return static_cast<std::int64_t>(drive.clock_seconds * 1e9); }

struct Case {
  const char* name;
  double fast, slow, cache_bytes;
  std::int64_t file_bytes;
  int fills;
  bool found;
};

void PrintTo(const Case& row, std::ostream* out) { *out << '"' << row.name << '"'; }

constexpr double MB = 1e6;
constexpr std::int64_t MiB = 1024 * 1024;

const Case cases[] = {
    {"a cache of 600 MB at 400 then 100 MB/s", 400 * MB, 100 * MB, 600 * MB, 1024 * MiB, 1, true},
    {"the cache runs out in the second fill", 400 * MB, 100 * MB, 1500 * MB, 1000 * MiB, 2, true},
    {"a fall of a quarter is no cache", 400 * MB, 300 * MB, 600 * MB, 1024 * MiB, 1, false},
    {"a drive without a cache", 200 * MB, 200 * MB, 0, 1024 * MiB, 2, false},
};

class Precondition : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    ring::ring_setup = fake_setup;
    ring::ring_teardown = fake_teardown;
    ring::ring_queue = fake_queue;
    ring::ring_submit_and_wait = fake_submit_and_wait;
    ring::ring_take_completions = fake_take;
    runtime::platform::ns_counter = fake_clock;
  }
  void TearDown() override {
    ring::reset_ring();
    runtime::platform::reset();
  }
};

TEST_P(Precondition, WritesTheFileWholeAndFindsTheCachesEndWithinOneSample) {
  const Case& row = GetParam();
  drive = FakeDrive{};
  drive.fast = row.fast;
  drive.slow = row.slow;
  drive.cache_bytes = row.cache_bytes;
  drive.writes_at.assign(static_cast<std::size_t>(row.file_bytes / zybench::precondition_record_bytes), 0);
  runtime::Stream file;
  file.handle = 1000;
  zybench::PreconditionProgress progress;
  static zybench::PreconditionResult result;  // a day's samples: not on the stack
  ASSERT_TRUE(zybench::precondition_file(&file, row.file_bytes, row.fills, progress, result)) << row.name;

  EXPECT_TRUE(result.completed);
  EXPECT_EQ(drive.entries, 32u);
  EXPECT_EQ(drive.most_in_flight, 32u) << row.name << ": the queue is kept at depth 32";
  EXPECT_TRUE(drive.all_writes);
  EXPECT_TRUE(drive.all_whole_records);
  EXPECT_FALSE(drive.beyond_the_file);
  for (std::size_t k = 0; k < drive.writes_at.size(); ++k)
    ASSERT_EQ(drive.writes_at[k], row.fills) << row.name << ": record " << k;
  EXPECT_DOUBLE_EQ(result.bytes, static_cast<double>(row.file_bytes) * row.fills);
  EXPECT_FALSE(progress.running);
  EXPECT_EQ(progress.done_bytes, row.file_bytes * row.fills);

  // A sample a second, the last one at the end of the writing.
  ASSERT_GE(result.sample_count, 3);
  for (int k = 1; k + 1 < result.sample_count; ++k) {
    const double interval = result.samples[k].seconds - result.samples[k - 1].seconds;
    EXPECT_GE(interval, 1.0) << row.name << ": sample " << k;
    EXPECT_LT(interval, 1.5) << row.name << ": sample " << k;
  }
  EXPECT_DOUBLE_EQ(result.samples[result.sample_count - 1].bytes, result.bytes);
  EXPECT_NEAR(result.samples[result.sample_count - 1].seconds, drive.clock_seconds, 1e-6);

  ASSERT_EQ(result.drop.found, row.found) << row.name << ": at " << result.drop.bytes;
  const std::string sentence = zybench::precondition_sentence(result).text;
  if (!row.found) {
    EXPECT_NE(sentence.find("the rate held throughout"), std::string::npos) << sentence;
    return;
  }
  // Within one sample: a second of writing at the fast rate.
  EXPECT_LE(std::fabs(result.drop.bytes - row.cache_bytes), row.fast) << row.name;
  EXPECT_LE(std::fabs(result.drop.seconds - row.cache_bytes / row.fast), 1.0) << row.name;
  char expected[96];
  std::snprintf(expected, sizeof expected, "the write cache ran out after %.1f GB, %.0f s", result.drop.bytes / 1e9,
                result.drop.seconds);
  EXPECT_NE(sentence.find(expected), std::string::npos) << sentence;
}

INSTANTIATE_TEST_SUITE_P(Rows, Precondition, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& row) {
                           std::string name;
                           for (const char* c = row.param.name; *c != '\0'; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// A write that comes back short ends the preconditioning with its reason, and
// the queue is closed for the cells that follow.
TEST_F(Precondition, AShortWriteEndsItWithTheReason) {
  drive = FakeDrive{};
  drive.fast = drive.slow = 100 * MB;
  drive.writes_at.assign(8192, 0);
  ring::ring_take_completions = [](ring::RingCompletion* into, unsigned capacity) {
    unsigned taken = fake_take(into, capacity);
    if (drive.written > 300 * MB && taken > 0) into[0].result = 4096;
    return taken;
  };
  static bool torn_down;
  torn_down = false;
  ring::ring_teardown = [] { torn_down = true; };
  runtime::Stream file;
  file.handle = 1000;
  zybench::PreconditionProgress progress;
  static zybench::PreconditionResult result;  // a day's samples: not on the stack
  EXPECT_FALSE(zybench::precondition_file(&file, 1024 * MiB, 1, progress, result));
  EXPECT_FALSE(result.completed);
  EXPECT_TRUE(torn_down);
  EXPECT_LT(result.bytes, 1024.0 * MiB);
  EXPECT_NE(zybench::precondition_sentence(result).text, std::string()) ;
  EXPECT_NE(std::string(zybench::precondition_sentence(result).text).find("ended early"), std::string::npos);
}

TEST(PreconditionOption, IsFillOrFill2x) {
  int fills = 0;
  char reason[256] = {};
  ASSERT_TRUE(zybench::parse_precondition("fill", fills, reason));
  EXPECT_EQ(fills, 1);
  ASSERT_TRUE(zybench::parse_precondition("fill2x", fills, reason));
  EXPECT_EQ(fills, 2);
  EXPECT_FALSE(zybench::parse_precondition("fill3x", fills, reason));
  EXPECT_EQ(fills, 2);
  EXPECT_STREQ(reason, "--precondition is fill (the file written once) or fill2x (twice), not \"fill3x\"");
}

}  // namespace
