#pragma once
#include <cstdint>

#include "command_line/usage.h"
#include "zybench/results.h"

// zybench's command lines: "zybench COMMAND [OPTION]... [ARGUMENT]...", with
// the options before, between or after the arguments.
namespace zybench {

// Reads the command's options into services::options (--help and --version
// print and end the run, a refused option is a usage error) and gathers the
// other arguments, in order, into positional. "-h" asks for the help too.
// Returns how many there are.
int take_command_line(const services::ProgramUsage& usage, int argument_count, char** arguments, char** positional,
                      int positional_capacity);

// The record sizes of --record-sizes: comma-separated powers of two from 512
// to 1048576 bytes, each a number of bytes or of KiB (k) or MiB (m), in
// ascending order without repeats. False with the reason when it is refused.
struct RecordSizeList {
  std::int32_t bytes[most_record_sizes] = {};
  int count = 0;
};
bool parse_record_sizes(const char* text, RecordSizeList& list, char (&reason)[160]);

}  // namespace zybench
