#pragma once
#include <cstddef>
#include <cstdint>

#include "cpu/benchmark.h"

#include "runtime/random.h"

// The memory exercises over two arrays of strings. The functions work on the
// arrays alone, so their effect can be checked without timing anything; the
// timed ones return their intervals.
namespace cpu {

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

// Where the exercises work and draw their rows. A run without options works
// on the program's static arrays with the program's generator, and its loops
// address them as they always have.
struct ProgramArrays {
  static char* first(std::int32_t row) { return first_array[row]; }
  static char* second(std::int32_t row) { return second_array[row]; }
  static constexpr std::int32_t rows() { return array_rows; }
  static int draw() { return runtime::random_draw(); }
  static void seed(std::uint32_t value) { runtime::random_seed(value); }
  static constexpr bool prints_copy_line = true;
};

// Arrays of one thread's own, page-aligned, with a generator of its own; the
// thread that coordinates the run prints the lines. Of 2048 rows, they draw
// the rows of a run without options; sized ones have any number of rows.
template <bool Sized>
struct OwnArrays {
  char* first_rows;
  char* second_rows;
  std::int32_t row_count;
  std::uint32_t* generator;
  char* first(std::int32_t row) const { return first_rows + static_cast<std::size_t>(row) * row_size; }
  char* second(std::int32_t row) const { return second_rows + static_cast<std::size_t>(row) * row_size; }
  std::int32_t rows() const {
    if constexpr (Sized) return row_count;
    else return array_rows;
  }
  int draw() const { return runtime::random_draw(*generator); }
  void seed(std::uint32_t value) const { *generator = value; }
  static constexpr bool prints_copy_line = false;
};
using ThreadArrays = OwnArrays<false>;
using SizedArrays = OwnArrays<true>;

// Seeds the generator with 1994 and zeroes both arrays, the first one first.
template <typename Arrays> void prepare_arrays(Arrays arrays);

// Fills bytes 0-510 of every row, "F" in the first array and "a" in the
// second, once per repetition.
template <typename Arrays> Interval time_create_arrays(Arrays arrays, std::int32_t repetitions);

// String-copies every row of the second array into the first, once per
// repetition. The program's arrays print "Copying array data....\n" inside
// the timed interval.
template <typename Arrays> Interval time_copy_array(Arrays arrays, std::int32_t repetitions);

// Zeroes both arrays and fills each row pair with a drawn byte K and 255 - K,
// continuing the generator's sequence.
template <typename Arrays> void refill_arrays(Arrays arrays);

// Seeds the generator with 1961, then string-copies move_count randomly
// chosen rows from the first array into the second.
template <typename Arrays> Interval time_random_moves(Arrays arrays, std::int32_t move_count);

// The same on the program's arrays.
inline void prepare_arrays() { prepare_arrays(ProgramArrays{}); }
inline Interval time_create_arrays(std::int32_t repetitions) { return time_create_arrays(ProgramArrays{}, repetitions); }
inline Interval time_copy_array(std::int32_t repetitions) { return time_copy_array(ProgramArrays{}, repetitions); }
inline void refill_arrays() { refill_arrays(ProgramArrays{}); }
inline Interval time_random_moves(std::int32_t move_count) { return time_random_moves(ProgramArrays{}, move_count); }

// One draw of the refill: a byte value from 0 to 254.
template <typename Arrays>
inline int draw_fill_byte(const Arrays& arrays) {
  int fill;
  do fill = arrays.draw() / 129;
  while (fill < 0 || fill > 254);
  return fill;
}

// One row of the random moves of 2048 rows; draws beyond the last row are drawn again.
template <typename Arrays>
inline int draw_row_number(const Arrays& arrays) {
  int row;
  do row = arrays.draw() / 14;
  while (row > array_rows - 1 || row < 0);
  return row;
}
inline int draw_row_number() { return draw_row_number(ProgramArrays{}); }

// One row of any number: one value is too narrow to reach beyond row 2340,
// so two make a 30-bit one, scaled to the rows by a multiplication. Every
// row then has 2^30 / rows values, give or take one, and no draw is thrown
// away.
inline int draw_row_number(const SizedArrays& arrays) {
  std::int64_t high = arrays.draw();
  std::int64_t value = (high << 15) | arrays.draw();
  return static_cast<int>((value * arrays.row_count) >> 30);
}

}  // namespace cpu
