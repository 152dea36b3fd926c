#pragma once
// Reading the files named on the command line, one run at a time, whatever
// mix of JSON Lines and log blocks each holds.
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "zychart/log_block.h"
#include "zychart/run.h"

namespace zychart {

// No document or report line is near this long; a longer line is skipped
// without being held, so a file with no line ends costs no more memory.
constexpr std::size_t longest_line = 1048576;  // bytes, the line end not counted

struct InputFile {
  std::string name;
  std::FILE* file = nullptr;
  std::vector<char> buffer;
  std::size_t begin = 0, end = 0;  // unread bytes in the buffer
  std::size_t line_number = 0;
  bool at_end = false;
  bool line_too_long = false;  // the last line was passed over
  bool line_unended = false;   // the last line of the file has no line end
  LogState log;
};

// False (with the reason on standard error) when the file cannot be opened.
// "-" is standard input.
bool open_input(InputFile& input, const std::string& name);

// The next run of the file, numbered from `order` on; false at its end, when
// the file is closed.
bool next_run(InputFile& input, Run& run, std::size_t order);

}  // namespace zychart
