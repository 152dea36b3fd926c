#pragma once
// What the table, the chart and the page show: series of runs. Without
// --group each run is a series of its own; with it, the runs of a label or
// host are one, shown by their median and the range from the least to the
// most. A series keeps one colour in every section.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "zychart/output.h"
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

struct Series {
  std::string name;          // the label, host or run name
  Program program = Program::zydisk;
  std::vector<const Run*> runs;
  int colour = 0;            // the same for a name in every section
  int style = 0;             // marker and dash, to tell series of one colour apart
  int failed = 0;            // runs that did not complete
  Spread pass[record_size_count][pass_count];
  Spread row[system_row_count];  // SYSTEM: operations or bytes per second as shown
  bool has_latency = false;
  // Empty without latency, else a spread per record size, pass and point.
  std::vector<Spread> latency;
};

const Spread& latency_spread(const Series& series, int size, int pass, int point);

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

// The figure of a series as a percentage of the baseline's median, or NaN.
double percent_of_baseline(const Shown& shown, Program program, double figure, int size, int pass);
double percent_of_baseline_row(const Shown& shown, double figure, int row);

// "disk A · 2026-12-21 03:44:47 · 2 MiB, cached" or "disk A (3 runs) · cached".
std::string series_description(const Series& series);

// The record size the latency panel shows: 4096 bytes, else the first with latency.
int latency_size(const Series& series);

// One figure of the disk table and page: MB/s, IOPS, a latency percentile
// or the percent of the baseline, per series, record size and pass.
struct Measure {
  std::string title;
  std::function<Spread(const Series&, int size, int pass)> spread;
  double scale;  // 0: per record (rate over the record size)
  int decimals;
};

// The measures a section shows: MB/s and IOPS, p50 and p99 with latency, the
// percent of the baseline with one.
std::vector<Measure> disk_measures(const Shown& shown, Program program, bool latency);

// A figure's text: ">" before a bound (a pass under one tick), "~" after a
// figure from fewer than 100 ticks; for a series of several runs the median
// and half the range in percent of it.
std::string spread_text(const Spread& spread, double scale, int decimals, bool grouped);

}  // namespace zychart
