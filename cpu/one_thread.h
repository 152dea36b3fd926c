#pragma once

#include "cpu/benchmark.h"

// SYSTEM's work on one thread: the processor tests, the calibration, the
// memory exercises, each step's progress line before it, in the program's
// order. For SYSTEM and for the front ends that repeat it.
namespace cpu {

// The counts must be derived; fills the elapsed times. Without show_steps
// the progress lines are left out. test_starting (nullptr for none) is called
// before each of the seven tests with its index in the report's order, before
// what prepares it (the calibration, the arrays' preparation and refill) and
// outside every interval.
void run_one_thread(Results& results, bool show_steps = true, void (*test_starting)(int test) = nullptr);

}  // namespace cpu
