#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "disk/parameters.h"
#include "disk/run_state.h"
#include "disk/sweep.h"
#include "runtime/clock.h"
#include "runtime/platform.h"
#include "runtime/random.h"
#include "runtime/streams.h"
#include "tests/support/temp_dir.h"

namespace {

// The sweep on a real file with a clock that moves one tick per system call
// on the test file, so that each pass's time is the number of its calls. What
// each pass writes and where it positions is noted under the pass that makes
// the call: the pass-record counter names the pass in progress.
struct PassLog {
  std::set<int> fills;        // the byte of each write, or -1 for a write of mixed bytes
  std::vector<long> offsets;  // of the positionings from the start, in order
};

std::uint32_t calls = 0;
PassLog pass_logs[disk::max_pass_records + 1];

std::uint32_t calls_so_far() { return calls; }
bool on_test_file(int handle) { return handle > 2; }
// The pass a call belongs to: the one running, or after it the next one.
int pass_index = 0;
PassLog& pass_in_progress() { return pass_logs[pass_index]; }
void pass_starting(void*, int index, disk::Pass) { pass_index = index; }
void pass_completed(void*, int index) { pass_index = index + 1; }

int fill_of(const void* buffer, std::size_t count) {
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  for (std::size_t i = 1; i < count; ++i)
    if (bytes[i] != bytes[0]) return -1;
  return count > 0 ? bytes[0] : -1;
}

ssize_t counted_write(int handle, const void* buffer, std::size_t count) {
  if (!on_test_file(handle)) return static_cast<ssize_t>(count);  // the status lines are not wanted here
  ++calls;
  pass_in_progress().fills.insert(fill_of(buffer, count));
  return ::write(handle, buffer, count);
}

ssize_t counted_read(int handle, void* buffer, std::size_t count) {
  if (on_test_file(handle)) ++calls;
  return ::read(handle, buffer, count);
}

off_t counted_lseek(int handle, off_t offset, int whence) {
  if (on_test_file(handle)) ++calls;
  if (whence == SEEK_SET) pass_in_progress().offsets.push_back(static_cast<long>(offset));
  return ::lseek(handle, offset, whence);
}

// A pass table of a whole run of ZYDISK or ZYDT, for the sweep to append to.
struct SweptPasses {
  model::PassRecord records[disk::max_pass_records];
  model::PassTable table{records, disk::max_pass_records, 0};
};

// A whole sweep of the program on drive T, from a fresh program's random state.
const model::PassTable& sweep_on_counting_disk(disk::ProgramIndex program, std::int32_t megabytes,
                                          const std::string& directory) {
  setenv("ZY_DRIVE_T", directory.c_str(), 1);
  char test_file_name[disk::file_name_capacity];
  disk::build_file_name(test_file_name, 'T', disk::program_table[program].test_file_tail);
  disk::SweepPlan plan;
  plan.test_file_name = test_file_name;
  plan.size_in_megabytes = megabytes;
  plan.passes_per_record_size = disk::program_table[program].passes_per_record_size;
  plan.hooks.pass_starting = pass_starting;
  plan.hooks.pass_completed = pass_completed;
  static SweptPasses swept;
  swept.table.count = 0;
  plan.table = &swept.table;
  // What every record of the plan shares, as a front end's repeat of one job of several hands it.
  plan.shared.program = disk::program_table[program].usage.name;
  plan.shared.repeat = 2;
  plan.shared.jobs = 4;
  plan.shared.job = 3;
  pass_index = 0;
  calls = 0;
  for (auto& log : pass_logs) log = PassLog{};
  runtime::thread_random_seed(1);
  runtime::setbuf(runtime::standard_output, nullptr);
  runtime::platform::ms_counter = calls_so_far;
  runtime::platform::sys_write = counted_write;
  runtime::platform::sys_read = counted_read;
  runtime::platform::sys_lseek = counted_lseek;
  runtime::clock_start();
  disk::run_sweep(plan);
  runtime::platform::reset();
  unsetenv("ZY_DRIVE_T");
  return swept.table;
}

const char* const pass_names[] = {"sequential write", "sequential read", "random write", "random read"};

// The system calls of a pass: a write is one call, a read one (two at 16384
// bytes), a positioning two; the sequential passes position once, to 0,
// inside their interval, the random ones once per record.
std::int32_t calls_of_pass(int pass, std::int32_t record_size, std::int32_t records) {
  bool random = pass == disk::random_write || pass == disk::random_read;
  bool writing = pass == disk::sequential_write || pass == disk::random_write;
  std::int32_t transfers = writing ? 1 : (record_size > 8192 ? 2 : 1);
  return random ? records * (2 + transfers) : 2 + records * transfers;
}

std::set<int> fills_of_pass(int pass) {
  if (pass == disk::sequential_write) return {0x5A};
  if (pass == disk::random_write) return {0xA5};
  return {};
}

struct SweepCase {
  const char* name;
  disk::ProgramIndex program;
  std::int32_t megabytes;
  // The first records of the random passes at 512 and 1024 bytes: the first
  // table is drawn from the generator's start, the second after the seed 1994.
  std::vector<long> first_records[2];
};

TEST(PassRecords, EachPassRecordsTheBytesMovedAndTheTimeOfItsOwnCallsAndWritesItsFill) {
  const SweepCase cases[] = {
      {"ZYDISK 2 MB", disk::zydisk, 2, {{2405, 822, 1444, 2502, 803}, {1410, 1542, 1450, 1705, 1986}}},
      {"ZYDISK 10 MB", disk::zydisk, 10, {{16838, 5758, 10113, 17515, 5627}, {7050, 7712, 7252, 8525, 9932}}},
      {"ZYDT 10 MB", disk::zydt, 10, {}},
  };
  for (const auto& row : cases) {
    test_support::TempDir drive;
    const model::PassTable& passes = sweep_on_counting_disk(row.program, row.megabytes, drive.path);
    EXPECT_EQ(test_support::list_directory(drive.path), "") << row.name;
    int per_size = disk::program_table[row.program].passes_per_record_size;
    ASSERT_EQ(passes.count, disk::record_size_count * per_size) << row.name;
    for (int s = 0; s < disk::record_size_count; ++s) {
      std::int32_t size = disk::record_sizes[s].bytes;
      std::int32_t records = row.megabytes * disk::record_sizes[s].records_per_megabyte;
      for (int pass = 0; pass < per_size; ++pass) {
        std::string where = std::string(row.name) + ", " + std::to_string(size) + " bytes, " + pass_names[pass];
        const model::PassRecord& record = passes.records[s * per_size + pass];
        const PassLog& log = pass_logs[s * per_size + pass];
        EXPECT_STREQ(record.program, disk::program_table[row.program].usage.name) << where;
        EXPECT_EQ(record.repeat, 2) << where;
        EXPECT_EQ(record.jobs, 4) << where;
        EXPECT_EQ(record.job, 3) << where;
        EXPECT_EQ(record.pass, pass) << where;
        EXPECT_EQ(record.record_bytes, size) << where;
        EXPECT_EQ(record.record_count, records) << where;
        EXPECT_EQ(record.bytes, row.megabytes * 1048576.0) << where;
        EXPECT_EQ(record.milliseconds, calls_of_pass(pass, size, records)) << where;
        EXPECT_EQ(log.fills, fills_of_pass(pass)) << where;
        if (pass < disk::random_write) {
          EXPECT_EQ(log.offsets, std::vector<long>{0}) << where;
        } else if (pass == disk::random_read) {
          EXPECT_TRUE(log.offsets == pass_logs[s * per_size + disk::random_write].offsets)
              << where << ": not the records the random write pass touched";
        }
        if (pass == disk::random_write && s < 2) {
          std::vector<long> first_records;
          for (std::size_t i = 0; i < 5 && i < log.offsets.size(); ++i) first_records.push_back(log.offsets[i] / size);
          EXPECT_EQ(first_records, row.first_records[s]) << where;
        }
      }
    }
  }
}

}  // namespace
