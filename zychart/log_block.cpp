/*
 * Reads plain-text report blocks out of a log, one line at a time, and turns each whole block into
 * a Run. A header line starts a block, next_stage then accepts only what the layout allows at that
 * point, and a closing line of '=' after the total rates makes feed_log_line return true. Progress
 * and the run being built both live in LogState, so lines must arrive in file order and the
 * finished run must be taken before the next header resets it. A line that does not fit drops its
 * whole block with one message.
 */
#include "zychart/log_block.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "run_document/vocabulary.h"
#include "zychart/skipped.h"
#include "zychart/text.h"

namespace zychart {
namespace {

constexpr std::string_view header_start = ZY_REPORT_HEADER_START;
constexpr std::string_view header_size_end = ZY_REPORT_HEADER_SIZE_END;
constexpr std::string_view header_stamp_start = ZY_REPORT_HEADER_STAMP_START;
constexpr std::string_view direct_line = ZY_REPORT_DIRECT_LINE;
constexpr std::string_view queue_depth_start = ZY_REPORT_QUEUE_DEPTH_START;
constexpr std::string_view queue_depth_end = ZY_REPORT_QUEUE_DEPTH_END;
constexpr std::string_view prepared_line = ZY_REPORT_PREPARED_LINE;
constexpr std::string_view elapsed_start = ZY_REPORT_ELAPSED_START;
constexpr std::string_view elapsed_end = ZY_REPORT_ELAPSED_END;
constexpr std::string_view transfer_start = ZY_REPORT_TRANSFER_START;
constexpr std::string_view transfer_end = ZY_REPORT_TRANSFER_END;
constexpr std::string_view record_size_line = ZY_REPORT_RECORD_SIZE_LINE;
// Indexed by the pass numbers 0 to 3 that next_stage hands to read_pass_row, which also go into
// the cells, so the order here must not change.
constexpr std::string_view pass_row_starts[pass_count] = {ZY_REPORT_SEQUENTIAL_WRITES, ZY_REPORT_SEQUENTIAL_READS,
                                                          ZY_REPORT_RANDOM_WRITES, ZY_REPORT_RANDOM_READS};
constexpr std::string_view total_time_start = ZY_REPORT_TOTAL_TIME;
constexpr std::string_view total_rate_start = ZY_REPORT_TOTAL_RATE;

bool starts_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

bool ends_with(std::string_view text, std::string_view end) {
  // The size test comes first because the subtraction is unsigned: with a shorter text it would
  // wrap and substr would throw.
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

bool is_line_of(std::string_view line, char c) {
  // Only a full line of 79 equal characters counts, so a shorter or longer rule neither closes a
  // block nor stands under the record sizes.
  if (line.size() != 79) return false;
  for (char k : line)
    if (k != c) return false;
  return true;
}

bool is_blank(std::string_view line) {
  // An end-of-file byte 0x1A closed logs of old.
  for (char c : line)
    if (c != ' ' && c != '\t' && c != '\x1A') return false;
  return true;
}

// One number as the report prints it ("%8.2lf", "%8.0lf", "inf"), the whole text.
bool parse_number(std::string_view text, double* value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  if (text.empty() || text.size() > 40) return false;
  // strtod needs a terminating zero, which a view into the middle of a line does not have.
  std::string copy(text);
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(copy.c_str(), &end);
  // The whole text must be used up, so "12.5x" fails. Infinity passes, and callers that cannot use
  // it or a negative number refuse it themselves.
  if (end != copy.c_str() + copy.size() || std::isnan(v)) return false;
  *value = v;
  return true;
}

// The six figures after a row's label.
bool parse_row(std::string_view rest, double figures[record_size_count]) {
  std::size_t at = 0;
  for (int s = 0; s < record_size_count; ++s) {
    while (at < rest.size() && rest[at] == ' ') ++at;
    std::size_t start = at;
    while (at < rest.size() && rest[at] != ' ') ++at;
    // Nothing left to read means the row has too few figures. The figures before it are already
    // written, so the array is of use only when the result is true.
    if (start == at || !parse_number(rest.substr(start, at - start), &figures[s])) return false;
  }
  while (at < rest.size() && rest[at] == ' ') ++at;
  // Trailing spaces are accepted, a further figure is not.
  return at == rest.size();
}

bool parse_positive_int(std::string_view text, int* value) {
  // Nine digits give at most 999999999, which fits a 32-bit int, so the sum below cannot overflow.
  if (text.empty() || text.size() > 9) return false;
  int v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v <= 0) return false;
  *value = v;
  return true;
}

// Line 1 of a report: size, drive and date stamp.
bool parse_header(std::string_view line, Run& run) {
  if (!starts_with(line, header_start)) return false;
  std::string_view rest = line.substr(header_start.size());
  std::size_t size_end = rest.find(header_size_end);
  int megabytes = 0;
  if (size_end == std::string_view::npos || !parse_positive_int(rest.substr(0, size_end), &megabytes)) return false;
  rest.remove_prefix(size_end + header_size_end.size());
  // Exactly one character, the drive, may stand between the size and the stamp. The run is
  // untouched until this has passed.
  if (rest.size() < 1 + header_stamp_start.size() || rest.substr(1, header_stamp_start.size()) != header_stamp_start)
    return false;
  run.drive = printable(rest.substr(0, 1));
  // Widened before multiplying: 4096 megabytes make 4294967296 bytes, more than 32 bits hold.
  run.file_size_bytes = static_cast<std::int64_t>(megabytes) * vocabulary::bytes_per_mebibyte;
  std::string_view stamp = rest.substr(1 + header_stamp_start.size());
  // A run whose clock gave no date stamp still has its figures.
  if (!parse_date_stamp(stamp, &run.started, &run.started_text, &run.started_iso)) {
    run.started = unknown_time;
    run.started_text = "unknown";
    run.started_iso.clear();
  }
  return true;
}

bool parse_direct_line(std::string_view line, Run& run) {
  if (line == direct_line) {
    run.direct = true;
    run.queue_depth = 1;
    return true;
  }
  int depth = 0;
  // The line must be longer than both fixed parts together; otherwise they could overlap and the
  // length of the middle would wrap.
  if (starts_with(line, queue_depth_start) && ends_with(line, queue_depth_end) &&
      line.size() > queue_depth_start.size() + queue_depth_end.size() &&
      parse_positive_int(line.substr(queue_depth_start.size(),
                                     line.size() - queue_depth_start.size() - queue_depth_end.size()),
                         &depth)) {
    run.direct = true;
    run.queue_depth = depth;
    return true;
  }
  return false;
}

// Checks the form only and drops the number; the run's figures come from the pass rows.
bool parse_enclosed_number(std::string_view line, std::string_view start, std::string_view end) {
  double value = 0;
  return starts_with(line, start) && ends_with(line, end) && line.size() >= start.size() + end.size() &&
         parse_number(line.substr(start.size(), line.size() - start.size() - end.size()), &value);
}

bool read_pass_row(std::string_view line, int pass, Run& run) {
  double seconds[record_size_count];
  if (!starts_with(line, pass_row_starts[pass]) || !parse_row(line.substr(pass_row_starts[pass].size()), seconds))
    return false;
  double bytes = static_cast<double>(run.file_size_bytes);
  for (int s = 0; s < record_size_count; ++s) {
    // A refusal here may leave cells of this row already added. That does no harm, because the
    // block is then skipped and its run never handed out.
    if (seconds[s] < 0 || std::isinf(seconds[s])) return false;
    PassCell& cell = add_pass(run, run_cell(run, record_sizes[s], pass));
    cell.seconds = seconds[s];
    // Each pass is taken to have moved the whole file, so the rate comes from the header's size
    // and the row's seconds.
    cell.bytes = bytes;
    cell.rate = repeat_rate(bytes, seconds[s]);
  }
  return true;
}

bool read_total_rate_row(std::string_view line) {
  double kilobytes[record_size_count];
  if (!starts_with(line, total_rate_start) || !parse_row(line.substr(total_rate_start.size()), kilobytes))
    return false;
  // Infinite rates are let through. The row only proves the block whole, since rates are worked
  // out per pass.
  for (double figure : kilobytes)
    if (figure < 0) return false;
  return true;
}

bool read_total_time_row(std::string_view line) {
  double seconds[record_size_count];
  return starts_with(line, total_time_start) && parse_row(line.substr(total_time_start.size()), seconds);
}

// Whether a block is being read that has not failed yet.
bool reading_block(LogStage stage) {
  // The stage after the total rates still counts as reading: without its closing line a block is
  // reported as cut short.
  return stage != LogStage::outside && stage != LogStage::foreign && stage != LogStage::skipping;
}

void start_block(LogState& state, std::string_view line, std::size_t line_number) {
  Run& run = state.run;
  // Wipes everything from the block before, so no figure or flag carries over.
  run = Run{};
  clear_figures(run);
  run.source = state.file;
  run.line = line_number;
  // The log gives seconds to hundredths, so 0.01 is the finest step its figures can show.
  run.seconds_decimals = 2;
  run.tick_seconds = 0.01;
  run.passes.reserve(record_size_count * pass_count);  // placed once, not grown pass by pass
  // The result can be ignored: feed_log_line calls this only for a line that is_report_header has
  // already parsed.
  parse_header(line, run);
  state.stage = LogStage::after_header;
  state.header_line = line_number;
  state.direct_line_seen = false;
  state.prepared_line_seen = false;
}

// Names the header's line, where the lost block began. The stage is left for the caller to change.
void cut_short(LogState& state, const std::string& where) {
  report_skipped(state.file, state.header_line, "report block cut short " + where + "; skipped");
}

// The stage after `line`, or LogStage::skipping when it does not fit there.
LogStage next_stage(LogState& state, std::string_view line) {
  Run& run = state.run;
  switch (state.stage) {
    case LogStage::after_header:
      // Each of the two optional lines is taken once, the direct line first. A repeated one falls
      // through to the elapsed-time test and fails the block.
      if (!state.direct_line_seen && parse_direct_line(line, run)) {
        state.direct_line_seen = true;
        return LogStage::after_header;
      }
      // A direct run's scratch file written before its passes: the figures read the same.
      if (state.direct_line_seen && !state.prepared_line_seen && line == prepared_line) {
        state.prepared_line_seen = true;
        run.prepared = true;
        return LogStage::after_header;
      }
      return parse_enclosed_number(line, elapsed_start, elapsed_end) ? LogStage::after_elapsed : LogStage::skipping;
    case LogStage::after_elapsed:
      return parse_enclosed_number(line, transfer_start, transfer_end) ? LogStage::after_transfer
                                                                        : LogStage::skipping;
    case LogStage::after_transfer:
      return line == record_size_line ? LogStage::after_record_sizes : LogStage::skipping;
    case LogStage::after_record_sizes:
      return is_line_of(line, '-') ? LogStage::after_dashes : LogStage::skipping;
    case LogStage::after_dashes:
      return read_pass_row(line, 0, run) ? LogStage::after_sequential_write : LogStage::skipping;
    case LogStage::after_sequential_write:
      return read_pass_row(line, 1, run) ? LogStage::after_sequential_read : LogStage::skipping;
    case LogStage::after_sequential_read:
      // ZYDT's report has no random passes.
      if (read_total_time_row(line)) {
        run.program = Program::zydt;
        return LogStage::after_total_time;
      }
      return read_pass_row(line, 2, run) ? LogStage::after_random_write : LogStage::skipping;
    case LogStage::after_random_write:
      return read_pass_row(line, 3, run) ? LogStage::after_random_read : LogStage::skipping;
    case LogStage::after_random_read:
      run.program = Program::zydisk;
      return read_total_time_row(line) ? LogStage::after_total_time : LogStage::skipping;
    case LogStage::after_total_time:
      return read_total_rate_row(line) ? LogStage::after_total_rate : LogStage::skipping;
    // Also reached after the total rates, when a line other than the closing one follows.
    default:
      return LogStage::skipping;
  }
}

}  // namespace

bool reading_log_block(const LogState& state) { return reading_block(state.stage); }

bool is_report_header(std::string_view line) {
  if (!starts_with(line, header_start)) return false;
  // Parsed in full into a throwaway run, so a line that merely begins like a header does not end
  // the block being read.
  Run scratch;
  return parse_header(line, scratch);
}

bool feed_log_line(LogState& state, std::string_view line, std::size_t line_number) {
  if (is_blank(line)) return false;
  // Tested before the stage, so a new header is picked up even amid foreign text or a skipped
  // block, and damage costs no more than its own block.
  if (is_report_header(line)) {
    if (reading_block(state.stage))
      cut_short(state, "where line " + std::to_string(line_number) + " starts the next one");
    start_block(state, line, line_number);
    return false;
  }
  bool closing = is_line_of(line, '=');
  switch (state.stage) {
    case LogStage::outside:
      // Only the first foreign line is reported; the rest pass silently until a closing line or a
      // header. A stray closing line is ignored.
      if (!closing) report_skipped(state.file, line_number, "neither a report block nor a JSON document; skipped");
      state.stage = closing ? LogStage::outside : LogStage::foreign;
      return false;
    case LogStage::foreign:
    case LogStage::skipping:
      if (closing) state.stage = LogStage::outside;
      return false;
    case LogStage::after_total_rate:
      if (closing) {
        state.stage = LogStage::outside;
        // Done last, when all the passes are in the run.
        judge_precision(state.run);
        return true;
      }
      break;
    default:
      if (closing) {
        // A closing line anywhere before the total rates means rows are lost, so the block is
        // dropped, not returned in part.
        cut_short(state, "at line " + std::to_string(line_number));
        state.stage = LogStage::outside;
        return false;
      }
      break;
  }
  LogStage next = next_stage(state, line);
  if (next == LogStage::skipping)
    report_skipped(state.file, line_number,
                   "line not understood in the report block of line " + std::to_string(state.header_line) +
                       " (a newer version's, or damaged); block skipped");
  state.stage = next;
  return false;
}

void leave_log_block(LogState& state, std::size_t line_number) {
  if (reading_block(state.stage))
    cut_short(state, "where line " + std::to_string(line_number) + " starts a JSON document");
  // Leaves foreign and skipped text too, so stray lines after the document are reported afresh.
  state.stage = LogStage::outside;
}

void abandon_log_block(LogState& state) {
  // With no block open there is nothing to drop. Otherwise the rest of the block passes without
  // further messages until its closing line or the next header.
  if (state.stage != LogStage::outside && state.stage != LogStage::foreign) state.stage = LogStage::skipping;
}

void end_log(LogState& state) {
  // A block already being skipped has had its message and gets no second one.
  if (reading_block(state.stage))
    cut_short(state, "at the end of the file");
  state.stage = LogStage::outside;
}

}  // namespace zychart
