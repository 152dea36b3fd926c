#pragma once
#include <cstdint>

#include "cpu/benchmark.h"
#include "cpu/threads.h"

// The results table, made from a results record alone so that it can be
// printed from measured or from hand-made figures alike.
namespace cpu {

// One row of the results table: the test's work, its interval and the format
// that prints its seconds, operations/s and, for a memory row, bytes/s.
struct ReportRow {
  const char* format;
  const char* name;          // the row's name in the JSON document
  std::int64_t operations;
  std::int64_t bytes;        // nominal: a whole row for every row operation; 0 for a processor row
  double elapsed;            // milliseconds
  std::int64_t elapsed_ns;   // the same interval on the nanosecond clock
};
inline constexpr int report_row_count = timed_test_count;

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

// The seven rows of a run on several threads: each test's work on all threads
// together, over the interval from their common start to the last one's end.
void threaded_rows(const ThreadedResults& results, ReportRow (&rows)[report_row_count]);

// One thread's rate in one test, operations per second of its own interval.
double thread_rate(const ThreadRecord& thread, int test);

// Prints the total elapsed time, the threads and their CPUs, the table of all
// threads together, and each test's spread of rates across the threads.
void print_threaded_report(const ThreadedResults& results, double elapsed_seconds);

}  // namespace cpu
