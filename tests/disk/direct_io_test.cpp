#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/disk/disk_runs.h"

namespace {

using disk_runs::Program;

// tmpfs may take O_DIRECT, but no device stands behind its files: a direct
// run there would time memory and call it a disk.
TEST(DirectIo, AFileSystemInMemoryIsRefusedWithItsReason) {
  std::string parent = disk_runs::memory_parent();
  if (parent.empty()) GTEST_SKIP() << "no tmpfs on this machine";
  for (Program program : {Program::zydisk, Program::zydt}) {
    test_support::TempDir dir(parent);
    auto result = test_support::run_program(disk_runs::path_of(program),
                                            disk_runs::on_drive_d(dir.path, {"--direct", "D", "1", "1"}));
    std::string name = program == Program::zydisk ? "ZYDISK" : "ZYDT";
    EXPECT_EQ(result.exit_status, 1) << name;
    EXPECT_TRUE(std::regex_match(result.output, std::regex(disk_runs::start_pattern(program) +
                                                           disk_runs::literal("\nERROR OPENING TEST FILE...\n"))))
        << name << ":\n" << result.output;
    EXPECT_EQ(result.errors,
              name + ": " + dir.path + "/" + disk_runs::test_file_of(program) + ": direct I/O is not supported here\n");
    EXPECT_EQ(test_support::list_directory(dir.path), "") << name;
  }
}

}  // namespace
