#pragma once
// What ZYCHART writes: the comparison table, CSV rows, the SVG chart and
// the page, each from the model (run.h) and the series shown (series.h).
#include <cstdio>
#include <string>

#include "zychart/run.h"

namespace zychart {

struct Shown;

// One section per program that has runs. `shown` holds the series when runs
// are grouped or compared with a baseline; without, each run is shown as
// its own series, built as it is written.
void write_table(std::FILE* out, const ShownRuns& runs, const Shown& shown);
void write_table(std::FILE* out, const ShownRuns& runs);  // each run its own series
// The runs a selection keeps packed, each its own series, unpacked one at a
// time (select.h).
struct Selection;
void write_table(std::FILE* out, Selection& selection);

// RFC 4180: a header row, then for a disk run of fixed work one row per
// record size and pass, for a run of cells one per cell and direction in the
// order it ran them, for a SYSTEM run one row per test.
void write_csv_header(std::FILE* out);
void write_csv_rows(std::FILE* out, const Run& run);
// With the run's series and, where `shown` has one, its percent of the baseline.
void write_csv_rows(std::FILE* out, const Run& run, const std::string& series, const Shown* shown);

// The whole chart as one SVG document.
std::string svg_chart(const Shown& shown);
std::string svg_chart(const ShownRuns& runs);  // each run its own series

// The chart's body, for a page that holds it inline: no XML declaration.
std::string svg_element(const Shown& shown);

// One self-contained HTML page: the runs, the tables and the chart.
std::string html_page(const ShownRuns& runs, const Shown& shown);

// "123.4", or "-" for no figure: a rate in millions per second.
std::string millions(double per_second);

}  // namespace zychart
