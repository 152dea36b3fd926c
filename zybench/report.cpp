#include "zybench/report.h"

#include "model/noise.h"
#include "zybench/sustained.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>

#include "run_document/median.h"
#include "runtime/printable.h"
#include "run_document/vocabulary.h"
#include "zybench/disk_plan.h"

namespace zybench {
namespace {

using vocabulary::pass_labels;
using vocabulary::pass_phrases;
using vocabulary::random_read;
using vocabulary::random_write;
using vocabulary::sequential_read;
using vocabulary::sequential_write;

// The size the random passes are quoted at, or the one nearest to it in the run.
constexpr std::int32_t quoted_random_bytes = 4096;

double per_second(double amount, std::int64_t nanoseconds) {
  if (nanoseconds <= 0) return std::numeric_limits<double>::infinity();
  return amount * vocabulary::nanoseconds_per_second / static_cast<double>(nanoseconds);
}

double median_of(double* values, int count) { return run_document::median_of(values, static_cast<std::size_t>(count)); }

// Needs at least one record size, since the first is the starting candidate.
std::int32_t nearest_size(const Mode& mode, std::int32_t wanted) {
  std::int32_t best = mode.record_sizes[0];
  for (int s = 1; s < mode.record_size_count; ++s) {
    std::int32_t size = mode.record_sizes[s];
    // Powers of two: compare the ratios, so 2048 and 8192 are as near to 4096.
    double distance = size > wanted ? double(size) / wanted : double(wanted) / size;
    double best_distance = best > wanted ? double(best) / wanted : double(wanted) / best;
    // The strict comparison keeps the earlier size on a tie. For 4096 wanted, 1024 is off by a
    // ratio of 4 and 8192 by 2, so 8192 wins; between 2048 and 8192, both at 2, the one listed
    // first stays.
    if (distance < best_distance) best = size;
  }
  return best;
}

// "  12.5" microseconds, or "n/a" where the latency was not measured.
void latency_cell(char (&cell)[16], bool measured, double nanoseconds) {
  if (measured) std::snprintf(cell, sizeof cell, "%.1f", nanoseconds / 1000.0);
  else std::snprintf(cell, sizeof cell, "n/a");
}

// A table row's spread and percentiles as text, alike in the tables of
// record sizes and of cells.
struct RowCells {
  char spread[16] = "-";  // fewer than two repeats have no spread
  char p50[16], p99[16], p99_9[16];
};

RowCells row_cells(const PassFigures& figures) {
  RowCells cells;
  if (figures.spread_percent >= 0) std::snprintf(cells.spread, sizeof cells.spread, "%.1f", figures.spread_percent);
  latency_cell(cells.p50, figures.latency.measured, figures.latency.p50_ns);
  latency_cell(cells.p99, figures.latency.measured, figures.latency.p99_ns);
  latency_cell(cells.p99_9, figures.latency.measured, figures.latency.p99_9_ns);
  return cells;
}

// A queue that stayed well below its depth says what it reached: the
// figures are then those of a shallower queue.
bool queue_fell_short(const PassFigures& figures) {
  return figures.queue_depth > 1 && figures.in_flight_mean < 0.9 * figures.queue_depth;
}

// A noisy figure says so after the rest of its note where the row has room
// for it (beside a cell in the grid it always does).
constexpr std::size_t note_capacity = 48;
const char* note_of(const Mode& mode, const PassFigures& figures, std::size_t room = note_capacity - 1) {
  static char note[note_capacity];
  const char* kind = !mode.direct ? (figures.short_pass ? "cache short" : "cache") : figures.short_pass ? "short" : "";
  int used = queue_fell_short(figures)
                 ? std::snprintf(note, sizeof note, "%s%sQ%.1f", kind, kind[0] ? " " : "", figures.in_flight_mean)
                 : std::snprintf(note, sizeof note, "%s", kind);
  const std::size_t length = used > 0 ? static_cast<std::size_t>(used) : 0;
  if (figures.noisy && length + (length > 0 ? 1 : 0) + std::strlen("noisy") <= room)
    std::snprintf(note + length, sizeof note - length, "%snoisy", length > 0 ? " " : "");
  return note;
}

// The mode line and the legend, sentences of any length, are broken to fit
// an 80-column terminal, whose own wrap would cut a word.
constexpr std::size_t report_width = 79;

}  // namespace

void append_wrapped(ReportText& text, const char* words, std::size_t indent, std::size_t column) {
  const char* at = words;
  while (*at != '\0') {
    while (*at == ' ') ++at;
    std::size_t length = std::strcspn(at, " ");
    if (length == 0) break;
    if (column > 0 && column + 1 + length > report_width) {
      append(text, "\n%*s", static_cast<int>(indent), "");
      column = indent;
    } else if (column > 0) {
      append(text, " ");
      ++column;
    }
    append(text, "%.*s", static_cast<int>(length), at);
    column += length;
    at += length;
  }
  append(text, "\n");
}

namespace {

void write_mode_line(const Mode& mode, ReportText& text) {
  // The directory is the user's own text: a terminal must not obey it.
  char directory[4 * 4096];  // every byte of a path an escape of four
  runtime::escape_unprintable(mode.directory != nullptr ? mode.directory : "?", directory, sizeof directory);
  char line[sizeof directory + 8192];  // room for the directory escaped and a device of PATH_MAX
  int used = std::snprintf(line, sizeof line, "%s",
                           mode.direct ? "Mode: direct I/O (the device's figures)"
                                       : "Mode: cached (these are the file cache's figures, not the device's)");
  if (mode.jobs > 1)
    used += std::snprintf(line + used, sizeof line - used, ", %d jobs at once, each on a file of its own", mode.jobs);
  std::snprintf(line + used, sizeof line - used, ", queue depth %d%s, file %lld MiB, %s, %s on %s", mode.queue_depth,
                mode.polled ? " polled for completions" : "",
                static_cast<long long>(mode.file_bytes / vocabulary::bytes_per_mebibyte), directory,
                mode.file_system != nullptr ? mode.file_system : "unknown file system",
                mode.device != nullptr ? mode.device : "an unknown device");
  append_wrapped(text, line, 2);
}

void write_headline_row(const DiskResults& results, int pass, std::int32_t record_bytes, ReportText& text) {
  PassFigures figures = pass_figures(results, record_bytes, pass);
  // A run that ended early may have no repeat of this pass; its line is then left out and not
  // shown as zero.
  if (figures.repeats == 0) return;
  const char* note = note_of(results.mode, figures);
  char label[64];
  std::snprintf(label, sizeof label, "%s, %d B records:", pass_phrases[pass], static_cast<int>(record_bytes));
  // Sequential passes are quoted by throughput, random ones by operations per second and the p99
  // latency. The two blanks before the note are written only when there is a note, so a line
  // without one has no trailing blanks.
  if (pass == sequential_write || pass == sequential_read) {
    append(text, "  %-36s %10.2f MB/s%s%s\n", label, figures.megabytes_per_second, note[0] ? "  " : "", note);
    return;
  }
  char p99[16];
  latency_cell(p99, figures.latency.measured, figures.latency.p99_ns);
  append(text, "  %-36s %10.0f IOPS, p99 %s%s%s%s\n", label, figures.operations_per_second, p99,
         figures.latency.measured ? " us" : "", note[0] ? "  " : "", note);
}

void write_headline(const DiskResults& results, ReportText& text) {
  const Mode& mode = results.mode;
  // Takes the last entry as the largest, so record_sizes has to be in ascending order.
  std::int32_t largest = mode.record_sizes[mode.record_size_count - 1];
  write_headline_row(results, sequential_read, largest, text);
  write_headline_row(results, sequential_write, largest, text);
  // A run of the two sequential passes has no random figures to quote.
  if (mode.passes_per_size < most_passes_per_size) return;
  std::int32_t quoted = nearest_size(mode, quoted_random_bytes);
  write_headline_row(results, random_read, quoted, text);
  write_headline_row(results, random_write, quoted, text);
}

void write_table(const DiskResults& results, ReportText& text) {
  append(text, "%-11s%9s%10s%9s%8s%8s%8s%9s  %s\n", "pass", "record B", "MB/s", "spread %", "IOPS", "p50 us",
         "p99 us", "p99.9 us", "note");
  const Mode& mode = results.mode;
  for (int s = 0; s < mode.record_size_count; ++s) {
    for (int p = 0; p < mode.passes_per_size; ++p) {
      PassFigures figures = pass_figures(results, mode.record_sizes[s], p);
      if (figures.repeats == 0) continue;
      RowCells cells = row_cells(figures);
      char row[160];
      std::snprintf(row, sizeof row, "%-11s%9d%10.2f%9s%8.0f%8s%8s%9s  %s", pass_labels[p],
                    static_cast<int>(mode.record_sizes[s]), figures.megabytes_per_second, cells.spread,
                    figures.operations_per_second, cells.p50, cells.p99, cells.p99_9, note_of(mode, figures));
      append_line(text, row);
    }
  }
}

// One job's MB/s in one pass at one record size: the median of its repeats.
double job_megabytes_per_second(const DiskResults& results, int job, std::int32_t record_bytes, int pass) {
  double rates[most_repeats];
  int count = 0;
  for (int k = 0; k < results.job_pass_count && count < most_repeats; ++k) {
    const model::PassRecord& share = results.job_passes[k];
    if (share.job != job || share.record_bytes != record_bytes || share.pass != pass) continue;
    rates[count++] = per_second(share.bytes, share.nanoseconds) / vocabulary::bytes_per_megabyte;
  }
  return count > 0 ? median_of(rates, count) : -1.0;
}

// With several jobs: each job's own MB/s, over its own intervals, as the
// smallest, the median and the largest of the jobs.
void write_job_spread(const DiskResults& results, ReportText& text) {
  const Mode& mode = results.mode;
  if (mode.jobs < 2 || results.job_pass_count == 0) return;
  append(text, "\nEach job alone, MB/s (the median of its repeats), across the %d jobs:\n", mode.jobs);
  append(text, "%-11s%9s%10s%10s%10s\n", "pass", "record B", "minimum", "median", "maximum");
  for (int s = 0; s < mode.record_size_count; ++s) {
    for (int p = 0; p < mode.passes_per_size; ++p) {
      double rates[most_jobs];
      int count = 0;
      for (int job = 1; job <= mode.jobs; ++job) {
        double rate = job_megabytes_per_second(results, job, mode.record_sizes[s], p);
        if (rate >= 0) rates[count++] = rate;
      }
      if (count == 0) continue;
      // Kept as a statement of its own: it sorts rates, and the row below reads the minimum and
      // maximum from the two ends. Inside the argument list the order of evaluation would not be
      // certain.
      double median = median_of(rates, count);
      append(text, "%-11s%9d%10.2f%10.2f%10.2f\n", pass_labels[p], static_cast<int>(mode.record_sizes[s]), rates[0],
             median, rates[count - 1]);
    }
  }
}

// Looks at the passes themselves, so the legend explains "short" when at least one of them earned
// it.
bool any_short(const DiskResults& results) {
  for (int k = 0; k < results.pass_count; ++k)
    if (results.passes[k].nanoseconds < short_pass_nanoseconds) return true;
  return false;
}

bool any_queue_fell_short(const DiskResults& results) {
  for (int k = 0; k < results.pass_count; ++k) {
    const model::PassRecord& pass = results.passes[k];
    if (pass.queue_depth > 1 && pass.in_flight_mean < 0.9 * pass.queue_depth) return true;
  }
  return false;
}

// The note of a pass whose queue held fewer than it was asked to, in both tables' legends.
void write_depth_legend(const DiskResults& results, ReportText& text) {
  if (any_queue_fell_short(results))
    append(text, "Q and a figure: the mean transfers in flight a pass reached, under 90%% of its\n"
                 "queue depth; its figures are those of that shallower queue.\n");
}

// One untimed pass is enough to bring the line on "n/a" into the legend.
bool all_latency_measured(const DiskResults& results) {
  for (int k = 0; k < results.pass_count; ++k)
    if (!results.passes[k].latency.measured) return false;
  return true;
}

// The fewest and the most repeats any pass and record size of the results completed.
void completed_repeats(const DiskResults& results, int& fewest, int& most) {
  const Mode& mode = results.mode;
  fewest = most_repeats;
  most = 0;
  for (int s = 0; s < mode.record_size_count; ++s)
    for (int p = 0; p < mode.passes_per_size; ++p) {
      int repeats = pass_figures(results, mode.record_sizes[s], p).repeats;
      if (repeats == 0) continue;
      fewest = std::min(fewest, repeats);
      most = std::max(most, repeats);
    }
}

// What the legends say the figures are: "the median of 3 repeats", and, for a
// run that ended early, how many were asked ("..., of 5 asked") and the
// fewest where passes completed different counts ("2 to 3 repeats").
void medians_phrase(char (&medians)[128], int fewest, int most, int asked) {
  if (fewest == most && most == asked)
    std::snprintf(medians, sizeof medians, "the median of %d repeat%s", most, most == 1 ? "" : "s");
  else if (fewest == most)
    std::snprintf(medians, sizeof medians, "the median of %d repeat%s, of %d asked", most, most == 1 ? "" : "s",
                  asked);
  else
    std::snprintf(medians, sizeof medians, "the median of %d to %d repeats, of %d asked", fewest, most, asked);
}

void write_noise_legend(const DiskResults& results, ReportText& text) {
  if (noisy_figure_count(results, model::noisy_spread_percent) > 0)
    append(text, "noisy: the repeats spread by more than %g%% of their median.\n", model::noisy_spread_percent);
}

void write_legend(const DiskResults& results, ReportText& text) {
  const Mode& mode = results.mode;
  // A run that ended early has fewer repeats than it asked for, and not
  // every pass as many: the legend counts those the figures come from.
  int fewest = 0, most = 0;
  completed_repeats(results, fewest, most);
  char medians[128];
  medians_phrase(medians, fewest, most, mode.repeats);
  char legend[512];
  std::snprintf(legend, sizeof legend,
                "MB/s: 10^6 bytes a second; MB/s and IOPS are %s, spread is (largest - smallest) / median; us: "
                "microseconds per record.",
                medians);
  append(text, "\n");
  append_wrapped(text, legend, 0);
  if (mode.jobs > 1)
    append(text, "With %d jobs, a pass's MB/s and IOPS are those of all jobs together, from their\n"
                 "common start to the end of the last.\n",
           mode.jobs);
  if (!all_latency_measured(results)) append(text, "n/a: the records of this pass were not timed.\n");
  if (!mode.direct) append(text, "cache: through the file cache; the device was not measured.\n");
  if (any_short(results))
    append(text, "short: a pass took under %d ms, too short for the clock to time well.\n",
           static_cast<int>(short_pass_nanoseconds / 1'000'000));
  write_depth_legend(results, text);
  write_noise_legend(results, text);
}


// ---- A run of cells ----

bool skipped(const DiskResults& results, const model::Cell& cell, const char** reason = nullptr) {
  for (int k = 0; k < results.skipped_count; ++k)
    if (model::same_cell(results.skipped[k].cell, cell)) {
      if (reason != nullptr) *reason = results.skipped[k].reason;
      return true;
    }
  return false;
}

// "5 s", "0.2 s": a time as given.
void seconds_text(char (&text)[32], double seconds) { std::snprintf(text, sizeof text, "%g s", seconds); }

void write_cells_mode_line(const Mode& mode, ReportText& text) {
  char directory[4 * 4096];
  runtime::escape_unprintable(mode.directory != nullptr ? mode.directory : "?", directory, sizeof directory);
  char model_text[4 * 256] = "";
  if (mode.device_model != nullptr) runtime::escape_unprintable(mode.device_model, model_text, sizeof model_text);
  char pass_time[32], warmup[32];
  seconds_text(pass_time, mode.seconds_per_pass);
  seconds_text(warmup, mode.warmup_seconds);
  char warmup_text[96] = ", no warm-up";
  if (mode.warmup_seconds > 0)
    std::snprintf(warmup_text, sizeof warmup_text, ", a warm-up of %s before each cell's first read and write", warmup);
  char line[sizeof directory + sizeof model_text + 8192];
  std::snprintf(line, sizeof line, "%s%s, %s a pass%s, file %lld MiB, %s, %s on %s%s%s%s",
                mode.direct ? "Mode: direct I/O (the device's figures)"
                            : "Mode: cached (these are the file cache's figures, not the device's)",
                mode.polled ? ", polled for completions" : "", pass_time, warmup_text, static_cast<long long>(mode.file_bytes / vocabulary::bytes_per_mebibyte),
                directory, mode.file_system != nullptr ? mode.file_system : "unknown file system",
                mode.device != nullptr ? mode.device : "an unknown device", model_text[0] != '\0' ? " (" : "",
                model_text, model_text[0] != '\0' ? ")" : "");
  append_wrapped(text, line, 2);
}

// "  512.3", or "-" where the cell's p99 is not quoted (a sequential cell) or not measured.
void p99_cell(char (&cell)[16], const model::Cell& named, const PassFigures& figures) {
  if (named.pattern == model::Pattern::random && figures.latency.measured)
    std::snprintf(cell, sizeof cell, "%.1f", figures.latency.p99_ns / 1000.0);
  else
    std::snprintf(cell, sizeof cell, "-");
}

void grid_half(char (&half)[48], const model::Cell& cell, const PassFigures& figures) {
  if (figures.repeats == 0) {
    std::snprintf(half, sizeof half, "%9s%9s%9s", "-", "-", "-");
    return;
  }
  char p99[16];
  p99_cell(p99, cell, figures);
  std::snprintf(half, sizeof half, "%9.2f%9.0f%9s", figures.megabytes_per_second, figures.operations_per_second, p99);
}

// A column of cell names at least `narrowest` wide and a blank wider than
// the longest name of the run ("SEQ128K Q256T64"), so that no name runs
// into the column after it.
int cell_column_width(const Mode& mode, int narrowest) {
  int width = narrowest;
  for (int c = 0; c < mode.cell_count; ++c) {
    model::Name name;
    model::cell_name(mode.cells[c], name);
    width = std::max(width, static_cast<int>(std::strlen(name)) + 1);
  }
  return width;
}

// The grid people quote: a row per cell, read and write side by side.
void write_grid(const DiskResults& results, ReportText& text) {
  const Mode& mode = results.mode;
  const int name_width = cell_column_width(mode, 14);
  // Each direction's label centred over its three columns.
  char labels[96];
  std::snprintf(labels, sizeof labels, "%-*s%11s%-16s   %11s%-16s", name_width, "", "", "Read", "", "Write");
  append_line(text, labels);
  append(text, "%-*s%9s%9s%9s   %9s%9s%9s\n", name_width, "cell", "MB/s", "IOPS", "p99 us", "MB/s", "IOPS",
         "p99 us");
  for (int c = 0; c < mode.cell_count; ++c) {
    const model::Cell& cell = mode.cells[c];
    model::Name name;
    model::cell_name(cell, name);
    const char* reason = nullptr;
    if (skipped(results, cell, &reason)) {
      // The reason under its own first word where it takes more than the line.
      char start[64];
      int width = std::snprintf(start, sizeof start, "%-*s  not run:", name_width, name);
      append(text, "%s", start);
      append_wrapped(text, reason, static_cast<std::size_t>(width) + 1, static_cast<std::size_t>(width));
      continue;
    }
    char read[48], write[48];
    const PassFigures read_figures = cell_figures(results, cell, model::Direction::read);
    const PassFigures write_figures = cell_figures(results, cell, model::Direction::write);
    grid_half(read, cell, read_figures);
    grid_half(write, cell, write_figures);
    char row[160];
    std::snprintf(row, sizeof row, "%-*s%s   %s%s", name_width, name, read, write,
                  read_figures.noisy || write_figures.noisy ? "  noisy" : "");
    append_line(text, row);
  }
}

// The columns of a row of the table of cells after the cell and the pass, before the note.
constexpr int cell_figure_columns = 52;

// Each cell's passes: read then write, with the spread and every percentile.
void write_cell_table(const DiskResults& results, ReportText& text) {
  const Mode& mode = results.mode;
  // A longer name takes the blank after the direction, which the MB/s
  // column's own leading blank replaces, so the row stays within 79 columns.
  const int name_width = cell_column_width(mode, 13);
  const int pass_width = std::max(19, name_width + 5) - name_width;
  const std::size_t note_room = report_width - static_cast<std::size_t>(name_width + pass_width + cell_figure_columns);
  append(text, "%-*s%-*s%9s%9s%8s%8s%8s%9s %s\n", name_width, "cell", pass_width, "pass", "MB/s", "spread %", "IOPS",
         "p50 us", "p99 us", "p99.9 us", "note");
  for (int c = 0; c < mode.cell_count; ++c) {
    const model::Cell& cell = mode.cells[c];
    if (skipped(results, cell)) continue;
    model::Name name;
    model::cell_name(cell, name);
    for (model::Direction direction : {model::Direction::read, model::Direction::write}) {
      PassFigures figures = cell_figures(results, cell, direction);
      if (figures.repeats == 0) continue;
      RowCells cells = row_cells(figures);
      char row[160];
      std::snprintf(row, sizeof row, "%-*s%-*s%9.2f%9s%8.0f%8s%8s%9s %s", name_width, name, pass_width,
                    direction_word(direction), figures.megabytes_per_second, cells.spread,
                    figures.operations_per_second, cells.p50, cells.p99, cells.p99_9,
                    note_of(mode, figures, note_room));
      append_line(text, row);
    }
  }
}

// One job's MB/s in a cell's passes of one direction: the median of its repeats.
double job_cell_megabytes_per_second(const DiskResults& results, int job, const model::Cell& cell, int pass) {
  double rates[most_repeats];
  int count = 0;
  for (int k = 0; k < results.job_pass_count && count < most_repeats; ++k) {
    const model::PassRecord& share = results.job_passes[k];
    if (share.job != job || share.pass != pass || !model::same_cell(model::cell_of(share), cell)) continue;
    rates[count++] = per_second(share.bytes, share.nanoseconds) / vocabulary::bytes_per_megabyte;
  }
  return count > 0 ? median_of(rates, count) : -1.0;
}

// The cells of several jobs: each job's own MB/s as the smallest, the median
// and the largest of the jobs.
void write_cell_job_spread(const DiskResults& results, ReportText& text) {
  const Mode& mode = results.mode;
  const int name_width = cell_column_width(mode, 14);
  bool header = false;
  for (int c = 0; c < mode.cell_count; ++c) {
    const model::Cell& cell = mode.cells[c];
    if (cell.jobs < 2 || skipped(results, cell)) continue;
    for (model::Direction direction : {model::Direction::read, model::Direction::write}) {
      double rates[most_jobs];
      int count = 0;
      for (int job = 1; job <= cell.jobs; ++job) {
        double rate = job_cell_megabytes_per_second(results, job, cell, model::pass_of(cell.pattern, direction));
        if (rate >= 0) rates[count++] = rate;
      }
      if (count == 0) continue;
      std::sort(rates, rates + count);
      if (!header) {
        append(text, "\nEach job alone, MB/s (the median of its repeats), across the cell's jobs:\n");
        append(text, "%-*s%-6s%10s%10s%10s\n", name_width, "cell", "pass", "minimum", "median", "maximum");
        header = true;
      }
      model::Name name;
      model::cell_name(cell, name);
      append(text, "%-*s%-6s%10.2f%10.2f%10.2f\n", name_width, name, direction_word(direction), rates[0],
             median_of(rates, count), rates[count - 1]);
    }
  }
}

void write_cells_legend(const DiskResults& results, ReportText& text) {
  const Mode& mode = results.mode;
  int fewest = most_repeats, most = 0;
  for (int c = 0; c < mode.cell_count; ++c)
    for (model::Direction direction : {model::Direction::read, model::Direction::write}) {
      int repeats = cell_figures(results, mode.cells[c], direction).repeats;
      if (repeats == 0) continue;
      fewest = std::min(fewest, repeats);
      most = std::max(most, repeats);
    }
  char medians[128];
  medians_phrase(medians, fewest, most, mode.repeats);
  char legend[640];
  std::snprintf(legend, sizeof legend,
                "A cell is a pattern (SEQ sequential, RND random) and a record size, Q the transfers in flight, T "
                "the jobs at once on the one file; each pass draws records for its time. MB/s: 10^6 bytes a second; "
                "MB/s and IOPS are %s, spread is (largest - smallest) / median; us: microseconds per record; p99 "
                "in the grid for the random cells.",
                medians);
  append(text, "\n");
  append_wrapped(text, legend, 0);
  if (!mode.direct) append(text, "cache: through the file cache; the device was not measured.\n");
  write_depth_legend(results, text);
  write_noise_legend(results, text);
}

// "zybench disk: the desktop profile, 4 cells, 2 repeats".
// Lines a caller puts right after the headline (the history's verdict), as they are.
void write_after_headline(const char* lines, ReportText& text) {
  if (lines == nullptr || lines[0] == '\0') return;
  append(text, "\n");
  append(text, "%s", lines);
}

// Under the mode line of a run that ended early: how many of its planned passes it completed.
void write_ending_line(const DiskResults& results, int planned, ReportText& text) {
  const char* ended = results.ending == Ending::interrupted ? "Interrupted"
                      : results.ending == Ending::failed    ? "Ended by an error"
                                                            : nullptr;
  if (ended != nullptr)
    append(text, "%s: %d of %d passes completed%s\n", ended, results.pass_count, planned,
           results.pass_count > 0 ? ", and the figures are theirs." : ".");
}

void write_cells_report(const DiskResults& results, ReportText& text, const char* after_headline) {
  const Mode& mode = results.mode;
  char which[64] = "the cells given";
  if (mode.profile != nullptr) std::snprintf(which, sizeof which, "the %s profile", mode.profile);
  append(text, "zybench %s: %s, %d cell%s read and written, %d repeat%s\n",
         mode.passes_per_size == 2 ? "transfer" : "disk", which, mode.cell_count, mode.cell_count == 1 ? "" : "s",
         mode.repeats, mode.repeats == 1 ? "" : "s");
  write_cells_mode_line(mode, text);
  write_ending_line(results, planned_passes(results), text);
  if (results.pass_count == 0 && results.skipped_count == 0) return;
  append(text, "\n");
  write_grid(results, text);
  write_noise_sentence(results, model::noisy_spread_percent, text);
  if (results.sustained != nullptr) write_sustained_lines(*results.sustained, text);
  if (results.pass_count == 0) return;
  write_after_headline(after_headline, text);
  append(text, "\n");
  write_cell_table(results, text);
  write_cell_job_spread(results, text);
  write_cells_legend(results, text);
}
}  // namespace

void append(ReportText& text, const char* format, ...) {
  // room includes the terminating zero, so with one byte left nothing more can be added and the
  // call does nothing.
  std::size_t room = sizeof text.bytes - text.length;
  if (room <= 1) return;
  va_list arguments;
  va_start(arguments, format);
  int written = std::vsnprintf(text.bytes + text.length, room, format, arguments);
  va_end(arguments);
  if (written < 0) return;
  // vsnprintf returns the length the whole text would have had, even when it was cut. With room 10
  // and a text of 25 characters, 9 are stored and length grows by 9, not 25, so it still points at
  // the terminating zero and later calls stay inside the buffer.
  text.length += std::min(static_cast<std::size_t>(written), room - 1);
}

void append_line(ReportText& text, const char* line) {
  // The length is an int because "%.*s" takes its precision as one. A line of blanks alone becomes
  // an empty line.
  int length = static_cast<int>(std::strlen(line));
  while (length > 0 && line[length - 1] == ' ') --length;
  append(text, "%.*s\n", length, line);
}

namespace {

// The figures of the passes a predicate picks, in run order.
template <typename Picks>
PassFigures figures_of(const DiskResults& results, Picks picks) {
  PassFigures figures;
  double rates[most_repeats], operations[most_repeats];
  double p50[most_repeats], p99[most_repeats], p999[most_repeats], depths[most_repeats];
  bool measured = true;
  for (int k = 0; k < results.pass_count && figures.repeats < most_repeats; ++k) {
    const model::PassRecord& result = results.passes[k];
    if (!picks(result)) continue;
    int r = figures.repeats++;
    rates[r] = per_second(result.bytes, result.nanoseconds) / vocabulary::bytes_per_megabyte;
    operations[r] = per_second(static_cast<double>(result.record_count), result.nanoseconds);
    figures.short_pass = figures.short_pass || result.nanoseconds < short_pass_nanoseconds;
    measured = measured && result.latency.measured;
    p50[r] = static_cast<double>(result.latency.ns[vocabulary::p50]);
    p99[r] = static_cast<double>(result.latency.ns[vocabulary::p99]);
    p999[r] = static_cast<double>(result.latency.ns[vocabulary::p99_9]);
    depths[r] = result.in_flight_mean;
    figures.queue_depth = result.queue_depth * result.jobs;
  }
  if (figures.repeats == 0) return figures;
  figures.megabytes_per_second = median_of(rates, figures.repeats);
  figures.operations_per_second = median_of(operations, figures.repeats);
  if (figures.repeats >= 2 && figures.megabytes_per_second > 0)
    figures.spread_percent = (rates[figures.repeats - 1] - rates[0]) / figures.megabytes_per_second * 100.0;
  figures.in_flight_mean = median_of(depths, figures.repeats);
  figures.noisy = model::is_noisy(figures.spread_percent);
  figures.latency.measured = measured;
  if (measured) {
    figures.latency.p50_ns = median_of(p50, figures.repeats);
    figures.latency.p99_ns = median_of(p99, figures.repeats);
    figures.latency.p99_9_ns = median_of(p999, figures.repeats);
  }
  return figures;
}

}  // namespace

PassFigures pass_figures(const DiskResults& results, std::int32_t record_bytes, int pass) {
  return figures_of(results, [&](const model::PassRecord& record) {
    return record.record_bytes == record_bytes && record.pass == pass;
  });
}

PassFigures cell_figures(const DiskResults& results, const model::Cell& cell, model::Direction direction) {
  int pass = model::pass_of(cell.pattern, direction);
  return figures_of(results, [&](const model::PassRecord& record) {
    return record.pass == pass && model::same_cell(model::cell_of(record), cell);
  });
}

// With 3 repeats, 5 record sizes and 4 passes per size, 60 passes.
int planned_passes(const Mode& mode) { return mode.repeats * mode.record_size_count * mode.passes_per_size; }

int planned_passes(const DiskResults& results) {
  const Mode& mode = results.mode;
  if (!mode.cells_run) return planned_passes(mode);
  return mode.repeats * (mode.cell_count - results.skipped_count) * 2;
}

void write_report(const DiskResults& results, ReportText& text, const char* after_headline) {
  const Mode& mode = results.mode;
  if (mode.cells_run) return write_cells_report(results, text, after_headline);
  append(text, "zybench %s: %s's work, %d record size%s, %d repeat%s\n", mode.passes_per_size == 2 ? "transfer" : "disk",
         mode.work, mode.record_size_count, mode.record_size_count == 1 ? "" : "s", mode.repeats,
         mode.repeats == 1 ? "" : "s");
  write_mode_line(mode, text);
  write_ending_line(results, planned_passes(mode), text);
  if (results.pass_count == 0) return;
  append(text, "\n");
  write_headline(results, text);
  write_noise_sentence(results, model::noisy_spread_percent, text);
  write_after_headline(after_headline, text);
  append(text, "\n");
  write_table(results, text);
  write_job_spread(results, text);
  write_legend(results, text);
}

}  // namespace zybench
