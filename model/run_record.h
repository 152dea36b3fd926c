#pragma once
#include <cstdint>

#include "run_document/vocabulary.h"

// The one record of a run of the disk passes, beside its table of pass
// records (pass_record.h): how the run measured, as its mode line and its
// document say it. Header-only.
namespace model {

struct RunRecord {
  const char* work = "ZYDISK";         // whose work: "ZYDISK" (four passes) or "ZYDT" (the two sequential ones)
  int passes_per_size = vocabulary::pass_count;
  bool direct = true;
  int queue_depth = 1;
  bool polled = false;            // the ring polls for completions (zybench disk --poll)
  bool prepared = false;               // each scratch file written in full before its timed passes
  std::int64_t file_bytes = 0;
  const char* directory = nullptr;
  const char* file_system = nullptr;   // nullptr when it cannot be told
  const char* device = nullptr;
  int repeats = 1;                     // asked for
  int jobs = 1;                        // at once, each on a scratch file of its own
  std::int32_t record_sizes[vocabulary::most_record_sizes] = {};
  int record_size_count = 0;
};

}  // namespace model
