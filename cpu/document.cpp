#include "cpu/document.h"

#include "command_line/options.h"
#include "cpu/report.h"
#include "results/run_document.h"
#include "results/vocabulary.h"

namespace cpu {
namespace {

constexpr double milliseconds_per_second = 1000.0;

constexpr double nanoseconds_per_second = 1e9;

// A rate member, or null for a row that moves no bytes.
void write_rate(services::JsonDocument& document, const char* name, std::int64_t amount, double seconds) {
  if (amount != 0) services::json_decimal(document, name, rate_per_second(static_cast<double>(amount), seconds), 3);
  else services::json_null(document, name);
}

// The row's rates from its exact seconds, and beside them the report's own,
// from its millisecond seconds, under their own names.
void write_row_figures(services::JsonDocument& document, const ReportRow& row) {
  double report_seconds = row.elapsed / milliseconds_per_second;
  double seconds = static_cast<double>(row.elapsed_ns) / nanoseconds_per_second;
  services::json_begin_object(document, nullptr);
  services::json_string(document, vocabulary::key::name, row.name);
  services::json_seconds(document, vocabulary::key::seconds, row.elapsed_ns);
  services::json_decimal(document, vocabulary::key::report_seconds, report_seconds, 9);
  services::json_integer(document, vocabulary::key::operations, row.operations);
  write_rate(document, vocabulary::key::operations_per_second, row.operations, seconds);
  write_rate(document, vocabulary::key::bytes_per_second, row.bytes, seconds);
  write_rate(document, "report_operations_per_second", row.operations, report_seconds);
  write_rate(document, "report_bytes_per_second", row.bytes, report_seconds);
}

void write_row(services::JsonDocument& document, const ReportRow& row) {
  write_row_figures(document, row);
  services::json_end_object(document);
}

// Each thread's CPU, seconds and the operations its loops' final counts show.
void write_threads(services::JsonDocument& document, const ThreadedResults& results, int test) {
  services::json_begin_array(document, "threads");
  for (int index = 0; index < results.thread_count; ++index) {
    const ThreadRecord& thread = results.threads[index];
    services::json_begin_object(document, nullptr);
    if (thread.processor >= 0) services::json_integer(document, "cpu", thread.processor);
    else services::json_null(document, "cpu");
    services::json_seconds(document, vocabulary::key::seconds, thread.nanoseconds[test]);
    services::json_integer(document, vocabulary::key::operations, thread.operations[test]);
    services::json_end_object(document);
  }
  services::json_end_array(document);
}

// The Total row: its seconds on both clocks and all its operations.
void write_total(services::JsonDocument& document, std::int64_t total_ns, double seconds, double operations) {
  services::json_begin_object(document, "total");
  services::json_seconds(document, vocabulary::key::seconds, total_ns);
  services::json_decimal(document, vocabulary::key::report_seconds, seconds, 9);
  services::json_integer(document, vocabulary::key::operations, static_cast<std::int64_t>(operations));
  services::json_decimal(document, vocabulary::key::operations_per_second,
                         rate_per_second(operations, static_cast<double>(total_ns) / nanoseconds_per_second), 3);
  services::json_decimal(document, "report_operations_per_second", rate_per_second(operations, seconds), 3);
  services::json_end_object(document);
}

// The document up to the opened "system" member.
void open_system(services::JsonDocument& document, int format_version, int positional_count, char** positional,
                 const char* front_end) {
  // A front end's document is of the extended version, which names it.
  if (front_end != nullptr) format_version = services::extended_format_version;
  // SYSTEM has no options of its own for the document: only the shared ones.
  services::DocumentOptions given;
  given.json = services::options.json;
  given.label = services::options.label;
  services::begin_run_document(document, "SYSTEM", format_version, given, positional_count, positional, front_end);
  services::write_run_exit(document, vocabulary::ExitState::completed, 0, nullptr, nullptr);
  services::json_null(document, vocabulary::key::disk);
  services::json_begin_object(document, vocabulary::key::system);
}

// The document up to the "system" member's first figures, which every run has.
void begin_system(services::JsonDocument& document, int format_version, std::int32_t float_count,
                  std::int64_t whole_run_ns, int positional_count, char** positional) {
  open_system(document, format_version, positional_count, positional, nullptr);
  services::json_integer(document, "float_count", float_count);
  services::json_seconds(document, "elapsed_seconds_including_overhead", whole_run_ns);
}

// The facts of a run on threads, the same in each of its repeats.
void write_thread_facts(services::JsonDocument& document, const ThreadedResults& results) {
  services::json_integer(document, "thread_count", results.thread_count);
  services::json_boolean(document, "pinned", results.pinned);
  services::json_integer(document, "array_bytes", results.array_bytes);
  if (results.last_level_cache_bytes > 0)
    services::json_integer(document, "last_level_cache_bytes", results.last_level_cache_bytes);
  else services::json_null(document, "last_level_cache_bytes");
}

// A row of a run on threads, with each thread's share; repeat 0 for none.
void write_threaded_row(services::JsonDocument& document, const ThreadedResults& results, const ReportRow& row,
                        int test, int repeat) {
  write_row_figures(document, row);
  if (repeat > 0) services::json_integer(document, vocabulary::key::repeat, repeat);
  write_threads(document, results, test);
  services::json_end_object(document);
}

void write_system(services::JsonDocument& document, const Results& results) {
  ReportRow rows[report_row_count];
  report_rows(results, rows);
  std::int64_t total_ns = 0;
  services::json_begin_array(document, vocabulary::key::rows);
  for (const ReportRow& row : rows) {
    write_row(document, row);
    total_ns += row.elapsed_ns;
  }
  services::json_end_array(document);

  double seconds = total_seconds(results.elapsed);
  float operations = total_operations(results.counts);
  write_total(document, total_ns, seconds, operations);
  services::json_end_object(document);
}

void write_threaded_system(services::JsonDocument& document, const ThreadedResults& results) {
  write_thread_facts(document, results);
  ReportRow rows[report_row_count];
  threaded_rows(results, rows);
  std::int64_t total_ns = 0;
  double operations = 0.0;
  services::json_begin_array(document, vocabulary::key::rows);
  for (int test = 0; test < report_row_count; ++test) {
    write_threaded_row(document, results, rows[test], test, 0);
    total_ns += rows[test].elapsed_ns;
    operations += static_cast<double>(rows[test].operations);
  }
  services::json_end_array(document);

  double seconds = static_cast<double>(total_ns) / 1e9;
  write_total(document, total_ns, seconds, operations);
  services::json_end_object(document);
}

// A repeat's seven rows, each with its repeat, counted into the run's total.
void add_rows(RepeatedDocument& run, const ReportRow (&rows)[report_row_count], const ThreadedResults* threaded) {
  ++run.repeats_added;
  for (int test = 0; test < report_row_count; ++test) {
    const ReportRow& row = rows[test];
    if (threaded != nullptr) {
      write_threaded_row(run.document, *threaded, row, test, run.repeats_added);
    } else {
      write_row_figures(run.document, row);
      services::json_integer(run.document, vocabulary::key::repeat, run.repeats_added);
      services::json_end_object(run.document);
    }
    run.total_ns += row.elapsed_ns;
    run.total_report_seconds += row.elapsed / milliseconds_per_second;
    run.total_operations += static_cast<double>(row.operations);
  }
}

}  // namespace

void begin_repeated_document(RepeatedDocument& run, int repeats, const char* front_end) {
  open_system(run.document, services::extended_format_version, 0, nullptr, front_end);
  services::json_integer(run.document, vocabulary::key::repeats, repeats);
  services::json_begin_array(run.document, vocabulary::key::rows);
}

void add_repeat(RepeatedDocument& run, const Results& results) {
  if (run.repeats_added == 0) run.float_count = results.counts.floating_point;
  ReportRow rows[report_row_count];
  report_rows(results, rows);
  add_rows(run, rows, nullptr);
}

void add_threaded_repeat(RepeatedDocument& run, const ThreadedResults& results) {
  if (run.repeats_added == 0) run.float_count = results.counts.floating_point;
  ReportRow rows[report_row_count];
  threaded_rows(results, rows);
  add_rows(run, rows, &results);
}

int end_repeated_document(RepeatedDocument& run, std::int64_t whole_run_ns, const ThreadedResults* threaded) {
  services::JsonDocument& document = run.document;
  services::json_end_array(document);
  services::json_integer(document, "float_count", run.float_count);
  services::json_seconds(document, "elapsed_seconds_including_overhead", whole_run_ns);
  if (threaded != nullptr) write_thread_facts(document, *threaded);
  write_total(document, run.total_ns, run.total_report_seconds, run.total_operations);
  services::json_end_object(document);
  return services::end_run_document(document) ? 0 : 1;
}

int end_of_threaded_run(const ThreadedResults& results, std::int64_t whole_run_ns, int positional_count,
                        char** positional) {
  if (!services::options.json) return 0;
  services::JsonDocument document;
  begin_system(document, services::extended_format_version, results.counts.floating_point, whole_run_ns,
               positional_count, positional);
  write_threaded_system(document, results);
  return services::end_run_document(document) ? 0 : 1;
}

int end_of_run(const Results& results, std::int64_t whole_run_ns, int positional_count, char** positional) {
  if (!services::options.json) return 0;
  services::JsonDocument document;
  begin_system(document, services::base_format_version, results.counts.floating_point, whole_run_ns,
               positional_count, positional);
  write_system(document, results);
  return services::end_run_document(document) ? 0 : 1;
}

}  // namespace cpu
