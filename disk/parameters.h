#pragma once
#include <cstdint>

#include "command_line/options.h"
#include "run_document/vocabulary.h"

namespace disk {

// What tells the two disk programs apart: one row each of the table below.
// Everything else (program run, drive prompt, sweep, report) is shared code.
struct ProgramParameters {
  command_line::ProgramUsage usage;      // name, option set and the --help texts
  const char* banner_format;         // one format: title with the version, notice, build date
  const char* test_file_tail;        // follows the drive character: ":\ZYDISK.$$$"
  const char* log_file_tail;         // ":\ZYDISK.LOG"
  std::int32_t default_size_value;   // v when argument 2 is absent or outside 1 to 10
  std::int32_t size_multiplier;      // size in megabytes = multiplier x v
  std::int32_t passes_per_record_size;     // 4 with the random passes, 2 without
  const char* const* pass_row_formats;     // one report row per pass, in pass order
  bool refuses_size_beyond_free_space;     // --size is checked against the drive's free space first
};

// What the disk programs' own options say.
struct DiskOptions {
  bool direct = false;                 // the scratch file bypasses the file cache
  std::int32_t size_megabytes = 0;     // --size; 0 when not given
  std::int32_t queue_depth = 0;        // --queue-depth; 0 when not given
  bool latency = false;                // every record's latency, per pass
};
extern DiskOptions disk_options;

enum ProgramIndex { zydisk = 0, zydt = 1 };
extern const ProgramParameters program_table[2];

inline constexpr int record_size_count = vocabulary::record_size_count;
inline constexpr int max_passes_per_record_size = 4;
inline constexpr int max_pass_records = record_size_count * max_passes_per_record_size;

// Pass numbers within a record size: the vocabulary's.
using Pass = vocabulary::Pass;
using vocabulary::random_read;
using vocabulary::random_write;
using vocabulary::sequential_read;
using vocabulary::sequential_write;

struct RecordSize {
  std::int32_t bytes;
  std::int32_t records_per_megabyte;
};
constexpr RecordSize record_size_of(int index) {
  return {vocabulary::record_sizes[index], vocabulary::bytes_per_mebibyte / vocabulary::record_sizes[index]};
}
inline constexpr RecordSize record_sizes[record_size_count] = {
    record_size_of(0), record_size_of(1), record_size_of(2), record_size_of(3), record_size_of(4), record_size_of(5),
};

// The size in megabytes from argument 2 (nullptr when absent): only its first
// character counts, v = code - 48, and v stands when 1 <= v <= 10 (":" is 10).
std::int32_t size_in_megabytes(const ProgramParameters& program, const char* argument);

}  // namespace disk
