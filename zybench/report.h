#pragma once
#include <cstddef>
#include <cstdint>

#include "zybench/results.h"

// The report of a zybench disk run, for a person: a headline of the figures
// people quote, the mode on one line, then a row per record size and pass.
// Made from the results alone, into text the caller prints.
namespace zybench {

struct ReportText {
  char bytes[64 * 1024];
  std::size_t length = 0;
};

// Appends formatted text; what does not fit is cut at the end.
void append(ReportText& text, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Appends the line and its line end, without the blanks after its last cell.
void append_line(ReportText& text, const char* line);

// Appends the text as lines of at most 79 columns, broken between words,
// each after the first indented by indent blanks; a word longer than a line
// (a long path) stands whole on a line of its own. A line already begun,
// `column` wide, is continued after a blank.
void append_wrapped(ReportText& text, const char* words, std::size_t indent, std::size_t column = 0);

// A pass shorter than this is too short for the clock to time well: its
// figure is flagged where it stands.
inline constexpr std::int64_t short_pass_nanoseconds = 10'000'000;

// A pass's latency percentiles over its repeats, in nanoseconds: the median
// of two repeats falls between them. measured only if every repeat was.
struct FoldedLatency {
  bool measured = false;
  double p50_ns = 0.0;
  double p99_ns = 0.0;
  double p99_9_ns = 0.0;
};

// The figures of one pass at one record size over the repeats that ran it,
// each the median of the repeats' own figures (run_document/median.h).
struct PassFigures {
  int repeats = 0;
  double megabytes_per_second = 0.0;   // median, MB of 10^6 bytes
  double spread_percent = -1.0;        // (max - min) / median; -1 with fewer than two repeats
  double operations_per_second = 0.0;  // median
  bool short_pass = false;             // some repeat took under short_pass_nanoseconds
  bool noisy = false;                  // the spread is above model::noisy_spread_percent
  FoldedLatency latency;               // each percentile's median over the repeats
  double in_flight_mean = 0.0;         // the median of the repeats' mean depths
  int queue_depth = 1;                 // the depth asked for
};
PassFigures pass_figures(const DiskResults& results, std::int32_t record_bytes, int pass);

// The figures of a cell's passes in one direction over the repeats that ran them.
PassFigures cell_figures(const DiskResults& results, const model::Cell& cell, model::Direction direction);

// How many passes a whole run of the mode makes; of a run of cells, those of
// the cells that fit its file.
int planned_passes(const Mode& mode);
int planned_passes(const DiskResults& results);

// `after_headline`: lines put as they are right after the headline (the
// grid of a run of cells), such as the history's verdict; nullptr for none.
void write_report(const DiskResults& results, ReportText& text, const char* after_headline = nullptr);

}  // namespace zybench
