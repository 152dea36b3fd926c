#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "disk/parameters.h"
#include "disk/position_table.h"
#include "runtime/random.h"

namespace {

std::vector<std::int32_t> table_from(std::uint32_t state, std::int32_t record_count) {
  runtime::thread_random_seed(state);
  std::vector<std::int32_t> positions(static_cast<std::size_t>(record_count));
  disk::draw_position_table(positions.data(), record_count);
  return positions;
}

std::vector<std::int32_t> first(const std::vector<std::int32_t>& table, std::size_t count) {
  return {table.begin(), table.begin() + static_cast<long>(count)};
}

TEST(PositionTable, DrawsAreCutByTheDivisorAndQuotientsOutOfRangeDrawnAgain) {
  // From the start state the draws are 16838 5758 10113 17515 31051 5627 23010 7419.
  // 64 records (1 MB of 16384): divisor 511.
  EXPECT_EQ(first(table_from(1, 64), 8), (std::vector<std::int32_t>{32, 11, 19, 34, 60, 11, 45, 14}));
  // 4096 records (2 MB of 512): divisor 7; 31051 / 7 = 4435 is drawn again.
  EXPECT_EQ(first(table_from(1, 4096), 7), (std::vector<std::int32_t>{2405, 822, 1444, 2502, 803, 3287, 1059}));
  // 20480 records (10 MB of 512): divisor 1; after the seed 1994 the draws
  // 21151 23138 31332 21758 25575 are all too large.
  EXPECT_EQ(first(table_from(1994, 20480), 5), (std::vector<std::int32_t>{11270, 8467, 5074, 17992, 18530}));
}

// Every record size after the first draws its table from the state the seed
// of the size before left: the same raw draws, cut by each size's divisor.
TEST(PositionTable, TablesAfterTheSeedOfTheSizeBefore) {
  struct Case {
    std::int32_t megabytes;
    int size_index;
    std::vector<std::int32_t> first_records;
  };
  const Case cases[] = {
      {10, 1, {7050, 7712, 7252, 8525, 9932}},  // 10240 records, divisor 3: 31332 / 3 is drawn again
      {10, 4, {846, 925, 1253, 870, 1023}},     // 1280 records, divisor 25
      {2, 1, {1410, 1542, 1450, 1705, 1986}},   // 2048 records, divisor 15: 31332 / 15 is drawn again
      {2, 5, {82, 90, 122, 85, 100}},           // 128 records, divisor 255
      {1, 2, {335, 367, 497, 345, 405}},        // 512 records, divisor 63
  };
  for (const auto& row : cases) {
    const disk::RecordSize& size = disk::record_sizes[row.size_index];
    EXPECT_EQ(first(table_from(disk::position_seed, row.megabytes * size.records_per_megabyte), 5), row.first_records)
        << row.megabytes << " MB of " << size.bytes << "-byte records";
  }
}

// A front end's larger file: more records than one draw reaches (32767)
// takes two draws for each value, and every record can be chosen.
TEST(PositionTable, BeyondOneDrawsReachTwoDrawsReachEveryRecord) {
  constexpr std::int32_t record_count = 40000;  // 160 MB of 4 KiB, where one draw's divisor is 0
  std::vector<std::int32_t> table = table_from(1, record_count);
  std::int32_t smallest = *std::min_element(table.begin(), table.end());
  std::int32_t largest = *std::max_element(table.begin(), table.end());
  EXPECT_GE(smallest, 1);
  EXPECT_LT(largest, record_count);
  EXPECT_GT(largest, 32767) << "records beyond one draw's reach";
  EXPECT_EQ(table, table_from(1, record_count)) << "the same on every run";
}

TEST(PositionTable, RecordZeroIsNeverChosen) {
  // The state whose next draws are 0 (state 0) and 0 again (state 12345).
  std::uint32_t inverse = 1103515245u;  // of the multiplier, modulo 2^32, by Newton's steps
  for (int i = 0; i < 5; ++i) inverse *= 2u - 1103515245u * inverse;
  std::uint32_t before_zero = (0u - 12345u) * inverse;
  runtime::thread_random_seed(before_zero);
  ASSERT_EQ(runtime::thread_random_draw(), 0);
  ASSERT_EQ(runtime::thread_random_draw(), 0);
  std::vector<std::int32_t> table = table_from(before_zero, 20480);
  EXPECT_GE(table[0], 1);
  EXPECT_GE(table[1], 1);
}

TEST(PositionTable, EveryRecordSizeGetsRecordsOneToCountLessOneTheSameOnEveryRun) {
  for (std::int32_t megabytes : {1, 2, 10}) {
    for (const auto& size : disk::record_sizes) {
      std::int32_t count = megabytes * size.records_per_megabyte;
      for (std::uint32_t state : {1u, disk::position_seed}) {
        auto table = table_from(state, count);
        for (std::int32_t record : table) {
          ASSERT_GE(record, 1) << count;
          ASSERT_LE(record, count - 1) << count;
        }
        EXPECT_EQ(table_from(state, count), table) << count << " records from state " << state;
      }
    }
  }
}

TEST(SizeRule, OnlyTheFirstCharacterCountsAndOutOfRangeGivesTheDefault) {
  struct Case {
    disk::ProgramIndex program;
    const char* argument;
    std::int32_t megabytes;
  };
  const Case cases[] = {
      {disk::zydisk, nullptr, 2}, {disk::zydisk, "1", 1},  {disk::zydisk, "10", 1}, {disk::zydisk, "9", 9},
      {disk::zydisk, ":", 10},    {disk::zydisk, "0", 2},  {disk::zydisk, "X", 2},  {disk::zydisk, "", 2},
      {disk::zydisk, ";", 2},     {disk::zydt, nullptr, 10}, {disk::zydt, "1", 10}, {disk::zydt, "5", 50},
      {disk::zydt, "50", 50},     {disk::zydt, ":", 100},  {disk::zydt, "0", 10},   {disk::zydt, "X", 10},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(disk::size_in_megabytes(disk::program_table[row.program], row.argument), row.megabytes)
        << (row.program == disk::zydisk ? "ZYDISK " : "ZYDT ") << (row.argument ? row.argument : "(absent)");
  }
}

}  // namespace
