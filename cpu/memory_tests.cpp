#include "cpu/memory_tests.h"

#include <cstring>

#include "cpu/benchmark.h"
#include "runtime/streams.h"

namespace cpu {

alignas(array_alignment) char first_array[array_rows][row_size];
alignas(array_alignment) char second_array[array_rows][row_size];
std::int32_t repetition_counter = 0;

namespace {

void zero_arrays() {
  std::memset(first_array, 0, sizeof first_array);
  std::memset(second_array, 0, sizeof second_array);
}

// The fill length as the compiler cannot know it, so each row is one call of
// the real block fill rather than inline stores.
std::size_t opaque_fill_length() {
  std::size_t length = fill_length;
  keep_in_register(length);
  return length;
}

}  // namespace

void prepare_arrays() {
  services::random_seed(refill_seed);
  zero_arrays();
}

Interval time_create_arrays(std::int32_t repetitions) {
  std::size_t length = opaque_fill_length();
  std::int32_t repetition = 0;
  std::int32_t row = 0;
  IntervalStart start = interval_start();
  for (; repetition < repetitions; ++repetition) {
    for (row = 0; row < array_rows; ++row) {
      std::memset(first_array[row], 'F', length);
      std::memset(second_array[row], 'a', length);
      keep_memory_writes();
    }
  }
  Interval interval = interval_end(start);
  repetition_counter = repetition;
  test_counter = row;
  return interval;
}

Interval time_copy_array(std::int32_t repetitions) {
  std::int32_t repetition = 0;
  std::int32_t row = 0;
  IntervalStart start = interval_start();
  services::printf("Copying array data....\n");
  for (; repetition < repetitions; ++repetition) {
    for (row = 0; row < array_rows; ++row) {
      std::strcpy(first_array[row], second_array[row]);
      keep_memory_writes();
    }
  }
  Interval interval = interval_end(start);
  repetition_counter = repetition;
  test_counter = row;
  return interval;
}

void refill_arrays() {
  std::size_t length = opaque_fill_length();
  zero_arrays();
  for (int row = 0; row < array_rows; ++row) {
    int fill = draw_fill_byte();
    std::memset(first_array[row], fill, length);
    std::memset(second_array[row], 255 - fill, length);
  }
}

Interval time_random_moves(std::int32_t move_count) {
  services::random_seed(moves_seed);
  std::int32_t moves = 0;
  IntervalStart start = interval_start();
  for (; moves < move_count; ++moves) {
    int row = draw_row_number();
    std::strcpy(second_array[row], first_array[row]);
    keep_memory_writes();
  }
  Interval interval = interval_end(start);
  test_counter = moves;
  return interval;
}

}  // namespace cpu
