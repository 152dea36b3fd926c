#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <string>
#include <vector>

#include "tests/disk/disk_runs.h"

// --queue-depth as users meet it: the programs run end to end in temporary
// directories, under a file-size limit and in a sandbox that refuses io_uring.
namespace {

using disk_runs::literal;
using disk_runs::Program;
using test_support::list_directory;
using test_support::TempDir;

const char* name_of(Program program) { return program == Program::zydisk ? "ZYDISK" : "ZYDT"; }

// A bad depth is a usage error: one line, exit status 2, nothing written.
TEST(QueueDepthOption, ABadValueIsAUsageErrorAndNothingIsWritten) {
  struct Row {
    Program program;
    std::vector<std::string> arguments;
    std::string error;
  };
  const std::string range = ": the value must be a whole number from 1 to 256";
  const Row rows[] = {
      {Program::zydisk, {"--queue-depth=0", "D"}, "--queue-depth=0" + range},
      {Program::zydisk, {"--queue-depth=257", "D"}, "--queue-depth=257" + range},
      // 2 to the 32 plus 32 and 2 to the 64 plus 32: no wrap into the range.
      {Program::zydt, {"--queue-depth=4294967328", "D"}, "--queue-depth=4294967328" + range},
      {Program::zydisk, {"--queue-depth=18446744073709551648", "D"}, "--queue-depth=18446744073709551648" + range},
      {Program::zydt, {"--queue-depth", "32x", "D"}, "--queue-depth=32x" + range},
      {Program::zydt, {"--queue-depth=-1", "D"}, "--queue-depth=-1" + range},
      {Program::zydisk, {"--queue-depth="}, "--queue-depth=" + range},
      {Program::zydisk, {"--queue-depth"}, "option '--queue-depth' needs a value"},
  };
  for (const Row& row : rows) {
    TempDir dir;
    auto result = test_support::run_program(disk_runs::path_of(row.program), disk_runs::on_drive_d(dir.path, row.arguments));
    std::string command = row.arguments[0];
    EXPECT_EQ(result.exit_status, 2) << command;
    EXPECT_EQ(result.output, "") << command;
    EXPECT_EQ(result.errors, std::string(name_of(row.program)) + ": " + row.error + " (see --help)\n") << command;
    EXPECT_EQ(list_directory(dir.path), "") << command;
  }
}

// A kernel or sandbox that refuses io_uring: a clear error before anything
// is printed, timed or written. Depth 1 never asks for the ring.
TEST(QueueDepthOption, ARefusedRingEndsTheRunBeforeAnythingIsTimed) {
  struct Row {
    Program program;
    int refusal;
    const char* reason;
  };
  const Row rows[] = {
      {Program::zydisk, EPERM, "Operation not permitted"},
      {Program::zydt, ENOSYS, "Function not implemented"},
  };
  for (const Row& row : rows) {
    TempDir dir;
    auto options = disk_runs::on_drive_d(dir.path, {"--queue-depth=32", "D", "1", "0"});
    options.wrapper = {REFUSE_IO_URING_PATH, std::to_string(row.refusal)};
    auto result = test_support::run_program(disk_runs::path_of(row.program), options);
    EXPECT_EQ(result.exit_status, 1) << row.reason;
    EXPECT_EQ(result.output, "") << row.reason;
    EXPECT_TRUE(std::regex_match(result.errors,
                                 std::regex(std::string(name_of(row.program)) +
                                            ": io_uring is not available here \\(" + row.reason + ".*\\)\n")))
        << result.errors;
    EXPECT_EQ(list_directory(dir.path), "") << row.reason;
  }
  TempDir dir;
  auto options = disk_runs::on_drive_d(dir.path, {"--queue-depth=1", "D", "1", "0"});
  options.wrapper = {REFUSE_IO_URING_PATH, std::to_string(EPERM)};
  auto result = test_support::run_program(ZYDISK_PATH, options);
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_EQ(list_directory(dir.path), "");
}

// A machine without liburing's shared library: the ring is linked into the
// programs, so a run without --queue-depth, and one with it, still completes.
// The library is hidden by an empty file mounted over it in a namespace of
// the run's own; where such a namespace is refused the test is skipped.
TEST(QueueDepthOption, ARunNeedsNoSharedLiburing) {
  const std::vector<std::string> hide_liburing = {
      "unshare", "-rm", "sh", "-c",
      "for f in /lib/*/liburing.so* /usr/lib/*/liburing.so* /usr/lib/liburing.so*; do"
      " [ -e \"$f\" ] && { mount --bind /dev/null \"$f\" || exit 99; }; done; exec \"$@\"",
      "hide_liburing"};
  test_support::RunOptions probe;
  probe.wrapper = hide_liburing;
  if (!test_support::on_path("unshare") || test_support::run_program("/bin/true", probe).exit_status != 0) {
    GTEST_SKIP() << "no mount namespace of our own here";
  }
  struct Row {
    Program program;
    std::vector<std::string> arguments;
  };
  const Row rows[] = {
      {Program::zydisk, {"D", "1", "0"}},
      {Program::zydt, {"D", "1", "0"}},
      {Program::zydisk, {"--queue-depth=4", "D", "1", "0"}},
  };
  for (const Row& row : rows) {
    TempDir dir(disk_runs::disk_backed_parent());
    auto options = disk_runs::on_drive_d(dir.path, row.arguments);
    options.wrapper = hide_liburing;
    auto result = test_support::run_program(disk_runs::path_of(row.program), options);
    std::string command = std::string(name_of(row.program)) + " " + row.arguments[0];
    EXPECT_EQ(result.exit_status, 0) << command << ": " << result.errors;
    EXPECT_EQ(result.errors, "") << command;
    EXPECT_EQ(list_directory(dir.path), "") << command;
  }
}

// A completed run names its depth in the report and the log, and leaves
// nothing but the log.
TEST(QueueDepthOption, ACompletedRunNamesItsDepthInTheReportAndTheLog) {
  struct Row {
    Program program;
    std::vector<std::string> arguments;
    bool to_log;
    const char* depth_line;
  };
  const Row rows[] = {
      {Program::zydisk, {"--queue-depth=32", "D", "1", "0"}, false, "Direct I/O, queue depth 32: the file cache was not used.\n"},
      {Program::zydisk, {"--queue-depth", "256", "D", "1", "1"}, true, "Direct I/O, queue depth 256: the file cache was not used.\r\n"},
  };
  for (const Row& row : rows) {
    TempDir dir(disk_runs::disk_backed_parent());
    auto result = test_support::run_program(disk_runs::path_of(row.program), disk_runs::on_drive_d(dir.path, row.arguments));
    std::string command = row.arguments[0] + " " + row.arguments[1];
    EXPECT_EQ(result.exit_status, 0) << command << ": " << result.errors;
    EXPECT_EQ(result.errors, "") << command;
    int megabytes = 1;
    std::string report = row.to_log ? test_support::read_file(dir.file(disk_runs::log_file_of(row.program))) : result.output;
    std::string expected = disk_runs::report_pattern(row.program, megabytes, 'D', row.to_log, true);
    std::string direct_line = row.to_log ? "Direct I/O: the file cache was not used\\.\r\n" : "Direct I/O: the file cache was not used\\.\n";
    ASSERT_NE(expected.find(direct_line), std::string::npos) << "the pattern of a direct run's report";
    expected.replace(expected.find(direct_line), direct_line.size(), literal(row.depth_line));
    EXPECT_TRUE(std::regex_search(report, std::regex(expected))) << command << ":\n" << report;
    EXPECT_EQ(list_directory(dir.path), row.to_log ? std::string(disk_runs::log_file_of(row.program)) + "\n" : "")
        << command;
  }
}

// A disk that fills up while a queued run writes its scratch file in full,
// before any pass, ends the run as at depth 1, with the reason, and leaves no
// scratch file. (The passes only overwrite what was written; a short
// transfer in flight ends a pass as the ring's own tests show.)
TEST(QueueDepthFaults, AFullDiskBeforeTheQueuedPassesEndsTheRunAndRemovesTheScratchFile) {
  for (Program program : {Program::zydisk, Program::zydt}) {
    TempDir dir(disk_runs::disk_backed_parent());
    auto options = disk_runs::on_drive_d(dir.path, {"--queue-depth=32", "D", "1", "0"});
    options.file_size_limit = 40 * 4096;
    auto result = test_support::run_program(disk_runs::path_of(program), options);
    EXPECT_EQ(result.exit_status, 1) << name_of(program);
    EXPECT_TRUE(std::regex_match(result.output, std::regex(disk_runs::start_pattern(program) +
                                                           literal("\nERROR WRITING TO TEST FILE...\n"))))
        << result.output;
    EXPECT_TRUE(std::regex_match(result.errors, std::regex(std::string(name_of(program)) + ": .+\n"))) << result.errors;
    EXPECT_EQ(list_directory(dir.path), "") << name_of(program);
  }
}

}  // namespace
