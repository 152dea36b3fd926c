#pragma once

#include "disk/parameters.h"
#include "disk/run_state.h"
#include "model/pass_record.h"
#include "runtime/streams.h"

namespace disk {

// The figures of the pass table (a record per pass, in pass order), for the program's passes per record size.
// A rate whose time is zero is infinite, computed without a division.
struct ReportFigures {
  double total_seconds;
  double total_rate;                  // KB of 1024 per second
  double size_seconds[record_size_count];  // per record size, its passes together
  double size_rate[record_size_count];
};
ReportFigures report_figures(const ProgramParameters& program, const model::PassTable& passes);

// Writes the report lines of the pass table and run parameters to the stream
// (the screen or the log file, the same lines to either).
void write_report_lines(runtime::Stream* destination, const ProgramParameters& program, const RunParameters& run,
                        const model::PassTable& passes);

// Prints the report on the screen or appends it to the log file; returns the
// exit status of the run.
int report(const ProgramParameters& program, const RunParameters& run, const model::PassTable& passes);

}  // namespace disk
