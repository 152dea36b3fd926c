/*
 * Renders the results of a CPU and memory run as JSON through the run_document writers.
 * open_system starts the document and leaves its "system" object open; the callers add figures,
 * rows and a total, close that object and hand the document to end_run_document. A single run is
 * written in one go by end_of_run or end_of_threaded_run. A repeated run goes through
 * begin_repeated_document, one add call per repeat and end_repeated_document, in that order, with
 * its sums kept in RepeatedDocument. Each begin call needs its matching end, sometimes in another
 * function.
 */
#include "cpu/document.h"

#include "command_line/options.h"
#include "cpu/report.h"
#include "run_document/run_document.h"
#include "run_document/vocabulary.h"

namespace cpu {
namespace {

constexpr double milliseconds_per_second = 1000.0;

constexpr double nanoseconds_per_second = 1e9;

// A rate member, or null for a row that moves no bytes.
void write_rate(run_document::JsonDocument& document, const char* name, std::int64_t amount, double seconds) {
  // The test is on the amount, not the seconds, so a row with zero operations gets null rates as
  // well.
  if (amount != 0) run_document::json_decimal(document, name, rate_per_second(static_cast<double>(amount), seconds), 3);
  else run_document::json_null(document, name);
}

// The row's rates from its exact seconds, and beside them the report's own,
// from its millisecond seconds, under their own names.
void write_row_figures(run_document::JsonDocument& document, const ReportRow& row) {
  // The two clocks give slightly different seconds for one row: 1500 ms gives 1.5 here, while
  // 1,499,800,000 ns gives 1.4998 below. Each rate must be divided by the seconds of its own
  // clock, or it will not agree with the time printed beside it.
  double report_seconds = row.elapsed / milliseconds_per_second;
  double seconds = static_cast<double>(row.elapsed_ns) / nanoseconds_per_second;
  // The object is left open so that a caller can add "repeat" or "threads" to the row; whoever
  // calls this must end it with json_end_object.
  run_document::json_begin_object(document, nullptr);
  run_document::json_string(document, vocabulary::key::name, row.name);
  run_document::json_seconds(document, vocabulary::key::seconds, row.elapsed_ns);
  run_document::json_decimal(document, vocabulary::key::report_seconds, report_seconds, 9);
  run_document::json_integer(document, vocabulary::key::operations, row.operations);
  write_rate(document, vocabulary::key::operations_per_second, row.operations, seconds);
  write_rate(document, vocabulary::key::bytes_per_second, row.bytes, seconds);
  write_rate(document, "report_operations_per_second", row.operations, report_seconds);
  write_rate(document, "report_bytes_per_second", row.bytes, report_seconds);
}

void write_row(run_document::JsonDocument& document, const ReportRow& row) {
  write_row_figures(document, row);
  run_document::json_end_object(document);
}

// Each thread's CPU, seconds and the operations its loops' final counts show.
void write_threads(run_document::JsonDocument& document, const ThreadedResults& results, int test) {
  run_document::json_begin_array(document, "threads");
  for (int index = 0; index < results.thread_count; ++index) {
    const ThreadRecord& thread = results.threads[index];
    run_document::json_begin_object(document, nullptr);
    // A negative processor number means that no CPU is known for the thread.
    if (thread.processor >= 0) run_document::json_integer(document, "cpu", thread.processor);
    else run_document::json_null(document, "cpu");
    run_document::json_seconds(document, vocabulary::key::seconds, thread.nanoseconds[test]);
    run_document::json_integer(document, vocabulary::key::operations, thread.operations[test]);
    run_document::json_integer(document, "units", thread.units[test]);
    run_document::json_end_object(document);
  }
  run_document::json_end_array(document);
}

// The Total row: its seconds on both clocks and all its operations.
void write_total(run_document::JsonDocument& document, std::int64_t total_ns, double seconds, double operations) {
  run_document::json_begin_object(document, "total");
  run_document::json_seconds(document, vocabulary::key::seconds, total_ns);
  run_document::json_decimal(document, vocabulary::key::report_seconds, seconds, 9);
  // The sum is carried as a double, which holds whole numbers exactly up to 2^53, and is turned
  // back into an integer for the document.
  run_document::json_integer(document, vocabulary::key::operations, static_cast<std::int64_t>(operations));
  run_document::json_decimal(document, vocabulary::key::operations_per_second,
                             rate_per_second(operations, static_cast<double>(total_ns) / nanoseconds_per_second), 3);
  run_document::json_decimal(document, "report_operations_per_second", rate_per_second(operations, seconds), 3);
  run_document::json_end_object(document);
}

// The document up to the opened "system" member.
void open_system(run_document::JsonDocument& document, int format_version, int positional_count, char** positional,
                 const char* front_end) {
  // A front end's document is of the extended version, which names it.
  if (front_end != nullptr) format_version = run_document::extended_format_version;
  // SYSTEM has no options of its own for the document: only the shared ones.
  run_document::DocumentOptions given;
  given.json = command_line::options.json;
  given.label = command_line::options.label;
  run_document::begin_run_document(document, "SYSTEM", format_version, given, positional_count, positional, front_end);
  // The exit is recorded as completed with status 0 while the document is being opened. For a
  // repeated document that is ahead of the first repeat, so the text is true only of a run that
  // reaches its end.
  run_document::write_run_exit(document, vocabulary::ExitState::completed, 0, nullptr, nullptr);
  run_document::json_null(document, vocabulary::key::disk);
  // Still open on return: write_system, write_threaded_system or end_repeated_document closes it.
  run_document::json_begin_object(document, vocabulary::key::system);
}

// The document up to the "system" member's first figures, which every run has.
void begin_system(run_document::JsonDocument& document, int format_version, std::int32_t float_count,
                  std::int64_t whole_run_ns, int positional_count, char** positional) {
  // Without a front end the caller's format version stands.
  open_system(document, format_version, positional_count, positional, nullptr);
  run_document::json_integer(document, "float_count", float_count);
  run_document::json_seconds(document, "elapsed_seconds_including_overhead", whole_run_ns);
}

// The facts of a run on threads, the same in each of its repeats.
void write_thread_facts(run_document::JsonDocument& document, const ThreadedResults& results) {
  run_document::json_integer(document, "thread_count", results.thread_count);
  run_document::json_boolean(document, "pinned", results.pinned);
  run_document::json_integer(document, "array_bytes", results.array_bytes);
  // A fixed time per test, or null for the fixed work done once by each thread.
  if (results.seconds_per_test > 0) run_document::json_integer(document, "seconds_per_test", results.seconds_per_test);
  else run_document::json_null(document, "seconds_per_test");
  if (results.last_level_cache_bytes > 0)
    run_document::json_integer(document, "last_level_cache_bytes", results.last_level_cache_bytes);
  else run_document::json_null(document, "last_level_cache_bytes");
}

// A row of a run on threads, with each thread's share; repeat 0 for none.
void write_threaded_row(run_document::JsonDocument& document, const ThreadedResults& results, const ReportRow& row,
                        int test, int repeat) {
  // Opens the row's object, which the last call of this function closes after the extra members
  // are in.
  write_row_figures(document, row);
  if (repeat > 0) run_document::json_integer(document, vocabulary::key::repeat, repeat);
  write_threads(document, results, test);
  run_document::json_end_object(document);
}

void write_system(run_document::JsonDocument& document, const Results& results) {
  ReportRow rows[report_row_count];
  report_rows(results, rows);
  std::int64_t total_ns = 0;
  run_document::json_begin_array(document, vocabulary::key::rows);
  for (const ReportRow& row : rows) {
    write_row(document, row);
    // The exact total is the sum of the rows' nanoseconds; the report's own total is taken
    // separately below, from the millisecond times.
    total_ns += row.elapsed_ns;
  }
  run_document::json_end_array(document);

  double seconds = total_seconds(results.elapsed);
  float operations = total_operations(results.counts);
  write_total(document, total_ns, seconds, operations);
  run_document::json_end_object(document);
}

void write_threaded_system(run_document::JsonDocument& document, const ThreadedResults& results) {
  write_thread_facts(document, results);
  ReportRow rows[report_row_count];
  threaded_rows(results, rows);
  std::int64_t total_ns = 0;
  double operations = 0.0;
  run_document::json_begin_array(document, vocabulary::key::rows);
  for (int test = 0; test < report_row_count; ++test) {
    // The row's index also selects the test in each thread's arrays, so the rows from
    // threaded_rows must stay in test order. Repeat 0 leaves the "repeat" member out.
    write_threaded_row(document, results, rows[test], test, 0);
    total_ns += rows[test].elapsed_ns;
    operations += static_cast<double>(rows[test].operations);
  }
  run_document::json_end_array(document);

  // Here the report's seconds come from the nanosecond sum too, so both total rates rest on the
  // same time: 12,500,000,000 ns gives 12.5 for each.
  double seconds = static_cast<double>(total_ns) / 1e9;
  write_total(document, total_ns, seconds, operations);
  run_document::json_end_object(document);
}

// A repeat's seven rows, each with its repeat, counted into the run's total.
void add_rows(RepeatedDocument& run, const ReportRow (&rows)[report_row_count], const ThreadedResults* threaded) {
  // Counted before the rows are written, so the first repeat is numbered 1 and 0 stays free to
  // mean no repeat.
  ++run.repeats_added;
  for (int test = 0; test < report_row_count; ++test) {
    const ReportRow& row = rows[test];
    // Both branches write the same figures and "repeat"; the one for threads adds each thread's
    // share and closes the row itself.
    if (threaded != nullptr) {
      write_threaded_row(run.document, *threaded, row, test, run.repeats_added);
    } else {
      write_row_figures(run.document, row);
      run_document::json_integer(run.document, vocabulary::key::repeat, run.repeats_added);
      run_document::json_end_object(run.document);
    }
    // Adding to the run's sums as each row is written means that no earlier repeat has to be kept.
    // Rows of 1500 ms and 500 ms, for example, add 2.0 to the report's seconds.
    run.total_ns += row.elapsed_ns;
    run.total_report_seconds += row.elapsed / milliseconds_per_second;
    run.total_operations += static_cast<double>(row.operations);
  }
}

}  // namespace

void begin_repeated_document(RepeatedDocument& run, int repeats, const char* front_end) {
  // There are no positional arguments to pass on, and the version is the extended one even when
  // front_end is null.
  open_system(run.document, run_document::extended_format_version, 0, nullptr, front_end);
  run_document::json_integer(run.document, vocabulary::key::repeats, repeats);
  run_document::json_begin_array(run.document, vocabulary::key::rows);
}

void add_repeat(RepeatedDocument& run, const Results& results) {
  // add_rows raises repeats_added, so this test must come before it; afterwards the first repeat
  // could not be told from the later ones.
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
  return end_repeated_document(run, whole_run_ns, threaded, true);
}

int end_repeated_document(RepeatedDocument& run, std::int64_t whole_run_ns, const ThreadedResults* threaded, bool write) {
  run_document::JsonDocument& document = run.document;
  // Closes the "rows" array that begin_repeated_document opened. After no repeats at all it is
  // empty and the totals are zero.
  run_document::json_end_array(document);
  // Written after the rows, unlike in begin_system, because the count is known only once the first
  // repeat has been added.
  run_document::json_integer(document, "float_count", run.float_count);
  run_document::json_seconds(document, "elapsed_seconds_including_overhead", whole_run_ns);
  if (threaded != nullptr) write_thread_facts(document, *threaded);
  write_total(document, run.total_ns, run.total_report_seconds, run.total_operations);
  run_document::json_end_object(document);
  return run_document::end_run_document(document, write) ? 0 : 1;
}

int end_of_threaded_run(const ThreadedResults& results, std::int64_t whole_run_ns, int positional_count,
                        char** positional) {
  // Without --json there is nothing to write and the run counts as a success. The functions for a
  // repeated document make no such check, so their caller decides whether to use them.
  if (!command_line::options.json) return 0;
  run_document::JsonDocument document;
  begin_system(document, run_document::extended_format_version, results.counts.floating_point, whole_run_ns,
               positional_count, positional);
  write_threaded_system(document, results);
  return run_document::end_run_document(document) ? 0 : 1;
}

int end_of_run(const Results& results, std::int64_t whole_run_ns, int positional_count, char** positional) {
  if (!command_line::options.json) return 0;
  run_document::JsonDocument document;
  // A run on one thread keeps the base format version; the members for threads belong to the
  // extended one.
  begin_system(document, run_document::base_format_version, results.counts.floating_point, whole_run_ns,
               positional_count, positional);
  write_system(document, results);
  return run_document::end_run_document(document) ? 0 : 1;
}

}  // namespace cpu
