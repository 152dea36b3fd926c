#pragma once
#include <cstddef>
#include <cstdint>

#include "cpu/benchmark.h"

#include "runtime/random.h"

// The memory exercises over two arrays of strings. The functions work on the
// arrays alone, so their effect can be checked without timing anything; the
// timed ones return their intervals.
namespace cpu {

inline constexpr int array_rows = 2048;
inline constexpr std::size_t row_size = 512;
inline constexpr std::size_t fill_length = row_size - 1;  // byte 511 stays the terminator
inline constexpr std::uint32_t refill_seed = 1994;        // set before the create exercise
inline constexpr std::uint32_t moves_seed = 1961;

// Both arrays start on a page, so every 512-byte row lies on eight whole
// cache lines of one page. The fills and copies then time the memory, not
// where the linker happened to place the arrays: a row off its cache line, or
// only its offset within its page, moves Create arrays by up to a third.
inline constexpr std::size_t array_alignment = 4096;

alignas(array_alignment) extern char first_array[array_rows][row_size];
alignas(array_alignment) extern char second_array[array_rows][row_size];

// Seeds the generator with 1994 and zeroes both arrays, the first one first.
void prepare_arrays();

// Fills bytes 0-510 of every row, "F" in the first array and "a" in the
// second, once per repetition.
Interval time_create_arrays(std::int32_t repetitions);

// String-copies every row of the second array into the first, once per
// repetition. Prints "Copying array data....\n" inside its timed interval.
Interval time_copy_array(std::int32_t repetitions);

// Zeroes both arrays and fills each row pair with a drawn byte K and 255 - K,
// continuing the generator's sequence.
void refill_arrays();

// Seeds the generator with 1961, then string-copies move_count randomly
// chosen rows from the first array into the second.
Interval time_random_moves(std::int32_t move_count);

// One draw of the refill: a byte value from 0 to 254.
inline int draw_fill_byte() {
  int fill;
  do fill = services::random_draw() / 129;
  while (fill < 0 || fill > 254);
  return fill;
}

// One row of the random moves; draws beyond the last row are drawn again.
inline int draw_row_number() {
  int row;
  do row = services::random_draw() / 14;
  while (row > array_rows - 1 || row < 0);
  return row;
}

}  // namespace cpu
