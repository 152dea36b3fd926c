#pragma once
#include <cstdint>

#include "command_line/options.h"
#include "model/steady_state.h"
#include "zybench/results.h"

// zybench's command lines: "zybench COMMAND [OPTION]... [ARGUMENT]...", with
// the options before, between or after the arguments.
namespace zybench {

// What zybench's own options say, beside the shared ones.
struct FrontEndOptions {
  bool cached = false;                 // through the file cache, not direct
  std::int32_t size_megabytes = 0;     // --size; 0 when not given
  std::int32_t queue_depth = 0;        // --queue-depth; 0 when not given
  const char* record_sizes = nullptr;  // --record-sizes, the list as given
  std::int32_t repeat = 0;             // --repeat; 0 when not given
  std::int32_t jobs = 0;               // --jobs; 0 when not given
  std::int32_t time_seconds = 0;       // zybench system --time; 0 when not given
  const char* cells = nullptr;         // --cells, the list as given
  const char* profile = nullptr;       // --profile, the name as given
  double pass_seconds = -1.0;          // zybench disk/transfer --time; -1 when not given
  double warmup_seconds = -1.0;        // --warmup; -1 when not given
  int precondition_fills = 0;          // --precondition: the file written whole this many times first
  bool steady = false;                 // --steady: each pass in rounds until steady
  bool steady_limits_given = false;    // --steady-limits
  model::SteadyLimits steady_limits;   // --steady-limits, or the defaults
  bool quiet = false;                  // no progress line
  bool poll = false;                   // zybench disk --poll: the ring polls for completions
  bool latency = false;                // --latency, taken for ZYDISK's habit: every record is timed anyway
};
extern FrontEndOptions front_end_options;

// The rows of each command.
extern const command_line::OptionTable disk_command_rows;
extern const command_line::OptionTable transfer_command_rows;
extern const command_line::OptionTable system_command_rows;

// Reads the command's options (--help and --version print and end the run, a
// refused option is a usage error) and gathers the other arguments, in
// order, into positional: options may come before, between or after them.
// "-h" asks for the help too. Returns how many arguments there are.
int take_command_line(const command_line::ProgramUsage& usage, int argument_count, char** arguments, char** positional,
                      int positional_capacity);

// The record sizes of --record-sizes: comma-separated powers of two from 512
// to 1048576 bytes, each a number of bytes or of KiB (k) or MiB (m), each
// once, in any order; the list comes back in ascending order. False with the
// reason when it is refused.
struct RecordSizeList {
  std::int32_t bytes[most_record_sizes] = {};
  int count = 0;
};
bool parse_record_sizes(const char* text, RecordSizeList& list, char (&reason)[160]);

}  // namespace zybench
