#pragma once
#include <cstdint>

#include "disk/parameters.h"
#include "disk/run_state.h"
#include "disk/sweep.h"
#include "results/json.h"
#include "runtime/latency_histogram.h"

// The JSON document of a disk program's run (--json), made from the run
// parameters and the pass table beside the text report, never inside a pass.
namespace disk {

// Every way out of a run passes here with its exit status: with --json the
// document of the run as far as it went is written on standard output.
// Returns the exit status, 1 when the document could not be written.
int end_of_run(int status, const ProgramParameters& program, const RunParameters& run, const SweepResults& results);

// One pass's members, "record_bytes" to "operations_per_second", inside an
// object the caller opens; pass is a disk::Pass, milliseconds the report's.
void write_pass_members(services::JsonDocument& document, std::int32_t record_bytes, int pass,
                        std::int64_t record_count, std::int64_t nanoseconds, double milliseconds);

// One pass's "latency" member, from its histogram: count, min_ns, mean_ns,
// the percentiles p50_ns to p99_99_ns, max_ns and the non-empty buckets as
// [lower_ns, count] pairs. A document that holds it is of the extended version.
void write_latency_member(services::JsonDocument& document, const services::LatencyHistogram& latency);

}  // namespace disk
