// The verdict of a figure against an earlier run's, on tables of repeats:
// the change of the medians, and beyond the noise by the ranges or by
// Welch's test with 3 or more repeats a side.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "history/verdict.h"

namespace history_tests {
namespace {

struct Row {
  const char* name;
  std::vector<double> earlier;
  std::vector<double> later;
  const char* text;
};

void PrintTo(const Row& row, std::ostream* out) { *out << '"' << row.name << "\" -> " << row.text; }

const Row rows[] = {
    // The change is of the medians, rounded to a whole percent.
    {"faster, ranges apart", {100, 102}, {112, 114}, "+12% (beyond the noise)"},
    {"slower, ranges apart", {100, 101}, {96, 97}, "-4% (beyond the noise)"},
    {"ranges overlap, two repeats: within", {100, 110}, {105, 112}, "+3% (within the noise)"},
    {"touching ranges overlap", {100, 105}, {105, 110}, "+5% (within the noise)"},
    {"no change", {100, 100}, {100, 100}, "0% (within the noise)"},
    // Three a side: the ranges overlap, the test still tells a shift.
    {"overlapping but Welch tells them apart", {100, 101, 102, 103, 104}, {103, 106, 107, 108, 109},
     "+5% (beyond the noise)"},
    {"overlapping and Welch cannot", {100, 110, 90}, {104, 94, 114}, "+4% (within the noise)"},
    // One repeat on a side has no range.
    {"one repeat each", {100}, {90}, "-10% (one repeat: noise unknown)"},
    {"one earlier repeat", {100}, {90, 91, 92}, "-9% (one repeat: noise unknown)"},
    {"no earlier figure", {}, {90, 91}, "no earlier figure"},
    {"an earlier figure of 0", {0, 0}, {90, 91}, "no earlier figure"},
};

class Verdicts : public ::testing::TestWithParam<Row> {};

TEST_P(Verdicts, SayTheChangeAndWhetherItIsBeyondTheNoise) {
  const Row& row = GetParam();
  EXPECT_EQ(history::verdict_text(history::judge_change(row.earlier, row.later)), row.text) << row.name;
}

std::string row_name(const ::testing::TestParamInfo<Row>& info) {
  std::string name;
  for (const char* c = info.param.name; *c != '\0'; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, Verdicts, ::testing::ValuesIn(rows), row_name);

// Welch's p-value against values worked by hand (the t distribution's density integrated numerically).
TEST(WelchTest, GivesThePValueOfTwoSamples) {
  EXPECT_NEAR(history::welch_p_value({1, 2, 3, 4, 5}, {2, 4, 6, 8, 10}), 0.1075, 0.0005);
  EXPECT_NEAR(history::welch_p_value({10, 11, 12}, {14, 15, 16}), 0.0080, 0.0005);
  EXPECT_DOUBLE_EQ(history::welch_p_value({5, 5, 5}, {5, 5, 5}), 1.0);
  EXPECT_DOUBLE_EQ(history::welch_p_value({5, 5, 5}, {6, 6, 6}), 0.0);
}

}  // namespace
}  // namespace history_tests
