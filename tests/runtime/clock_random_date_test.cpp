/*
 * Checks the runtime's random numbers, millisecond clock, date stamps and character classes
 * against fixed results. The clock and date tests swap function pointers in runtime::platform for
 * fakes that return a global variable, so a test sets the variable, calls the runtime and
 * compares. They call platform::reset at the end to give later tests the real functions back. One
 * clock test uses the real counter and brackets it between readings of the system's monotonic
 * clock.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "runtime/char_class.h"
#include "runtime/clock.h"
#include "runtime/date_stamp.h"
#include "runtime/platform.h"
#include "runtime/random.h"

namespace {

// --- random generator -------------------------------------------------------

struct SeedCase {
  std::uint32_t seed;
  std::vector<int> first_draws;
};

// Pins the exact numbers, so any change to the generator's arithmetic shows up here. Seeding
// before each row makes the rows independent of each other and of earlier tests.
TEST(RandomGenerator, FixedSequencesAfterEachSeed) {
  const SeedCase cases[] = {
      {1, {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419}},  // a fresh program's state
      {1994, {21151, 23138, 31332, 21758, 25575}},
      {1961, {22542, 17260, 27182, 9768, 1052}},
  };
  for (const auto& row : cases) {
    runtime::random_seed(row.seed);
    for (std::size_t i = 0; i < row.first_draws.size(); ++i)
      EXPECT_EQ(runtime::random_draw(), row.first_draws[i]) << "seed " << row.seed << " draw " << i;
  }
}

TEST(RandomGenerator, DrawsStayWithinRange) {
  runtime::random_seed(12345);
  for (int i = 0; i < 100000; ++i) {
    int value = runtime::random_draw();
    ASSERT_GE(value, 0);
    ASSERT_LE(value, runtime::random_max);
  }
}

// Record numbers over a file of any size: every number below the bound, none
// at or above it, and spread evenly over the whole range by its high part
// and by its low part, from a small bound to the largest.
TEST(RandomGenerator, NumbersBelowABoundCoverItEvenly) {
  constexpr int buckets = 16;
  constexpr int draws = 64000;
  for (std::int64_t bound : {std::int64_t{1}, std::int64_t{7}, std::int64_t{16}, std::int64_t{2097152},
                             std::int64_t{3000000017}, std::int64_t{1} << 45}) {
    // The state lives in the caller's variable and starts at 1 for every bound, so a failure
    // repeats with the same numbers.
    std::uint32_t state = 1;
    int by_range[buckets] = {}, by_remainder[buckets] = {};
    for (int i = 0; i < draws; ++i) {
      std::int64_t value = runtime::random_below(state, bound);
      ASSERT_TRUE(value >= 0 && value < bound) << "bound " << bound << " gave " << value;
      // Scales the value to a bucket from 0 to 15. For the bound 2097152, the value 1048576 is
      // halfway and lands in bucket 8. A generator with weak high bits would fill these unevenly.
      ++by_range[static_cast<int>(static_cast<unsigned __int128>(value) * buckets / static_cast<std::uint64_t>(bound))];
      // The remainder by 16 is the low four bits, which shows a weak low part that the range
      // buckets would hide.
      ++by_remainder[value % buckets];
    }
    for (int b = 0; b < buckets; ++b) {
      if (bound >= buckets) {
        // 64000 draws over 16 buckets make 4000 each, and 400 either way is allowed.
        EXPECT_NEAR(by_range[b], draws / buckets, draws / buckets / 10) << "bound " << bound << ", range " << b;
        EXPECT_NEAR(by_remainder[b], draws / buckets, draws / buckets / 10) << "bound " << bound << ", remainder " << b;
      } else if (b < bound) {
        // With fewer values than buckets, the remainder is the value itself. The bound 7 expects
        // 9142 of each value, give or take 914, and the buckets from 7 up are left unchecked.
        int expected = draws / static_cast<int>(bound);
        EXPECT_NEAR(by_remainder[b], expected, expected / 10) << "bound " << bound << ", value " << b;
      }
    }
  }
}

// --- millisecond clock -------------------------------------------------------

std::uint32_t fake_counter = 0;
std::uint32_t read_fake_counter() { return fake_counter; }

struct ClockCase {
  const char* name;
  std::uint32_t start;
  std::uint32_t now;
  std::uint32_t expected;
};

// The reading is now minus start in 32 unsigned bits, so a wrap of the counter does no harm: 0x100
// - 0xFFFFFF00 gives 0x200.
TEST(MillisecondClock, ReadingsAreModularFromTheStartCount) {
  const ClockCase cases[] = {
      {"plain", 1000, 4000, 3000},
      {"no time passed", 77, 77, 0},
      {"counter wraps during the run", 0xFFFFFF00u, 0x00000100u, 0x200u},
      {"start at the last value", 0xFFFFFFFFu, 0, 1},
  };
  for (const auto& row : cases) {
    // Set before clock_start, which takes its start count from this function.
    runtime::platform::ms_counter = read_fake_counter;
    fake_counter = row.start;
    runtime::clock_start();
    fake_counter = row.now;
    EXPECT_EQ(runtime::clock_read(), row.expected) << row.name;
  }
  // Puts the real counter back for the tests that follow.
  runtime::platform::reset();
}

// The system's monotonic clock in whole milliseconds, modulo 2^32.
std::uint32_t monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Widened to 64 bits before the multiplication, and cut to 32 bits only at the end, so the
  // result wraps just as the counter does.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000u);
}

// The real counter lies between two readings of the monotonic clock taken
// around it, at every millisecond for a while: a counter that moved in whole
// seconds would fall behind the first reading at once.
TEST(MillisecondClock, RealCounterAdvancesInMilliseconds) {
  runtime::clock_start();
  std::uint32_t first = runtime::clock_read();
  EXPECT_LT(first, 1000u);
  std::uint32_t start = monotonic_ms();
  int milliseconds_seen = 0;
  for (std::uint32_t last = start; milliseconds_seen < 20;) {
    std::uint32_t before = monotonic_ms();
    std::uint32_t counter = runtime::platform::ms_counter();
    std::uint32_t after = monotonic_ms();
    // Unsigned differences keep this right across a wrap and also catch a counter that lags. With
    // before 100, after 101 and counter 99, the left side becomes 4294967295 and the check fails.
    ASSERT_LE(counter - before, after - before) << "counter " << counter << " outside " << before << " to " << after;
    // Counts changes of the reading and not turns of the loop, so 20 of them mean that at least 20
    // ms went by.
    if (before != last) ++milliseconds_seen;
    last = before;
  }
  EXPECT_GE(runtime::clock_read(), first + 20);
}

// --- date stamp --------------------------------------------------------------

runtime::platform::LocalDateTime fake_now{};
void read_fake_now(runtime::platform::LocalDateTime* now) { *now = fake_now; }

struct StampCase {
  runtime::platform::LocalDateTime now;
  const char* stamp;  // nullptr: no stamp
  // Counts from 0 for 1 January: 9 March 1995 is 31 + 28 + 8 = 67.
  int day_of_year;
};

// The clock supplies no weekday, so it has to come from the date alone. Each row goes from clock
// to calendar time, to separate fields, to text, and a date outside 1970 to 9999 must fail at
// every step.
TEST(DateStamp, LocalClockBecomesStampWithDerivedWeekday) {
  const StampCase cases[] = {
      {{1995, 3, 9, 8, 5, 3}, "Thu Mar  9 08:05:03 1995\n", 67},
      {{1995, 3, 10, 23, 59, 59}, "Fri Mar 10 23:59:59 1995\n", 68},
      {{2026, 12, 20, 0, 0, 0}, "Sun Dec 20 00:00:00 2026\n", 353},
      {{1970, 1, 1, 0, 0, 0}, "Thu Jan  1 00:00:00 1970\n", 0},
      {{2000, 2, 29, 12, 30, 0}, "Tue Feb 29 12:30:00 2000\n", 59},
      {{2000, 12, 31, 1, 2, 3}, "Sun Dec 31 01:02:03 2000\n", 365},
      {{2037, 12, 31, 23, 59, 59}, "Thu Dec 31 23:59:59 2037\n", 364},
      // Past 2038 the calendar time is 64 bits wide; 2100 is no leap year, 2400 is.
      {{2038, 1, 19, 3, 14, 8}, "Tue Jan 19 03:14:08 2038\n", 18},
      {{2100, 2, 28, 12, 0, 0}, "Sun Feb 28 12:00:00 2100\n", 58},
      {{2100, 3, 1, 0, 0, 0}, "Mon Mar  1 00:00:00 2100\n", 59},
      {{2400, 12, 31, 0, 0, 0}, "Sun Dec 31 00:00:00 2400\n", 365},
      {{9999, 12, 31, 23, 59, 59}, "Fri Dec 31 23:59:59 9999\n", 364},
      {{1969, 12, 31, 23, 59, 59}, nullptr, 0},
      {{10000, 1, 1, 0, 0, 0}, nullptr, 0},
  };
  runtime::platform::local_date_time = read_fake_now;
  for (const auto& row : cases) {
    fake_now = row.now;
    // A value no row expects, so the comparison below shows that take_time stores its result even
    // when it has no time to give.
    std::int64_t stored = 12345;
    std::int64_t value = runtime::take_time(&stored);
    EXPECT_EQ(stored, value) << row.now.year;
    // Also called for the failed rows, where it must return null, and the stamp function must
    // accept that null in turn.
    runtime::BrokenDownTime* time = runtime::to_local_time(value);
    const char* stamp = runtime::format_date_stamp(time);
    if (row.stamp == nullptr) {
      EXPECT_EQ(value, runtime::no_calendar_time) << row.now.year;
      EXPECT_EQ(time, nullptr) << row.now.year;
      EXPECT_EQ(stamp, nullptr) << row.now.year;
      continue;
    }
    ASSERT_NE(stamp, nullptr) << row.stamp;
    EXPECT_STREQ(stamp, row.stamp);
    // 24 characters and the line end. The day is padded with a blank to two places, so the length
    // is the same for every date.
    EXPECT_EQ(std::strlen(stamp), 25u);
    EXPECT_EQ(time->day_of_year, row.day_of_year) << row.stamp;
    EXPECT_EQ(time->month, row.now.month - 1) << row.stamp;
    EXPECT_EQ(time->years_since_1900, row.now.year - 1900) << row.stamp;
  }
  runtime::platform::reset();
}

// Walks 1 January of each year and carries the expected weekday along, which finds a leap year
// miscounted anywhere in the range.
TEST(DateStamp, WeekdaysFollowEachOtherAcrossYears) {
  runtime::platform::local_date_time = read_fake_now;
  // Sunday is 0, so 4 is a Thursday.
  int expected_weekday = 4;  // 1 January 1970
  for (int year = 1970; year <= 9999; ++year) {
    fake_now = {year, 1, 1, 0, 0, 0};
    // Null is passed because only the returned value is wanted.
    auto* time = runtime::to_local_time(runtime::take_time(nullptr));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->weekday, expected_weekday) << year;
    EXPECT_EQ(time->years_since_1900, year - 1900);
    bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    // 365 days are 52 weeks and one day, so 1971 starts on weekday 5. A leap year moves the next
    // one on by two.
    expected_weekday = (expected_weekday + (leap ? 366 : 365)) % 7;
  }
  runtime::platform::reset();
}

// The document's start time reads the local clock as the stamp does, with its offset.
TEST(DateStamp, DocumentTimeReadsTheLocalClockAsTheStampDoes) {
  runtime::platform::local_date_time = read_fake_now;
  // The last field is the offset from UTC in seconds, here -19800, which is written as -05:30.
  fake_now = {1995, 3, 9, 8, 5, 3, -5 * 3600 - 30 * 60};
  char text[runtime::iso_8601_capacity];
  runtime::iso_8601_now(text);
  EXPECT_STREQ(text, "1995-03-09T08:05:03-05:30");
  fake_now = {};  // a time the system could not tell
  runtime::iso_8601_now(text);
  // The buffer still held the earlier time, so an empty text shows that the call cleared it.
  EXPECT_STREQ(text, "");
  runtime::platform::reset();
}

// --- character classes ---------------------------------------------------------

TEST(CharacterClasses, AsciiLettersAndDigitsOnly) {
  // Covers -1, the end-of-file value, and every byte value. Those above 127 must count as neither
  // letter nor digit.
  for (int c = -1; c <= 255; ++c) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    bool digit = c >= '0' && c <= '9';
    EXPECT_EQ(runtime::isalnum(c) != 0, letter || digit) << c;
    EXPECT_EQ(runtime::isdigit(c) != 0, digit) << c;
    // Small letters lie 32 above their capitals, so 97 becomes 65. Everything else, -1 included,
    // comes back unchanged.
    EXPECT_EQ(runtime::toupper(c), c >= 'a' && c <= 'z' ? c - 32 : c) << c;
  }
}

}  // namespace
