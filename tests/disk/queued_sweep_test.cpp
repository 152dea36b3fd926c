#include <gtest/gtest.h>

#include <cstdlib>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "runtime/failure.h"
#include "disk/sweep.h"
#include "runtime/platform.h"
#include "runtime/random.h"
#include "tests/disk/disk_runs.h"
#include "transfers/platform_ring.h"
#include "transfers/queued_transfers.h"

namespace {

namespace platform = runtime::platform;

// One transfer of the test file as the sweep asked for it.
struct Transfer {
  bool writing;
  long long offset;
  std::size_t length;
  unsigned char fill;  // first byte of a write's buffer; 0 for reads
  bool operator==(const Transfer&) const = default;
};
std::vector<Transfer> transfers;

// At depth 1 every record is one read or write at the file's position.
bool is_test_file(int handle) { return handle > 2; }
ssize_t recording_write(int handle, const void* buffer, std::size_t count) {
  if (is_test_file(handle))
    transfers.push_back({true, ::lseek(handle, 0, SEEK_CUR), count, *static_cast<const unsigned char*>(buffer)});
  return ::write(handle, buffer, count);
}
ssize_t recording_read(int handle, void* buffer, std::size_t count) {
  if (is_test_file(handle)) transfers.push_back({false, ::lseek(handle, 0, SEEK_CUR), count, 0});
  return ::read(handle, buffer, count);
}

// At a greater depth every record is one entry of the submission ring.
decltype(transfers::platform::ring_queue) real_queue;
void recording_queue(bool writing, int handle, void* buffer, unsigned length, long long offset, unsigned tag) {
  transfers.push_back({writing, offset, length, writing ? *static_cast<unsigned char*>(buffer) : (unsigned char)0});
  real_queue(writing, handle, buffer, length, offset, tag);
}

// ZYDISK's whole sweep of 1 MB at the given depth, from a fresh generator.
// A pass table of a whole run of ZYDISK or ZYDT, for the sweep to append to.
struct SweptPasses {
  model::PassRecord records[disk::max_pass_records];
  model::PassTable table{records, disk::max_pass_records, 0};
};

std::vector<Transfer> sweep_at_depth(int depth, const std::string& directory) {
  static SweptPasses swept;
  swept.table.count = 0;
  setenv("ZY_DRIVE_T", directory.c_str(), 1);
  disk::SweepPlan plan;
  plan.test_file_name = "T:\\ZYDISK.$$$";
  plan.size_in_megabytes = 1;
  plan.queue_depth = depth;
  plan.direct = true;
  plan.table = &swept.table;
  runtime::thread_random_seed(1);
  transfers.clear();
  if (depth > 1) {
    EXPECT_TRUE(transfers::queue_open(depth)) << transfers::queue_failure();
    real_queue = transfers::platform::ring_queue;
    transfers::platform::ring_queue = recording_queue;
  } else {
    platform::sys_write = recording_write;
    platform::sys_read = recording_read;
  }
  disk::SweepResults results = disk::run_sweep(plan);
  EXPECT_EQ(results.failed_status_line, nullptr) << runtime::failure_reason();
  platform::reset();
  transfers::platform::reset_ring();
  transfers::queue_close();
  return transfers;
}

// With 32 transfers in flight the sweep moves exactly the records of a
// direct run of one call per record: the same offsets, sizes and fill bytes, in the same
// order, in the sequential passes and in the random ones.
TEST(QueuedSweep, MovesTheSameRecordsInTheSameOrderAsOneCallPerRecord) {
  test_support::TempDir dir(disk_runs::disk_backed_parent());
  std::vector<Transfer> one_at_a_time = sweep_at_depth(1, dir.path);
  std::vector<Transfer> queued = sweep_at_depth(32, dir.path);
  ASSERT_EQ(one_at_a_time.size(), 4u * (2048 + 1024 + 512 + 256 + 128 + 64));
  ASSERT_EQ(queued.size(), one_at_a_time.size());
  for (std::size_t i = 0; i < queued.size(); ++i) {
    const Transfer &a = one_at_a_time[i], &b = queued[i];
    ASSERT_TRUE(a == b) << "transfer " << i << ": depth 1 " << (a.writing ? "writes " : "reads ") << a.length
                        << " at " << a.offset << " fill " << int(a.fill) << ", depth 32 " << (b.writing ? "writes " : "reads ")
                        << b.length << " at " << b.offset << " fill " << int(b.fill);
  }
  EXPECT_EQ(test_support::list_directory(dir.path), "");
}

}  // namespace
