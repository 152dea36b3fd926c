#pragma once

#include "cpu/benchmark.h"

// SYSTEM's work on one thread: the processor tests, the calibration, the
// memory exercises, each step's progress line before it, in the program's
// order. For SYSTEM and for the front ends that repeat it.
namespace cpu {

// The counts must be derived; fills the elapsed times. Without show_steps
// the progress lines are left out.
void run_one_thread(Results& results, bool show_steps = true);

}  // namespace cpu
