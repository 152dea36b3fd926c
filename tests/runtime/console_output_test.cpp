#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

// Output that never reached the user makes no successful run, in every program.
namespace {

using test_support::TempDir;

struct Case {
  const char* name;
  const char* program;
  std::vector<std::string> arguments;
  const char* output_to;  // standard output: a full device, or closed
  const char* line;       // what standard error says
};

const Case cases[] = {
    {"ZYDISK to a full device", ZYDISK_PATH, {"D", "1", "1"}, "/dev/full",
     "ZYDISK: standard output: No space left on device\n"},
    {"ZYDISK with standard output closed", ZYDISK_PATH, {"D", "1", "1"}, "-",
     "ZYDISK: standard output: Bad file descriptor\n"},
    {"ZYDT with standard output closed", ZYDT_PATH, {"D", "1", "0"}, "-",
     "ZYDT: standard output: Bad file descriptor\n"},
    {"SYSTEM to a full device", SYSTEM_PATH, {}, "/dev/full", "SYSTEM: standard output: No space left on device\n"},
    {"SYSTEM with standard output closed", SYSTEM_PATH, {}, "-", "SYSTEM: standard output: Bad file descriptor\n"},
    // The help and the version are output like any other: lost, they end with 1 too.
    {"ZYDISK help to a full device", ZYDISK_PATH, {"--help"}, "/dev/full",
     "ZYDISK: standard output: No space left on device\n"},
    {"ZYDT version with standard output closed", ZYDT_PATH, {"--version"}, "-",
     "ZYDT: standard output: Bad file descriptor\n"},
    {"SYSTEM help to a full device", SYSTEM_PATH, {"--help"}, "/dev/full",
     "SYSTEM: standard output: No space left on device\n"},
};

void PrintTo(const Case& row, std::ostream* out) { *out << row.name; }

class LostConsoleOutput : public ::testing::TestWithParam<Case> {};

TEST_P(LostConsoleOutput, EndsTheRunWithStatusOneAndALineOnStandardError) {
  const Case& row = GetParam();
  TempDir dir;
  test_support::RunOptions options;
  options.arguments = row.arguments;
  options.directory = dir.path;
  options.environment = {{"ZY_DRIVE_D", dir.path}};
  options.output_to = row.output_to;
  auto result = test_support::run_program(row.program, options);
  EXPECT_EQ(result.exit_status, 1) << row.name;
  EXPECT_EQ(result.errors, row.line) << row.name;
  // No file of the run took the console's place: the log holds its report and nothing else.
  std::string left = test_support::list_directory(dir.path);
  if (row.arguments.size() == 3 && row.arguments[2] == "1") {
    EXPECT_EQ(left, "ZYDISK.LOG\n") << row.name;
    std::string log = test_support::read_file(dir.file("ZYDISK.LOG"));
    EXPECT_EQ(log.find("DISK I/O results"), 2u) << row.name << ":\n" << log;
    EXPECT_EQ(log.find("test..."), std::string::npos) << row.name << ":\n" << log;
    EXPECT_EQ(log.substr(log.size() - 5), "===\r\n") << row.name << ":\n" << log;
  } else {
    EXPECT_EQ(left, "") << row.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, LostConsoleOutput, ::testing::ValuesIn(cases), [](const auto& row) {
  std::string name;
  for (const char* at = row.param.name; *at != '\0'; ++at) name += std::isalnum(static_cast<unsigned char>(*at)) ? *at : '_';
  return name;
});

}  // namespace
