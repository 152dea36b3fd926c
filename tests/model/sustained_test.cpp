// The rules of sustained figures on their own: when a cell run in rounds is
// steady, where a write cache ran out, and when repeats are noise.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "model/noise.h"
#include "model/steady_state.h"
#include "model/write_cache.h"

namespace {

// Takes plain text so that both parameterised suites here can share it, each through a small
// lambda that picks the name out of its own row type.
std::string row_name_of(const char* text) {
  std::string name;
  for (const char* c = text; *c != '\0'; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

// --- The steady-state rule ---------------------------------------------------

// Rounds fed one at a time as a run makes them: the round the judgement is
// first done at, whether it is steady then, and its verdict's start.
struct RoundsCase {
  // Becomes the test's name through row_name_of, so it must stay unique once punctuation and
  // spaces have turned into underscores.
  const char* name;
  std::vector<double> rounds;
  // Written in the order window, range percent, slope percent, most rounds; {} keeps the defaults.
  model::SteadyLimits limits;
  // Counted from 1, as the number of rounds fed so far.
  int done_at;
  // False together with a finished judgement means that the cap on rounds was reached first.
  bool steady;
  const char* verdict;
};

void PrintTo(const RoundsCase& row, std::ostream* out) {
  *out << '"' << row.name << "\": " << row.rounds.size() << " rounds, done at " << row.done_at
       << (row.steady ? " steady" : " not steady");
}

std::vector<double> constant(int count, double value) { return std::vector<double>(static_cast<std::size_t>(count), value); }

// Falls 10% a round for 10 rounds, then holds.
std::vector<double> falling_then_flat() {
  // Rounds 1 to 10 go from 100000 down to about 38742, and rounds 11 to 20 stay at about 34868.
  // With a window of 5, round 13 still sees 43047 and its range is about 22%, over the limit of
  // 20%. At round 14 the window holds 38742 and four times 34868: a range of about 11% and a slope
  // of about -9%, so it is steady there.
  std::vector<double> rounds;
  double value = 100000.0;
  for (int i = 0; i < 10; ++i, value *= 0.9) rounds.push_back(value);
  for (int i = 0; i < 10; ++i) rounds.push_back(value);
  return rounds;
}

// Alternates 15% either side of its mean: a range of 30% without a slope.
std::vector<double> swinging(int count) {
  // The range is taken against the window's own mean, so it depends on which value the window
  // holds more of. Five rounds ending on 1150 have a mean of 1030 and a range of 300 / 1030, 29%;
  // three rounds ending on 850 have a mean of 950 and a range of 32%.
  std::vector<double> rounds;
  for (int i = 0; i < count; ++i) rounds.push_back(i % 2 == 0 ? 1150.0 : 850.0);
  return rounds;
}

// Rises 3% a round: within a 20% range, but 12% across a window.
std::vector<double> drifting(int count) {
  // Growth by a constant factor makes each window look alike in percent: range and slope both stay
  // near 11.8% over five rounds, so more rounds cannot make it steady and the cap has to end it.
  std::vector<double> rounds;
  double value = 1000.0;
  for (int i = 0; i < count; ++i, value *= 1.03) rounds.push_back(value);
  return rounds;
}

// The last row needs its slope limit raised as well as its range: 1150, 850, 1150, 850 has a range
// of 30%, and the line through it falls 60 a round, 180 over the window, which is 18% of the mean
// of 1000.
const RoundsCase rounds_cases[] = {
    {"a constant rate is steady at the window's last round", constant(30, 312000.0), {}, 5, true,
     "steady after 50 s (round 5: 312k IOPS \u00b10.0%, slope +0.0%)"},
    {"a falling rate is not steady before the fall ends", falling_then_flat(), {}, 14, true, "steady after 140 s (round 14:"},
    {"a swing beyond the range reaches the cap", swinging(40), {}, 25, false,
     "not steady after 25 rounds (range 29% > 20%)"},
    {"a drift within the range but beyond the slope reaches the cap", drifting(40), {}, 25, false,
     "not steady after 25 rounds (slope +"},
    {"limits set: a window of 3 and a cap of 8", swinging(20), {3, 20.0, 10.0, 8}, 8, false,
     "not steady after 8 rounds (range 32% > 20%)"},
    {"limits set: a range wide enough for the swing", swinging(20), {4, 40.0, 20.0, 25}, 4, true, "steady after 40 s"},
};

class SteadyRounds : public ::testing::TestWithParam<RoundsCase> {};

// Feeds a growing prefix of the rounds, as a live run would, and stops at the first finished
// judgement. If none finishes, done_at stays 0 and the comparison with the row fails.
TEST_P(SteadyRounds, AreDoneAtTheirRoundWithTheirVerdict) {
  const RoundsCase& row = GetParam();
  int done_at = 0;
  model::SteadyJudgement judgement;
  for (int count = 1; count <= static_cast<int>(row.rounds.size()); ++count) {
    judgement = model::judge_rounds(row.rounds.data(), count, row.limits);
    ASSERT_EQ(judgement.rounds, count);
    if (judgement.done) {
      done_at = count;
      break;
    }
    // Steady must imply done; otherwise a run would go on measuring past the round that settled
    // it.
    EXPECT_FALSE(judgement.steady) << row.name << ": steady at round " << count << " but not done";
  }
  ASSERT_EQ(done_at, row.done_at) << row.name;
  EXPECT_EQ(judgement.steady, row.steady) << row.name;
  // Counts each round as 10 seconds, which is where "steady after 50 s" for round 5 comes from.
  const std::string verdict = model::steady_verdict(judgement, row.limits, 10.0 * done_at, "IOPS").text;
  EXPECT_EQ(verdict.rfind(row.verdict, 0), 0u) << row.name << ": " << verdict;
}

INSTANTIATE_TEST_SUITE_P(Rows, SteadyRounds, ::testing::ValuesIn(rounds_cases),
                         [](const ::testing::TestParamInfo<RoundsCase>& row) { return row_name_of(row.param.name); });

// The figure of a steady cell is its window's mean, and the window's
// measures are of its last rounds alone (an early burst left behind).
TEST(SteadyRounds, TheFigureIsTheWindowsMeanAndItsMeasuresAreTheWindows) {
  // The window is the last five values, 1000 to 960. Its first round is 3 because rounds count
  // from 1. The range is (1040 - 960) / 1000, 8%, and the deviation is the farthest value from the
  // mean, 40 / 1000, 4%.
  const std::vector<double> rounds = {5000, 2000, 1000, 1040, 980, 1020, 960};
  const model::SteadyJudgement judgement = model::judge_rounds(rounds.data(), 7, {});
  EXPECT_TRUE(judgement.steady);
  EXPECT_EQ(judgement.window_first, 3);
  EXPECT_EQ(judgement.window_rounds, 5);
  EXPECT_DOUBLE_EQ(judgement.mean, 1000.0);
  EXPECT_NEAR(judgement.range_percent, 8.0, 1e-9);
  EXPECT_NEAR(judgement.deviation_percent, 4.0, 1e-9);
  // The line through 1000, 1040, 980, 1020, 960 falls 10 a round: -40 across the window.
  EXPECT_NEAR(judgement.slope_percent, -4.0, 1e-9);
  // The time is the caller's to give: the judgement knows rounds and not seconds.
  EXPECT_STREQ(model::steady_verdict(judgement, {}, 35.0, "MB/s").text,
               "steady after 35 s (round 7: 1000 MB/s \u00b14.0%, slope -4.0%)");
}

TEST(SteadyRounds, FiguresAreQuotedCompactly) {
  // The unit is chosen after rounding: 999999 would round to 1000k, so it has to move up to 1.00M.
  // Figures such as 1843 stay whole, without a k.
  const std::pair<double, const char*> figures[] = {
      {312400.0, "312k"}, {31240.0, "31.2k"}, {1843.4, "1843"}, {87.42, "87.4"}, {1254000.0, "1.25M"}, {999999.0, "1.00M"}};
  for (const auto& [value, text] : figures) EXPECT_STREQ(model::compact_figure(value).text, text) << value;
}

TEST(SteadyLimits, AreReadFromTheirTextOrRefusedWithTheReason) {
  model::SteadyLimits limits;
  char reason[256] = {};
  // The percent sign is optional: the range is given with one and the slope without.
  ASSERT_TRUE(model::parse_steady_limits("window=3,range=15%,slope=2.5,rounds=40", limits, reason)) << reason;
  EXPECT_EQ(limits.window, 3);
  EXPECT_DOUBLE_EQ(limits.range_percent, 15.0);
  EXPECT_DOUBLE_EQ(limits.slope_percent, 2.5);
  EXPECT_EQ(limits.most_rounds, 40);
  // Keys that are not named keep their defaults, here the window of 5.
  model::SteadyLimits partly;
  ASSERT_TRUE(model::parse_steady_limits("rounds=10", partly, reason)) << reason;
  EXPECT_EQ(partly.window, 5);
  EXPECT_EQ(partly.most_rounds, 10);

  // The empty quotes for "window=5," come from the nothing after the comma, which counts as an
  // item of its own. In the last row both values are fine alone and refused together, because a
  // run capped at 8 rounds could never fill a window of 10.
  const std::pair<const char*, const char*> refusals[] = {
      {"", "no steady limits given"},
      {"window=1", "\"window=1\": a number of rounds from 2"},
      {"rounds=1001", "\"rounds=1001\": a number of rounds from 2 to 1000"},
      {"range=0", "\"range=0\": a percentage above 0"},
      {"slope=ten", "\"slope=ten\": a percentage"},
      {"window=5,", "\"\": the steady limits are written"},
      {"depth=3", "\"depth=3\": the steady limits are written"},
      {"window=10,rounds=8", "rounds=8 is fewer than a window of 10 rounds"},
  };
  for (const auto& [text, start] : refusals) {
    // Fresh defaults for each text. "window=10,rounds=8" shows why the parser must not store
    // values as it reads them: its window is valid, yet 5 has to remain after the refusal.
    model::SteadyLimits kept;
    EXPECT_FALSE(model::parse_steady_limits(text, kept, reason)) << text;
    EXPECT_EQ(std::string(reason).rfind(start, 0), 0u) << text << " -> " << reason;
    EXPECT_EQ(kept.window, 5) << text << ": a refusal leaves the limits as they were";
    EXPECT_EQ(kept.most_rounds, 25) << text;
  }
}

// --- Where the write cache ran out -------------------------------------------

// A drive written at `fast` bytes a second until `step_bytes`, then at
// `slow`, sampled at the end of each whole second (the last sample when the
// writing ends).
std::vector<model::WriteSample> stepped_writes(double fast, double slow, double step_bytes, double total_bytes) {
  // Bytes are running totals and not amounts per second. Writing 60e9 bytes at 2e9 and then 0.8e9
  // with the step at 40e9 steps at 20 s and ends at 45 s. Both rates must be above 0 and the total
  // no smaller than the step.
  std::vector<model::WriteSample> samples;
  const double step_seconds = step_bytes / fast;
  const double end_seconds = step_seconds + (total_bytes - step_bytes) / slow;
  for (double t = 1.0;; t += 1.0) {
    // Clamps the final sample to the moment the writing ends, which also guarantees that the loop
    // stops.
    const double at = std::fmin(t, end_seconds);
    const double bytes = at <= step_seconds ? at * fast : step_bytes + (at - step_seconds) * slow;
    samples.push_back({at, bytes});
    if (at >= end_seconds) break;
  }
  return samples;
}

struct DropCase {
  const char* name;
  std::vector<model::WriteSample> samples;
  // When false, the two numbers after it are not compared.
  bool found;
  double step_bytes;  // where the rate really stepped down
  double rate;        // bytes a second before the step: one sample's bytes
};

void PrintTo(const DropCase& row, std::ostream* out) {
  *out << '"' << row.name << "\": " << row.samples.size() << " samples";
}

// Needs a sample index of at least 1, since it takes the difference to the one before. The vector
// is passed by value, so the caller's samples stay as they are.
std::vector<model::WriteSample> with_dip(std::vector<model::WriteSample> samples, int sample) {
  // One slow second in the middle (a flush), after which the rate is back:
  // a dip is not where the cache ran out.
  const double lost = (samples[static_cast<std::size_t>(sample)].bytes - samples[static_cast<std::size_t>(sample) - 1].bytes) * 0.8;
  // The totals are cumulative, so the loss has to come off all later samples too. Taking it off
  // one alone would make the next second look faster than the drive. With 1e9 a second and index
  // 12, that second writes 0.2e9 and the following ones 1e9 again.
  for (std::size_t k = static_cast<std::size_t>(sample); k < samples.size(); ++k) samples[k].bytes -= lost;
  return samples;
}

// A drop must be deep and must last. From 2e9 to 1.5e9 leaves three quarters of the rate and is
// not one; the step at 9.5 s of a 10 s run leaves a single slower sample with nothing after it to
// confirm it.
const DropCase drop_cases[] = {
    {"a step at a whole second", stepped_writes(2e9, 0.8e9, 40e9, 60e9), true, 40e9, 2e9},
    {"a step a third into a second", stepped_writes(2e9, 0.8e9, 37.2e9 + 0.66e9, 60e9), true, 37.86e9, 2e9},
    {"a step two thirds into a second", stepped_writes(2e9, 0.8e9, 37.2e9 + 1.33e9, 60e9), true, 38.53e9, 2e9},
    {"a step after the first second", stepped_writes(1e9, 0.3e9, 1.5e9, 6e9), true, 1.5e9, 1e9},
    {"a fall of a quarter is no drop", stepped_writes(2e9, 1.5e9, 20e9, 60e9), false, 0, 2e9},
    {"a constant rate has none", stepped_writes(1e9, 1e9, 10e9, 30e9), false, 0, 1e9},
    {"one slow second is no drop", with_dip(stepped_writes(1e9, 1e9, 10e9, 30e9), 12), false, 0, 1e9},
    {"a step in the last second is not confirmed", stepped_writes(1e9, 0.2e9, 9.5e9, 9.6e9), false, 0, 1e9},
};

class CacheDrop : public ::testing::TestWithParam<DropCase> {};

// The samples are a second apart, so the step can be placed no closer than that: the bytes may be
// off by one second's worth at the fast rate, and the time by one second.
TEST_P(CacheDrop, IsFoundWithinOneSampleOfTheStep) {
  const DropCase& row = GetParam();
  const model::CacheDrop drop = model::find_cache_drop(row.samples.data(), static_cast<int>(row.samples.size()));
  ASSERT_EQ(drop.found, row.found) << row.name << ": at sample " << drop.sample;
  if (!row.found) {
    // With no drop the sentence is empty.
    EXPECT_STREQ(model::cache_drop_sentence(drop).text, "");
    return;
  }
  EXPECT_LE(std::fabs(drop.bytes - row.step_bytes), row.rate) << row.name << ": found at " << drop.bytes;
  EXPECT_LE(std::fabs(drop.seconds - row.step_bytes / row.rate), 1.0) << row.name << ": found at " << drop.seconds;
  // A reported drop must leave less than two thirds of the earlier rate.
  EXPECT_LT(drop.after_bytes_per_second, drop.before_bytes_per_second * 2.0 / 3.0) << row.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, CacheDrop, ::testing::ValuesIn(drop_cases),
                         [](const ::testing::TestParamInfo<DropCase>& row) { return row_name_of(row.param.name); });

TEST(CacheDrop, IsSaidInGigabytesAndSeconds) {
  // 37.2e9 bytes at 0.9073e9 a second take just over 41 s, so the sample at 41 s lies right before
  // the step and rounds to 37.2 GB. A gigabyte is 1e9 bytes here.
  const std::vector<model::WriteSample> samples = stepped_writes(0.9073e9, 0.3e9, 37.2e9, 45e9);
  const model::CacheDrop drop = model::find_cache_drop(samples.data(), static_cast<int>(samples.size()));
  ASSERT_TRUE(drop.found);
  EXPECT_STREQ(model::cache_drop_sentence(drop).text, "the write cache ran out after 37.2 GB, 41 s");
}

// --- Noise -------------------------------------------------------------------

TEST(Noise, APlantedSpreadIsNoisyAndAQuietOneIsNot) {
  struct Row {
    std::vector<double> repeats;
    double spread;  // -1: none
    bool noisy;
  };
  // Spread is the largest less the smallest, over the median: (15943 - 9688) / 12815.5 is 48.8%.
  // The mean would not do: for 1000, 1100, 1000 it would give 9.7% instead of 10%.
  const Row rows[] = {
      {{15943, 9688}, 48.8, true},           // two default runs minutes apart
      {{1000, 1040, 990}, 5.0, false},       // quiet
      {{1000, 1100, 1000}, 10.0, false},     // at the threshold is not above it
      {{1000, 1101, 1000}, 10.1, true},
      {{500}, -1.0, false},                  // one repeat has no spread
      {{0, 0, 0}, -1.0, false},              // nor a median of nothing
  };
  for (const Row& row : rows) {
    std::vector<double> values = row.repeats;
    const double spread = model::spread_percent(values.data(), static_cast<int>(values.size()));
    EXPECT_NEAR(spread, row.spread, 0.05) << row.repeats[0];
    // The -1 of a missing spread must also count as not noisy.
    EXPECT_EQ(model::is_noisy(spread), row.noisy) << row.repeats[0] << ": spread " << spread;
  }
}

TEST(Noise, TheHeadlinesSentenceCountsTheNoisyFigures) {
  // The verb follows the number of noisy figures, and with none there is no sentence at all.
  EXPECT_STREQ(model::noise_sentence(3, 8).text,
               "3 of 8 figures vary by more than 10% between repeats: the machine was busy, or run with --steady");
  EXPECT_STREQ(model::noise_sentence(1, 8).text,
               "1 of 8 figures varies by more than 10% between repeats: the machine was busy, or run with --steady");
  EXPECT_STREQ(model::noise_sentence(0, 8).text, "");
}

// The interval's ranks and coverage for known counts: 1 - 2 P(B <= k - 1).
TEST(Noise, TheMediansIntervalHasItsRanksAndItsRealCoverage) {
  struct Row {
    int count;
    int rank;
    double coverage;
  };
  // B is the number of heads in `count` fair tosses, k the rank. For 9 repeats and rank 2, P(B <=
  // 1) is 10/512, so the coverage is 1 - 20/512 = 0.9609. The ranks listed are the highest that
  // still cover 95%: for 8 repeats rank 2 would cover just 93%. With 3 to 5 repeats even rank 1
  // falls short, and the real coverage is given instead.
  const Row rows[] = {
      {3, 1, 0.75}, {4, 1, 0.875}, {5, 1, 0.9375}, {6, 1, 0.96875}, {8, 1, 0.9921875},
      {9, 2, 0.9609375}, {10, 2, 0.978515625}, {20, 6, 0.958610535}, {100, 40, 0.9648}};
  for (const Row& row : rows) {
    std::vector<double> values;
    for (int i = row.count; i >= 1; --i) values.push_back(10.0 * i);  // any order
    const model::MedianInterval interval = model::median_interval(values.data(), row.count);
    ASSERT_TRUE(interval.known) << row.count;
    EXPECT_EQ(interval.rank, row.rank) << row.count;
    EXPECT_NEAR(interval.coverage, row.coverage, 5e-5) << row.count;
    // The values are 10, 20 and so on up to 10 * count, so the bounds show directly which were
    // picked: 9 repeats at rank 2 give 20 and 80, the second from either end.
    EXPECT_DOUBLE_EQ(interval.low, 10.0 * row.rank) << row.count;
    EXPECT_DOUBLE_EQ(interval.high, 10.0 * (row.count - row.rank + 1)) << row.count;
  }
  // Two repeats would cover just half, 1 - 2/4, and no interval is given for them.
  const double two[] = {1.0, 2.0};
  EXPECT_FALSE(model::median_interval(two, 2).known);
}

}  // namespace
