/*
 * Turns a finished run's counts and intervals into the printed results table, for one thread or
 * for several. Both paths build the same array of rows through report_rows, which pairs a test's
 * work with its elapsed time, and print it through print_row. The threaded path first puts the
 * interval common to all threads in place of a single thread's, then replaces the planned work
 * with the work the threads recorded. Rates go through rate_per_second, so a zero interval needs
 * no check by the callers. Nothing here measures: the records must be complete before a report is
 * printed.
 */
#include "cpu/report.h"

#include <limits>

#include "cpu/memory_tests.h"
#include "run_document/median.h"
#include "run_document/vocabulary.h"
#include "runtime/streams.h"

namespace cpu {
namespace {

constexpr double milliseconds_per_second = 1000.0;
constexpr double nanoseconds_per_millisecond = 1e6;
constexpr double nanoseconds_per_second = 1e9;

// Zero bytes marks a processor row, whose format has two conversions; a memory row's has three.
// The bytes field and the format must therefore agree, or printf reads the wrong number of
// arguments. A row of 1000000 operations in 500 ms prints 0.500 seconds and 2000000
// operations/second.
void print_row(const ReportRow& row) {
  double seconds = row.elapsed / milliseconds_per_second;
  double operations = rate_per_second(static_cast<double>(row.operations), seconds);
  if (row.bytes == 0) runtime::printf(row.format, seconds, operations);
  else runtime::printf(row.format, seconds, operations, rate_per_second(static_cast<double>(row.bytes), seconds));
}

// The nominal work of the memory rows: a row operation per row filled or
// copied, and the whole row's bytes for each, whatever the copy really moved.
struct MemoryWork {
  std::int64_t create_operations;  // two arrays of rows per repetition
  std::int64_t copy_operations;
  std::int64_t random_operations;
};

// The counts that derive_counts makes give all three rows equal work. With a memory base of 10 and
// 100 rows per array, create is 10 * 2 * 100, and copy and random moves are 20 * 100, so each
// comes to 2000 row operations.
MemoryWork memory_work(const TestCounts& counts) {
  std::int64_t rows = counts.rows_per_array;
  return MemoryWork{
      .create_operations = counts.create_repetitions * 2 * rows,
      .copy_operations = counts.copy_repetitions * rows,
      .random_operations = counts.move_factor * rows,
  };
}

constexpr std::int64_t bytes_of(std::int64_t row_operations) {
  return row_operations * static_cast<std::int64_t>(row_size);
}

// "4 threads, pinned to CPUs 0 1 2 3, each with two arrays of 1048576 bytes"
void print_threads(const ThreadedResults& results) {
  runtime::printf("%d thread%s, ", results.thread_count, results.thread_count == 1 ? "" : "s");
  // The CPU numbers are listed in thread order, and only for a pinned run, because an unpinned
  // thread's processor is recorded as -1.
  if (results.pinned) {
    runtime::printf("pinned to CPU%s", results.thread_count == 1 ? "" : "s");
    for (int thread = 0; thread < results.thread_count; ++thread)
      runtime::printf(" %d", results.threads[thread].processor);
  } else {
    runtime::printf("not pinned");
  }
  runtime::printf(", %s two arrays of %lld bytes\n", results.thread_count == 1 ? "with" : "each with",
                  static_cast<long long>(results.array_bytes));
}

void print_spread(const ThreadedResults& results, const ReportRow (&rows)[report_row_count]) {
  runtime::printf("\nEach thread alone, operations/second:\n"
                  "                              minimum         median        maximum\n");
  runtime::printf("----------------------------------------------------------------------\n");
  // Holds one rate per thread and is refilled for each test, so thread_count must not exceed
  // most_threads. Being static, it is shared by all calls.
  static double rates[most_threads];
  for (int test = 0; test < report_row_count; ++test) {
    for (int thread = 0; thread < results.thread_count; ++thread) rates[thread] = thread_rate(results.threads[thread], test);
    // The row below takes the minimum from the first element and the maximum from the last, so it
    // depends on median_of leaving the rates in ascending order. The median has to be taken before
    // those two are read.
    double median = run_document::median_of(rates, static_cast<std::size_t>(results.thread_count));
    // Every row's format begins with its label, padded to 23 characters.
    runtime::printf("%.23s%14.0lf %14.0lf %14.0lf\n", rows[test].format, rates[0], median,
                    rates[results.thread_count - 1]);
  }
}

}  // namespace

// A row's index is also the test index used in the thread records, so threaded_rows and
// print_spread depend on this order. The initializers are positional and must follow the member
// order of ReportRow.
void report_rows(const Results& results, ReportRow (&rows)[report_row_count]) {
  const TestCounts& counts = results.counts;
  const ElapsedTimes& elapsed = results.elapsed;
  const ElapsedNanoseconds& nanoseconds = results.elapsed_ns;
  MemoryWork memory = memory_work(counts);
  rows[0] = {ZY_SYSTEM_TITLE_NULL_LOOP ":             %6.3lf \t   %8.0lf\n", vocabulary::system_row_names[0], counts.null_loop, 0, elapsed.null_loop,
             nanoseconds.null_loop};
  rows[1] = {ZY_SYSTEM_TITLE_INTEGER ":               %6.3lf \t   %8.0lf\n", vocabulary::system_row_names[1], counts.add, 0, elapsed.integer_adds,
             nanoseconds.integer_adds};
  rows[2] = {ZY_SYSTEM_TITLE_MULTIPLY ":              %6.3lf \t   %8.0lf\n", vocabulary::system_row_names[2], counts.multiply, 0,
             elapsed.multiplication, nanoseconds.multiplication};
  rows[3] = {ZY_SYSTEM_TITLE_FLOATING_POINT ":        %6.3lf \t   %8.0lf\n", vocabulary::system_row_names[3], counts.floating_point, 0,
             elapsed.floating_point, nanoseconds.floating_point};
  rows[4] = {ZY_SYSTEM_TITLE_CREATE_ARRAYS ":         %6.3lf \t   %8.0lf \t %8.0lf Bytes/s\n", vocabulary::system_row_names[4],
             memory.create_operations, bytes_of(memory.create_operations), elapsed.create, nanoseconds.create};
  rows[5] = {ZY_SYSTEM_TITLE_COPY_ARRAY ":            %6.3lf \t   %8.0lf \t %8.0lf Bytes/s\n", vocabulary::system_row_names[5], memory.copy_operations,
             bytes_of(memory.copy_operations), elapsed.copy, nanoseconds.copy};
  rows[6] = {ZY_SYSTEM_TITLE_RANDOM_COPY_ARRAY ":     %6.3lf \t   %8.0lf \t %8.0lf Bytes/s\n", vocabulary::system_row_names[6],
             memory.random_operations, bytes_of(memory.random_operations), elapsed.random_moves,
             nanoseconds.random_moves};
}

double total_seconds(const ElapsedTimes& elapsed) {
  double processor_sum = elapsed.null_loop + elapsed.integer_adds + elapsed.multiplication + elapsed.floating_point;
  double memory_sum = elapsed.create + elapsed.copy + elapsed.random_moves;
  return (processor_sum + memory_sum) / milliseconds_per_second;
}

// The sum is made in integers and rounded once, at the end. Single precision holds 24 significant
// bits, so a total of 16777217 becomes 16777216.
float total_operations(const TestCounts& counts) {
  MemoryWork memory = memory_work(counts);
  return static_cast<float>(counts.null_loop + counts.add + counts.multiply + counts.floating_point +
                            memory.create_operations + memory.copy_operations + memory.random_operations);
}

// The comparison is also false for a negative or NaN interval, so those give infinity too, as does
// an amount of 0 over 0 seconds.
double rate_per_second(double amount, double seconds) {
  return seconds > 0.0 ? amount / seconds : std::numeric_limits<double>::infinity();
}

void threaded_rows(const ThreadedResults& results, ReportRow (&rows)[report_row_count]) {
  Results together{};
  together.counts = results.counts;
  // The loop reaches the other tests' fields by index from the null loop's, so in both records the
  // seven fields must stay adjacent and in table order.
  std::int64_t* nanoseconds = &together.elapsed_ns.null_loop;
  double* milliseconds = &together.elapsed.null_loop;
  for (int test = 0; test < report_row_count; ++test) {
    nanoseconds[test] = results.together_nanoseconds[test];
    milliseconds[test] = static_cast<double>(results.together_nanoseconds[test]) / nanoseconds_per_millisecond;
  }
  // This call supplies formats, names and intervals; its operations are one thread's planned work
  // and are overwritten below.
  report_rows(together, rows);
  for (int test = 0; test < report_row_count; ++test) {
    std::int64_t operations = 0;
    for (int thread = 0; thread < results.thread_count; ++thread) operations += results.threads[thread].operations[test];
    rows[test].operations = operations;
    // Nonzero bytes from the planned counts identify a memory row; processor rows keep 0 and so
    // their shorter format. Four threads with 1000 row operations each give 4000 operations and
    // 4000 rows' bytes.
    if (rows[test].bytes != 0) rows[test].bytes = bytes_of(operations);
  }
}

// For example, 2000000 operations in 500000000 ns are 0.5 seconds of work, a rate of 4000000.
double thread_rate(const ThreadRecord& thread, int test) {
  return rate_per_second(static_cast<double>(thread.operations[test]),
                         static_cast<double>(thread.nanoseconds[test]) / nanoseconds_per_second);
}

void print_threaded_report(const ThreadedResults& results, double elapsed_seconds) {
  runtime::printf("\nTotal elapsed time including overhead was: %6.3lf seconds.\n\n", elapsed_seconds);
  print_threads(results);

  runtime::printf("\n\n                      seconds   operations/second\n");
  runtime::printf("----------------------------------------------------------------------\n");
  ReportRow rows[report_row_count];
  threaded_rows(results, rows);
  // These totals are summed in double from the printed rows, without the single-precision rounding
  // of total_operations.
  double seconds = 0.0;
  double operations = 0.0;
  for (const ReportRow& row : rows) {
    print_row(row);
    seconds += row.elapsed / milliseconds_per_second;
    operations += static_cast<double>(row.operations);
  }
  runtime::printf("\n\n   Total:              %6.3lf \t   %8.0lf\n", seconds, rate_per_second(operations, seconds));
  // With one thread the minimum, median and maximum would be the same figure, so the spread is
  // left out.
  if (results.thread_count == 1) return;
  runtime::printf("\nThe seconds run from the start of the %d threads together to the end of the\n"
                  "last one; the rates are those of all threads together.\n",
                  results.thread_count);
  print_spread(results, rows);
}

// The end reading must be in milliseconds on the clock that gave run_start_time. The first line
// covers the whole span, calibration and progress output included, while the Total row adds only
// the timed intervals and is normally smaller.
void print_report(const Results& results, double end_reading) {
  const TestCounts& counts = results.counts;
  const ElapsedTimes& elapsed = results.elapsed;
  runtime::printf("\nTotal elapsed time including overhead was: %6.3lf seconds.\n\n",
                  (end_reading - results.run_start_time) / milliseconds_per_second);

  float operations = total_operations(counts);

  runtime::printf("\n\n                      seconds   operations/second\n");
  runtime::printf("----------------------------------------------------------------------\n");
  ReportRow rows[report_row_count];
  report_rows(results, rows);
  for (const ReportRow& row : rows) print_row(row);

  double seconds = total_seconds(elapsed);
  runtime::printf("\n\n   Total:              %6.3lf \t   %8.0lf\n", seconds, rate_per_second(operations, seconds));
}

}  // namespace cpu
