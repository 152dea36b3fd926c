#pragma once

#include "disk/parameters.h"
#include "disk/run_state.h"
#include "disk/sweep.h"
#include "runtime/streams.h"

namespace disk {

// The figures of the pass table, for the program's passes per record size.
// A rate whose time is zero is infinite, computed without a division.
struct ReportFigures {
  double total_seconds;
  double total_rate;                  // KB of 1024 per second
  double size_seconds[record_size_count];  // per record size, its passes together
  double size_rate[record_size_count];
};
ReportFigures report_figures(const ProgramParameters& program, const SweepResults& results);

// Writes the report lines of the pass table and run parameters to the stream
// (the screen or the log file, the same lines to either).
void write_report_lines(services::Stream* destination, const ProgramParameters& program, const RunParameters& run,
                        const SweepResults& results);

// Prints the report on the screen or appends it to the log file; returns the
// exit status of the run.
int report(const ProgramParameters& program, const RunParameters& run, const SweepResults& results);

}  // namespace disk
