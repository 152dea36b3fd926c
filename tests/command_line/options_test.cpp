#include <gtest/gtest.h>

#include <iterator>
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

const char* path_of(Tool tool) {
  switch (tool) {
    case Tool::zydisk: return ZYDISK_PATH;
    case Tool::zydt: return ZYDT_PATH;
    case Tool::system: return SYSTEM_PATH;
  }
  return "";
}

const char* name_of(Tool tool) {
  switch (tool) {
    case Tool::zydisk: return "ZYDISK";
    case Tool::zydt: return "ZYDT";
    case Tool::system: return "SYSTEM";
  }
  return "";
}

disk_runs::Program program_of(Tool tool) {
  return tool == Tool::zydt ? disk_runs::Program::zydt : disk_runs::Program::zydisk;
}

// The rows of each outcome share the fields they need; `name` names the row
// in a failure and in --gtest_list_tests.
struct Invocation {
  const char* name;
  Tool tool;
  std::vector<std::string> arguments;
};

struct UsageError {
  const char* name;
  Tool tool;
  std::vector<std::string> arguments;
  std::string error;  // the line after "PROGRAM: ", without " (see --help)\n"
};

// How a run with accepted options ends.
enum class RunEnd { screen_report, log_report, no_test_file, write_error, count };
constexpr const char* run_end_names[] = {"screen report", "log report", "no test file", "write error"};
static_assert(std::size(run_end_names) == static_cast<std::size_t>(RunEnd::count), "a name for every way a run ends");

struct AcceptedRun {
  const char* name;
  Tool tool;
  std::vector<std::string> arguments;
  RunEnd ends;
  int megabytes = 0;    // of a report
  bool direct = false;  // the report says the file cache was not used
  long file_size_limit = -1;
};

constexpr long megabyte = 1048576;

void print_command(const char* name, Tool tool, const std::vector<std::string>& arguments, std::ostream* out) {
  *out << '"' << name << "\": " << name_of(tool);
  for (const std::string& argument : arguments) *out << ' ' << ::testing::PrintToString(argument);
}
void PrintTo(const Invocation& row, std::ostream* out) { print_command(row.name, row.tool, row.arguments, out); }
void PrintTo(const UsageError& row, std::ostream* out) {
  print_command(row.name, row.tool, row.arguments, out);
  *out << " -> " << ::testing::PrintToString(row.error);
}
void PrintTo(const AcceptedRun& row, std::ostream* out) {
  print_command(row.name, row.tool, row.arguments, out);
  *out << " -> " << run_end_names[static_cast<std::size_t>(row.ends)];
  if (row.megabytes != 0) *out << ", " << row.megabytes << " MB";
}

// --help: exit 0, nothing measured, whatever follows.
const Invocation help_rows[] = {
    {"ZYDISK help", Tool::zydisk, {"--help"}},
    {"ZYDT help", Tool::zydt, {"--help", "D", "1", "0"}},
    {"SYSTEM help", Tool::system, {"--help"}},
    {"help before version wins", Tool::system, {"--version", "--help"}},
};

const Invocation version_rows[] = {
    {"ZYDISK version", Tool::zydisk, {"--version"}},
    {"ZYDT version", Tool::zydt, {"--version"}},
    {"SYSTEM version", Tool::system, {"--version", "X"}},
};

const std::string zydisk_range = ": the value must be a whole number from 1 to 15";
const std::string zydt_range = ": the value must be a whole number from 10 to 1048575";
const std::string system_threads = ": the value must be a whole number from 1 to 1024, or all";
const std::string system_array_size = ": the value must be a whole number from 1 to 10240";

