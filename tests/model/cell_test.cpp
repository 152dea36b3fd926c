/*
 * Checks the text form of cells in both directions: a name parsed into a cell, a cell written back
 * as its canonical name, comma-separated lists and named profiles. One table drives the
 * single-name test, where a row holds either the expected fields or the start of a refusal. The
 * list and profile tests turn their cells back into canonical names and compare those, so they
 * lean on the single-name behaviour being right. A refused name or list has to leave the caller's
 * cells alone, which the tests detect by planting something in them beforehand.
 */
#include "model/cell.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using model::Cell;
using model::Pattern;

constexpr std::int32_t KiB = 1024;
constexpr std::int32_t MiB = 1024 * 1024;

// A cell name as written, and either the cell it names (by its canonical
// name and fields) or the start of the reason it is refused.
struct Case {
  // Also the source of the test's own name, so two rows may not differ in punctuation alone:
  // row_name turns such characters into underscores, and GoogleTest wants the names in a suite to
  // be unique.
  const char* name;
  const char* text;
  bool good;
  // Compared only when `good` is set, as are the three numbers after it; `bad` fills them with
  // placeholders.
  Pattern pattern;
  std::int32_t record_bytes;
  int queue_depth;
  int jobs;
  // For a good row this is the whole canonical name, compared for equality. For a refused row it
  // is a prefix, so the message may go on after it.
  const char* canonical_or_reason;
};

Case good(const char* name, const char* text, Pattern pattern, std::int32_t bytes, int depth, int jobs,
          const char* canonical) {
  return {name, text, true, pattern, bytes, depth, jobs, canonical};
}
Case bad(const char* name, const char* text, const char* reason) {
  return {name, text, false, Pattern::sequential, 0, 0, 0, reason};
}

