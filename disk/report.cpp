#include "disk/report.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <limits>

#include "disk/run_state.h"
#include "run_document/vocabulary.h"
#include "runtime/char_class.h"
#include "runtime/latency_histogram.h"

namespace disk {
namespace {

constexpr char dash_line[] = "-------------------------------------------------------------------------------\n";
constexpr char equals_line[] = "===============================================================================\n";
static_assert(sizeof dash_line == 81 && sizeof equals_line == 81, "79 characters and the line end");

double seconds_of(double milliseconds) { return milliseconds / vocabulary::milliseconds_per_second; }

// Kilobytes per second; an interval of no clock tick gives infinity, never a trap.
double rate_of(double bytes, double seconds) {
  if (seconds == 0.0) return std::numeric_limits<double>::infinity();
  return bytes / seconds / vocabulary::bytes_per_kibibyte;
}

// Zero for a pass the run did not reach: the report's table has a cell for each.
double pass_milliseconds(const ProgramParameters& program, const model::PassTable& passes, int size_index, int pass) {
  int k = program.passes_per_record_size * size_index + pass;
  return k < passes.count ? passes.records[k].milliseconds : 0.0;
}

// The lines after the header of a run that bypassed the file cache: the first
// names a queue depth above 1, the second says the scratch file was prepared.
const char* direct_io_lines(const RunParameters& run) {
  static char lines[160];
  const char* lead = runtime::format_date_stamp(run.start_time) != nullptr ? "" : "\n";
  const char* prepared = run.prepared ? ZY_REPORT_PREPARED_LINE "\n" : "";
  if (run.queue_depth > 1)
    std::snprintf(lines, sizeof lines, "%s" ZY_REPORT_QUEUE_DEPTH_START "%d" ZY_REPORT_QUEUE_DEPTH_END "\n%s", lead,
                  run.queue_depth, prepared);
  else
    std::snprintf(lines, sizeof lines, "%s" ZY_REPORT_DIRECT_LINE "\n%s", lead, prepared);
  return lines;
}

// Below the report on the screen, when every record was timed: the median and
// the 99th percentile of each pass's records, in microseconds, two rows per
// pass under the record sizes. The log's blocks keep the lines every reader of
// them knows; the run's JSON document holds the full latency of every pass.
void write_latency_lines(const ProgramParameters& program, const model::PassTable& passes) {
  if (passes.count == 0 || passes.records[0].histogram == nullptr) return;
  runtime::Stream* screen = runtime::console();
  runtime::fprintf(screen, "\nRecord latency (usecs.), median and 99th percentile:\n");
  for (int p = 0; p < program.passes_per_record_size; ++p) {
    for (vocabulary::Percentile percentile : {vocabulary::p50, vocabulary::p99}) {
      double microseconds[record_size_count];
      for (int s = 0; s < record_size_count; ++s) {
        int k = program.passes_per_record_size * s + p;
        microseconds[s] =
            k < passes.count ? static_cast<double>(passes.records[k].latency.ns[percentile]) / 1000.0 : 0.0;
      }
      bool median = percentile == vocabulary::p50;
      runtime::fprintf(screen, "%-13s p%d:  %8.1lf  %8.1lf  %8.1lf  %8.1lf  %8.1lf  %8.1lf\n",
                       median ? vocabulary::report_latency_labels[p] : "", median ? 50 : 99, microseconds[0],
                       microseconds[1], microseconds[2], microseconds[3], microseconds[4], microseconds[5]);
    }
  }
}

// The report on the screen, where the latency rows follow it.
void write_screen_report(const ProgramParameters& program, const RunParameters& run, const model::PassTable& passes) {
  write_report_lines(runtime::console(), program, run, passes);
  write_latency_lines(program, passes);
}

}  // namespace

ReportFigures report_figures(const ProgramParameters& program, const model::PassTable& table) {
  ReportFigures figures{};
  int passes = program.passes_per_record_size;
  model::PassSums all = model::sum_passes(table, 0, std::min(record_size_count * passes, table.count));
  figures.total_seconds = seconds_of(all.milliseconds);
  figures.total_rate = rate_of(all.bytes, figures.total_seconds);
  for (int s = 0; s < record_size_count; ++s) {
    model::PassSums size_sums =
        model::sum_passes(table, std::min(s * passes, table.count), std::min((s + 1) * passes, table.count));
    figures.size_seconds[s] = seconds_of(size_sums.milliseconds);
    figures.size_rate[s] = rate_of(size_sums.bytes, figures.size_seconds[s]);
  }
  return figures;
}

void write_report_lines(runtime::Stream* destination, const ProgramParameters& program, const RunParameters& run,
                        const model::PassTable& passes) {
  ReportFigures figures = report_figures(program, passes);
  const char* date_stamp = runtime::format_date_stamp(run.start_time);
  int drive = runtime::toupper(run.drive_character);
  // The date stamp ends its own line; a direct run says so on the next ones.
  if (run.direct)
    runtime::fprintf(destination, "\n" ZY_REPORT_HEADER_START "%d" ZY_REPORT_HEADER_SIZE_END "%c" ZY_REPORT_HEADER_STAMP_START "%s%s\n\n",
                     run.size_in_megabytes, drive, date_stamp, direct_io_lines(run));
  else
    runtime::fprintf(destination, "\n" ZY_REPORT_HEADER_START "%d" ZY_REPORT_HEADER_SIZE_END "%c" ZY_REPORT_HEADER_STAMP_START "%s\n\n",
                     run.size_in_megabytes, drive, date_stamp);
  runtime::fprintf(destination, ZY_REPORT_ELAPSED_START "%6.2lf" ZY_REPORT_ELAPSED_END "\n", figures.total_seconds);
  runtime::fprintf(destination, ZY_REPORT_TRANSFER_START "%8.0lf" ZY_REPORT_TRANSFER_END "\n\n", figures.total_rate);
  runtime::fprintf(destination, ZY_REPORT_RECORD_SIZE_LINE "\n");
  runtime::fprintf(destination, "%s", dash_line);
  for (int p = 0; p < program.passes_per_record_size; ++p) {
    double seconds[record_size_count];
    for (int s = 0; s < record_size_count; ++s) seconds[s] = seconds_of(pass_milliseconds(program, passes, s, p));
    runtime::fprintf(destination, program.pass_row_formats[p], seconds[0], seconds[1], seconds[2], seconds[3],
                     seconds[4], seconds[5]);
  }
  const double* t = figures.size_seconds;
  runtime::fprintf(destination, ZY_REPORT_TOTAL_TIME " %8.2lf  %8.2lf  %8.2lf  %8.2lf  %8.2lf  %8.2lf\n\n", t[0], t[1],
                   t[2], t[3], t[4], t[5]);
  const double* r = figures.size_rate;
  runtime::fprintf(destination, ZY_REPORT_TOTAL_RATE "  %8.0lf  %8.0lf  %8.0lf  %8.0lf  %8.0lf  %8.0lf\n", r[0], r[1],
                   r[2], r[3], r[4], r[5]);
}

int report(const ProgramParameters& program, const RunParameters& run, const model::PassTable& passes) {
  if (run.report_destination == 0) {
    write_screen_report(program, run, passes);
    return 0;
  }
  runtime::Stream* log = runtime::fopen(run.log_file_name, "a");
  if (log == nullptr) {
    // The results are not lost: they go to the screen instead.
    print_error_line(error_opening_log_file);
    write_screen_report(program, run, passes);
    return 1;
  }
  write_report_lines(log, program, run, passes);
  runtime::fprintf(log, "%s", equals_line);
  // The log's text is on the disk before the run says so; if it cannot be, the screen has it.
  if (runtime::fflush(log) != 0) {
    print_error_line(error_writing_log_file);
    write_screen_report(program, run, passes);
    return 1;
  }
  write_latency_lines(program, passes);
  print_status_line(tests_complete);
  return 0;
}

}  // namespace disk
