/*
 * Turns a pass's latency histogram into the percentiles its record carries, clearing old ones
 * first so that an untimed pass reads as unmeasured.
 */
#include "model/pass_record.h"

#include "runtime/latency_histogram.h"

namespace model {

void take_percentiles(PassRecord& record) {
  record.latency = Percentiles{};
  if (record.histogram == nullptr) return;
  record.latency.measured = true;
  for (int i = 0; i < vocabulary::percentile_count; ++i)
    record.latency.ns[i] = static_cast<std::int64_t>(
        runtime::latency_percentile_ns(*record.histogram, vocabulary::percentile_parts_per_million[i]));
}

}  // namespace model
