/*
 * Compares the printed report, character for character, with text worked out by hand from a
 * results record. No benchmark runs here: the tests fill in counts and millisecond times, print
 * through a console capture and check the rows, the rates and the total. The last test does so
 * with floating-point traps armed, where an unguarded division by zero would end the process.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <string>

#include "cpu/benchmark.h"
#include "cpu/report.h"
#include "runtime/startup.h"
#include "tests/cpu/console_capture.h"

namespace {

// Value initialization leaves every time at zero, so a test sets only the times it needs.
cpu::Results built_in_results() {
  cpu::Results results{};
  results.counts = cpu::derive_counts(cpu::base_loop_count, cpu::base_memory_count);
  return results;
}

// `end_reading` is in milliseconds on the same clock as `run_start_time`. The text is returned by
// value because the captured buffer is shared and the next capture clears it.
std::string report_of(const cpu::Results& results, double end_reading) {
  cpu_test::ConsoleCapture console;
  cpu::print_report(results, end_reading);
  return console.text();
}

const char* const heading =
    "\n\n                      seconds   operations/second\n"
    "----------------------------------------------------------------------\n";

TEST(TotalOperations, AllSevenCountsHeldInSinglePrecision) {
  cpu::TestCounts counts = cpu::derive_counts(cpu::base_loop_count, cpu::base_memory_count);
  // The loops give 450,000,000. Creating (50 x 2048 rows x 2 arrays), copying and moving (100 x
  // 2048 each) add 204,800 apiece, 614,400 together.
  EXPECT_EQ(cpu::total_operations(counts), 450'614'400.0f);
  counts.floating_point = 1'000'000;
  EXPECT_EQ(cpu::total_operations(counts), 401'614'400.0f);
  // Floats of this size lie 32 apart, so one more operation rounds back to the same value.
  counts.null_loop += 1;  // 401,614,401 has no single-precision form
  EXPECT_EQ(cpu::total_operations(counts), 401'614'400.0f);
}

// Hand-made times: a reduced floating-point count, seconds wider than the
// field, rates narrower and wider than eight digits.
TEST(Report, PrintsEveryRowFromTheResultsRecord) {
  cpu::Results results = built_in_results();
  results.counts.floating_point = 1'000'000;
  // Milliseconds. They sum to 55,977, the Total row's 55.977 seconds; the elapsed line instead
  // shows 61,500 - 500 = 61.000, overhead included.
  results.elapsed = {.null_loop = 2000, .integer_adds = 500, .multiplication = 1000, .floating_point = 250,
                     .create = 1024, .copy = 3, .random_moves = 51200};
  results.run_start_time = 500;
  std::string expected = std::string("\nTotal elapsed time including overhead was: 61.000 seconds.\n\n") + heading +
                         "Null loop:              2.000 \t   100000000\n"
                         "Integer:                0.500 \t   200000000\n"
                         "Multiply:               1.000 \t   100000000\n"
                         "Floating point:         0.250 \t    4000000\n"
                         "Create arrays:          1.024 \t     200000 \t 102400000 Bytes/s\n"
                         "Copy array:             0.003 \t   68266667 \t 34952533333 Bytes/s\n"
                         "Random copy array:     51.200 \t       4000 \t  2048000 Bytes/s\n"
                         "\n\n   Total:              55.977 \t    7174632\n";  // 401,614,400 / 55.977
  EXPECT_EQ(report_of(results, 61500), expected);
}

// No clock tick during a test: its rates are infinite, with the
// floating-point traps of a real run armed, so a bare division would end the test.
TEST(Report, ZeroElapsedTimeShowsInfinityWithoutTrapping) {
  runtime::start_up();
  // Without armed traps the test would pass even if the report divided by zero directly, so it
  // stops here when they are off.
  ASSERT_NE(fegetexcept() & FE_DIVBYZERO, 0) << "start-up left the division-by-zero trap off";
  ASSERT_NE(fegetexcept() & FE_INVALID, 0) << "start-up left the invalid-operation trap off";
  cpu::Results results = built_in_results();
  std::string expected = std::string("\nTotal elapsed time including overhead was:  0.000 seconds.\n\n") + heading +
                         "Null loop:              0.000 \t        inf\n"
                         "Integer:                0.000 \t        inf\n"
                         "Multiply:               0.000 \t        inf\n"
                         "Floating point:         0.000 \t        inf\n"
                         "Create arrays:          0.000 \t        inf \t      inf Bytes/s\n"
                         "Copy array:             0.000 \t        inf \t      inf Bytes/s\n"
                         "Random copy array:      0.000 \t        inf \t      inf Bytes/s\n"
                         "\n\n   Total:               0.000 \t        inf\n";
  EXPECT_EQ(report_of(results, 0), expected);

  results.elapsed.copy = 4;  // one test with time: the Total row has a finite rate
  std::string report = report_of(results, 4);
  // 204,800 rows in 0.004 s make 51,200,000 a second, and 512 bytes a row make the byte rate.
  EXPECT_NE(report.find("Copy array:             0.004 \t   51200000 \t 26214400000 Bytes/s\n"), std::string::npos)
      << report;
  // All seven counts are divided by the one nonzero time: 450,614,400 / 0.004.
  EXPECT_NE(report.find("   Total:               0.004 \t   112653600000\n"), std::string::npos) << report;
  // Clears the exception flags raised so far, so that later code does not find them set.
  feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace
