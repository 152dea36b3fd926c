#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/disk/disk_runs.h"

namespace {

using disk_runs::literal;
using disk_runs::Program;
using test_support::list_directory;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

std::size_t size_of(const std::string& path) { return std::filesystem::file_size(path); }

TEST(LogFile, GrowsByOneBlockPerRunOlderFirstWithCrLfAndTheOldEndMarkRemoved) {
  TempDir dir;
  write_file(dir.file("ZYDISK.LOG"), "EARLIER RUN\r\n\x1a");
  for (const char* megabytes : {"1", "2"}) {
    auto result = test_support::run_program(ZYDISK_PATH, disk_runs::on_drive_d(dir.path, {"D", megabytes, "1"}));
    ASSERT_EQ(result.exit_status, 0) << result.output;
  }
  std::string block_end = std::string(disk_runs::equals_line) + "\r\n";
  std::string expected = literal("EARLIER RUN\r\n") + disk_runs::report_pattern(Program::zydisk, 1, 'D', true) +
                         block_end + disk_runs::report_pattern(Program::zydisk, 2, 'D', true) + block_end;
  std::string log = read_file(dir.file("ZYDISK.LOG"));
  EXPECT_TRUE(std::regex_match(log, std::regex(expected))) << log;
  EXPECT_EQ(test_support::count_of(log, "\n"), test_support::count_of(log, "\r\n")) << "a bare LF";
  EXPECT_EQ(list_directory(dir.path), "ZYDISK.LOG\n");
}

// The status line that ends the screen output of a failed run, after the banner.
std::string ends_with(const std::string& output, const std::string& status_line) {
  return output.size() >= status_line.size() ? output.substr(output.size() - status_line.size()) : output;
}

TEST(TestFileFaults, ADriveDirectoryThatIsMissingOrNotADirectoryFailsTheOpen) {
  TempDir dir;
  write_file(dir.file("plain"), "");
  for (const std::string& drive : {dir.file("missing"), dir.file("plain")}) {
    auto options = disk_runs::on_drive_d(dir.path, {"D", "1", "0"});
    options.environment = {{"ZY_DRIVE_D", drive}};
    auto result = test_support::run_program(ZYDISK_PATH, options);
    EXPECT_EQ(result.exit_status, 1) << drive;
    EXPECT_TRUE(std::regex_match(result.output, std::regex(disk_runs::start_pattern(Program::zydisk) +
                                                           literal("\nERROR OPENING TEST FILE...\n"))))
        << drive << ": " << result.output;
    EXPECT_EQ(list_directory(dir.path), "plain\n") << drive;
  }
}

TEST(TestFileFaults, ADriveDirectoryThatCannotBeWrittenFailsTheOpen) {
  TempDir dir;
  std::string drive = dir.file("read-only");
  ASSERT_EQ(mkdir(drive.c_str(), 0555), 0);
  auto options = disk_runs::on_drive_d(dir.path, {"D", "1", "0"});
  options.environment = {{"ZY_DRIVE_D", drive}};
  if (geteuid() == 0) {
    // Root writes anywhere: run the program as nobody, who may enter but not write.
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
    chmod(dir.path.c_str(), 0755);
    options.directory = drive;
    options.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  auto result = test_support::run_program(ZYDISK_PATH, options);
  EXPECT_EQ(result.exit_status, 1) << result.errors;
  EXPECT_EQ(ends_with(result.output, "\nStarting Disk tests...\n\nERROR OPENING TEST FILE...\n"),
            "\nStarting Disk tests...\n\nERROR OPENING TEST FILE...\n")
      << result.output;
  EXPECT_EQ(list_directory(drive), "");
}

// A file-size limit makes the disk fill up for real: the write that meets it comes back short.
TEST(TestFileFaults, AFullDiskEndsTheFirstSequentialWriteAndLeavesThePartialFile) {
  for (Program program : {Program::zydisk, Program::zydt}) {
    TempDir dir;
    auto options = disk_runs::on_drive_d(dir.path, {"D", "1", "0"});
    options.file_size_limit = 100000;
    auto result = test_support::run_program(disk_runs::path_of(program), options);
    EXPECT_EQ(result.exit_status, 1) << disk_runs::path_of(program);
    EXPECT_TRUE(std::regex_match(result.output, std::regex(disk_runs::start_pattern(program) +
                                                           literal("\nSequential write test...\n"
                                                                   "\nERROR WRITING TO TEST FILE...\n"))))
        << result.output;
    EXPECT_EQ(list_directory(dir.path), std::string(disk_runs::test_file_of(program)) + "\n");
    EXPECT_EQ(size_of(dir.file(disk_runs::test_file_of(program))), 100000u);
  }
}

// When the log cannot take the report, the measured results go to the screen.
TEST(LogFaults, ALogThatCannotBeOpenedOrWrittenShowsTheReportOnTheScreen) {
  struct Case {
    const char* name;
    bool log_is_a_directory;  // else a full log at the file-size limit
    const char* status_line;
  };
  const Case cases[] = {
      {"the log's name is taken by a directory", true, "\nERROR OPENING LOG FILE...\n"},
      {"the log is at the file-size limit", false, "\nERROR WRITING TO LOG FILE...\n"},
  };
  for (const auto& row : cases) {
    TempDir dir;
    auto options = disk_runs::on_drive_d(dir.path, {"D", "1", "1"});
    std::string log = dir.file("ZYDISK.LOG");
    std::string old_log(1048576, 'x');
    if (row.log_is_a_directory) {
      ASSERT_EQ(mkdir(log.c_str(), 0755), 0);
    } else {
      write_file(log, old_log);
      options.file_size_limit = 1048576;  // room for the 1 MB test file, none for the log
    }
    auto result = test_support::run_program(ZYDISK_PATH, options);
    EXPECT_EQ(result.exit_status, 1) << row.name;
    EXPECT_TRUE(std::regex_match(result.output, std::regex(disk_runs::start_pattern(Program::zydisk) +
                                                           disk_runs::sweep_pattern(Program::zydisk) +
                                                           literal(row.status_line) +
                                                           disk_runs::report_pattern(Program::zydisk, 1, 'D'))))
        << row.name << ":\n" << result.output;
    EXPECT_EQ(list_directory(dir.path), "ZYDISK.LOG\n") << row.name;
    if (!row.log_is_a_directory) {
      EXPECT_EQ(read_file(log), old_log) << row.name;
    }
  }
}

}  // namespace
