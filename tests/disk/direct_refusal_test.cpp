#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "command_line/options.h"
#include "disk/run_state.h"
#include "disk/sweep.h"
#include "runtime/platform.h"
#include "runtime/streams.h"
#include "tests/disk/disk_runs.h"

namespace {

// A device whose direct I/O rule is the given offset and length block: 4096
// for a disk of 4096-byte logical sectors, 0 for a file system that keeps no
// device behind its files.
std::uint32_t faked_block = 0;

int statx_with_block(int handle, const char* path, int flags, unsigned mask, struct statx* result) {
  int status = ::statx(handle, path, flags, mask, result);
  result->stx_mask |= STATX_DIOALIGN;
  result->stx_dio_mem_align = 512;
  result->stx_dio_offset_align = faked_block;
  return status;
}

// A file system that refuses O_DIRECT as the kernel does: the file is made,
// then the open fails with EINVAL.
int open_refusing_direct(const char* path, int flags, mode_t mode) {
  if ((flags & O_DIRECT) == 0) return ::open(path, flags, mode);
  int made = ::open(path, flags & ~O_DIRECT, mode);
  if (made >= 0) ::close(made);
  errno = EINVAL;
  return -1;
}

// The direct sweep of ZYDISK on drive T, its screen output sent to the error
// stream so that the death test sees both. Block 0 with refuse_open: the
// open itself is refused.
void direct_sweep_on_a_device_with_block(std::uint32_t block, const std::string& directory,
                                         bool refuse_open = false) {
  setenv("ZY_DRIVE_T", directory.c_str(), 1);
  dup2(2, 1);
  faked_block = block;
  services::platform::sys_statx = statx_with_block;
  if (refuse_open) services::platform::sys_open = open_refusing_direct;
  services::options.direct = true;
  disk::program = &disk::program_table[disk::zydisk];
  disk::run.drive_character = 'T';
  disk::run.size_in_megabytes = 1;
  services::setbuf(services::standard_output, nullptr);
  disk::test_sweep();
  std::exit(0);
}

// Refused before anything is timed, and the refused scratch file is gone.
TEST(DirectRefusal, ABlockLargerThanTheSmallestRecordIsNamedBeforeAnyPass) {
  test_support::TempDir dir(disk_runs::disk_backed_parent());
  EXPECT_EXIT(direct_sweep_on_a_device_with_block(4096, dir.path), ::testing::ExitedWithCode(1),
              "^\nERROR OPENING TEST FILE\\.\\.\\.\nZYDISK: .*/ZYDISK\\.\\$\\$\\$: direct I/O on this device needs "
              "records of at least 4096 bytes, and the run starts at 512\n$");
  for (bool refuse_open : {false, true}) {
    EXPECT_EXIT(direct_sweep_on_a_device_with_block(0, dir.path, refuse_open), ::testing::ExitedWithCode(1),
                "^\nERROR OPENING TEST FILE\\.\\.\\.\nZYDISK: .*/ZYDISK\\.\\$\\$\\$: direct I/O is not supported here\n$");
  }
  EXPECT_EQ(test_support::list_directory(dir.path), "");
}

}  // namespace
