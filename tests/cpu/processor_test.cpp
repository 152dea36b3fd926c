/*
 * Checks the timed processor loops by the values they leave in `cpu` globals, not by how long they
 * take. The loops share `test_counter`, so every expectation has to be read before the next loop
 * runs. The calibration tests put a stepping counter in place of the platform clock, which makes
 * the iteration count plain arithmetic.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "cpu/benchmark.h"
#include "cpu/processor_tests.h"
#include "runtime/clock.h"
#include "runtime/platform.h"

namespace {

TEST(TestCounts, DerivedFromTheBuiltInBaseCounts) {
  cpu::TestCounts counts = cpu::derive_counts(cpu::base_loop_count, cpu::base_memory_count);
  // From a loop base of 100,000,000 the null loop gets double and the floating-point test half; 7
  // halves to 3.
  EXPECT_EQ(counts.null_loop, 200'000'000);
  EXPECT_EQ(counts.add, 100'000'000);
  EXPECT_EQ(counts.multiply, 100'000'000);
  EXPECT_EQ(counts.floating_point, 50'000'000);
  EXPECT_EQ(counts.create_repetitions, 50);
  EXPECT_EQ(counts.copy_repetitions, 100);
  EXPECT_EQ(counts.move_factor, 100);
  EXPECT_EQ(cpu::derive_counts(7, 3).floating_point, 3);  // integer division, truncated
}

struct LoopCase {
  std::int32_t count;
  // Expected of the multiplication loop too: both compare before the first pass, so a count of -5
  // runs none.
  std::int32_t null_iterations;
  std::int32_t add_iterations;  // the first addition comes before the first comparison
  std::uint32_t product;
};

TEST(ProcessorLoops, RunEveryIterationAndStoreTheirFinalValues) {
  const LoopCase cases[] = {
      {-5, 0, 1, 1},
      {0, 0, 1, 1},
      {1, 1, 1, 5},
      {3, 3, 3, 125},
      {1000, 1000, 1000, 0xE76E2661u},  // 5^1000 mod 2^32
  };
  for (const LoopCase& row : cases) {
    SCOPED_TRACE(testing::Message() << "count " << row.count);
    cpu::time_null_loop(row.count);
    EXPECT_EQ(cpu::test_counter, row.null_iterations);
    cpu::time_integer_adds(row.count);
    EXPECT_EQ(cpu::test_counter, row.add_iterations);
    cpu::time_multiplication(row.count);
    EXPECT_EQ(cpu::test_counter, row.null_iterations);
    // The product restarts at 1 in each call: count 3 gives 125 although the case before it left
    // 5.
    EXPECT_EQ(static_cast<std::uint32_t>(cpu::product), row.product);
  }
}

TEST(ProcessorLoops, ProductOfTheBuiltInMultiplyCountWraps) {
  cpu::time_multiplication(cpu::base_loop_count);
  EXPECT_EQ(cpu::test_counter, 100'000'000);
  EXPECT_EQ(static_cast<std::uint32_t>(cpu::product), 3'095'854'081u);
  // The same 32 bits read as signed: 3,095,854,081 - 4,294,967,296.
  EXPECT_EQ(cpu::product, -1'199'113'215);
}

TEST(ProcessorLoops, FloatingPointValueStaysZero) {
  cpu::floating_point_value = 0.0f;
  cpu::time_floating_point(1000);
  EXPECT_EQ(cpu::test_counter, 1000);
  EXPECT_EQ(cpu::floating_point_value, 0.0f);
  cpu::time_floating_point(0);
  EXPECT_EQ(cpu::test_counter, 0);
}

TEST(FloatingPointCount, ReducedBelowOneHundredThousandCalibrationIterations) {
  const struct {
    std::int32_t iterations;
    // The limit itself keeps the full count: 99,999 iterations reduce it, 100,000 do not.
    std::int32_t count;
  } cases[] = {{1, 1'000'000}, {99'999, 1'000'000}, {100'000, 50'000'000}, {69'000'000, 50'000'000}};
  for (const auto& row : cases)
    EXPECT_EQ(cpu::floating_point_count_after(row.iterations, 50'000'000), row.count)
        << "after " << row.iterations << " calibration iterations";
}

// A clock that moves on by a fixed step at every reading.
std::uint32_t fake_now = 0;
std::uint32_t fake_step = 0;
std::uint32_t fake_counter() {
  // Returns the value from before the step, so the first reading is exactly the case's start.
  std::uint32_t now = fake_now;
  fake_now += fake_step;
  return now;
}

TEST(Calibration, StopsAtTheFirstReadingThreeSecondsOnOrLater) {
  const struct {
    std::uint32_t counter_start;
    std::uint32_t step;
    std::int32_t iterations;
  } cases[] = {
      {0, 1, 3000},              // the reading of exactly 3000 ms stops it
      {0, 1000, 3},
      {0, 7, 429},               // 429 x 7 = 3003 is the first reading past 3000
      {0, 5000, 1},              // at least one iteration
      {0xFFFFFA00u, 1, 3000},    // the platform counter wraps during the calibration
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << "counter from " << row.counter_start << " by " << row.step);
    fake_now = row.counter_start;
    fake_step = row.step;
    // Installed before the clock starts, so that no reading of the real counter mixes with the
    // fake ones.
    runtime::platform::ms_counter = fake_counter;
    runtime::clock_start();
    cpu::floating_point_value = 0.0f;
    EXPECT_EQ(cpu::calibrate_floating_point(), row.iterations);
    EXPECT_EQ(cpu::test_counter, row.iterations);
    EXPECT_EQ(cpu::floating_point_value, 0.0f);
    // EXPECT carries on after a failure, so this line is still reached and the fake counter does
    // not leak into later tests.
    runtime::platform::reset();
  }
}

}  // namespace
