#include "cpu/report.h"

#include <limits>

#include "cpu/memory_tests.h"
#include "services/streams.h"

namespace cpu {
namespace {

constexpr double milliseconds_per_second = 1000.0;

struct Row {
  const char* format;       // seconds, operations/s and, for a memory row, bytes/s
  std::int32_t operations;
  std::int32_t bytes;       // nominal: a whole row for every row operation; 0 for a processor row
  double elapsed;           // milliseconds
};

void print_row(const Row& row) {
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

  double processor_sum = elapsed.null_loop + elapsed.integer_adds + elapsed.multiplication + elapsed.floating_point;
  double memory_sum = elapsed.create + elapsed.copy + elapsed.random_moves;
  float operations = total_operations(counts);
  MemoryWork memory = memory_work(counts);

  services::printf("\n\n                      seconds   operations/second\n");
  services::printf("----------------------------------------------------------------------\n");
  const Row rows[] = {
      {"Null loop:             %6.3lf \t   %8.0lf\n", counts.null_loop, 0, elapsed.null_loop},
      {"Integer:               %6.3lf \t   %8.0lf\n", counts.add, 0, elapsed.integer_adds},
      {"Multiply:              %6.3lf \t   %8.0lf\n", counts.multiply, 0, elapsed.multiplication},
      {"Floating point:        %6.3lf \t   %8.0lf\n", counts.floating_point, 0, elapsed.floating_point},
      {"Create arrays:         %6.3lf \t   %8.0lf \t %8.0lf Bytes/s\n", memory.create_operations,
       bytes_of(memory.create_operations), elapsed.create},
      {"Copy array:            %6.3lf \t   %8.0lf \t %8.0lf Bytes/s\n", memory.copy_operations,
       bytes_of(memory.copy_operations), elapsed.copy},
      {"Random copy array:     %6.3lf \t   %8.0lf \t %8.0lf Bytes/s\n", memory.random_operations,
       bytes_of(memory.random_operations), elapsed.random_moves},
  };
  for (const Row& row : rows) print_row(row);

  double total_seconds = (processor_sum + memory_sum) / milliseconds_per_second;
  services::printf("\n\n   Total:              %6.3lf \t   %8.0lf\n", total_seconds,
                   rate_per_second(operations, total_seconds));
}

}  // namespace cpu
