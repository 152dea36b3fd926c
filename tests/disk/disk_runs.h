#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

// What the disk programs print, as patterns for std::regex_match, and the
// runs of the built programs on a drive mapped to a temporary directory.
namespace disk_runs {

enum class Program { zydisk, zydt };

const char* path_of(Program program);
const char* test_file_of(Program program);  // "ZYDISK.$$$"
const char* log_file_of(Program program);   // "ZYDISK.LOG"

// The program with these arguments, drive D being the directory.
test_support::RunOptions on_drive_d(const std::string& directory, std::vector<std::string> arguments);

// The text escaped for a regular expression.
std::string literal(const std::string& text);

// Banner and "Starting Disk tests" line.
std::string start_pattern(Program program);
// The status lines of the whole sweep, six record sizes.
std::string sweep_pattern(Program program);
// The report lines; in the log every line ends in CR LF. A direct run's
// report has its two lines more after the header: the cache bypassed, the
// scratch file written in full before the passes.
std::string report_pattern(Program program, int megabytes, char drive, bool log = false, bool direct = false);
// The screen of a completed run: banner, sweep, then the report or the log's status line.
std::string completed_run_pattern(Program program, int megabytes, char drive, bool to_log, bool direct = false);

// A fresh directory on a file system with a device behind it, where direct
// I/O is possible, and one on a file system in memory (tmpfs); empty when
// this machine has none.
std::string disk_backed_parent();
std::string memory_parent();

// A program run in the directory with these arguments.
inline test_support::RunOptions zybench_in(const std::string& directory, std::vector<std::string> arguments) {
  test_support::RunOptions options;
  options.directory = directory;
  options.arguments = std::move(arguments);
  return options;
}

// A test name from a row's name: its letters and digits, "_" for the rest.
std::string test_name(const char* text);
template <typename Row>
std::string row_name(const ::testing::TestParamInfo<Row>& row) {
  return test_name(row.param.name);
}

// The reason of a first argument that is no drive letter.
inline constexpr const char* no_drive_reason =
    "not a drive letter; a directory is tested as drive X with ZY_DRIVE_X=DIR (see --help)";

// "PROGRAM: PATH: reason" and its line end, as a failed run says on standard error.
std::string error_line(Program program, const std::string& path, const std::string& reason);

// A world-writable sticky directory "shared" inside the given one, as /tmp is.
std::string sticky_directory(const test_support::TempDir& dir);

// Runs a command as another user (nobody, through setpriv) when the tests run
// as root, else as the user running the tests; true when it exited with 0.
bool run_as_other_user(const std::vector<std::string>& command);
// The options of a run of the program as that other user.
void as_other_user(test_support::RunOptions& options);
bool other_user_available();

inline constexpr const char* equals_line =
    "===============================================================================";

}  // namespace disk_runs

// A directory on a file system with a device behind it; the test is skipped without one.
#define DISK_BACKED_DIRECTORY(name)                                                   \
  std::string parent_of_##name = disk_runs::disk_backed_parent();                     \
  if (parent_of_##name.empty()) GTEST_SKIP() << "no file system with a device here"; \
  test_support::TempDir name(parent_of_##name)
