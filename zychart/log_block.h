#pragma once
// Runs from the report blocks of ZYDISK.LOG and ZYDT.LOG: the lines of each
// block are fed in one at a time, and the closing line of "=" gives the run.
#include <cstddef>
#include <string>
#include <string_view>

#include "zychart/run.h"

namespace zychart {

enum class LogStage {
  outside,        // between blocks
  foreign,        // in text that is no report block, already reported
  skipping,       // in a block that cannot be read, already reported
  after_header,
  after_elapsed,
  after_transfer,
  after_record_sizes,
  after_dashes,
  after_sequential_write,
  after_sequential_read,
  after_random_write,
  after_random_read,
  after_total_time,
  after_total_rate,
};

struct LogState {
  std::string file;
  LogStage stage = LogStage::outside;
  std::size_t header_line = 0;
  bool direct_line_seen = false;
  bool prepared_line_seen = false;
  Run run;  // the block being read
};

bool is_report_header(std::string_view line);

// Whether a block is being read that has not failed yet.
bool reading_log_block(const LogState& state);

// One line (without its line end). True when it closed a block that gives a
// run, which is then in state.run.
bool feed_log_line(LogState& state, std::string_view line, std::size_t line_number);

// A line that belongs to no block ends the one being read, or any foreign text.
void leave_log_block(LogState& state, std::size_t line_number);

// A line that could not be held: the block being read is lost (the line was
// reported already).
void abandon_log_block(LogState& state);

// The end of the file: a block still open there was cut short.
void end_log(LogState& state);

}  // namespace zychart