// One line on standard error, exit 2, nothing written.
const UsageError usage_error_rows[] = {
    {"unknown option", Tool::zydisk, {"--x", "D", "1", "0"}, "unknown option '--x'"},
    {"unknown option with a value", Tool::zydt, {"--x=1"}, "unknown option '--x'"},
    {"SYSTEM unknown option", Tool::system, {"--direct"}, "unknown option '--direct'"},
    {"size 0", Tool::zydisk, {"--size=0", "D"}, "--size=0" + zydisk_range},
    {"ZYDISK size 16", Tool::zydisk, {"--size=16", "D"}, "--size=16" + zydisk_range},
    {"ZYDT size 9", Tool::zydt, {"--size", "9", "D"}, "--size=9" + zydt_range},
    {"ZYDT size 1048576", Tool::zydt, {"--size=1048576", "D"}, "--size=1048576" + zydt_range},
    // Values that wrap into the range in a 32-bit or a 64-bit accumulator.
    {"size 2 to the 32 plus 1", Tool::zydisk, {"--size=4294967297", "D"}, "--size=4294967297" + zydisk_range},
    {"size 2 to the 64 plus 1", Tool::zydisk, {"--size=18446744073709551617", "D"},
     "--size=18446744073709551617" + zydisk_range},
    {"ZYDT size 2 to the 32 plus 10", Tool::zydt, {"--size=4294967306", "D"}, "--size=4294967306" + zydt_range},
    {"ZYDT size 2 to the 64 plus 10", Tool::zydt, {"--size=18446744073709551626", "D"},
     "--size=18446744073709551626" + zydt_range},
    {"size abc", Tool::zydisk, {"--size=abc", "D"}, "--size=abc" + zydisk_range},
    {"size with a sign", Tool::zydisk, {"--size=+2", "D"}, "--size=+2" + zydisk_range},
    {"size empty", Tool::zydisk, {"--size=", "D"}, "--size=" + zydisk_range},
    {"size without its value", Tool::zydisk, {"--size"}, "option '--size' needs a value"},
    {"a flag given a value", Tool::zydisk, {"--direct=1", "D"}, "option '--direct' takes no value"},
    {"help given a value", Tool::system, {"--help=1"}, "option '--help' takes no value"},
    // Bytes a terminal would act on are shown as escapes, so the message stays
    // one line and does what it says; valid UTF-8 text is shown as it is.
    {"a line end in the value", Tool::zydisk, {"--size=5\n", "D"}, "--size=5\\n" + zydisk_range},
    {"an escape sequence in the name", Tool::zydt, {"--\x1b[2J\r", "D"}, "unknown option '--\\e[2J\\r'"},
    {"invalid UTF-8 and a C1 control", Tool::system, {"--label\xff\xc2\x9b"}, "unknown option '--label\\xff\\xc2\\x9b'"},
    {"UTF-8 text as it is", Tool::zydisk, {"--size=\xc3\xa9", "D"}, "--size=\xc3\xa9" + zydisk_range},
    // SYSTEM's threads: a count or "all"; arrays of whole megabytes.
    {"threads 0", Tool::system, {"--threads=0"}, "--threads=0" + system_threads},
    {"threads 1025", Tool::system, {"--threads=1025"}, "--threads=1025" + system_threads},
    {"threads any", Tool::system, {"--threads=any"}, "--threads=any" + system_threads},
    {"threads empty", Tool::system, {"--threads="}, "--threads=" + system_threads},
    {"pin given a value", Tool::system, {"--pin=1"}, "option '--pin' takes no value"},
    {"array size 0", Tool::system, {"--array-size=0"}, "--array-size=0" + system_array_size},
    {"array size 10241", Tool::system, {"--array-size=10241"}, "--array-size=10241" + system_array_size},
    {"threads on ZYDISK", Tool::zydisk, {"--threads=2", "D"}, "unknown option '--threads'"},
};

const AcceptedRun run_rows[] = {
    // "--" ends the options; after the first positional argument everything is positional.
    {"-- then the drive", Tool::zydisk, {"--", "D", "1", "0"}, RunEnd::screen_report, 1},
    {"an option after the drive is the size", Tool::zydisk, {"D", "--size=5", "0"}, RunEnd::screen_report, 2},
    {"an option as destination is the log", Tool::zydisk, {"D", "1", "--help"}, RunEnd::log_report, 1},
    {"-- alone, drive and size", Tool::zydt, {"--", "D", "1", "0"}, RunEnd::screen_report, 10},
    {"after -- an option is the drive", Tool::zydisk, {"--", "--help", "1", "0"}, RunEnd::no_test_file},
    {"direct on a drive that is no letter", Tool::zydisk, {"--direct", "-", "1", "0"}, RunEnd::no_test_file},
    // --size in place of argument 2, as "--size=MB" or "--size MB", at the ends of its range.
    {"ZYDISK size 1", Tool::zydisk, {"--size=1", "D", "9", "0"}, RunEnd::screen_report, 1},
    {"ZYDISK size 15", Tool::zydisk, {"--size=15", "D", "1", "0"}, RunEnd::screen_report, 15},
    {"ZYDT size 10", Tool::zydt, {"--size=10", "D", "5", "0"}, RunEnd::screen_report, 10},
    {"size as the next argument", Tool::zydisk, {"--size", "3", "D", "9", "0"}, RunEnd::screen_report, 3},
    {"size to the log", Tool::zydisk, {"--size=12", "D", "", "1"}, RunEnd::log_report, 12},
    // ZYDT writes and reads exactly the 200 MB: one byte less of room is too little.
    {"ZYDT size 200", Tool::zydt, {"--size=200", "D", "1", "0"}, RunEnd::screen_report, 200, false, 200 * megabyte},
    {"ZYDT size 200 needs 200 MB", Tool::zydt, {"--size=200", "D", "1", "0"}, RunEnd::write_error, 200, false,
     200 * megabyte - 1},
    // --direct: the report gets its line, the figures are the device's.
    {"direct to the log", Tool::zydisk, {"--direct", "--size=1", "D", "1", "1"}, RunEnd::log_report, 1, true},
};

