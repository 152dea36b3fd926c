/*
 * Runs the ZYDISK and ZYDT programs as child processes and checks how their arguments choose the
 * drive, the file size and the destination of the report. A table row gives the arguments and the
 * expected way to end; the parameterized test turns that into an output pattern, an exit status,
 * an error line and the files left behind. Runs get a fresh temporary directory, so its listing
 * shows what the program itself left. Two further tests cover a drive with no variable and the
 * date in the report's header.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "tests/disk/disk_runs.h"

namespace {

using disk_runs::Program;
using test_support::list_directory;
using test_support::read_file;
using test_support::TempDir;

// The order matters: ends_names is indexed by these values, and count must stay last because the
// assertion below uses it as the number of names.
enum class Ends { screen_report, log_report, banner_only, no_test_file, count };
constexpr const char* ends_names[] = {"screen report", "log report", "banner only", "no test file"};
static_assert(std::size(ends_names) == static_cast<std::size_t>(Ends::count), "a name for every way a run ends");

// One command line and its expected result. The first characters are traced like this: "10" counts
// as '1', 49 - 48 = 1 MB; ":" is 58 - 48 = 10 MB; "X" is 88 - 48 = 40, out of range, so ZYDISK
// falls back to 2 MB. ZYDT's rows expect 10 MB.
struct Case {
  const char* name;
  Program program;
  std::vector<std::string> arguments;
  Ends ends;
  // Zero in the rows that end before a report; PrintTo then leaves out size and drive.
  int megabytes;  // of the report line
  char drive;     // as the report shows it
};

// Only the first character of each argument counts.
const Case cases[] = {
    // The size: v = code - 48 when 1 to 10, else the default.
    {"D 10 is 1 MB", Program::zydisk, {"D", "10", "0"}, Ends::screen_report, 1, 'D'},
    {"D : is 10 MB", Program::zydisk, {"D", ":", "0"}, Ends::screen_report, 10, 'D'},
    {"D 0 is 2 MB", Program::zydisk, {"D", "0", "0"}, Ends::screen_report, 2, 'D'},
    {"D X is 2 MB", Program::zydisk, {"D", "X", "0"}, Ends::screen_report, 2, 'D'},
    {"D alone is 2 MB on the screen", Program::zydisk, {"D"}, Ends::screen_report, 2, 'D'},
    {"ZYDT D alone is 10 MB", Program::zydt, {"D"}, Ends::screen_report, 10, 'D'},
    // The drive: used as entered, shown upper-cased.
    {"lower-case d is shown as D", Program::zydisk, {"d", "1", "0"}, Ends::screen_report, 1, 'D'},
    {"a digit cancels after the banner", Program::zydisk, {"1", "1", "0"}, Ends::banner_only, 0, 0},
    {"ZYDT: a digit cancels", Program::zydt, {"9"}, Ends::banner_only, 0, 0},
    {"an empty drive names no file", Program::zydisk, {"", "1", "0"}, Ends::no_test_file, 0, 0},
    {"a hyphen names no file", Program::zydisk, {"-", "1", "0"}, Ends::no_test_file, 0, 0},
    {"a path names no file", Program::zydisk, {"/mnt/ssd"}, Ends::no_test_file, 0, 0},
    {"ZYDT: an option of one dash names no file", Program::zydt, {"-h"}, Ends::no_test_file, 0, 0},
    // The destination: only "0" keeps the report on the screen.
    {"destination 1 is the log", Program::zydisk, {"D", "1", "1"}, Ends::log_report, 1, 'D'},
    {"destination L is the log", Program::zydisk, {"D", "1", "L"}, Ends::log_report, 1, 'D'},
    {"destination - is the log", Program::zydisk, {"D", "1", "-"}, Ends::log_report, 1, 'D'},
    {"an empty destination is the log", Program::zydisk, {"D", "1", ""}, Ends::log_report, 1, 'D'},
    {"ZYDT to the log", Program::zydt, {"D", "1", "1"}, Ends::log_report, 10, 'D'},
};

// A row as the table reads, for a failure and --gtest_list_tests.
void PrintTo(const Case& row, std::ostream* out) {
  *out << '"' << row.name << "\": " << (row.program == Program::zydisk ? "ZYDISK" : "ZYDT");
  // PrintToString puts quotes around the argument, so an empty one still shows as "".
  for (const std::string& argument : row.arguments) {
    *out << ' ' << ::testing::PrintToString(argument);
  }
  *out << " -> " << ends_names[static_cast<std::size_t>(row.ends)];
  if (row.megabytes != 0) {
    *out << ", " << row.megabytes << " MB on drive " << row.drive;
  }
}

class CommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLine, RunsAsItsArgumentsSay) {
  const Case& row = GetParam();
  TempDir dir;
  auto result = test_support::run_program(disk_runs::path_of(row.program), disk_runs::on_drive_d(dir.path, row.arguments));
  std::string pattern;
  // Stays empty except for a log report, so a test file left in the directory fails the row.
  std::string left_behind;
  switch (row.ends) {
    case Ends::screen_report:
      pattern = disk_runs::completed_run_pattern(row.program, row.megabytes, row.drive, false);
      break;
    case Ends::log_report:
      pattern = disk_runs::completed_run_pattern(row.program, row.megabytes, row.drive, true);
      left_behind = std::string(disk_runs::log_file_of(row.program)) + "\n";
      // regex_match has to cover the whole file: one report, the line of equals signs and a CR LF,
      // with nothing before or after.
      EXPECT_TRUE(std::regex_match(read_file(dir.file(disk_runs::log_file_of(row.program))),
                                   std::regex(disk_runs::report_pattern(row.program, row.megabytes, row.drive, true) +
                                              disk_runs::equals_line + "\r\n")))
          << row.name;
      break;
    case Ends::banner_only:
      pattern = disk_runs::start_pattern(row.program);
      // A cancelled run stops after the banner, so the start pattern is cut just before its
      // "Starting" line. That text must occur in the pattern: if find returned npos, resize would
      // throw.
      pattern.resize(pattern.find("\nStarting"));
      break;
    case Ends::no_test_file:
      pattern = disk_runs::start_pattern(row.program) + disk_runs::literal("\nERROR OPENING TEST FILE...\n");
      break;
    // Not a real ending; a row that carries it by mistake fails here instead of being compared
    // with an empty pattern.
    case Ends::count:
      ADD_FAILURE() << row.name << ": no way to end";
      break;
  }
  // The || binds tighter than the ?:, so both completed runs expect 0, while a cancelled run and a
  // refused drive expect 1.
  int expected_status = row.ends == Ends::screen_report || row.ends == Ends::log_report ? 0 : 1;
  EXPECT_EQ(result.exit_status, expected_status) << row.name;
  EXPECT_TRUE(std::regex_match(result.output, std::regex(pattern))) << row.name << ":\n" << result.output;
  EXPECT_EQ(list_directory(dir.path), left_behind) << row.name;
  // The argument as given, and how a directory becomes a drive.
  std::string error_line = row.ends == Ends::no_test_file
                               ? disk_runs::error_line(row.program, row.arguments[0], disk_runs::no_drive_reason)
                               : "";
  // A cancelled run exits with 1 yet writes nothing to standard error; a refused drive alone has a
  // line there.
  EXPECT_EQ(result.errors, error_line) << row.name;
}

// The prefix makes this suite Rows/CommandLine, which keeps it apart from the plain CommandLine
// tests below, since GoogleTest wants a single fixture class per suite.
INSTANTIATE_TEST_SUITE_P(Rows, CommandLine, ::testing::ValuesIn(cases), disk_runs::row_name<Case>);

TEST(CommandLine, DriveWithoutAVariableIsTheWorkingDirectory) {
  TempDir dir;
  test_support::RunOptions options;
  options.arguments = {"Q", "1", "1"};
  options.directory = dir.path;
  // Removed in case the environment of the test run defines it, which would lead the drive
  // elsewhere. Destination "1" makes the run leave a log, and the place of that log shows which
  // directory was used.
  options.unset_environment = {"ZY_DRIVE_Q"};
  auto result = test_support::run_program(ZYDISK_PATH, options);
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(list_directory(dir.path), "ZYDISK.LOG\n");
}

// The report's header shows the start date for any year a four-digit stamp
// holds, 2038 and later included, and none before 1970.
TEST(CommandLine, TheReportHeaderCarriesTheStartDateUnderAFakedClock) {
  struct Stamp {
    // 2147483648 is 2^31, one more than a signed 32-bit time can hold, and 253402300799 is the
    // last second of the year 9999.
    const char* seconds;  // since 1970, in UTC
    // The stamp brings its own line end, so a header without one has a line break fewer.
    const char* stamp;    // "" for none
  };
  const Stamp stamps[] = {
      {"794736303", "Thu Mar  9 08:05:03 1995\n"},
      {"2147483648", "Tue Jan 19 03:14:08 2038\n"},
      {"4107542400", "Mon Mar  1 00:00:00 2100\n"},
      {"253402300799", "Fri Dec 31 23:59:59 9999\n"},
      {"-1", ""},
  };
  for (const auto& row : stamps) {
    TempDir dir;
    auto options = disk_runs::on_drive_d(dir.path, {"D", "1", "0"});
    // The preloaded library takes its time from ZY_TEST_TIME, so both entries are needed together.
    options.environment.push_back({"LD_PRELOAD", FAKE_TIME_PATH});
    options.environment.push_back({"ZY_TEST_TIME", row.seconds});
    // The expected stamps are in UTC; under the machine's own zone the hour, and at midnight the
    // date, could differ.
    options.environment.push_back({"TZ", "UTC"});
    auto result = test_support::run_program(ZYDISK_PATH, options);
    EXPECT_EQ(result.exit_status, 0) << row.seconds << result.errors;
    std::string header = "\nDISK I/O results for 1 MB file on drive D   -   " + std::string(row.stamp) + "\n\n";
    EXPECT_NE(result.output.find(header), std::string::npos) << row.seconds << ":\n" << result.output;
  }
}

}  // namespace
