#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "cpu/benchmark.h"
#include "cpu/memory_tests.h"
#include "runtime/platform.h"
#include "runtime/random.h"
#include "tests/cpu/console_capture.h"

namespace {

using cpu::array_rows;
using cpu::first_array;
using cpu::second_array;

// The row holds `fill` in bytes 0 to 510 and the terminator in byte 511.
testing::AssertionResult row_is(const char* row, int fill) {
  for (std::size_t at = 0; at < cpu::fill_length; ++at)
    if (static_cast<unsigned char>(row[at]) != fill)
      return testing::AssertionFailure() << "byte " << at << " is " << int(static_cast<unsigned char>(row[at]))
                                         << ", not " << fill;
  if (row[cpu::fill_length] != 0) return testing::AssertionFailure() << "byte 511 is not the terminator";
  return testing::AssertionSuccess();
}

// Brings the arrays to their state after the refill of a run: the refill
// continues the sequence that the preparation seeded.
void run_up_to_the_refill() {
  cpu_test::ConsoleCapture quiet;
  cpu::prepare_arrays();
  cpu::time_create_arrays(1);
  cpu::time_copy_array(1);
  cpu::refill_arrays();
}

// A row of the second array that a random move has reached holds the first
// array's string; an untouched one still starts with the complement 255 - K.
std::set<int> moved_rows() {
  std::set<int> rows;
  for (int row = 0; row < array_rows; ++row)
    if (second_array[row][0] == first_array[row][0]) rows.insert(row);
  return rows;
}

TEST(CreateArrays, FillsBytes0To510OfEveryRowAndNeverByte511) {
  std::memset(first_array, 0x55, sizeof first_array);
  std::memset(second_array, 0x55, sizeof second_array);
  cpu::time_create_arrays(2);
  EXPECT_EQ(cpu::repetition_counter, 2);
  EXPECT_EQ(cpu::test_counter, array_rows);
  for (int row = 0; row < array_rows; ++row) {
    for (std::size_t at = 0; at < cpu::fill_length; ++at) {
      ASSERT_EQ(first_array[row][at], 'F') << "row " << row << " byte " << at;
      ASSERT_EQ(second_array[row][at], 'a') << "row " << row << " byte " << at;
    }
    ASSERT_EQ(first_array[row][cpu::fill_length], 0x55) << "row " << row;
    ASSERT_EQ(second_array[row][cpu::fill_length], 0x55) << "row " << row;
  }
}

TEST(CreateArrays, AfterThePreparationEveryRowIs511CharactersAndTheTerminator) {
  std::memset(first_array, 0x55, sizeof first_array);
  cpu::prepare_arrays();
  cpu::time_create_arrays(cpu::base_memory_count);
  EXPECT_EQ(cpu::repetition_counter, 50);
  for (int row = 0; row < array_rows; ++row) {
    ASSERT_TRUE(row_is(first_array[row], 'F')) << "first array row " << row;
    ASSERT_TRUE(row_is(second_array[row], 'a')) << "second array row " << row;
  }
}

// A clock that counts the bytes printed so far: only the printing moves it.
const cpu_test::ConsoleCapture* printed = nullptr;
std::uint32_t bytes_printed() { return static_cast<std::uint32_t>(printed->text().size()); }

TEST(CopyArray, LeavesBothArraysEqualAndPrintsItsLineInsideTheTiming) {
  cpu::prepare_arrays();
  cpu::time_create_arrays(1);
  cpu_test::ConsoleCapture console;
  printed = &console;
  runtime::platform::ms_counter = bytes_printed;
  runtime::clock_start();
  double elapsed = cpu::time_copy_array(2).milliseconds;
  EXPECT_EQ(console.text(), "Copying array data....\n");
  EXPECT_EQ(elapsed, 23.0) << "the line's 23 bytes are printed between the start and the end reading";
  EXPECT_EQ(cpu::repetition_counter, 2);
  EXPECT_EQ(cpu::test_counter, array_rows);
  EXPECT_EQ(std::memcmp(first_array, second_array, sizeof first_array), 0);
  for (int row = 0; row < array_rows; ++row) ASSERT_TRUE(row_is(first_array[row], 'a')) << "row " << row;
}

TEST(Refill, GivesTheSameFillBytesOnEveryRun) {
  run_up_to_the_refill();
  const int first_fills[] = {163, 179, 242};
  for (int row = 0; row < 3; ++row) {
    EXPECT_TRUE(row_is(first_array[row], first_fills[row])) << "first array row " << row;
    EXPECT_TRUE(row_is(second_array[row], 255 - first_fills[row])) << "second array row " << row;
  }
  std::set<int> empty_rows;
  for (int row = 0; row < array_rows; ++row) {
    int fill = static_cast<unsigned char>(first_array[row][0]);
    ASSERT_TRUE(row_is(first_array[row], fill)) << "first array row " << row;
    ASSERT_TRUE(row_is(second_array[row], 255 - fill)) << "second array row " << row;
    if (fill == 0) empty_rows.insert(row);
  }
  EXPECT_EQ(empty_rows, (std::set<int>{215, 534, 922, 979, 1680}));
}

TEST(RandomMoves, TheFirstFiveMovesChooseTheSameRowsOnEveryRun) {
  run_up_to_the_refill();
  cpu::time_random_moves(5);
  EXPECT_EQ(cpu::test_counter, 5);
  EXPECT_EQ(moved_rows(), (std::set<int>{1610, 1232, 1941, 697, 75}));
}

TEST(RandomMoves, FullRunDrawsRejectsAndCopiesAsFixed) {
  run_up_to_the_refill();

  // The draws and the bytes that the string copies really move, counted here
  // so that the timed loop does nothing but the moves.
  runtime::random_seed(cpu::moves_seed);
  int draws = 0;
  int rejected = 0;
  for (int moves = 0; moves < 204'800;) {
    ++draws;
    if (runtime::random_draw() / 14 > array_rows - 1) ++rejected;
    else ++moves;
  }
  int next_draw = runtime::random_draw();
  EXPECT_EQ(draws, 233'751);
  EXPECT_EQ(rejected, 28'951);

  runtime::random_seed(cpu::moves_seed);
  long long bytes_copied = 0;
  for (int move = 0; move < 204'800; ++move) bytes_copied += std::strlen(first_array[cpu::draw_row_number()]) + 1;
  EXPECT_EQ(bytes_copied, 104'593'413);

  cpu::time_random_moves(100 * array_rows);
  EXPECT_EQ(cpu::test_counter, 204'800);
  EXPECT_EQ(runtime::random_draw(), next_draw) << "the moves made another number of draws";
  for (int row : moved_rows()) {
    if (first_array[row][0] != 0) {
      ASSERT_EQ(std::memcmp(first_array[row], second_array[row], cpu::row_size), 0) << "row " << row;
    } else {
      // An empty string moves its terminator alone; the rest keeps 255.
      for (std::size_t at = 1; at < cpu::fill_length; ++at)
        ASSERT_EQ(static_cast<unsigned char>(second_array[row][at]), 255) << "row " << row << " byte " << at;
    }
  }
}

// Arrays of a thread's own: of 2048 rows they get the fills and draw the
// rows of the program's arrays from a generator of their own; more rows are
// all reached by the random moves, the last ones too, and none beyond.
std::set<int> own_moved_rows(const cpu::SizedArrays& arrays) {
  std::set<int> rows;
  for (int row = 0; row < arrays.row_count; ++row)
    if (arrays.second(row)[0] == arrays.first(row)[0]) rows.insert(row);
  return rows;
}

TEST(OwnArrays, OfTheProgramsSizeDrawTheProgramsRows) {
  std::vector<char> first(sizeof first_array), second(sizeof second_array);
  std::uint32_t generator = 77;
  cpu::ThreadArrays own{first.data(), second.data(), array_rows, &generator};
  runtime::random_seed(5);  // the program's generator plays no part
  cpu::prepare_arrays(own);
  cpu::refill_arrays(own);
  EXPECT_TRUE(row_is(own.first(0), 163));
  EXPECT_TRUE(row_is(own.second(2), 255 - 242));
  cpu::time_random_moves(own, 5);
  EXPECT_EQ(cpu::test_counter, 5);
  cpu::SizedArrays view{first.data(), second.data(), array_rows, &generator};
  EXPECT_EQ(own_moved_rows(view), (std::set<int>{1610, 1232, 1941, 697, 75}));
}

TEST(OwnArrays, SizedOnesMoveRowsUpToTheirLast) {
  constexpr int rows = 3 * array_rows;
  std::vector<char> first(rows * cpu::row_size), second(rows * cpu::row_size);
  std::uint32_t generator = 0;
  cpu::SizedArrays own{first.data(), second.data(), rows, &generator};
  cpu::prepare_arrays(own);
  cpu::time_create_arrays(own, 1);
  EXPECT_EQ(cpu::test_counter, rows);
  EXPECT_TRUE(row_is(own.first(rows - 1), 'F'));
  EXPECT_TRUE(row_is(own.second(rows - 1), 'a'));
  cpu::refill_arrays(own);
  cpu::time_random_moves(own, rows);
  EXPECT_EQ(cpu::test_counter, rows);
  std::set<int> moved = own_moved_rows(own);
  EXPECT_GT(*moved.rbegin(), rows - 100) << "the last rows are reached";
  EXPECT_GT(moved.size(), static_cast<std::size_t>(rows / 2)) << "the moves spread over the rows";
}

}  // namespace