test_support::RunResult run_in(const TempDir& dir, Tool tool, const std::vector<std::string>& arguments,
                               long file_size_limit = -1) {
  auto options = disk_runs::on_drive_d(dir.path, arguments);
  options.file_size_limit = file_size_limit;
  return test_support::run_program(path_of(tool), options);
}

class OptionsHelp : public ::testing::TestWithParam<Invocation> {};

// The usage, on standard output: every option of the program has its line,
// SYSTEM has no disk options, and it fits a terminal of 80 columns.
TEST_P(OptionsHelp, PrintsTheUsageAndMeasuresNothing) {
  const Invocation& row = GetParam();
  TempDir dir(disk_runs::disk_backed_parent());
  auto result = run_in(dir, row.tool, row.arguments);
  std::string name = name_of(row.tool);
  EXPECT_EQ(result.exit_status, 0) << row.name;
  EXPECT_EQ(result.output.rfind("Usage: " + name + " [OPTION]... ", 0), 0u) << row.name << result.output;
  for (const char* option : {"--help", "--version", "--"})
    EXPECT_NE(result.output.find("\n  " + std::string(option) + " "), std::string::npos) << row.name << option;
  // Every status the program can end with: 1 also for SYSTEM, whose output may be lost.
  EXPECT_TRUE(std::regex_search(result.output, std::regex("\nExit status: 0 [^]*, 1 [^]*, 2 after a\\s+usage error\\.\n")))
      << row.name << ":\n" << result.output;
  EXPECT_EQ(result.output.find("--direct") == std::string::npos, row.tool == Tool::system) << row.name;
  EXPECT_EQ(result.output.find("--size=MB") == std::string::npos, row.tool == Tool::system) << row.name;
  if (row.tool != Tool::system) {
    for (const std::string& topic : {std::string("ZY_DRIVE_X"), std::string("destination"), name + ".LOG"})
      EXPECT_NE(result.output.find(topic), std::string::npos) << row.name << topic;
  }
  // No option runs into its text.
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 79u) << row.name << ": " << line;
    if (line.rfind("  --", 0) == 0 && line.find(' ', 2) != std::string::npos) {
      EXPECT_NE(line.find("  ", line.find(' ', 2)), std::string::npos) << row.name << ": " << line;
    }
  }
  EXPECT_EQ(result.errors, "") << row.name;
  EXPECT_EQ(list_directory(dir.path), "") << row.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, OptionsHelp, ::testing::ValuesIn(help_rows), disk_runs::row_name<Invocation>);

class OptionsVersion : public ::testing::TestWithParam<Invocation> {};

TEST_P(OptionsVersion, PrintsTheNameAndVersionAndMeasuresNothing) {
  const Invocation& row = GetParam();
  TempDir dir(disk_runs::disk_backed_parent());
  auto result = run_in(dir, row.tool, row.arguments);
  EXPECT_EQ(result.exit_status, 0) << row.name;
  EXPECT_EQ(result.output, std::string(name_of(row.tool)) + " 1.00\n") << row.name;
  EXPECT_EQ(result.errors, "") << row.name;
  EXPECT_EQ(list_directory(dir.path), "") << row.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, OptionsVersion, ::testing::ValuesIn(version_rows), disk_runs::row_name<Invocation>);

