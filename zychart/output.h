#pragma once
// What ZYCHART writes: the comparison table, CSV rows and the SVG chart.
#include <cstdio>
#include <string>
#include <vector>

#include "zychart/run.h"

namespace zychart {

// The runs of each program, in the order shown (by start time).
using ShownRuns = std::vector<Run>[program_count];

// One section per program that has runs: a row per run.
void write_table(std::FILE* out, const ShownRuns& runs);

// RFC 4180: a header row, then for a disk run one row per record size and
// pass, for a SYSTEM run one row per test.
void write_csv_header(std::FILE* out);
void write_csv_rows(std::FILE* out, const Run& run);

// The whole chart as one SVG document.
std::string svg_chart(const ShownRuns& runs);

// "123.4", or "-" for no figure: a rate in millions per second.
std::string millions(double per_second);

}  // namespace zychart
