#pragma once
#include <cstdint>

#include "model/cell.h"
#include "run_document/vocabulary.h"

// The one record of a run of the disk passes, beside its table of pass
// records (pass_record.h): how the run measured, as its mode line and its
// document say it. Header-only.
namespace model {

// The most cells one run names: each runs read and write in every repeat.
inline constexpr int most_run_cells = 24;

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
  const char* device_model = nullptr;  // the block device's model, nullptr where none is told
  // A run of cells: each pass draws records for a time, on one file that
  // every job shares. Fixed work runs the record sizes above instead.
  bool cells_run = false;
  const char* profile = nullptr;       // the profile named or taken by default; nullptr for --cells
  double seconds_per_pass = 0.0;
  double warmup_seconds = 0.0;
  Cell cells[most_run_cells] = {};     // in run order
  int cell_count = 0;
};

}  // namespace model