class OptionsUsageError : public ::testing::TestWithParam<UsageError> {};

TEST_P(OptionsUsageError, IsOneLineAndExitStatus2WithNothingWritten) {
  const UsageError& row = GetParam();
  TempDir dir(disk_runs::disk_backed_parent());
  auto result = run_in(dir, row.tool, row.arguments);
  EXPECT_EQ(result.exit_status, 2) << row.name;
  EXPECT_EQ(result.output, "") << row.name;
  EXPECT_EQ(result.errors, std::string(name_of(row.tool)) + ": " + row.error + " (see --help)\n") << row.name;
  EXPECT_EQ(list_directory(dir.path), "") << row.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, OptionsUsageError, ::testing::ValuesIn(usage_error_rows), disk_runs::row_name<UsageError>);

class OptionsRun : public ::testing::TestWithParam<AcceptedRun> {};

// Accepted options: the run measures, and ends with its report, or with the
// status line of the fault it meets.
TEST_P(OptionsRun, MeasuresAndEndsAsTheOptionsSay) {
  const AcceptedRun& row = GetParam();
  TempDir dir(disk_runs::disk_backed_parent());
  auto result = run_in(dir, row.tool, row.arguments, row.file_size_limit);
  auto program = program_of(row.tool);
  std::string start = disk_runs::start_pattern(program);
  std::string expected_log;
  switch (row.ends) {
    case RunEnd::screen_report:
    case RunEnd::log_report: {
      bool to_log = row.ends == RunEnd::log_report;
      EXPECT_EQ(result.exit_status, 0) << row.name;
      EXPECT_TRUE(std::regex_match(
          result.output, std::regex(disk_runs::completed_run_pattern(program, row.megabytes, 'D', to_log, row.direct))))
          << row.name << ":\n" << result.output;
      if (to_log) {
        expected_log = std::string(disk_runs::log_file_of(program)) + "\n";
        EXPECT_TRUE(std::regex_match(test_support::read_file(dir.file(disk_runs::log_file_of(program))),
                                     std::regex(disk_runs::report_pattern(program, row.megabytes, 'D', true, row.direct) +
                                                disk_runs::equals_line + "\r\n")))
            << row.name;
      }
      break;
    }
    case RunEnd::write_error:
      EXPECT_EQ(result.exit_status, 1) << row.name;
      EXPECT_TRUE(std::regex_match(result.output, std::regex(start + disk_runs::literal("\nSequential write test...\n"
                                                                                        "\nERROR WRITING TO TEST FILE...\n"))))
          << row.name << ":\n" << result.output;
      return;  // what stays of the scratch file is not the option's business
    case RunEnd::no_test_file:
      EXPECT_EQ(result.exit_status, 1) << row.name;
      // No direct I/O refusal, nothing was opened: the name has no drive.
      EXPECT_TRUE(std::regex_match(result.errors, std::regex("(ZYDISK|ZYDT): [^\n]*: " +
                                                             disk_runs::literal(disk_runs::no_drive_reason) + "\n")))
          << row.name << ": " << result.errors;
      EXPECT_TRUE(std::regex_match(result.output, std::regex(start + disk_runs::literal("\nERROR OPENING TEST FILE...\n"))))
          << row.name << ":\n" << result.output;
      break;
    case RunEnd::count:
      ADD_FAILURE() << row.name << ": no way to end";
      break;
  }
  EXPECT_EQ(list_directory(dir.path), expected_log) << row.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, OptionsRun, ::testing::ValuesIn(run_rows), disk_runs::row_name<AcceptedRun>);

// ZYDT's --size goes up to what the drive's file system has free, and no further.
TEST(Options, ZydtSizeBeyondTheFreeSpaceIsAUsageError) {
  TempDir dir(disk_runs::disk_backed_parent());
  auto result = test_support::run_program(ZYDT_PATH, disk_runs::on_drive_d(dir.path, {"--size=1048575", "D", "1", "0"}));
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_TRUE(std::regex_match(result.errors,
                               std::regex("ZYDT: --size=1048575: drive D has only [0-9]+ MB free \\(see --help\\)\n")))
      << result.errors;
  EXPECT_EQ(result.output.find("Starting Disk tests"), std::string::npos) << result.output;
  EXPECT_EQ(list_directory(dir.path), "");
}

}  // namespace
