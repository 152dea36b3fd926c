#pragma once
#include <atomic>
#include <cstdint>

#include "model/write_cache.h"
#include "runtime/streams.h"

// Preconditioning: before the timed cells, the scratch file is written whole
// once or twice, sequentially, in 128 KiB direct writes at depth 32, so that
// the cells measure a drive that has been written, past its write cache,
// rather than its first seconds. None of it is timed for the cells. The
// bytes written are sampled once a second, and where the rate falls by more
// than a third and stays there is where the drive's write cache ran out.
namespace zybench {

inline constexpr std::int32_t precondition_record_bytes = 128 * 1024;
inline constexpr int precondition_queue_depth = 32;

// --precondition=fill|fill2x: how many times the file is written whole; 0: not at all.
bool parse_precondition(const char* text, int& fills, char (&reason)[256]);
const char* precondition_name(int fills);  // "fill", "fill2x"; nullptr for 0

// What the progress line reads while the file is written, from the watcher's
// thread: updated after each batch of writes.
struct PreconditionProgress {
  std::atomic<bool> running{false};
  std::atomic<int> fill{0};                    // from 1
  std::atomic<std::int64_t> done_bytes{0};     // over every fill so far
  std::atomic<std::int64_t> started_ns{0};
};

// Two hours of samples a second (a run's memory is taken before it starts,
// so it stays small); a longer writing keeps one sample every two seconds
// from then on, then every four, and so on.
inline constexpr int most_precondition_samples = 7200;

struct PreconditionResult {
  int fills = 0;                      // asked for
  bool completed = false;             // every fill written whole
  double bytes = 0.0;                 // written, over all fills
  double seconds = 0.0;
  double sample_seconds = 1.0;        // between samples
  model::WriteSample samples[most_precondition_samples];  // across the fills, from their start
  int sample_count = 0;
  model::CacheDrop drop;              // where the write cache ran out, if it did
};

// Writes the file (open, direct; file_bytes a whole number of 128 KiB
// records) whole `fills` times on this thread's own queue, which it opens at
// depth 32 and closes. False at the first write that moved less than its
// record, or when the queue is refused: the reason is transfers::queue_failure().
bool precondition_file(runtime::Stream* file, std::int64_t file_bytes, int fills, PreconditionProgress& progress,
                       PreconditionResult& result);

// "Preconditioned: written twice, 2.1 GB in 12 s (175 MB/s); the write cache
// ran out after 37.2 GB, 41 s" or "...; the rate held throughout".
struct PreconditionText {
  char text[256] = {};
};
PreconditionText precondition_sentence(const PreconditionResult& result);

// "preconditioning, fill 1 of 2  37%  0:41 elapsed  1:10 left", from what
// the progress holds at now_ns.
void format_precondition_progress(char (&line)[256], const PreconditionProgress& progress, int fills,
                                  std::int64_t file_bytes, std::int64_t now_ns);

}  // namespace zybench
