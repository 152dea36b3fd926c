#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "runtime/latency_histogram.h"

namespace {

using Values = std::vector<std::uint64_t>;

// --- synthetic latency sets -------------------------------------------------

Values repeated(std::uint64_t value, int count) { return Values(static_cast<std::size_t>(count), value); }

Values two_values() {
  Values values = repeated(60'000, 900);
  Values slow = repeated(40'000'000, 100);
  values.insert(values.end(), slow.begin(), slow.end());
  return values;
}

// Spread evenly over the log scale from 10 ns to 100 s: every bucket width.
Values log_uniform(int count) {
  std::mt19937_64 generator(2024);
  std::uniform_real_distribution<double> exponent(1.0, 11.0);
  Values values;
  for (int i = 0; i < count; ++i) values.push_back(static_cast<std::uint64_t>(std::pow(10.0, exponent(generator))));
  return values;
}

// Most records near 50 µs, a Pareto tail reaching seconds: a disk's shape.
Values heavy_tailed(int count) {
  std::mt19937_64 generator(7);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  Values values;
  for (int i = 0; i < count; ++i)
    values.push_back(static_cast<std::uint64_t>(50'000.0 / std::pow(1.0 - uniform(generator), 1.0 / 1.2)));
  return values;
}

// The lowest and highest value of buckets around the bounds of powers of two.
Values bucket_edges() {
  Values values;
  for (int exponent = 8; exponent <= 36; ++exponent) {
    std::uint64_t power = std::uint64_t{1} << exponent;
    values.insert(values.end(), {power - 1, power, power + 1, power + power / 128 - 1, power + power / 128});
  }
  return values;
}

struct HistogramCase {
  std::string name;
  Values values;
};

void PrintTo(const HistogramCase& row, std::ostream* out) { *out << row.name; }

const HistogramCase histogram_cases[] = {
    {"one_value", {123'456}},
    {"one_small_value", {10}},
    {"two_values", two_values()},
    {"all_equal", repeated(1'000'003, 5000)},
    {"exact_below_256_ns", {10, 11, 12, 100, 200, 255, 255, 254}},
    {"log_uniform_10ns_to_100s", log_uniform(200'000)},
    {"heavy_tailed", heavy_tailed(100'000)},
    {"bucket_edges", bucket_edges()},
    {"hundred_seconds", {100'000'000'000, 99'999'999'999, 10}},
};

class LatencyHistogramTest : public testing::TestWithParam<HistogramCase> {
 protected:
  void SetUp() override {
    histogram = std::make_unique<runtime::LatencyHistogram>();
    runtime::latency_clear(*histogram);
    for (std::uint64_t value : GetParam().values) runtime::latency_record(*histogram, value);
    sorted = GetParam().values;
    std::sort(sorted.begin(), sorted.end());
  }

  // The nearest-rank percentile of the sorted values.
  std::uint64_t exact_percentile(std::uint32_t parts_per_million) const {
    auto rank = static_cast<std::size_t>(std::ceil(static_cast<double>(sorted.size()) * parts_per_million / 1e6));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
  }

  std::unique_ptr<runtime::LatencyHistogram> histogram;
  Values sorted;
};

// A bucket's middle stands for its values: half a bucket, at most 1/256 of
// the value, from any value it holds. A bucket taken twice as wide puts the
// figure a whole bucket off, still within 1%.
TEST_P(LatencyHistogramTest, PercentilesWithinHalfABucketOfTheSortedValues) {
  const auto& row = GetParam();
  for (std::uint32_t ppm : {0u, 1u, 100'000u, 500'000u, 900'000u, 990'000u, 999'000u, 999'900u, 1'000'000u}) {
    auto exact = static_cast<double>(exact_percentile(ppm));
    auto kept = static_cast<double>(runtime::latency_percentile_ns(*histogram, ppm));
    EXPECT_LE(std::abs(kept - exact), exact / 256) << row.name << " at " << ppm << " ppm: " << kept << " for " << exact;
  }
}

TEST_P(LatencyHistogramTest, CountMinimumMaximumAndMeanAreExact) {
  const auto& row = GetParam();
  EXPECT_EQ(histogram->count, sorted.size()) << row.name;
  EXPECT_EQ(histogram->min_ns, sorted.front()) << row.name;
  EXPECT_EQ(histogram->max_ns, sorted.back()) << row.name;
  double sum = std::accumulate(sorted.begin(), sorted.end(), 0.0);
  EXPECT_DOUBLE_EQ(runtime::latency_mean_ns(*histogram), sum / static_cast<double>(sorted.size())) << row.name;
}

// Every value lies in its bucket, and no bucket is wider than 1/128 of its
// lower bound: the bound the percentiles' error rests on.
TEST_P(LatencyHistogramTest, EveryValueFallsInItsBucket) {
  const auto& row = GetParam();
  for (std::uint64_t value : sorted) {
    if (value > runtime::latency_largest_ns) continue;
    int index = runtime::latency_bucket_index(value);
    std::uint64_t lower = runtime::latency_bucket_lower_ns(index);
    std::uint64_t next = index + 1 < runtime::latency_bucket_count ? runtime::latency_bucket_lower_ns(index + 1)
                                                                    : runtime::latency_largest_ns + 1;
    EXPECT_LE(lower, value) << row.name << " value " << value;
    EXPECT_LT(value, next) << row.name << " value " << value;
    EXPECT_LE((next - lower) * 128, std::max<std::uint64_t>(lower, 128)) << row.name << " value " << value;
  }
}

// Two halves merged hold what the whole set recorded into one holds.
TEST_P(LatencyHistogramTest, MergedHalvesEqualTheWhole) {
  const auto& row = GetParam();
  auto first = std::make_unique<runtime::LatencyHistogram>();
  auto second = std::make_unique<runtime::LatencyHistogram>();
  runtime::latency_clear(*first);
  runtime::latency_clear(*second);
  const Values& values = row.values;
  for (std::size_t i = 0; i < values.size(); ++i) runtime::latency_record(i % 2 == 0 ? *first : *second, values[i]);
  runtime::latency_merge(*first, *second);
  EXPECT_EQ(first->count, histogram->count) << row.name;
  EXPECT_EQ(first->sum_ns, histogram->sum_ns) << row.name;
  EXPECT_EQ(first->min_ns, histogram->min_ns) << row.name;
  EXPECT_EQ(first->max_ns, histogram->max_ns) << row.name;
  EXPECT_TRUE(std::equal(std::begin(first->buckets), std::end(first->buckets), std::begin(histogram->buckets)))
      << row.name;
}

INSTANTIATE_TEST_SUITE_P(Sets, LatencyHistogramTest, testing::ValuesIn(histogram_cases),
                         [](const testing::TestParamInfo<HistogramCase>& row) { return row.param.name; });

TEST(LatencyHistogram, EmptyHistogramReportsZeros) {
  auto histogram = std::make_unique<runtime::LatencyHistogram>();
  runtime::latency_clear(*histogram);
  EXPECT_EQ(runtime::latency_percentile_ns(*histogram, 500'000), 0u);
  EXPECT_EQ(runtime::latency_mean_ns(*histogram), 0.0);
}

// A record past the last bucket counts there; its maximum stays exact.
TEST(LatencyHistogram, ValuesPastTheRangeCountInTheLastBucket) {
  auto histogram = std::make_unique<runtime::LatencyHistogram>();
  runtime::latency_clear(*histogram);
  runtime::latency_record(*histogram, UINT64_MAX / 4);
  EXPECT_EQ(histogram->buckets[runtime::latency_bucket_count - 1], 1u);
  EXPECT_EQ(histogram->max_ns, UINT64_MAX / 4);
  EXPECT_EQ(runtime::latency_percentile_ns(*histogram, 1'000'000), UINT64_MAX / 4);
}

}  // namespace
