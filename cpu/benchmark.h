#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/clock.h"

// The CPU and memory benchmark: fixed amounts of work, each timed with the
// millisecond clock, so that every run of SYSTEM does the same work.
namespace cpu {

inline constexpr std::int32_t base_loop_count = 100'000'000;
inline constexpr std::int32_t base_memory_count = 50;

// The memory exercises' arrays are rows of strings: 2048 rows of 512 bytes
// make the 1 MB of each array of a run without options.
inline constexpr std::int32_t array_rows = 2048;
inline constexpr std::size_t row_size = 512;

// Every test's amount of work, derived once from the two base counts.
struct TestCounts {
  std::int32_t null_loop;
  std::int32_t add;
  std::int32_t multiply;
  std::int32_t floating_point;  // lowered once, by the calibration, on a slow machine
  std::int32_t create_repetitions;
  std::int32_t copy_repetitions;
  std::int32_t move_factor;     // the random moves number move_factor x rows_per_array
  std::int32_t rows_per_array;  // 2048, the rows of two 1 MB arrays, unless --array-size says more
};

TestCounts derive_counts(std::int32_t base_loop, std::int32_t base_memory);

// Elapsed milliseconds of the seven timed tests.
struct ElapsedTimes {
  double null_loop;
  double integer_adds;
  double multiplication;
  double floating_point;
  double create;
  double copy;
  double random_moves;
};

// The same seven intervals on the nanosecond clock (0 when that clock is off).
struct ElapsedNanoseconds {
  std::int64_t null_loop;
  std::int64_t integer_adds;
  std::int64_t multiplication;
  std::int64_t floating_point;
  std::int64_t create;
  std::int64_t copy;
  std::int64_t random_moves;
};

// What the tests leave behind for the report: measured in one place, printed in another.
struct Results {
  TestCounts counts;
  ElapsedTimes elapsed;
  ElapsedNanoseconds elapsed_ns;
  double run_start_time;  // clock reading when the tests began
};

// Working variables of the whole program. Each timed loop counts in a
// register and stores its final values here when it ends. A run on several
// threads gives each thread its own, as if each were the program alone; the
// stores come after the loops, so the loops are the same either way.
extern constinit thread_local std::int32_t test_counter;
extern constinit thread_local std::int32_t repetition_counter;
extern constinit thread_local std::int32_t product;
extern constinit thread_local float floating_point_value;

// A clock reading as the timing rule takes it: unsigned milliseconds, exactly as a double.
inline double clock_ms() { return static_cast<double>(runtime::clock_read()); }

// One timed interval on both clocks. The nanosecond clock is read just inside
// the millisecond readings, at the same two points.
struct Interval {
  double milliseconds;
  std::int64_t nanoseconds;
};
struct IntervalStart {
  double milliseconds;
  std::int64_t nanoseconds;
};
inline IntervalStart interval_start() {
  double milliseconds = clock_ms();
  return {milliseconds, runtime::nanosecond_read()};
}
inline Interval interval_end(const IntervalStart& start) {
  std::int64_t nanoseconds = runtime::nanosecond_read();
  double milliseconds = clock_ms();
  return {milliseconds - start.milliseconds, nanoseconds - start.nanoseconds};
}

// Tells the compiler that the loop needs the value in a register at this point
// and may have changed it, so no iteration can be removed or folded into the
// final value. It emits no instruction.
template <typename Value>
inline void keep_in_register(Value& value) {
  asm volatile("" : "+r"(value));
}
inline void keep_in_register(double& value) {
#if defined(__x86_64__) || defined(__i386__)
  asm volatile("" : "+x"(value));
#elif defined(__aarch64__)
  asm volatile("" : "+w"(value));
#else
  asm volatile("" : "+g"(value));
#endif
}

// Memory may be read here: the block fills and copies before it stay, each one.
// It emits no instruction.
inline void keep_memory_writes() { asm volatile("" ::: "memory"); }

}  // namespace cpu
