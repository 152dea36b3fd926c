#pragma once
// What the table, the chart and the page show: series of runs. Without
// --group each run is a series of its own; with it, the runs of a label or
// host are one, shown by their median and the range from the least to the
// most. A series keeps one colour in every section.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zychart/run.h"
#include "zychart/select.h"

namespace zychart {

// The median and range of one figure over the runs of a series.
struct Spread {
  double median = no_figure, low = no_figure, high = no_figure;
  int count = 0;             // runs with the figure
  bool coarse = false;       // a run's figure from fewer than 100 ticks
  bool under_one_tick = false;  // a run's figure is a bound: at least this
};

// One cell over the runs of a series.
struct SeriesCell {
  Cell cell;
  Spread rate;  // bytes per second as shown
};

struct Series {
  std::string name;          // the label, host or run name
  Program program = Program::zydisk;
  std::vector<const Run*> runs;
  int colour = 0;            // the same for a name in every section
  int style = 0;             // marker and dash, to tell series of one colour apart
  int failed = 0;            // runs that did not complete
  std::vector<SeriesCell> cells;  // in the order of their cells
  // The loads its cells hold, in order: one unless its runs (or a run's
  // passes) differ in depth or jobs; its first run's where it holds none.
  std::vector<Load> loads;
  // A series of runs of cells: shown a row and a panel per cell, in the
  // order its runs ran them, rather than by record size. The cells a run
  // did not run keep the first reason given.
  bool of_cells = false;
  std::vector<CellKind> cell_order;
  std::vector<NotRun> not_run;  // by cell
  Spread row[system_row_count];   // SYSTEM: operations or bytes per second as shown
  bool has_latency = false;
  // Empty without latency, else latency_point_count spreads per cell.
  std::vector<Spread> latency;
};

// The spread of a cell; one of no runs where the series has none.
const Spread& pass_spread(const Series& series, const Cell& cell);
const Spread& latency_spread(const Series& series, const Cell& cell, int point);

// A row of the disk tables: a pass at a load. A series of one load has a
// row for every pass of its program, titled by the pass; a series of several
// loads a row for each pass it holds at each, titled with the load
// ("Sequential write Q32T1").
struct PassRow {
  Load load;
  int pass = 0;
  std::string title;
};
std::vector<PassRow> pass_rows(const Series& series);
Cell row_cell(const PassRow& row, std::int32_t record_bytes);

// The title of a pass drawn at a load, with the load where the series has several.
std::string pass_title(const Series& series, int pass, const Load& load);

// Why a run of the series did not run a cell, or nullptr where none said.
inline const std::string* not_run_reason(const Series& series, const CellKind& kind) {
  return not_run_reason(series.not_run, kind);
}

// The cells the series of cells of a section hold, in the order their runs
// ran them, a later run's new cells after the earlier ones: the panels.
std::vector<CellKind> section_cells(const std::vector<Series>& section);

// The record sizes the series of fixed work of a section hold, in order: the columns.
std::vector<std::int32_t> section_record_sizes(const std::vector<Series>& section);
// The same, a series at a time: its record sizes merged into `sizes`.
void add_record_sizes(const Series& series, std::vector<std::int32_t>& sizes);

struct Shown {
  bool grouped = false;
  std::string baseline_label;                 // empty: no baseline
  std::vector<Series> sections[program_count];
  Series baseline[program_count];             // the runs labelled baseline_label, when any
  bool has_baseline[program_count] = {};
};

// The series of one run, for a table that shows runs one at a time.
Series single_series(const Run& run);

// `runs` must outlive the result, which points into it.
Shown shown_series(const ShownRuns& runs, GroupBy group, const std::string& baseline_label);

// A SYSTEM row's rate as shown: operations for the processor tests, bytes
// for the memory exercises.
double system_rate(const Run& run, int row);

// The figure of a series as a percentage of the baseline's median at the
// same cell, or NaN. A baseline of one load stands for every load, as a
// cached baseline does for a direct run: its pass at that record size.
double percent_of_baseline(const Shown& shown, Program program, double figure, const Cell& cell);
double percent_of_baseline_row(const Shown& shown, double figure, int row);

// "disk A · 2026-12-21 03:44:47 · 2 MiB, cached" or "disk A (3 runs) · cached",
// the name isolated (text.h).
std::string series_description(const Series& series);

// The record size the latency panel shows: 4096 bytes, else the first with latency.
std::int32_t latency_size(const Series& series);

// One figure of the disk table and page: MB/s, IOPS, a latency percentile
// or the percent of the baseline, per series and cell.
struct Measure {
  std::string title;
  std::string heading;  // of its column in a table by cell: "MB/s", "p99 us"
  std::function<Spread(const Series&, const Cell&)> spread;
  double scale;  // 0: per record (rate over the record size)
  int decimals;
  bool latency = false;  // a percentile, shown where runs timed their records
};

// The measures a section shows: MB/s and IOPS, p50 and p99 with latency, the
// percent of the baseline with one.
std::vector<Measure> disk_measures(const Shown& shown, Program program, bool latency);

// A figure's text: ">" before a bound (a pass under one tick), "~" after a
// figure from fewer than 100 ticks; for a series of several runs the median
// and half the range in percent of it.
std::string spread_text(const Spread& spread, double scale, int decimals, bool grouped);

}  // namespace zychart
