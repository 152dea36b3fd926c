#pragma once
#include <cstdint>

#include "cpu/benchmark.h"

// The results table, made from a results record alone so that it can be
// printed from measured or from hand-made figures alike.
namespace cpu {

// All seven tests' operations, rounded to single precision as the total row uses them.
float total_operations(const TestCounts& counts);

// Operations or bytes per second. A test that took no clock tick has no finite
// rate; it is infinity, made without a division that would trap.
double rate_per_second(double amount, double seconds);

// Prints the total elapsed time up to end_reading, then the table of the seven
// tests and the Total row.
void print_report(const Results& results, double end_reading);

}  // namespace cpu
