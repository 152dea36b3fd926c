#include "cpu/processor_tests.h"

#include "cpu/benchmark.h"

namespace cpu {

constinit thread_local std::int32_t test_counter = 0;
constinit thread_local std::int32_t product = 0;
constinit thread_local float floating_point_value = 0.0f;

namespace {
constexpr double floating_point_multiplier = 2.3;
constexpr double milliseconds_per_second = 1000.0;
}  // namespace

TestCounts derive_counts(std::int32_t base_loop, std::int32_t base_memory) {
  return TestCounts{
      .null_loop = 2 * base_loop,
      .add = base_loop,
      .multiply = base_loop,
      .floating_point = base_loop / 2,
      .create_repetitions = base_memory,
      .copy_repetitions = 2 * base_memory,
      .move_factor = 2 * base_memory,
      .rows_per_array = array_rows,
  };
}

Interval time_null_loop(std::int32_t count) {
  IntervalStart start = interval_start();
  std::int32_t counter = 0;
  // The barrier follows the increment, so the loop is the increment, the compare and the branch.
  for (; counter < count; ++counter, keep_in_register(counter)) {
  }
  Interval interval = interval_end(start);
  test_counter = counter;
  return interval;
}

Interval time_integer_adds(std::int32_t count) {
  std::int32_t counter = 0;
  IntervalStart start = interval_start();
  do {
    counter += 1;
    keep_in_register(counter);
  } while (counter < count);
  Interval interval = interval_end(start);
  test_counter = counter;
  return interval;
}

Interval time_multiplication(std::int32_t count) {
  std::int32_t counter = 0;
  std::uint32_t running = 1;  // unsigned, so that the product wraps as the 32-bit one does
  // Held in a register rather than folded into an address computation, so
  // that each iteration is a real multiplication instruction.
  std::uint32_t factor = 5;
  keep_in_register(factor);
  IntervalStart start = interval_start();
  for (; counter < count; ++counter, keep_in_register(counter)) {
    running *= factor;
    keep_in_register(running);
  }
  Interval interval = interval_end(start);
  test_counter = counter;
  product = static_cast<std::int32_t>(running);
  return interval;
}

std::int32_t calibrate_floating_point() {
  double start = clock_ms();
  test_counter = 0;
  double reading;
  do {
    floating_point_value = static_cast<float>(floating_point_value * floating_point_multiplier);
    test_counter += 1;
    reading = clock_ms();
  } while ((reading - start) / milliseconds_per_second < calibration_seconds);
  return test_counter;
}

std::int32_t floating_point_count_after(std::int32_t calibration_iterations, std::int32_t planned_count) {
  // A machine too slow for the full test within reasonable time gets the short one.
  return calibration_iterations < calibration_threshold ? reduced_floating_point_count : planned_count;
}

Interval time_floating_point(std::int32_t count) {
  std::int32_t counter = 0;
  double value = floating_point_value;
  IntervalStart start = interval_start();
  for (; counter < count; ++counter, keep_in_register(counter)) {
    value *= floating_point_multiplier;
    keep_in_register(value);
  }
  Interval interval = interval_end(start);
  test_counter = counter;
  floating_point_value = static_cast<float>(value);
  return interval;
}

}  // namespace cpu
