#pragma once
#include <cstdint>

#include "cpu/benchmark.h"

// The four processor tests and the calibration that sizes the floating-point
// test. Each timed test returns its interval on both clocks; the counts it leaves
// are in the program-wide working variables.
namespace cpu {

inline constexpr double calibration_seconds = 3.0;
inline constexpr std::int32_t calibration_threshold = 100'000;
inline constexpr std::int32_t reduced_floating_point_count = 1'000'000;

// An empty counted loop; the count is tested before the first iteration.
Interval time_null_loop(std::int32_t count);

// Adds 1 to the counter, then compares: at least one addition is made.
Interval time_integer_adds(std::int32_t count);

// Multiplies the product (starting at 1) by 5, wrapping modulo 2^32.
Interval time_multiplication(std::int32_t count);

// Multiplies the floating-point value by 2.3 for three seconds, one clock
// reading and one single-precision store per iteration; returns the iterations.
std::int32_t calibrate_floating_point();

// The floating-point count that a calibration of this many iterations leaves.
std::int32_t floating_point_count_after(std::int32_t calibration_iterations, std::int32_t planned_count);

// Multiplies the floating-point value by 2.3 in a register, count times.
Interval time_floating_point(std::int32_t count);

}  // namespace cpu
