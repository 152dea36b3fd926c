#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "disk/status_lines.h"
#include "disk/sweep.h"
#include "runtime/failure.h"
#include "runtime/platform.h"
#include "runtime/stream_internal.h"
#include "tests/support/temp_dir.h"

namespace {

// A disk that fails the first transfer of the random passes: at 1 MB of
// 512-byte records the sequential passes make 2048 writes and 2048 reads.
constexpr int sequential_records = 2048;
int test_file_writes = 0;
int test_file_reads = 0;

ssize_t failing_write(int handle, const void* buffer, std::size_t count) {
  if (handle > 2 && ++test_file_writes > sequential_records) {
    errno = EIO;
    return -1;
  }
  return ::write(handle, buffer, count);
}

ssize_t failing_read(int handle, void* buffer, std::size_t count) {
  if (handle > 2 && ++test_file_reads > sequential_records) {
    errno = EIO;
    return -1;
  }
  return ::read(handle, buffer, count);
}

// The passes that started, in order, by name.
std::string passes_started;
void note_pass_start(void*, int, disk::Pass pass) { passes_started += disk::pass_status_lines[pass]; }

// A pass table of a whole run of ZYDISK or ZYDT, for the sweep to append to.
struct SweptPasses {
  model::PassRecord records[disk::max_pass_records];
  model::PassTable table{records, disk::max_pass_records, 0};
};

SweptPasses swept;

// The sweep of ZYDISK on drive T, 1 MB, on a disk whose writes or reads fail
// once the sequential passes are done.
disk::SweepResults sweep_on_a_failing_disk(bool writes_fail, const std::string& directory) {
  setenv("ZY_DRIVE_T", directory.c_str(), 1);
  test_file_writes = 0;
  test_file_reads = 0;
  passes_started.clear();
  if (writes_fail) runtime::platform::sys_write = failing_write;
  else runtime::platform::sys_read = failing_read;
  disk::SweepPlan plan;
  plan.test_file_name = "T:\\ZYDISK.$$$";
  plan.size_in_megabytes = 1;
  plan.hooks.pass_starting = note_pass_start;
  swept.table.count = 0;
  plan.table = &swept.table;
  disk::SweepResults results = disk::run_sweep(plan);
  runtime::platform::reset();
  // What ending the run does: every stream closed, the scratch file removed.
  runtime::close_all_streams();
  return results;
}

// A failing disk must not be reported as a successful timing.
TEST(RandomPassFaults, AFailedWriteOrReadInARandomPassEndsTheRunLikeTheSequentialPasses) {
  test_support::TempDir dir;
  disk::SweepResults results = sweep_on_a_failing_disk(true, dir.path);
  EXPECT_EQ(passes_started, "\nSequential write test...\nSequential read test...\nRandom write test...\n");
  EXPECT_STREQ(results.failed_status_line, disk::error_writing_test_file);
  EXPECT_EQ(swept.table.count, 2);
  EXPECT_STREQ(runtime::failure_reason(), "Input/output error");
  EXPECT_TRUE(std::string(runtime::failure_path()).ends_with("/ZYDISK.$$$")) << runtime::failure_path();

  results = sweep_on_a_failing_disk(false, dir.path);
  EXPECT_EQ(passes_started, "\nSequential write test...\nSequential read test...\nRandom write test...\n"
                            "Random read test...\n");
  EXPECT_STREQ(results.failed_status_line, disk::error_reading_test_file);
  EXPECT_EQ(swept.table.count, 3);
  EXPECT_STREQ(runtime::failure_reason(), "Input/output error");
  EXPECT_TRUE(std::string(runtime::failure_path()).ends_with("/ZYDISK.$$$")) << runtime::failure_path();
  // The run ends at once, and ending it removes the test file.
  EXPECT_EQ(test_support::list_directory(dir.path), "");
}

}  // namespace
