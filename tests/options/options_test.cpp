/*
 * Drives the built programs as child processes and compares what they print, return and leave
 * behind. Each table row starts one program in a fresh temporary directory standing in for drive
 * D, and the row's expected ending selects the checks on exit status and streams. Report rows are
 * matched against patterns shared through disk_runs, since their figures differ from run to run.
 * Most endings then meet in a final check of the directory's contents. One further test covers a
 * size limit that depends on the machine's free space.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/disk/disk_runs.h"

// The long options of all three programs, run end to end: what each prints,
// its exit status and the files it leaves in the drive's directory.
namespace {

using test_support::list_directory;
using test_support::TempDir;

enum class Tool { zydisk, zydt, system };

// The paths are macros that the build has to define, so the tests run the programs just built and
// not installed ones.
const char* path_of(Tool tool) {
  switch (tool) {
    case Tool::zydisk: return ZYDISK_PATH;
    case Tool::zydt: return ZYDT_PATH;
    case Tool::system: return SYSTEM_PATH;
  }
  // Reached only by a value outside the enumeration; the switch has no default.
  return "";
}

// The name as the programs print it, before their error lines and in their usage and version
// lines.
const char* name_of(Tool tool) {
  switch (tool) {
    case Tool::zydisk: return "ZYDISK";
    case Tool::zydt: return "ZYDT";
    case Tool::system: return "SYSTEM";
  }
  return "";
}

// SYSTEM would come out as ZYDISK here, but no row asks: its rows end in help, a version or a
// usage error, and those checks don't call this.
disk_runs::Program program_of(Tool tool) {
  return tool == Tool::zydt ? disk_runs::Program::zydt : disk_runs::Program::zydisk;
}

// The exit status follows from the ending: 2 for a usage error, 0 for help, version and reports, 1
// when the test file cannot be named or written.
enum class Ends { usage_error, help, version, screen_report, log_report, no_test_file, write_error };

struct Case {
  const char* name;
  Tool tool;
  // Passed on as given; the D among them is the drive that on_drive_d sets up.
  std::vector<std::string> arguments;
  Ends ends;
  std::string error;   // the usage error's line after "PROGRAM: ", without " (see --help)\n"
  int megabytes = 0;   // of a report
  bool direct = false;  // the report says the file cache was not used
  // In bytes, handed to the child's run options; rows that don't need one leave it at -1.
  long file_size_limit = -1;
};

constexpr long megabyte = 1048576;

// The position of an argument decides what it is. In "D --size=5 0" the drive has already ended
// the options, so --size=5 is read as argument 2 and the run uses 2 MB and not 5. A real --size
// wins over argument 2: "--size 3 D 9 0" runs 3 MB. Range errors quote the joined form even when
// the value came as the next argument, so "--size 9" is reported as --size=9. The accepted ranges
// differ: 1 to 15 for ZYDISK, from 10 for ZYDT.
const Case cases[] = {
    // --help and --version: exit 0, nothing measured, whatever follows.
    {"ZYDISK help", Tool::zydisk, {"--help"}, Ends::help, ""},
    {"ZYDT help", Tool::zydt, {"--help", "D", "1", "0"}, Ends::help, ""},
    {"SYSTEM help", Tool::system, {"--help"}, Ends::help, ""},
    {"ZYDISK version", Tool::zydisk, {"--version"}, Ends::version, ""},
    {"ZYDT version", Tool::zydt, {"--version"}, Ends::version, ""},
    {"SYSTEM version", Tool::system, {"--version", "X"}, Ends::version, ""},
    {"help before version wins", Tool::system, {"--version", "--help"}, Ends::help, ""},
    // Usage errors: one line on standard error, exit 2, nothing written.
    {"unknown option", Tool::zydisk, {"--x", "D", "1", "0"}, Ends::usage_error, "unknown option '--x'"},
    {"unknown option with a value", Tool::zydt, {"--x=1"}, Ends::usage_error, "unknown option '--x'"},
    {"SYSTEM unknown option", Tool::system, {"--direct"}, Ends::usage_error, "unknown option '--direct'"},
    {"size 0", Tool::zydisk, {"--size=0", "D"}, Ends::usage_error,
     "--size=0: the value must be a whole number from 1 to 15"},
    {"ZYDISK size 16", Tool::zydisk, {"--size=16", "D"}, Ends::usage_error,
     "--size=16: the value must be a whole number from 1 to 15"},
    {"ZYDT size 9", Tool::zydt, {"--size", "9", "D"}, Ends::usage_error,
     "--size=9: the value must be a whole number from 10 to 1048575"},
    {"size abc", Tool::zydisk, {"--size=abc", "D"}, Ends::usage_error,
     "--size=abc: the value must be a whole number from 1 to 15"},
    {"size with a sign", Tool::zydisk, {"--size=+2", "D"}, Ends::usage_error,
     "--size=+2: the value must be a whole number from 1 to 15"},
    {"size empty", Tool::zydisk, {"--size=", "D"}, Ends::usage_error,
     "--size=: the value must be a whole number from 1 to 15"},
    {"size without its value", Tool::zydisk, {"--size"}, Ends::usage_error, "option '--size' needs a value"},
    {"a flag given a value", Tool::zydisk, {"--direct=1", "D"}, Ends::usage_error,
     "option '--direct' takes no value"},
    {"help given a value", Tool::system, {"--help=1"}, Ends::usage_error, "option '--help' takes no value"},
    // "--" ends the options; after the first positional argument everything is positional.
    {"-- then the drive", Tool::zydisk, {"--", "D", "1", "0"}, Ends::screen_report, "", 1},
    {"an option after the drive is the size", Tool::zydisk, {"D", "--size=5", "0"}, Ends::screen_report, "", 2},
    {"an option as destination is the log", Tool::zydisk, {"D", "1", "--help"}, Ends::log_report, "", 1},
    {"-- alone, drive and size", Tool::zydt, {"--", "D", "1", "0"}, Ends::screen_report, "", 10},
    {"after -- an option is the drive", Tool::zydisk, {"--", "--help", "1", "0"}, Ends::no_test_file, ""},
    {"direct on a drive that is no letter", Tool::zydisk, {"--direct", "-", "1", "0"}, Ends::no_test_file, ""},
    // --size in place of argument 2, as "--size=MB" or "--size MB".
    {"ZYDISK size 15", Tool::zydisk, {"--size=15", "D", "1", "0"}, Ends::screen_report, "", 15},
    {"size as the next argument", Tool::zydisk, {"--size", "3", "D", "9", "0"}, Ends::screen_report, "", 3},
    {"size to the log", Tool::zydisk, {"--size=12", "D", "", "1"}, Ends::log_report, "", 12},
    // ZYDT writes and reads exactly the 200 MB: one byte less of room is too little.
    {"ZYDT size 200", Tool::zydt, {"--size=200", "D", "1", "0"}, Ends::screen_report, "", 200, false, 200 * megabyte},
    {"ZYDT size 200 needs 200 MB", Tool::zydt, {"--size=200", "D", "1", "0"}, Ends::write_error, "", 200, false,
     200 * megabyte - 1},
    // --direct: the report gets its line, the figures are the device's.
    {"direct to the log", Tool::zydisk, {"--direct", "--size=1", "D", "1", "1"}, Ends::log_report, "", 1, true},

};

// A row as the table reads, for a failure and --gtest_list_tests.
void PrintTo(const Case& row, std::ostream* out) {
  static const char* const ends[] = {"usage error", "help", "version", "screen report", "log report", "no test file"};
  *out << '"' << row.name << "\": " << name_of(row.tool);
  // Quoted, so that empty arguments and ones with spaces can be told apart.
  for (const std::string& argument : row.arguments) {
    *out << ' ' << ::testing::PrintToString(argument);
  }
  *out << " -> " << ends[static_cast<int>(row.ends)];
  if (!row.error.empty()) {
    *out << ' ' << ::testing::PrintToString(row.error);
  }
  if (row.megabytes != 0) {
    *out << ", " << row.megabytes << " MB";
  }
}

class Options : public ::testing::TestWithParam<Case> {};

// The switch checks the streams and status; the directory is checked once after it, so an ending
// that leaves its log behind has to say so in expected_log.
TEST_P(Options, EndAsTheyShould) {
  const Case& row = GetParam();
  // A new directory for each row, so files from one run can't be taken for another's.
  TempDir dir(disk_runs::disk_backed_parent());
  auto options = disk_runs::on_drive_d(dir.path, row.arguments);
  options.file_size_limit = row.file_size_limit;
  auto result = test_support::run_program(path_of(row.tool), options);
  std::string name = name_of(row.tool);
  // Stays empty unless the row writes a log, and then the directory has to be empty after the run.
  std::string expected_log;
  switch (row.ends) {
    case Ends::usage_error:
      EXPECT_EQ(result.exit_status, 2) << row.name;
      EXPECT_EQ(result.output, "") << row.name;
      // Compared whole, which also proves that the error is a single line with nothing after it.
      EXPECT_EQ(result.errors, name + ": " + row.error + " (see --help)\n") << row.name;
      break;
    case Ends::help:
      EXPECT_EQ(result.exit_status, 0) << row.name;
      EXPECT_EQ(result.output.rfind("Usage: " + name + " [OPTION]... ", 0), 0u) << row.name << result.output;
      // Every option of the program has its line; SYSTEM has no disk options.
      for (const char* option : {"--help", "--version", "--"})
        EXPECT_NE(result.output.find("\n  " + std::string(option) + " "), std::string::npos) << row.name << option;
      // Two booleans compared: the option must be missing for SYSTEM and present for the other
      // two, so either mistake fails.
      EXPECT_EQ(result.output.find("--direct") == std::string::npos, row.tool == Tool::system) << row.name;
      EXPECT_EQ(result.output.find("--size=MB") == std::string::npos, row.tool == Tool::system) << row.name;
      if (row.tool != Tool::system) {
        for (const std::string& topic : {std::string("ZY_DRIVE_X"), std::string("destination"), name + ".LOG"})
          EXPECT_NE(result.output.find(topic), std::string::npos) << row.name << topic;
      }
      // It fits a terminal of 80 columns, and no option runs into its text.
      {
        std::istringstream lines(result.output);
        for (std::string line; std::getline(lines, line);) {
          // 79 characters leave the last column free, as some terminals wrap when it is filled.
          EXPECT_LE(line.size(), 79u) << row.name << ": " << line;
          // The search starts past the two spaces of indentation, so it finds the first space
          // after the option's name. Lines with an option alone have none and are skipped.
          if (line.rfind("  --", 0) == 0 && line.find(' ', 2) != std::string::npos) {
            // From that space on there must be a double one, the gap between the option's column
            // and its text.
            EXPECT_NE(line.find("  ", line.find(' ', 2)), std::string::npos) << row.name << ": " << line;
          }
        }
      }
      EXPECT_EQ(result.errors, "") << row.name;
      break;
    case Ends::version:
      EXPECT_EQ(result.exit_status, 0) << row.name;
      EXPECT_EQ(result.output, name + " 1.00\n") << row.name;
      EXPECT_EQ(result.errors, "") << row.name;
      break;
    // Both endings share their checks; what goes to standard output is matched in either case,
    // with to_log choosing the pattern for it.
    case Ends::screen_report:
    case Ends::log_report: {
      bool to_log = row.ends == Ends::log_report;
      auto program = program_of(row.tool);
      EXPECT_EQ(result.exit_status, 0) << row.name;
      // regex_match has to cover the whole output, so stray text before or after the report fails
      // too.
      EXPECT_TRUE(std::regex_match(
          result.output, std::regex(disk_runs::completed_run_pattern(program, row.megabytes, 'D', to_log, row.direct))))
          << row.name << ":\n" << result.output;
      if (to_log) {
        // list_directory is compared as one name to a line, hence the newline. With the log as the
        // only entry, the scratch file must be gone.
        expected_log = std::string(disk_runs::log_file_of(program)) + "\n";
        // The log holds exactly one report closed by the line of equals signs, and that line ends
        // in CR LF.
        EXPECT_TRUE(std::regex_match(
            test_support::read_file(dir.file(disk_runs::log_file_of(program))),
            std::regex(disk_runs::report_pattern(program, row.megabytes, 'D', true, row.direct) +
                       disk_runs::equals_line + "\r\n")))
            << row.name;
      }
      break;
    }
    // Comes from the row whose file size limit is one byte short of 200 MB; the row before it,
    // with exactly 200 MB, succeeds. The program gets past its opening lines and fails while
    // writing.
    case Ends::write_error:
      EXPECT_EQ(result.exit_status, 1) << row.name;
      EXPECT_TRUE(std::regex_match(result.output,
                                   std::regex(disk_runs::start_pattern(program_of(row.tool)) +
                                              disk_runs::literal("\nSequential write test...\n\nERROR WRITING TO TEST FILE...\n"))))
          << row.name << ":\n" << result.output;
      return;  // what stays of the scratch file is not the option's business
    // The failure shows on both streams: the reason goes to standard error, while standard output
    // still has the usual start and then the error in place of a report.
    case Ends::no_test_file:
      EXPECT_EQ(result.exit_status, 1) << row.name;
      // No direct I/O refusal, nothing was opened: the name has no drive.
      EXPECT_TRUE(std::regex_match(result.errors, std::regex("(ZYDISK|ZYDT): [^\n]*: not a drive letter\n")))
          << row.name << ": " << result.errors;
      EXPECT_TRUE(std::regex_match(result.output, std::regex(disk_runs::start_pattern(program_of(row.tool)) +
                                                             disk_runs::literal("\nERROR OPENING TEST FILE...\n"))))
          << row.name << ":\n" << result.output;
      break;
  }
  // For usage errors, help and version this proves that nothing was written; for screen reports,
  // that the scratch file was removed.
  EXPECT_EQ(list_directory(dir.path), expected_log) << row.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, Options, ::testing::ValuesIn(cases), disk_runs::row_name<Case>);

// ZYDT's --size goes up to what the drive's file system has free, and no further.
TEST(Options, ZydtSizeBeyondTheFreeSpaceIsAUsageError) {
  TempDir dir(disk_runs::disk_backed_parent());
  // 1048575 is the top of the range ZYDT accepts, so the value passes the range check and meets
  // the one for free space. That takes a file system with less than this free, which is 1 MB short
  // of 1 TiB.
  auto result = test_support::run_program(ZYDT_PATH, disk_runs::on_drive_d(dir.path, {"--size=1048575", "D", "1", "0"}));
  EXPECT_EQ(result.exit_status, 2);
  // The free space differs by machine, so any number is accepted; the rest of the line is fixed,
  // with its brackets escaped.
  EXPECT_TRUE(std::regex_match(result.errors,
                               std::regex("ZYDT: --size=1048575: drive D has only [0-9]+ MB free \\(see --help\\)\n")))
      << result.errors;
  // The refusal has to come before the tests start, and not after part of the file has been
  // written.
  EXPECT_EQ(result.output.find("Starting Disk tests"), std::string::npos) << result.output;
  EXPECT_EQ(list_directory(dir.path), "");
}

}  // namespace
