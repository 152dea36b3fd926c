// The comparison table: a section per program; for the disk programs' fixed
// work a block per measure (MB/s, IOPS, latency, percent of a baseline) with
// a row per series and pass and a column per record size, for runs of cells
// a block with a row per series, cell and direction and a column per
// measure; for SYSTEM a row per series and a column per test.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "run_document/vocabulary.h"
#include "zychart/output.h"
#include "zychart/select.h"
#include "zychart/series.h"
#include "zychart/text.h"

namespace zychart {
namespace {

constexpr std::size_t widest_name = 30;
constexpr std::size_t least_pass_width = 16;

// Pads on the right after fit() has cut the text. The subtraction can't wrap around, because fit()
// returns at most width characters as long as width is at least 1.
std::string left(const std::string& text, std::size_t width) {
  std::string out = fit(text, width);
  return out + std::string(width - text_width(out), ' ');
}

// Never cuts: text wider than the column is kept whole and pushes the rest of its line to the
// right. Widths count characters, not bytes, so the two bytes of a "±" take one place.
std::string right(const std::string& text, std::size_t width) {
  std::size_t used = text_width(text);
  return (used < width ? std::string(width - used, ' ') : std::string()) + text;
}

std::string size_text(const Run& run) {
  // The programs' megabytes of 1,048,576 bytes, as their reports name the file.
  if (run.file_size_bytes % vocabulary::bytes_per_mebibyte == 0)
    return std::to_string(run.file_size_bytes / vocabulary::bytes_per_mebibyte);
  return millions(static_cast<double>(run.file_size_bytes) / vocabulary::bytes_per_mebibyte * 1e6);
}

std::string mode_text(const Series& series) {
  const Run& first = *series.runs.front();
  std::string mode = run_mode(first);
  for (const Run* run : series.runs)
    if (run_mode(*run) != mode) mode = "mixed";
  if (series.runs.size() == 1 && first.state != completed_state) return mode + ", " + first.state;
  if (series.failed > 0) mode += ", " + std::to_string(series.failed) + " failed";
  return mode;
}

// The runs of a section, handed one at a time to a function.
using EachRun = std::function<void(const std::function<void(const Run&)>&)>;

// The series of a section as the table shows them: built one at a time from
// the runs when each run is its own, so that a long history needs no more.
void for_each_series(const Shown& shown, const EachRun& runs, int program,
                     const std::function<void(const Series&)>& each) {
  // Grouped series, or series already built for this program, are used as they are. An ungrouped
  // program with no series built falls through to its runs.
  if (shown.grouped || !shown.sections[program].empty()) {
    for (const Series& series : shown.sections[program]) each(series);
    return;
  }
  // This series is a temporary that ends with the call, so the function it is handed to must not
  // keep a reference to it.
  runs([&](const Run& run) { each(single_series(run)); });
}

// Which footnotes the printed cells call for. cell() only ever sets these, so one instance gathers
// them over a whole section.
struct Marks {
  bool coarse = false, bound = false;
};

std::string cell_text(const Spread& spread, double scale, int decimals, bool grouped, Marks& marks) {
  if (spread.count > 0 && known(spread.median)) {
    marks.coarse = marks.coarse || spread.coarse;
    marks.bound = marks.bound || spread.under_one_tick;
  }
  return spread_text(spread, scale, decimals, grouped);
}

// The widths of a section's columns: each as wide as the widest text it
// holds, so that no text runs into the next.
struct Columns {
  std::size_t name = 3, mode = 4, started = 19, size = 8;
  bool drive = false;  // a column only where a run names its drive (a zybench run names its directory)
};

// The columns of row_start made wide enough for the series (a name no wider than widest_name).
void widen_for(const Series& series, Columns& columns) {
  const Run& first = *series.runs.front();
  columns.name = std::min(widest_name, std::max(columns.name, text_width(series.name)));
  columns.mode = std::max(columns.mode, text_width(mode_text(series)));
  columns.started = std::max(columns.started, text_width(first.started_text));
  columns.size = std::max(columns.size, text_width(size_text(first)));
  for (const Run* run : series.runs) columns.drive = columns.drive || !run->drive.empty();
}

std::string row_start(const Series& series, const Columns& columns, bool grouped) {
  const Run& first = *series.runs.front();
  std::string out = left(series.name, columns.name) + "  ";
  if (grouped) out += right(std::to_string(series.runs.size()), 4) + "  ";
  out += left(first.started_text, columns.started) + "  ";
  if (columns.drive) out += left(first.drive, 5) + "  ";
  return out + right(size_text(first), columns.size) + "  " + left(mode_text(series), columns.mode) + "  ";
}

// The widest figure text a block of the table holds. Each run its own
// series, the widest is that of the largest figure of each kind of marks,
// found without writing each figure twice.
struct BlockWidth {
  std::size_t widest = 0;
  double largest[4] = {-1, -1, -1, -1};  // by marks: none, ">", "~", both
  void note(const Spread& spread, double scale, int decimals, bool grouped) {
    if (spread.count == 0 || !known(spread.median)) return;
    if (grouped) {
      widest = std::max(widest, text_width(spread_text(spread, scale, decimals, grouped)));
      return;
    }
    double& kind = largest[(spread.under_one_tick ? 1 : 0) | (spread.coarse ? 2 : 0)];
    kind = std::max(kind, spread.median * scale);
  }
  std::size_t width(int decimals) const {
    std::size_t width = widest;
    for (int marks = 0; marks < 4; ++marks) {
      if (largest[marks] < 0) continue;
      Spread figure;
      figure.count = 1;
      figure.median = largest[marks];
      figure.under_one_tick = (marks & 1) != 0;
      figure.coarse = (marks & 2) != 0;
      width = std::max(width, text_width(spread_text(figure, 1, decimals, false)));
    }
    return width;
  }
};

// Text written out as it grows, so that the table of a long history is never
// held whole.
struct Output {
  std::FILE* file;
  std::string text;
  // Rows below the threshold of row_done() stay in the buffer, so the writer must call this once
  // more at the end.
  void flush() {
    std::fwrite(text.data(), 1, text.size(), file);
    text.clear();
  }
  // Called after each full row. The buffer is written once it exceeds 65,536 bytes, so it holds
  // little more than that however many rows follow.
  void row_done() {
    if (text.size() > (1 << 16)) flush();
  }
};

// The block of the runs of cells: a row per series, cell and direction, in
// the order its runs ran them, a column per measure.
void cell_block(Output& out_file, const Shown& shown, Program program, const EachRun& runs, Marks& marks) {
  int p = static_cast<int>(program);
  Columns columns;
  std::size_t cell_width = 4;
  bool latency = false;
  for_each_series(shown, runs, p, [&](const Series& series) {
    if (!series.of_cells) return;
    widen_for(series, columns);
    latency = latency || series.has_latency;
    for (const CellKind& kind : series.cell_order) cell_width = std::max(cell_width, cell_name(kind).size());
  });
  std::vector<Measure> measures = disk_measures(shown, program, latency);
  std::vector<BlockWidth> widths(measures.size());
  for_each_series(shown, runs, p, [&](const Series& series) {
    if (!series.of_cells) return;
    for (const SeriesCell& cell : series.cells)
      for (std::size_t m = 0; m < measures.size(); ++m) {
        const Measure& measure = measures[m];
        double scale = measure.scale != 0 ? measure.scale : 1.0 / cell.cell.record_bytes;
        widths[m].note(measure.spread(series, cell.cell), scale, measure.decimals, shown.grouped);
      }
  });
  std::vector<std::size_t> measure_width(measures.size());
  for (std::size_t m = 0; m < measures.size(); ++m)
    measure_width[m] = std::max({std::size_t{shown.grouped ? 14u : 7u}, text_width(measures[m].heading),
                                 widths[m].width(measures[m].decimals)}) + 2;
  std::string& out = out_file.text;
  std::string units = "MB/s (1 MB = 1,000,000 bytes), IOPS (records per second)";
  if (latency) units += ", p50 and p99 latency of a record in microseconds";
  if (shown.has_baseline[p]) units += ", MB/s in percent of " + shown.baseline_label + " (its median)";
  out += std::string(program_name(program)) + ", by cell: " + units +
         (shown.grouped ? "; the median of the runs \u00b1 half their range" : "") + "\n";
  const std::size_t direction_width = 9;
  out += left("RUN", columns.name) + "  " + (shown.grouped ? std::string("RUNS  ") : std::string()) +
         left(shown.grouped ? "FIRST STARTED" : "STARTED", columns.started) + "  " + (columns.drive ? "DRIVE  " : "") +
         right("SIZE MiB", columns.size) + "  " + left("MODE", columns.mode) + "  " + left("CELL", cell_width) + "  " +
         left("DIRECTION", direction_width);
  for (std::size_t m = 0; m < measures.size(); ++m) out += right(measures[m].heading, measure_width[m]);
  out += "\n";
  for_each_series(shown, runs, p, [&](const Series& series) {
    if (!series.of_cells) return;
    for (const CellKind& kind : series.cell_order)
      for (model::Direction direction : directions_in_run_order) {
        Cell cell = pass_of(kind, direction);
        out += row_start(series, columns, shown.grouped) + left(cell_name(kind), cell_width) + "  " +
               left(direction_title(direction), direction_width);
        const std::string* reason = not_run_reason(series, kind);
        if (reason != nullptr && pass_spread(series, cell).count == 0) {
          out += "  not run: " + *reason + "\n";
          continue;
        }
        for (std::size_t m = 0; m < measures.size(); ++m) {
          const Measure& measure = measures[m];
          double scale = measure.scale != 0 ? measure.scale : 1.0 / kind.record_bytes;
          out += right(cell_text(measure.spread(series, cell), scale, measure.decimals, shown.grouped, marks),
                       measure_width[m]);
        }
        out += "\n";
        out_file.row_done();
      }
  });
}

void disk_section(Output& out_file, const Shown& shown, Program program, const EachRun& runs) {
  int p = static_cast<int>(program);
  Columns columns;
  std::size_t pass_width = least_pass_width;
  bool latency = false, fixed_work = false, of_cells = false;
  std::vector<std::int32_t> sizes;
  std::vector<Measure> measures = disk_measures(shown, program, true);
  std::vector<BlockWidth> widths(measures.size());
  // A first pass over the series, each run's built and dropped again where
  // each run is its own: the widths, the record sizes and whether any has latency.
  for_each_series(shown, runs, p, [&](const Series& series) {
    if (series.of_cells) {
      of_cells = true;
      return;
    }
    fixed_work = true;
    widen_for(series, columns);
    latency = latency || series.has_latency;
    add_record_sizes(series, sizes);
    if (series.loads.size() > 1)
      for (const PassRow& row : pass_rows(series)) pass_width = std::max(pass_width, text_width(row.title));
    for (const SeriesCell& cell : series.cells) {
      for (std::size_t m = 0; m < measures.size(); ++m) {
        const Measure& measure = measures[m];
        double scale = measure.scale != 0 ? measure.scale : 1.0 / cell.cell.record_bytes;
        widths[m].note(measure.spread(series, cell.cell), scale, measure.decimals, shown.grouped);
      }
    }
  });
  std::size_t least_cell = shown.grouped ? 16 : 9;
  Marks marks;
  std::string& out = out_file.text;
  bool first = true;
  for (std::size_t m = 0; fixed_work && m < measures.size(); ++m) {
    const Measure& block = measures[m];
    if (block.latency && !latency) continue;
    std::size_t cell_width = std::max(least_cell, widths[m].width(block.decimals) + 1);
    if (!first) out += "\n";
    first = false;
    out += std::string(program_name(program)) + ", " + block.title + ", by pass and record size" +
           (shown.grouped ? ": the median of the runs \u00b1 half their range" : "") + "\n";
    out += left("RUN", columns.name) + "  " + (shown.grouped ? std::string("RUNS  ") : std::string()) +
           left(shown.grouped ? "FIRST STARTED" : "STARTED", columns.started) + "  " +
           (columns.drive ? "DRIVE  " : "") + right("SIZE MiB", columns.size) + "  " + left("MODE", columns.mode) +
           "  " + left("PASS", pass_width);
    for (std::int32_t size : sizes) out += right(std::to_string(size), cell_width);
    out += "\n";
    for_each_series(shown, runs, p, [&](const Series& series) {
      if (series.of_cells) return;
      for (const PassRow& row : pass_rows(series)) {
        out += row_start(series, columns, shown.grouped) + left(row.title, pass_width);
        for (std::int32_t size : sizes) {
          Spread spread = block.spread(series, row_cell(row, size));
          double scale = block.scale != 0 ? block.scale : 1.0 / size;
          out += right(cell_text(spread, scale, block.decimals, shown.grouped, marks), cell_width);
        }
        out += "\n";
        out_file.row_done();
      }
    });
  }
  if (of_cells) {
    if (!first) out += "\n";
    cell_block(out_file, shown, program, runs, marks);
  }
  if (marks.coarse)
    out += "~ from fewer than 100 ticks of the clock that timed the pass (a log's is 0.01 s): "
           "off by as much as a tick either way\n";
  if (marks.bound) out += "> a pass shorter than one tick of that clock: at least this figure\n";
}

void system_section(Output& out_file, const Shown& shown, const EachRun& runs) {
  static const char* const headings[system_row_count] = {"NULL LOOP", "INTEGER", "MULTIPLY", "FLOAT",
                                                         "CREATE",    "COPY",    "RANDOM COPY"};
  int p = static_cast<int>(Program::system);
  std::size_t names = 3, started = 19;
  BlockWidth widths[2];  // the rates, the percents of the baseline
  auto percent_spread = [&](Spread spread, int r) {
    spread.median = percent_of_baseline_row(shown, spread.median, r);
    spread.low = percent_of_baseline_row(shown, spread.low, r);
    spread.high = percent_of_baseline_row(shown, spread.high, r);
    return spread;
  };
  for_each_series(shown, runs, p, [&](const Series& series) {
    names = std::min(widest_name, std::max(names, text_width(series.name)));
    started = std::max(started, text_width(series.runs.front()->started_text));
    for (int r = 0; r < system_row_count; ++r) {
      widths[0].note(series.row[r], 1e-6, 1, shown.grouped);
      if (shown.has_baseline[p]) widths[1].note(percent_spread(series.row[r], r), 1, 0, shown.grouped);
    }
  });
  std::string& out = out_file.text;
  for (bool percent : {false, true}) {
    if (percent && !shown.has_baseline[p]) continue;
    std::size_t width = std::max<std::size_t>(shown.grouped ? 16 : 10, widths[percent].width(percent ? 0 : 1) + 1);
    if (percent) out += "\nSYSTEM, in percent of " + shown.baseline_label + " (its median)\n";
    else
      out += std::string("SYSTEM: processor tests in millions of operations per second, memory exercises in MB/s "
                         "(1 MB = 1,000,000 bytes)") +
             (shown.grouped ? ": the median of the runs \u00b1 half their range" : "") + "\n";
    out += left("RUN", names) + "  " + (shown.grouped ? std::string("RUNS  ") : std::string()) +
           left(shown.grouped ? "FIRST STARTED" : "STARTED", started) + " ";
    for (const char* heading : headings) out += right(heading, std::max(width, text_width(heading) + 1));
    out += "\n";
    Marks marks;
    for_each_series(shown, runs, p, [&](const Series& series) {
      out += left(series.name, names) + "  " +
             (shown.grouped ? right(std::to_string(series.runs.size()), 4) + "  " : std::string()) +
             left(series.runs.front()->started_text, started) + " ";
      for (int r = 0; r < system_row_count; ++r) {
        Spread spread = percent ? percent_spread(series.row[r], r) : series.row[r];
        out += right(cell_text(spread, percent ? 1 : 1e-6, percent ? 0 : 1, shown.grouped, marks),
                     std::max(width, text_width(headings[r]) + 1));
      }
      out += "\n";
      out_file.row_done();
    });
  }
}

// The sections of the programs that have runs.
void write_sections(std::FILE* out, const Shown& shown, const bool (&has_runs)[program_count],
                    const std::function<EachRun(int program)>& runs_of) {
  // True until a section has been written. It keeps the blank line between sections only, and if
  // it is still true after the loop there was nothing to show.
  bool first = true;
  Output output{out, {}};
  for (int p = 0; p < program_count; ++p) {
    if (!has_runs[p]) continue;
    Program program = static_cast<Program>(p);
    if (!first) output.text += "\n";
    if (program == Program::system) {
      system_section(output, shown, runs_of(p));
    } else {
      disk_section(output, shown, program, runs_of(p));
    }
    first = false;
  }
  if (first) output.text += "No runs to show.\n";
  output.flush();
}

}  // namespace

// An unknown rate gives "-"; 1,234,567 gives "1.2".
std::string millions(double per_second) {
  if (!known(per_second)) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", per_second / 1e6);
  return text;
}

void write_table(std::FILE* out, const ShownRuns& runs) { write_table(out, runs, Shown{}); }

void write_table(std::FILE* out, const ShownRuns& runs, const Shown& shown) {
  bool has_runs[program_count];
  for (int p = 0; p < program_count; ++p) has_runs[p] = !runs[p].empty();
  write_sections(out, shown, has_runs, [&](int p) -> EachRun {
    // p is copied because the outer function's parameter is gone by the time this one runs. runs
    // is held by reference, which is enough as write_sections finishes before its caller returns.
    return [&runs, p](const std::function<void(const Run&)>& each) {
      for (const Run& run : runs[p]) each(run);
    };
  });
}

void write_table(std::FILE* out, Selection& selection) {
  bool has_runs[program_count];
  for (int p = 0; p < program_count; ++p) has_runs[p] = order_packed_runs(selection, static_cast<Program>(p)) > 0;
  Shown none;
  write_sections(out, none, has_runs, [&](int p) -> EachRun {
    return [&selection, p](const std::function<void(const Run&)>& each) {
      for_each_packed_run(selection, static_cast<Program>(p), each);
    };
  });
}

}  // namespace zychart
