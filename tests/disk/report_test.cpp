/*
 * Checks the text of the disk report, character for character in the two full-table tests, by
 * feeding it made-up pass times instead of timing a disk. A fixture holds the run parameters, the
 * pass records and the table over them. Each test first fills the table for one program and file
 * size, then has the report written to a scratch file and read back as a string. The cases cover
 * both programs' layouts, rates over zero time with floating-point traps on, and an absent start
 * time.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <cstdlib>
#include <string>

#include "disk/report.h"
#include "disk/run_state.h"
#include "runtime/streams.h"
#include "tests/support/temp_dir.h"

namespace {

// The report of a hand-made pass table, written to a file on drive T.
class Report : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZY_DRIVE_T", dir.path.c_str(), 1);
    run.drive_character = 'd';
    // The run keeps a pointer, so the time is a fixture member that lives as long as the test.
    run.start_time = &thursday_9_march_1995;
  }

  // ms(s, p) for each pass record of the program; every pass moves the whole file.
  template <typename Milliseconds>
  void fill_pass_table(disk::ProgramIndex index, std::int32_t megabytes, Milliseconds milliseconds) {
    program = &disk::program_table[index];
    run.size_in_megabytes = megabytes;
    int passes = program->passes_per_record_size;
    for (int s = 0; s < disk::record_size_count; ++s)
      for (int p = 0; p < passes; ++p) {
        // Records lie size by size, passes in order within a size: with four passes, size 2 and
        // pass 1 give record 9; with two passes, record 5.
        model::PassRecord& record = records[passes * s + p];
        record.pass = p;
        record.record_bytes = disk::record_sizes[s].bytes;
        record.record_count = megabytes * disk::record_sizes[s].records_per_megabyte;
        model::count_bytes(record);
        record.milliseconds = milliseconds(s, p);
      }
    // Six sizes make 24 records for ZYDISK and 12 for ZYDT; a refill starts again at record 0.
    results.count = disk::record_size_count * passes;
  }

  std::string report_text() {
    runtime::Stream* out = runtime::fopen("T:\\REPORT.TXT", "wb+");
    disk::write_report_lines(out, *program, run, results);
    // Closing comes before reading back, so that buffered text has reached the file.
    runtime::fclose(out);
    return test_support::read_file(dir.file("REPORT.TXT"));
  }

  test_support::TempDir dir;
  // Months count from 0 and years from 1900, so 2 and 95 are March 1995; 4 is Thursday and 67 the
  // day of the year, also from 0.
  runtime::BrokenDownTime thursday_9_march_1995{3, 5, 8, 9, 2, 95, 4, 67, 0};
  const disk::ProgramParameters* program = &disk::program_table[disk::zydisk];
  disk::RunParameters run;
  model::PassRecord records[disk::max_pass_records];
  model::PassTable results{records, disk::max_pass_records, 0};
};

TEST_F(Report, ZydiskShowsPassSecondsTotalsAndRatesOfEachRecordSize) {
  // Size s takes (s + 1) seconds over its four passes, pass p a share of p + 1.
  fill_pass_table(disk::zydisk, 2, [](int s, int p) { return (s + 1) * 100.0 * (p + 1); });
  // Four passes of 2 MB move 8192 KB per size, so size 1 gives 8192 / 2 = 4096. Overall, 6 * 8192
  // = 49152 KB in 21 seconds is 2340.6, printed as 2341.
  EXPECT_EQ(report_text(),
            "\nDISK I/O results for 2 MB file on drive D   -   Thu Mar  9 08:05:03 1995\n\n\n"
            "Total elapsed time excluding overhead was:  21.00 seconds.\n"
            "Total transfer rate was:     2341 KBytes/sec.\n\n"
            "Record Size -->        512       1024      2048      4096      8192     16384\n"
            "-------------------------------------------------------------------------------\n"
            "Sequential Writes:     0.10      0.20      0.30      0.40      0.50      0.60\n"
            "Sequential Reads:      0.20      0.40      0.60      0.80      1.00      1.20\n"
            "Random Writes:         0.30      0.60      0.90      1.20      1.50      1.80\n"
            "Random Reads:          0.40      0.80      1.20      1.60      2.00      2.40\n\n"
            "Total Time(secs.):     1.00      2.00      3.00      4.00      5.00      6.00\n\n"
            "Total KBytes/sec:      8192      4096      2731      2048      1638      1365\n");
}

TEST_F(Report, ZydtHasNineLinesWithNoRandomRowsAndNoEmptyLineBeforeTheTotals) {
  fill_pass_table(disk::zydt, 10, [](int, int) { return 2000.0; });
  // Two passes of 10 MB move 20480 KB in 4 seconds, hence 5120 in every column and overall.
  EXPECT_EQ(report_text(),
            "\nDISK I/O results for 10 MB file on drive D   -   Thu Mar  9 08:05:03 1995\n\n\n"
            "Total elapsed time excluding overhead was:  24.00 seconds.\n"
            "Total transfer rate was:     5120 KBytes/sec.\n\n"
            "Record Size -->        512       1024      2048      4096      8192     16384\n"
            "-------------------------------------------------------------------------------\n"
            "Sequential Writes:     2.00      2.00      2.00      2.00      2.00      2.00\n"
            "Sequential Reads:      2.00      2.00      2.00      2.00      2.00      2.00\n"
            "Total Time(secs.):     4.00      4.00      4.00      4.00      4.00      4.00\n\n"
            "Total KBytes/sec:      5120      5120      5120      5120      5120      5120\n");
}

// With the traps of the programs' start-up on: a zero divisor must not trap.
TEST_F(Report, ARateOverNoClockTickIsInfinityWithoutATrap) {
  // Only the 512-byte size takes time, 4 * 250 ms = 1 second, so the total rate stays finite: 6 *
  // 4096 KB in 1 second is 24576.
  fill_pass_table(disk::zydisk, 1, [](int s, int) { return s == 0 ? 250.0 : 0.0; });
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW);
  std::string text = report_text();
  // The traps cover only the writing and reading back of the report, and are off again before the
  // checks.
  fedisableexcept(FE_ALL_EXCEPT);
  EXPECT_NE(text.find("Total transfer rate was:    24576 KBytes/sec.\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Total KBytes/sec:      4096       inf       inf       inf       inf       inf\n"),
            std::string::npos)
      << text;

  fill_pass_table(disk::zydisk, 1, [](int, int) { return 0.0; });
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW);
  text = report_text();
  fedisableexcept(FE_ALL_EXCEPT);
  EXPECT_NE(text.find("Total elapsed time excluding overhead was:   0.00 seconds.\n"
                      "Total transfer rate was:      inf KBytes/sec.\n"),
            std::string::npos)
      << text;
}

TEST_F(Report, NoDateStampPrintsAsTheEmptyText) {
  fill_pass_table(disk::zydisk, 2, [](int, int) { return 500.0; });
  run.start_time = nullptr;
  std::string text = report_text();
  // The date text brings its own line end, so without it two line ends follow the dash instead of
  // three.
  EXPECT_EQ(text.substr(0, text.find("Total")), "\nDISK I/O results for 2 MB file on drive D   -   \n\n");
}

}  // namespace
