#include "cpu/report.h"

#include <limits>

#include "cpu/memory_tests.h"
#include "runtime/streams.h"

namespace cpu {
namespace {

constexpr double milliseconds_per_second = 1000.0;

void print_row(const ReportRow& row) {
  double seconds = row.elapsed / milliseconds_per_second;
  double operations = rate_per_second(row.operations, seconds);
  if (row.bytes == 0) services::printf(row.format, seconds, operations);
  else services::printf(row.format, seconds, operations, rate_per_second(row.bytes, seconds));
}

// The nominal work of the memory rows: a row operation per row filled or
// copied, and the whole row's bytes for each, whatever the copy really moved.
struct MemoryWork {
  std::int32_t create_operations;  // two arrays of rows per repetition
  std::int32_t copy_operations;
  std::int32_t random_operations;
};

MemoryWork memory_work(const TestCounts& counts) {
  return MemoryWork{
      .create_operations = counts.create_repetitions * 2 * array_rows,
      .copy_operations = counts.copy_repetitions * array_rows,
      .random_operations = counts.move_factor * array_rows,
  };
}

constexpr std::int32_t bytes_of(std::int32_t row_operations) {
  return row_operations * static_cast<std::int32_t>(row_size);
}

}  // namespace

void report_rows(const Results& results, ReportRow (&rows)[report_row_count]) {
  const TestCounts& counts = results.counts;
  const ElapsedTimes& elapsed = results.elapsed;
  const ElapsedNanoseconds& nanoseconds = results.elapsed_ns;
  MemoryWork memory = memory_work(counts);
  rows[0] = {"Null loop:             %6.3lf \t   %8.0lf\n", "null_loop", counts.null_loop, 0, elapsed.null_loop,
             nanoseconds.null_loop};
  rows[1] = {"Integer:               %6.3lf \t   %8.0lf\n", "integer_add", counts.add, 0, elapsed.integer_adds,
             nanoseconds.integer_adds};
  rows[2] = {"Multiply:              %6.3lf \t   %8.0lf\n", "integer_multiply", counts.multiply, 0,
             elapsed.multiplication, nanoseconds.multiplication};
  rows[3] = {"Floating point:        %6.3lf \t   %8.0lf\n", "floating_point", counts.floating_point, 0,
             elapsed.floating_point, nanoseconds.floating_point};
  rows[4] = {"Create arrays:         %6.3lf \t   %8.0lf \t %8.0lf Bytes/s\n", "create_arrays",
             memory.create_operations, bytes_of(memory.create_operations), elapsed.create, nanoseconds.create};
  rows[5] = {"Copy array:            %6.3lf \t   %8.0lf \t %8.0lf Bytes/s\n", "copy_array", memory.copy_operations,
             bytes_of(memory.copy_operations), elapsed.copy, nanoseconds.copy};
  rows[6] = {"Random copy array:     %6.3lf \t   %8.0lf \t %8.0lf Bytes/s\n", "random_copy_array",
             memory.random_operations, bytes_of(memory.random_operations), elapsed.random_moves,
             nanoseconds.random_moves};
}

double total_seconds(const ElapsedTimes& elapsed) {
  double processor_sum = elapsed.null_loop + elapsed.integer_adds + elapsed.multiplication + elapsed.floating_point;
  double memory_sum = elapsed.create + elapsed.copy + elapsed.random_moves;
  return (processor_sum + memory_sum) / milliseconds_per_second;
}

float total_operations(const TestCounts& counts) {
  MemoryWork memory = memory_work(counts);
  return static_cast<float>(counts.null_loop + counts.add + counts.multiply + counts.floating_point +
                            memory.create_operations + memory.copy_operations + memory.random_operations);
}

double rate_per_second(double amount, double seconds) {
  return seconds > 0.0 ? amount / seconds : std::numeric_limits<double>::infinity();
}

void print_report(const Results& results, double end_reading) {
  const TestCounts& counts = results.counts;
  const ElapsedTimes& elapsed = results.elapsed;
  services::printf("\nTotal elapsed time including overhead was: %6.3lf seconds.\n\n",
                   (end_reading - results.run_start_time) / milliseconds_per_second);

  float operations = total_operations(counts);

  services::printf("\n\n                      seconds   operations/second\n");
  services::printf("----------------------------------------------------------------------\n");
  ReportRow rows[report_row_count];
  report_rows(results, rows);
  for (const ReportRow& row : rows) print_row(row);

  double seconds = total_seconds(elapsed);
  services::printf("\n\n   Total:              %6.3lf \t   %8.0lf\n", seconds, rate_per_second(operations, seconds));
}

}  // namespace cpu
