#pragma once
#include <cstdint>

// Record latencies in nanoseconds, kept as HdrHistogram keeps them: log-linear
// buckets, exact below 256 ns, and above that 128 buckets for every power of
// two, so a bucket is at most 1/128 of its lower bound wide and the value
// that stands for it (its middle) is within 0.4% of any value it holds, from
// 1 ns to 2^37 ns (137 s). Longer records count in the last bucket; the
// minimum and maximum are kept exact.
//
// One histogram is a fixed block, cleared before a pass; recording a value
// allocates nothing and divides nothing: a bit scan and two shifts find its
// bucket. Everything else (merging, percentiles) is done after the pass.
namespace runtime {

constexpr int latency_sub_bucket_bits = 7;                    // 128 buckets per power of two
constexpr int latency_largest_exponent = 36;                  // values up to 2^37 - 1 ns
constexpr std::uint64_t latency_largest_ns = (std::uint64_t{1} << (latency_largest_exponent + 1)) - 1;
// 256 exact buckets, then 128 for each power of two from 2^8 to 2^36.
constexpr int latency_bucket_count = (latency_largest_exponent - latency_sub_bucket_bits + 2)
                                     << latency_sub_bucket_bits;

struct LatencyHistogram {
  std::uint64_t count;
  std::uint64_t sum_ns;
  std::uint64_t min_ns;
  std::uint64_t max_ns;
  std::uint64_t buckets[latency_bucket_count];
};

// Empties the histogram; call it before the pass, never inside one.
void latency_clear(LatencyHistogram& histogram);

// The bucket of a value: values below 256 are their own bucket; above, the
// value's top eight bits, placed after the buckets of the smaller powers of two.
inline int latency_bucket_index(std::uint64_t nanoseconds) {
  std::uint64_t value = nanoseconds < latency_largest_ns ? nanoseconds : latency_largest_ns;
  int shift = (63 - __builtin_clzll(value | 0xFF)) - latency_sub_bucket_bits;
  return (shift << latency_sub_bucket_bits) + static_cast<int>(value >> shift);
}

// Counts one record's latency. Inline: it runs once per record inside a pass.
inline void latency_record(LatencyHistogram& histogram, std::uint64_t nanoseconds) {
  ++histogram.buckets[latency_bucket_index(nanoseconds)];
  ++histogram.count;
  histogram.sum_ns += nanoseconds;
  if (nanoseconds < histogram.min_ns) histogram.min_ns = nanoseconds;
  if (nanoseconds > histogram.max_ns) histogram.max_ns = nanoseconds;
}

// Adds every count of one histogram into another.
void latency_merge(LatencyHistogram& into, const LatencyHistogram& from);

// The smallest value of a bucket, in nanoseconds.
std::uint64_t latency_bucket_lower_ns(int index);

// The value at the given percentile, in parts per million (990000 for p99),
// by nearest rank: the smallest recorded value with at least that share of the
// records at or below it. Exact below 256 ns, the bucket's middle above, kept
// within the minimum and maximum; 0 for an empty histogram.
std::uint64_t latency_percentile_ns(const LatencyHistogram& histogram, std::uint32_t parts_per_million);

// The exact mean in nanoseconds; 0 for an empty histogram.
double latency_mean_ns(const LatencyHistogram& histogram);

}  // namespace runtime
