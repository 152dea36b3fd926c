#pragma once
#include <cstdint>

#include "runtime/latency_histogram.h"

// What a zybench disk run measured, as plain values: the run fills it pass by
// pass, and the report, the progress line and the document only read it, so
// each can be tested on results made by hand.
namespace zybench {

inline constexpr int most_record_sizes = 12;  // the powers of two from 512 B to 1 MiB
inline constexpr int most_repeats = 100;
inline constexpr int most_passes_per_size = 4;
inline constexpr int most_passes = most_record_sizes * most_passes_per_size * most_repeats;
inline constexpr int most_jobs = 64;

// One record's latency percentiles over a pass, in nanoseconds. measured is
// false where the pass did not time each record: the report then shows no
// figure rather than an estimate.
struct Latency {
  bool measured = false;
  std::int64_t p50_ns = 0;
  std::int64_t p99_ns = 0;
  std::int64_t p99_9_ns = 0;
};

struct PassResult {
  std::int32_t record_bytes = 0;
  int pass = 0;                  // disk::Pass: sequential write, sequential read, random write, random read
  int repeat = 1;                // 1-based
  std::int64_t record_count = 0;
  std::int64_t nanoseconds = 0;  // the pass's interval on the nanosecond clock
  double milliseconds = 0.0;     // the same interval on the millisecond clock, as ZYDISK reports it
  Latency latency;
  const services::LatencyHistogram* histogram = nullptr;  // every record's latency; nullptr when not timed
};

// How the run measured: what its mode line says.
struct Mode {
  const char* work = "ZYDISK";   // whose work: "ZYDISK" (four passes) or "ZYDT" (the two sequential ones)
  int passes_per_size = 4;
  bool direct = true;
  int queue_depth = 1;
  bool prepared = false;               // each scratch file written in full before its timed passes
  std::int64_t file_bytes = 0;
  const char* directory = nullptr;
  const char* file_system = nullptr;   // nullptr when it cannot be told
  const char* device = nullptr;
  int repeats = 1;                     // asked for
  int jobs = 1;                        // at once, each on a scratch file of its own
  std::int32_t record_sizes[most_record_sizes] = {};
  int record_size_count = 0;
};

// How the run ended.
enum class Ending { completed, failed, interrupted };

// One job's share of a pass of a run of several jobs: the pass of the results
// it belongs to, and the job's own interval and records.
struct JobPass {
  int pass_index = 0;            // in DiskResults::passes
  int job = 1;                   // 1-based
  std::int64_t record_count = 0;
  std::int64_t nanoseconds = 0;
  double milliseconds = 0.0;
  const services::LatencyHistogram* histogram = nullptr;  // the job's records' latency; nullptr when not timed
};

struct DiskResults {
  Mode mode;
  // In the order they ran. With several jobs, each is the pass of all jobs
  // together: their records, over the interval from their common start to
  // the end of the last; job_passes holds each job's share.
  PassResult passes[most_passes];
  int pass_count = 0;
  JobPass* job_passes = nullptr;       // room for mode.jobs of each pass; nullptr with one job
  int job_pass_count = 0;
  Ending ending = Ending::completed;
};

}  // namespace zybench
