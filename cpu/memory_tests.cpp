/*
 * Fills, copies and moves the rows of two string arrays, timing all but the preparation and the
 * refill. The exercises build on each other: prepare_arrays leaves the zero byte that ends each
 * row, the create fills stop short of it, and the string copies rely on it. Each is a template
 * over where the arrays and generator live, and the timed ones store their final counts after the
 * interval has ended.
 */
#include "cpu/memory_tests.h"

#include <cstring>

#include "cpu/benchmark.h"
#include "runtime/streams.h"

namespace cpu {

alignas(array_alignment) char first_array[array_rows][row_size];
alignas(array_alignment) char second_array[array_rows][row_size];
constinit thread_local std::int32_t repetition_counter = 0;

namespace {

template <typename Arrays>
void zero_arrays(const Arrays& arrays) {
  // The rows lie end to end, so one block covers an array: 2048 rows of 512 bytes are 1,048,576
  // bytes.
  std::size_t bytes = static_cast<std::size_t>(arrays.rows()) * row_size;
  std::memset(arrays.first(0), 0, bytes);
  std::memset(arrays.second(0), 0, bytes);
}

// The fill length as the compiler cannot know it, so each row is one call of
// the real block fill rather than inline stores.
std::size_t opaque_fill_length() {
  std::size_t length = fill_length;
  keep_in_register(length);
  return length;
}

}  // namespace

template <typename Arrays>
void prepare_arrays(Arrays arrays) {
  // Neither the create nor the copy exercise draws, so this seed fixes the values that
  // refill_arrays draws later.
  arrays.seed(refill_seed);
  zero_arrays(arrays);
}

template <typename Arrays>
Interval time_create_arrays(Arrays given, std::int32_t repetitions) {
  // A copy the loop holds in registers: the barrier after each row would
  // reload a parameter that was passed in memory.
  Arrays arrays = given;
  std::size_t length = opaque_fill_length();
  std::int32_t repetition = 0;
  // Declared outside the loops so that its last value, the row count, can be stored afterwards.
  std::int32_t row = 0;
  IntervalStart start = interval_start();
  for (; repetition < repetitions; ++repetition) {
    for (row = 0; row < arrays.rows(); ++row) {
      std::memset(arrays.first(row), 'F', length);
      std::memset(arrays.second(row), 'a', length);
      // Each repetition writes the same bytes again; without the barrier the compiler could drop
      // the repeated fills.
      keep_memory_writes();
    }
  }
  Interval interval = interval_end(start);
  repetition_counter = repetition;
  test_counter = row;
  return interval;
}

template <typename Arrays>
Interval time_copy_array(Arrays given, std::int32_t repetitions) {
  Arrays arrays = given;  // see time_create_arrays
  std::int32_t repetition = 0;
  std::int32_t row = 0;
  IntervalStart start = interval_start();
  if constexpr (Arrays::prints_copy_line) runtime::printf("Copying array data....\n");
  for (; repetition < repetitions; ++repetition) {
    for (row = 0; row < arrays.rows(); ++row) {
      // After the create exercise this moves 511 characters and the terminator, the whole 512-byte
      // row.
      std::strcpy(arrays.first(row), arrays.second(row));
      keep_memory_writes();
    }
  }
  Interval interval = interval_end(start);
  repetition_counter = repetition;
  test_counter = row;
  return interval;
}

template <typename Arrays>
void refill_arrays(Arrays arrays) {
  std::size_t length = opaque_fill_length();
  zero_arrays(arrays);
  for (int row = 0; row < arrays.rows(); ++row) {
    int fill = draw_fill_byte(arrays);
    std::memset(arrays.first(row), fill, length);
    // K lies in 0 to 254, so this byte lies in 1 to 255 and is never zero: K = 70 gives 185.
    std::memset(arrays.second(row), 255 - fill, length);
  }
}

template <typename Arrays>
Interval time_random_moves(Arrays given, std::int32_t move_count) {
  Arrays arrays = given;  // see time_create_arrays
  // Seeded before the clock starts, and afresh, so the rows chosen do not depend on how many draws
  // the refill took.
  arrays.seed(moves_seed);
  std::int32_t moves = 0;
  IntervalStart start = interval_start();
  for (; moves < move_count; ++moves) {
    // SizedArrays selects the overload that scales two draws; the others redraw when out of range:
    // 28671 / 14 is row 2047, 28672 / 14 is 2048 and is drawn again.
    int row = draw_row_number(arrays);
    std::strcpy(arrays.second(row), arrays.first(row));
    keep_memory_writes();
  }
  Interval interval = interval_end(start);
  test_counter = moves;
  return interval;
}

// The template bodies are visible in this file alone, so another kind of arrays needs its own five
// lines here to link.
template void prepare_arrays(ProgramArrays);
template Interval time_create_arrays(ProgramArrays, std::int32_t);
template Interval time_copy_array(ProgramArrays, std::int32_t);
template void refill_arrays(ProgramArrays);
template Interval time_random_moves(ProgramArrays, std::int32_t);

template void prepare_arrays(ThreadArrays);
template Interval time_create_arrays(ThreadArrays, std::int32_t);
template Interval time_copy_array(ThreadArrays, std::int32_t);
template void refill_arrays(ThreadArrays);
template Interval time_random_moves(ThreadArrays, std::int32_t);

template void prepare_arrays(SizedArrays);
template Interval time_create_arrays(SizedArrays, std::int32_t);
template Interval time_copy_array(SizedArrays, std::int32_t);
template void refill_arrays(SizedArrays);
template Interval time_random_moves(SizedArrays, std::int32_t);

}  // namespace cpu
