#include "model/write_cache.h"

#include <cstdio>
#include <vector>

#include "run_document/median.h"

namespace model {
namespace {

// The rate of sample k over its own interval.
double rate_of(const WriteSample* samples, int k) {
  double start_seconds = k > 0 ? samples[k - 1].seconds : 0.0;
  double start_bytes = k > 0 ? samples[k - 1].bytes : 0.0;
  double seconds = samples[k].seconds - start_seconds;
  return seconds > 0.0 ? (samples[k].bytes - start_bytes) / seconds : 0.0;
}

}  // namespace

CacheDrop find_cache_drop(const WriteSample* samples, int count) {
  CacheDrop drop;
  if (count < 3) return drop;
  std::vector<double> rates(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k) rates[static_cast<std::size_t>(k)] = rate_of(samples, k);
  std::vector<double> scratch;
  for (int k = 1; k + 2 <= count; ++k) {
    scratch.assign(rates.begin(), rates.begin() + k);
    const double before = run_document::median_of(scratch.data(), scratch.size());
    const double limit = before * 2.0 / 3.0;
    if (!(rates[static_cast<std::size_t>(k)] < limit)) continue;
    scratch.assign(rates.begin() + k, rates.end());
    const double after = run_document::median_of(scratch.data(), scratch.size());
    if (!(after < limit)) continue;
    drop.found = true;
    drop.sample = k;
    drop.bytes = samples[k - 1].bytes;
    drop.seconds = samples[k - 1].seconds;
    drop.before_bytes_per_second = before;
    drop.after_bytes_per_second = after;
    return drop;
  }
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
