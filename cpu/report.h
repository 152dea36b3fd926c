#pragma once
#include <cstdint>

#include "cpu/benchmark.h"

// The results table, made from a results record alone so that it can be
// printed from measured or from hand-made figures alike.
namespace cpu {

// One row of the results table: the test's work, its interval and the format
// that prints its seconds, operations/s and, for a memory row, bytes/s.
struct ReportRow {
  const char* format;
  const char* name;          // the row's name in the JSON document
  std::int32_t operations;
  std::int32_t bytes;        // nominal: a whole row for every row operation; 0 for a processor row
  double elapsed;            // milliseconds
  std::int64_t elapsed_ns;   // the same interval on the nanosecond clock
};
inline constexpr int report_row_count = 7;

// The seven rows in the order the table prints them.
void report_rows(const Results& results, ReportRow (&rows)[report_row_count]);

// The Total row's seconds: the processor tests' milliseconds, then the memory
// exercises', each added in table order.
double total_seconds(const ElapsedTimes& elapsed);

// All seven tests' operations, rounded to single precision as the total row uses them.
float total_operations(const TestCounts& counts);

// Operations or bytes per second. A test that took no clock tick has no finite
// rate; it is infinity, made without a division that would trap.
double rate_per_second(double amount, double seconds);

// Prints the total elapsed time up to end_reading, then the table of the seven
// tests and the Total row.
void print_report(const Results& results, double end_reading);

}  // namespace cpu
