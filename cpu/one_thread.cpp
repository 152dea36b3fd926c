/*
 * Runs the seven tests one after another on the calling thread and stores each interval in the
 * caller's Results. The counts must be filled in beforehand; the floating point count is replaced
 * on the way by the calibrated one. The progress setting and the callback are plain variables of
 * the file, shared by any calls that overlap.
 */
#include "cpu/one_thread.h"

#include "cpu/memory_tests.h"
#include "cpu/processor_tests.h"
#include "runtime/streams.h"

namespace cpu {
namespace {

bool steps_shown = true;
void (*on_test_starting)(int test) = nullptr;

void starting(int test) {
  if (on_test_starting != nullptr) on_test_starting(test);
}

// A step's progress line, where the run shows them.
void step(const char* format, long count = 0) {
  // The format may hold at most one conversion, and it must take a long.
  if (steps_shown) runtime::printf(format, count);
}

void keep(Interval interval, double& milliseconds, std::int64_t& nanoseconds) {
  milliseconds = interval.milliseconds;
  nanoseconds = interval.nanoseconds;
}

void run_processor_tests(Results& run) {
  TestCounts& counts = run.counts;
  // The numbers 0 to 6 passed to the callback follow the order of the fields in ElapsedTimes.
  starting(0);
  step("Executing %li null loops instructions...\n", static_cast<long>(counts.null_loop));
  keep(time_null_loop(counts.null_loop), run.elapsed.null_loop, run.elapsed_ns.null_loop);

  starting(1);
  step("Executing %li integer adds...\n", static_cast<long>(counts.add));
  keep(time_integer_adds(counts.add), run.elapsed.integer_adds, run.elapsed_ns.integer_adds);

  starting(2);
  step("Executing %li integer multiplication...\n", static_cast<long>(counts.multiply));
  keep(time_multiplication(counts.multiply), run.elapsed.multiplication, run.elapsed_ns.multiplication);

  starting(3);
  step("Trying to determine floating point test to run, please wait...\n");
  // The calibration runs after the test is announced but outside its timed interval.
  std::int32_t calibration = calibrate_floating_point();
  step("In 3 seconds %li tests were completed...\n", static_cast<long>(calibration));
  // Stored back into the results, so the count reported is the one that was run.
  counts.floating_point = floating_point_count_after(calibration, counts.floating_point);

  step("Executing %li floating point...\n", static_cast<long>(counts.floating_point));
  keep(time_floating_point(counts.floating_point), run.elapsed.floating_point,
       run.elapsed_ns.floating_point);
}

void run_memory_tests(Results& run) {
  starting(4);
  step("Begining memory exercise tests....\n");
  step("Each array is %ld bytes\n", static_cast<long>(sizeof first_array));
  step("Initializing arrays....\n");
  // Must come first: it zeroes the terminators that the string copies need.
  prepare_arrays();
  keep(time_create_arrays(run.counts.create_repetitions), run.elapsed.create, run.elapsed_ns.create);
  starting(5);
  // time_copy_array prints its own progress line inside the interval, so there is no step before
  // it.
  keep(time_copy_array(run.counts.copy_repetitions), run.elapsed.copy, run.elapsed_ns.copy);

  starting(6);
  step("Arrays being refilled....\n");
  refill_arrays();

  step("Random array data moves....\n");
  // A factor of 100 makes 204,800 moves; the product must fit in 32 bits, so the factor has to
  // stay below 1,048,576.
  keep(time_random_moves(run.counts.move_factor * array_rows), run.elapsed.random_moves,
       run.elapsed_ns.random_moves);
}

}  // namespace

void run_one_thread(Results& results, bool show_steps, void (*test_starting)(int test)) {
  // Both are set before the first test, since step and starting read them throughout; a null
  // callback is skipped.
  steps_shown = show_steps;
  on_test_starting = test_starting;
  run_processor_tests(results);
  run_memory_tests(results);
}

}  // namespace cpu