// The size rows pin which complaint is made: 0K is told as below 512 bytes, 3K and 768 as no power
// of two, and digits too many for any integer as beyond 1M, so the number must not wrap round to a
// small size. The limits appear with their neighbours outside: depth 1 and 256 against 0 and 257,
// jobs 1 and 64 against 0 and 65.
const Case cases[] = {
    good("the classic sequential cell", "SEQ1M Q8T1", Pattern::sequential, MiB, 8, 1, "SEQ1M Q8T1"),
    good("a hyphen between size and load", "SEQ1M-Q8T1", Pattern::sequential, MiB, 8, 1, "SEQ1M Q8T1"),
    good("random at depth 32", "RND4K Q32T1", Pattern::random, 4 * KiB, 32, 1, "RND4K Q32T1"),
    good("sixteen jobs", "RND4K-Q32T16", Pattern::random, 4 * KiB, 32, 16, "RND4K Q32T16"),
    good("128 KiB", "SEQ128K Q32T1", Pattern::sequential, 128 * KiB, 32, 1, "SEQ128K Q32T1"),
    good("lower case", "rnd4k q1t1", Pattern::random, 4 * KiB, 1, 1, "RND4K Q1T1"),
    good("mixed case and hyphen", "Seq1m-q8T1", Pattern::sequential, MiB, 8, 1, "SEQ1M Q8T1"),
    good("spaces around and between", "  SEQ1M   Q8T1 ", Pattern::sequential, MiB, 8, 1, "SEQ1M Q8T1"),
    good("512 bytes, the smallest", "RND512 Q1T1", Pattern::random, 512, 1, 1, "RND512 Q1T1"),
    good("1024K is 1M", "SEQ1024K Q1T1", Pattern::sequential, MiB, 1, 1, "SEQ1M Q1T1"),
    good("depth 256, the deepest", "RND4K Q256T1", Pattern::random, 4 * KiB, 256, 1, "RND4K Q256T1"),
    good("64 jobs, the most", "RND4K Q1T64", Pattern::random, 4 * KiB, 1, 64, "RND4K Q1T64"),
    bad("not a power of two", "RND3K Q1T1", "RND3K Q1T1: 3K is not a power of two"),
    bad("bytes not a power of two", "RND768 Q1T1", "RND768 Q1T1: 768 is not a power of two"),
    bad("below 512 bytes", "RND256 Q1T1", "RND256 Q1T1: 256 is below 512 bytes"),
    bad("a size of 0", "SEQ0K Q1T1", "SEQ0K Q1T1: 0K is below 512 bytes"),
    bad("beyond 1 MiB", "SEQ2M Q1T1", "SEQ2M Q1T1: 2M is beyond 1M"),
    bad("a size too long for any integer", "SEQ99999999999999999999M Q1T1",
        "SEQ99999999999999999999M Q1T1: 99999999999999999999M is beyond 1M"),
    bad("depth 0", "SEQ1M Q0T1", "SEQ1M Q0T1: queue depth 0 is not 1 to 256"),
    bad("depth 257", "SEQ1M Q257T1", "SEQ1M Q257T1: queue depth 257 is not 1 to 256"),
    bad("0 jobs", "SEQ1M Q8T0", "SEQ1M Q8T0: 0 jobs is not 1 to 64"),
    bad("65 jobs", "SEQ1M Q8T65", "SEQ1M Q8T65: 65 jobs is not 1 to 64"),
    bad("an unknown pattern", "RAN4K Q1T1", "RAN4K Q1T1: a cell starts with SEQ or RND"),
    bad("no size", "SEQ Q8T1", "SEQ Q8T1: no record size after SEQ"),
    bad("an unknown unit", "SEQ1G Q1T1", "SEQ1G Q1T1: a record size is in bytes, K or M"),
    bad("no load", "SEQ1M", "SEQ1M: no queue depth and jobs"),
    bad("no separator", "SEQ1MQ8T1", "SEQ1MQ8T1: no queue depth and jobs"),
    bad("two hyphens", "SEQ1M--Q8T1", "SEQ1M--Q8T1: the load is written Q"),
    bad("jobs before depth", "SEQ1M T1Q8", "SEQ1M T1Q8: the load is written Q"),
    bad("no jobs", "SEQ1M Q8", "SEQ1M Q8: the load is written Q"),
    bad("something after the load", "SEQ1M Q8T1 read", "SEQ1M Q8T1 read: the load is written Q"),
    bad("empty", "", "an empty cell"),
    bad("spaces alone", "   ", "an empty cell"),
};

// A row as the table reads, for a failure and --gtest_list_tests.
void PrintTo(const Case& row, std::ostream* out) {
  *out << '"' << row.name << "\": " << ::testing::PrintToString(std::string(row.text))
       << (row.good ? " names " : " is refused: ") << row.canonical_or_reason;
}

// GoogleTest takes letters, digits and underscores in a parameter's name, so "1024K is 1M" becomes
// 1024K_is_1M. The cast is needed because isalnum is undefined for a negative char.
std::string row_name(const ::testing::TestParamInfo<Case>& row) {
  std::string name;
  for (const char* c = row.param.name; *c != '\0'; ++c) {
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  }
  return name;
}

class CellName : public ::testing::TestWithParam<Case> {};

