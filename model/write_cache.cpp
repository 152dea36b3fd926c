#include "model/write_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace model {
namespace {

// The rate of sample k over its own interval.
double rate_of(const WriteSample* samples, int k) {
  double start_seconds = k > 0 ? samples[k - 1].seconds : 0.0;
  double start_bytes = k > 0 ? samples[k - 1].bytes : 0.0;
  double seconds = samples[k].seconds - start_seconds;
  return seconds > 0.0 ? (samples[k].bytes - start_bytes) / seconds : 0.0;
}

// medians[k] is the median of values[0..k] for each k, by the suite's rule
// (the mean of the two middle ones of an even count), kept as a running
// median in two heaps: the lower half's largest on top of one, the upper
// half's smallest on top of the other. low and high have room for count.
void running_medians(const double* values, int count, double* low, double* high, double* medians) {
  auto lower_first = [](double a, double b) { return a < b; };
  auto greater_first = [](double a, double b) { return a > b; };
  int low_count = 0, high_count = 0;
  for (int k = 0; k < count; ++k) {
    if (low_count == 0 || values[k] <= low[0]) {
      low[low_count++] = values[k];
      std::push_heap(low, low + low_count, lower_first);
    } else {
      high[high_count++] = values[k];
      std::push_heap(high, high + high_count, greater_first);
    }
    // The lower half holds as many as the upper, or one more.
    if (low_count > high_count + 1) {
      std::pop_heap(low, low + low_count--, lower_first);
      high[high_count++] = low[low_count];
      std::push_heap(high, high + high_count, greater_first);
    } else if (high_count > low_count) {
      std::pop_heap(high, high + high_count--, greater_first);
      low[low_count++] = high[high_count];
      std::push_heap(low, low + low_count, lower_first);
    }
    medians[k] = low_count > high_count ? low[0] : (low[0] + high[0]) / 2.0;
  }
}

}  // namespace

CacheDrop find_cache_drop(const WriteSample* samples, int count) {
  CacheDrop drop;
  if (count < 3) return drop;
  // The rates, forwards and backwards, the heaps, and the medians before and from each sample.
  auto* memory = static_cast<double*>(std::malloc(sizeof(double) * static_cast<std::size_t>(count) * 6));
  if (memory == nullptr) return drop;
  double* rates = memory;
  double* backwards = rates + count;
  double* low = backwards + count;
  double* high = low + count;
  double* up_to = high + count;     // up_to[k]: the median of rates[0..k]
  double* from_end = up_to + count;  // from_end[j]: the median of the last j + 1 rates
  for (int k = 0; k < count; ++k) rates[k] = rate_of(samples, k);
  for (int k = 0; k < count; ++k) backwards[k] = rates[count - 1 - k];
  running_medians(rates, count, low, high, up_to);
  running_medians(backwards, count, low, high, from_end);
  for (int k = 1; k + 2 <= count; ++k) {
    const double before = up_to[k - 1];
    const double limit = before * 2.0 / 3.0;
    const double after = from_end[count - 1 - k];
    if (!(rates[k] < limit) || !(after < limit)) continue;
    drop.found = true;
    drop.sample = k;
    drop.bytes = samples[k - 1].bytes;
    drop.seconds = samples[k - 1].seconds;
    drop.before_bytes_per_second = before;
    drop.after_bytes_per_second = after;
    break;
  }
  std::free(memory);
  return drop;
}

CacheDropText cache_drop_sentence(const CacheDrop& drop) {
  CacheDropText sentence;
  if (drop.found)
    std::snprintf(sentence.text, sizeof sentence.text, "the write cache ran out after %.1f GB, %.0f s",
                  drop.bytes / 1e9, drop.seconds);
  return sentence;
}

}  // namespace model
