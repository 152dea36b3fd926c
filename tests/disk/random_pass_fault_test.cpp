#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "disk/run_state.h"
#include "disk/sweep.h"
#include "runtime/failure.h"
#include "runtime/platform.h"
#include "runtime/streams.h"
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

// The sweep of ZYDISK on drive T, 1 MB, its screen output sent to the error
// stream so that the death test sees it.
void sweep_on_a_failing_disk(bool writes_fail, const std::string& directory) {
  setenv("ZY_DRIVE_T", directory.c_str(), 1);
  dup2(2, 1);
  services::set_program_name("ZYDISK");
  disk::program = &disk::program_table[disk::zydisk];
  disk::run.drive_character = 'T';
  disk::run.size_in_megabytes = 1;
  if (writes_fail) services::platform::sys_write = failing_write;
  else services::platform::sys_read = failing_read;
  services::setbuf(services::standard_output, nullptr);
  disk::test_sweep();
  std::exit(0);
}

// A failing disk must not be reported as a successful timing.
TEST(RandomPassFaults, AFailedWriteOrReadInARandomPassEndsTheRunLikeTheSequentialPasses) {
  test_support::TempDir dir;
  EXPECT_EXIT(sweep_on_a_failing_disk(true, dir.path), ::testing::ExitedWithCode(1),
              "Sequential read test\\.\\.\\.\nRandom write test\\.\\.\\.\n\nERROR WRITING TO TEST FILE\\.\\.\\.\n"
              "ZYDISK: [^\n]*/ZYDISK\\.\\$\\$\\$: Input/output error\n$");
  EXPECT_EXIT(sweep_on_a_failing_disk(false, dir.path), ::testing::ExitedWithCode(1),
              "Random write test\\.\\.\\.\nRandom read test\\.\\.\\.\n\nERROR READING FROM TEST FILE\\.\\.\\.\n"
              "ZYDISK: [^\n]*/ZYDISK\\.\\$\\$\\$: Input/output error\n$");
  // The run ends at once, and ending it removes the test file.
  EXPECT_EQ(test_support::list_directory(dir.path), "");
}

}  // namespace
