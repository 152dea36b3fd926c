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
// report has its one line more after the header.
std::string report_pattern(Program program, int megabytes, char drive, bool log = false, bool direct = false);
// The screen of a completed run: banner, sweep, then the report or the log's status line.
std::string completed_run_pattern(Program program, int megabytes, char drive, bool to_log, bool direct = false);

// A fresh directory on a file system with a device behind it, where direct
// I/O is possible, and one on a file system in memory (tmpfs); empty when
// this machine has none.
std::string disk_backed_parent();
std::string memory_parent();

// A test name from a row's name: its letters and digits, "_" for the rest.
std::string test_name(const char* text);
template <typename Row>
std::string row_name(const ::testing::TestParamInfo<Row>& row) {
  return test_name(row.param.name);
}

inline constexpr const char* equals_line =
    "===============================================================================";

}  // namespace disk_runs