TEST_P(CellName, ParsesOrIsRefusedWithItsReason) {
  const Case& row = GetParam();
  Cell cell;
  // No row asks for depth 99, so a good name must have overwritten it and a refused one must not.
  cell.queue_depth = 99;  // a refusal leaves the cell as it was
  std::string reason;
  const bool parsed = model::parse_cell(row.text, cell, reason);
  // Ends the test on a mismatch, since the checks below would otherwise judge a cell that was not
  // filled or a reason that was not given.
  ASSERT_EQ(parsed, row.good) << reason;
  if (row.good) {
    EXPECT_EQ(cell.pattern, row.pattern);
    // The text has no word for the direction; a parsed cell is expected to be a read.
    EXPECT_EQ(cell.direction, model::Direction::read);
    EXPECT_EQ(cell.record_bytes, row.record_bytes);
    EXPECT_EQ(cell.queue_depth, row.queue_depth);
    EXPECT_EQ(cell.jobs, row.jobs);
    EXPECT_EQ(model::cell_name(cell), row.canonical_or_reason);
    // The canonical name reads back as the same cell.
    Cell again;
    // Parsed into a fresh cell, so nothing left from the first parse can make the two agree.
    ASSERT_TRUE(model::parse_cell(model::cell_name(cell), again, reason)) << reason;
    EXPECT_TRUE(model::same_cell(again, cell));
  } else {
    // rfind limited to position 0 can match only at the start, which makes this a "begins with"
    // check.
    EXPECT_EQ(reason.rfind(row.canonical_or_reason, 0), 0u) << reason;
    EXPECT_EQ(cell.queue_depth, 99);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, CellName, ::testing::ValuesIn(cases), row_name);

// Every record size from 512 B to 1 MiB and every depth and job count in
// the limits survives name -> cell -> name.
TEST(CellName, EveryCellInTheLimitsRoundTrips) {
  // Doubling from 512 to 1048576 gives 12 sizes; with 5 depths, 4 job counts and 2 patterns that
  // is 480 cells. The last doubling reaches 2 MiB, well inside 32 bits.
  for (std::int32_t bytes = 512; bytes <= MiB; bytes *= 2) {
    for (int depth : {1, 2, 32, 255, 256}) {
      for (int jobs : {1, 16, 63, 64}) {
        for (Pattern pattern : {Pattern::sequential, Pattern::random}) {
          const Cell cell{.pattern = pattern, .record_bytes = bytes, .queue_depth = depth, .jobs = jobs};
          const std::string name = model::cell_name(cell);
          Cell parsed;
          std::string reason;
          ASSERT_TRUE(model::parse_cell(name, parsed, reason)) << name << ": " << reason;
          EXPECT_TRUE(model::same_cell(parsed, cell)) << name;
          EXPECT_EQ(model::cell_name(parsed), name);
        }
      }
    }
  }
}

// Lets a failed comparison print readable names instead of raw cells, and makes different
// spellings of one cell compare equal.
std::vector<std::string> names(const std::vector<Cell>& cells) {
  std::vector<std::string> out;
  for (const Cell& cell : cells) out.push_back(model::cell_name(cell));
  return out;
}

// The same vector is reused with no clearing between calls: the lists give 2, 2 and then 1 cell,
// so a successful parse must replace what was there and not append to it.
TEST(CellList, ParsesEachItemInOrder) {
  std::vector<Cell> cells;
  std::string reason;
  ASSERT_TRUE(model::parse_cell_list("SEQ1M Q8T1,RND4K-Q32T1", cells, reason)) << reason;
  EXPECT_EQ(names(cells), (std::vector<std::string>{"SEQ1M Q8T1", "RND4K Q32T1"}));
  ASSERT_TRUE(model::parse_cell_list(" seq128k q32t1 , rnd512-q1t64", cells, reason)) << reason;
  EXPECT_EQ(names(cells), (std::vector<std::string>{"SEQ128K Q32T1", "RND512 Q1T64"}));
  ASSERT_TRUE(model::parse_cell_list("RND4K Q1T1", cells, reason)) << reason;
  EXPECT_EQ(names(cells), (std::vector<std::string>{"RND4K Q1T1"}));
}

// A list is taken whole or not at all: one bad, empty or repeated item refuses it, even when the
// items before it are good.
TEST(CellList, IsRefusedWholeWithTheBadItemNamed) {
  struct Refusal {
    const char* text;
    const char* reason;
  };
  // Items are quoted without the spaces around them, and empty ones by their position counted from
  // 1. Repeats are found by meaning and not by spelling: 1024K is 1M, so "SEQ1024K Q1T1" repeats
  // "SEQ1M Q1T1"; the message gives the later item as written and the cell by its canonical name.
  const Refusal refusals[] = {
      {"SEQ1M Q8T1,RND3K Q1T1", "RND3K Q1T1: 3K is not a power of two"},
      {"SEQ1M Q8T1, SEQ1M Q0T1", "SEQ1M Q0T1: queue depth 0 is not 1 to 256"},
      {"SEQ1M Q8T1,,RND4K Q1T1", "cell 2 of \"SEQ1M Q8T1,,RND4K Q1T1\" is empty"},
      {"SEQ1M Q8T1,", "cell 2 of \"SEQ1M Q8T1,\" is empty"},
      {",SEQ1M Q8T1", "cell 1 of \",SEQ1M Q8T1\" is empty"},
      {"SEQ1M Q8T1, ,RND4K Q1T1", "cell 2 of \"SEQ1M Q8T1, ,RND4K Q1T1\" is empty"},
      {"", "cell 1 of \"\" is empty"},
      {"SEQ1M Q8T1,RND4K Q1T1,seq1m-q8t1", "seq1m-q8t1: SEQ1M Q8T1 is named twice"},
      {"SEQ1M Q1T1,SEQ1024K Q1T1", "SEQ1024K Q1T1: SEQ1M Q1T1 is named twice"},
  };
  for (const Refusal& refusal : refusals) {
    // Starts with one cell so that a parser that emptied the vector before refusing would be
    // caught.
    std::vector<Cell> cells(1);
    std::string reason;
    EXPECT_FALSE(model::parse_cell_list(refusal.text, cells, reason)) << refusal.text;
    EXPECT_EQ(reason.rfind(refusal.reason, 0), 0u) << refusal.text << " -> " << reason;
    EXPECT_EQ(cells.size(), 1u) << refusal.text << ": a refused list leaves the cells as they were";
  }
}

// The last three differ from the first in one field each (pattern, depth, jobs), and that is
// enough not to count as a repeat.
TEST(CellList, TheSameSizeAndLoadBothWaysAreTwoCells) {
  std::vector<Cell> cells;
  std::string reason;
  ASSERT_TRUE(model::parse_cell_list("SEQ4K Q1T1,RND4K Q1T1,SEQ4K Q2T1,SEQ4K Q1T2", cells, reason)) << reason;
  EXPECT_EQ(cells.size(), 4u);
}

// The order of the cells is part of the check, and the vector is reused, so each profile must
// replace the one before: 4 cells, then 6, then 3.
TEST(Profiles, DesktopIsTheFourClassicCellsServerAddsTwoAndSequentialStreams) {
  std::vector<Cell> cells;
  std::string reason;
  ASSERT_TRUE(model::profile_cells("desktop", cells, reason)) << reason;
  EXPECT_EQ(names(cells), (std::vector<std::string>{"SEQ1M Q8T1", "SEQ1M Q1T1", "RND4K Q32T1", "RND4K Q1T1"}));
  ASSERT_TRUE(model::profile_cells("server", cells, reason)) << reason;
  EXPECT_EQ(names(cells), (std::vector<std::string>{"SEQ1M Q8T1", "SEQ1M Q1T1", "RND4K Q32T1", "RND4K Q1T1",
                                                    "RND4K Q32T16", "SEQ128K Q32T1"}));
  ASSERT_TRUE(model::profile_cells("sequential", cells, reason)) << reason;
  EXPECT_EQ(names(cells), (std::vector<std::string>{"SEQ1M Q1T1", "SEQ1M Q8T1", "SEQ1M Q32T1"}));
}

// Profile names are matched with their case, unlike cell names: "Desktop" is refused though
// "desktop" exists.
TEST(Profiles, AnUnknownNameIsRefusedWithTheNamesThereAre) {
  std::vector<Cell> cells;
  std::string reason;
  EXPECT_FALSE(model::profile_cells("laptop", cells, reason));
  EXPECT_EQ(reason, "no profile \"laptop\"; the profiles are desktop, server, sequential");
  EXPECT_FALSE(model::profile_cells("Desktop", cells, reason));
  EXPECT_TRUE(cells.empty());
}

}  // namespace
