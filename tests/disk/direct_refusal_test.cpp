#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "disk/status_lines.h"
#include "disk/sweep.h"
#include "runtime/failure.h"
#include "runtime/platform.h"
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
int open_refusing_direct(int directory, const char* path, int flags, mode_t mode) {
  if ((flags & O_DIRECT) == 0) return ::openat(directory, path, flags, mode);
  int made = ::openat(directory, path, flags & ~O_DIRECT, mode);
  if (made >= 0) ::close(made);
  errno = EINVAL;
  return -1;
}

// A pass table of a whole run of ZYDISK or ZYDT, for the sweep to append to.
struct SweptPasses {
  model::PassRecord records[disk::max_pass_records];
  model::PassTable table{records, disk::max_pass_records, 0};
};

SweptPasses swept;

// The direct sweep of ZYDISK on drive T. Block 0 with refuse_open: the open
// itself is refused.
disk::SweepResults direct_sweep_on_a_device_with_block(std::uint32_t block, const std::string& directory,
                                                       bool refuse_open = false) {
  setenv("ZY_DRIVE_T", directory.c_str(), 1);
  faked_block = block;
  runtime::platform::sys_statx = statx_with_block;
  if (refuse_open) runtime::platform::sys_openat = open_refusing_direct;
  disk::SweepPlan plan;
  plan.test_file_name = "T:\\ZYDISK.$$$";
  plan.size_in_megabytes = 1;
  plan.direct = true;
  swept.table.count = 0;
  plan.table = &swept.table;
  disk::SweepResults results = disk::run_sweep(plan);
  runtime::platform::reset();
  return results;
}

// Refused before anything is timed, and the refused scratch file is gone:
// each way of refusing is looked at alone, in a directory of its own.
struct Refusal {
  const char* name;
  std::uint32_t block;
  bool refuse_open;
  const char* reason;
};

void PrintTo(const Refusal& row, std::ostream* out) { *out << row.name; }

const Refusal refusals[] = {
    {"a block larger than the smallest record", 4096, false,
     "direct I/O on this device needs records of at least 4096 bytes, and the run starts at 512"},
    {"no block: a file system without a device", 0, false, "direct I/O is not supported here"},
    {"the open refused", 0, true, "direct I/O is not supported here"},
};

class DirectRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(DirectRefusal, IsNamedBeforeAnyPassAndLeavesNoFile) {
  const Refusal& row = GetParam();
  test_support::TempDir dir(disk_runs::disk_backed_parent());
  disk::SweepResults results = direct_sweep_on_a_device_with_block(row.block, dir.path, row.refuse_open);
  EXPECT_STREQ(results.failed_status_line, disk::error_opening_test_file) << row.name;
  EXPECT_EQ(swept.table.count, 0) << row.name;
  EXPECT_TRUE(std::string(runtime::failure_path()).ends_with("/ZYDISK.$$$")) << row.name << runtime::failure_path();
  EXPECT_STREQ(runtime::failure_reason(), row.reason) << row.name;
  EXPECT_EQ(test_support::list_directory(dir.path), "") << row.name;
}

INSTANTIATE_TEST_SUITE_P(Rows, DirectRefusal, ::testing::ValuesIn(refusals), disk_runs::row_name<Refusal>);

}  // namespace
