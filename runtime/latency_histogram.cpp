/*
 * Turns bucket counts back into nanoseconds, and clears and merges histograms. A percentile
 * becomes a rank, the buckets are summed upward until they reach it, and the middle of that bucket
 * is held within the recorded extremes.
 */
#include "runtime/latency_histogram.h"

namespace runtime {
namespace {

constexpr int exact_buckets = 1 << (latency_sub_bucket_bits + 1);

std::uint64_t bucket_width_ns(int index) {
  if (index < exact_buckets) return 1;
  // Index 256 gives 2 - 1 = 1, so width 2; index 384 gives width 4.
  return std::uint64_t{1} << ((index >> latency_sub_bucket_bits) - 1);
}

// The record's 1-based rank at a percentile; at least 1, at most the count.
std::uint64_t nearest_rank(std::uint64_t count, std::uint32_t parts_per_million) {
  // Rounds up: p99 of 10 records is 9.9, so rank 10.
  std::uint64_t rank = (count * parts_per_million + 999999) / 1000000;
  if (rank == 0) return 1;
  return rank < count ? rank : count;
}

}  // namespace

void latency_clear(LatencyHistogram& histogram) {
  histogram.count = 0;
  histogram.sum_ns = 0;
  // The largest value, so that the first record replaces it and merging an empty histogram changes
  // no minimum.
  histogram.min_ns = UINT64_MAX;
  histogram.max_ns = 0;
  for (std::uint64_t& bucket : histogram.buckets) bucket = 0;
}

void latency_merge(LatencyHistogram& into, const LatencyHistogram& from) {
  into.count += from.count;
  into.sum_ns += from.sum_ns;
  if (from.min_ns < into.min_ns) into.min_ns = from.min_ns;
  if (from.max_ns > into.max_ns) into.max_ns = from.max_ns;
  for (int i = 0; i < latency_bucket_count; ++i) into.buckets[i] += from.buckets[i];
}

std::uint64_t latency_bucket_lower_ns(int index) {
  if (index < exact_buckets) return static_cast<std::uint64_t>(index);
  int shift = (index >> latency_sub_bucket_bits) - 1;
  // Puts back the top bit that the index leaves out: index 300 has shift 1 and 44 + 128 = 172, so
  // it starts at 344.
  auto sub_bucket = static_cast<std::uint64_t>((index & ((1 << latency_sub_bucket_bits) - 1)) +
                                               (1 << latency_sub_bucket_bits));
  return sub_bucket << shift;
}

std::uint64_t latency_percentile_ns(const LatencyHistogram& histogram, std::uint32_t parts_per_million) {
  if (histogram.count == 0) return 0;
  std::uint64_t rank = nearest_rank(histogram.count, parts_per_million);
  std::uint64_t seen = 0;
  // The index stays in range because the rank is at most the count, which the buckets add up to.
  int index = 0;
  while (seen + histogram.buckets[index] < rank) seen += histogram.buckets[index++];
  std::uint64_t value = latency_bucket_lower_ns(index) + bucket_width_ns(index) / 2;
  // A lone record of 344 has the bucket middle 345; the limits bring it back to 344.
  if (value < histogram.min_ns) return histogram.min_ns;
  return value > histogram.max_ns ? histogram.max_ns : value;
}

double latency_mean_ns(const LatencyHistogram& histogram) {
  if (histogram.count == 0) return 0.0;
  return static_cast<double>(histogram.sum_ns) / static_cast<double>(histogram.count);
}

}  // namespace runtime
