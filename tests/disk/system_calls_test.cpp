#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "disk/parameters.h"
#include "disk/position_table.h"
#include "runtime/random.h"
#include "tests/disk/disk_runs.h"

namespace {

using disk_runs::Program;
using test_support::TempDir;

// The read, write and lseek calls on the test file between one status line
// and the next console write or file open: the timed pass and nothing else.
struct Segment {
  std::string status;
  int test_file = -1;
  int reads = 0, writes = 0, lseeks = 0, other_calls = 0;
  std::vector<long> transfer_sizes;   // bytes asked for by each read and write
  std::vector<long> seek_offsets;     // SEEK_SET offsets, in order
  std::vector<long> file_lengths;     // results of every SEEK_END
};

const char* const status_texts[] = {"Sequential write test", "Sequential read test", "Random write test",
                                    "Random read test"};

std::vector<Segment> segments_of(const std::string& trace) {
  static const std::regex call("^(?:[0-9]+ +)?(read|write|lseek|fsync)\\(([0-9]+)(?:, (.*))?\\) += (-?[0-9]+)");
  std::vector<Segment> segments;
  bool in_segment = false;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::smatch found;
    if (line.find("openat(") != std::string::npos) in_segment = false;  // the pass is over: the log opens
    if (!std::regex_search(line, found, call)) continue;
    std::string name = found[1], rest = found[3];
    int handle = std::stoi(found[2]);
    if (handle == 1) {
      in_segment = false;
      for (const char* status : status_texts) {
        if (rest.find(status) != std::string::npos) {
          segments.emplace_back();
          segments.back().status = status;
          in_segment = true;
        }
      }
      continue;
    }
    if (!in_segment) continue;
    Segment& segment = segments.back();
    if (segment.test_file < 0) segment.test_file = handle;
    if (handle != segment.test_file || name == "fsync") {
      ++segment.other_calls;
    } else if (name == "lseek") {
      ++segment.lseeks;
      long offset = std::stol(rest);
      if (rest.find("SEEK_END") != std::string::npos) segment.file_lengths.push_back(std::stol(found[4]));
      else segment.seek_offsets.push_back(offset);
    } else {
      ++(name == "read" ? segment.reads : segment.writes);
      segment.transfer_sizes.push_back(std::stol(rest.substr(rest.rfind(", ") + 2)));
    }
  }
  return segments;
}

// The calls on a scratch file from its openat to the first status line after
// it: the preparation of one record size, made before its first timed pass.
struct Preparation {
  std::vector<long> write_sizes;
  int fsyncs = 0;
  int other_calls = 0;  // reads and positionings of the file
};

std::vector<Preparation> preparations_of(const std::string& trace, const std::string& file_name) {
  static const std::regex opened("openat\\([^,]+, \"([^\"]*)\", .*\\) += ([0-9]+)");
  static const std::regex call("^(?:[0-9]+ +)?(read|write|lseek|fsync)\\(([0-9]+)(?:, (.*))?\\) += (-?[0-9]+)");
  std::vector<Preparation> preparations;
  int file = -1;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::smatch found;
    if (std::regex_search(line, found, opened) && found[1].str() == file_name) {
      file = std::stoi(found[2]);
      preparations.emplace_back();
      continue;
    }
    if (file < 0 || !std::regex_search(line, found, call)) continue;
    int handle = std::stoi(found[2]);
    if (handle == 1) file = -1;  // a status line: the timed passes begin
    if (handle != file) continue;
    std::string name = found[1], rest = found[3];
    if (name == "write") preparations.back().write_sizes.push_back(std::stol(rest.substr(rest.rfind(", ") + 2)));
    else if (name == "fsync") ++preparations.back().fsyncs;
    else ++preparations.back().other_calls;
  }
  return preparations;
}

// A direct run writes each record size's file in full, a megabyte per call,
// and commits it with one fsync, all before the first timed pass; a run
// through the file cache does nothing of it.
void expect_preparations(const std::string& trace, const std::string& file_name, int megabytes, bool prepared) {
  auto preparations = preparations_of(trace, file_name);
  ASSERT_EQ(preparations.size(), std::size_t(disk::record_size_count));
  for (std::size_t s = 0; s < preparations.size(); ++s) {
    std::string where = std::to_string(disk::record_sizes[s].bytes) + " bytes";
    const Preparation& preparation = preparations[s];
    EXPECT_EQ(preparation.write_sizes, std::vector<long>(prepared ? std::size_t(megabytes) : 0u, 1048576)) << where;
    EXPECT_EQ(preparation.fsyncs, prepared ? 1 : 0) << where;
    EXPECT_EQ(preparation.other_calls, 0) << where;
  }
}

// The open flags of every openat of the named file, in order.
std::vector<std::string> open_flags_of(const std::string& trace, const std::string& file_name) {
  static const std::regex call("openat\\([^,]+, \"([^\"]*)\", ([A-Z_|]+)");
  std::vector<std::string> flags;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    std::smatch found;
    if (std::regex_search(line, found, call) && found[1].str() == file_name) flags.push_back(found[2]);
  }
  return flags;
}

std::string traced_run(Program program, const std::vector<std::string>& arguments, TempDir& drive,
                       const std::string& left_behind = "") {
  TempDir trace_dir;
  std::string trace_file = trace_dir.file("trace");
  auto options = disk_runs::on_drive_d(drive.path, arguments);
  options.wrapper = {"strace", "-f", "-o", trace_file, "-e", "trace=openat,read,write,lseek,fsync"};
  options.one_cpu = true;
  auto result = test_support::run_program(disk_runs::path_of(program), options);
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_EQ(test_support::list_directory(drive.path), left_behind) << "no scratch file remains";
  return test_support::read_file(trace_file);
}

// Per record: a write is one call, a read one (two at 16384 bytes, through the
// 8192-byte transfer area, but one in a direct run), a positioning two (the
// length, then the offset). A direct run's file is whole before the first pass.
void expect_calls_per_record(const Segment& segment, int pass, std::int32_t record_size, std::int32_t records,
                             const std::string& where, bool direct = false) {
  bool random = pass == disk::random_write || pass == disk::random_read;
  bool writing = pass == disk::sequential_write || pass == disk::random_write;
  int reads_per_record = record_size > 8192 && !direct ? 2 : 1;
  EXPECT_EQ(segment.status, status_texts[pass]) << where;
  EXPECT_EQ(segment.lseeks, random ? 2 * records : 2) << where;
  EXPECT_EQ(segment.writes, writing ? records : 0) << where;
  EXPECT_EQ(segment.reads, writing ? 0 : reads_per_record * records) << where;
  EXPECT_EQ(segment.other_calls, 0) << where;
  long transfer = writing ? record_size : record_size / reads_per_record;
  EXPECT_EQ(segment.transfer_sizes, std::vector<long>(segment.transfer_sizes.size(), transfer)) << where;
  // The file keeps its length through the random passes.
  long length = pass == disk::sequential_write && !direct ? 0 : static_cast<long>(record_size) * records;
  EXPECT_EQ(segment.file_lengths, std::vector<long>(segment.file_lengths.size(), length)) << where;
}

// The real system calls are strace's to show; without it these tests are skipped.
class SystemCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_UNLESS_STRACE_READS_THE_CALLS();
  }
};

// The 24 passes of a 1 MB run of ZYDISK, cached or direct: the same records
// in the same order, the same positioning, one transfer per record.
void expect_zydisk_passes(const std::string& trace, bool direct) {
  auto segments = segments_of(trace);
  ASSERT_EQ(segments.size(), 24u) << trace.substr(0, 2000);
  // Every run touches the same records: the first table is drawn from the
  // generator's start, each later one after the seed of the size before.
  runtime::thread_random_seed(1);
  for (int s = 0; s < disk::record_size_count; ++s) {
    std::int32_t size = disk::record_sizes[s].bytes;
    std::int32_t records = disk::record_sizes[s].records_per_megabyte;
    std::vector<std::int32_t> positions(static_cast<std::size_t>(records));
    disk::draw_position_table(positions.data(), records);
    runtime::thread_random_seed(disk::position_seed);
    std::vector<long> offsets;
    for (std::int32_t record : positions) offsets.push_back(static_cast<long>(size) * record);
    for (int pass = 0; pass < 4; ++pass) {
      const Segment& segment = segments[static_cast<std::size_t>(4 * s + pass)];
      std::string where = std::to_string(size) + " bytes, " + status_texts[pass] + (direct ? ", direct" : "");
      expect_calls_per_record(segment, pass, size, records, where, direct);
      if (pass >= disk::random_write) EXPECT_EQ(segment.seek_offsets, offsets) << where;
      else EXPECT_EQ(segment.seek_offsets, std::vector<long>{0}) << where;
    }
  }
}

// The programs call nothing of the C++ runtime library, so a run loads only
// the C library's: the calls before the first pass are the same as ever.
void expect_no_cpp_runtime_loaded(const std::string& trace) {
  for (const char* library : {"libstdc++", "libgcc_s"})
    EXPECT_EQ(trace.find(library), std::string::npos) << library << " is loaded";
}

TEST_F(SystemCalls, ZydiskMakesExactlyTheCallsOfEachPassAndTouchesTheDrawnRecords) {
  TempDir drive;
  std::string trace = traced_run(Program::zydisk, {"D", "1", "0"}, drive);
  expect_no_cpp_runtime_loaded(trace);
  expect_zydisk_passes(trace, false);
  expect_preparations(trace, "ZYDISK.$$$", 1, false);
  auto opens = open_flags_of(trace, "ZYDISK.$$$");
  ASSERT_EQ(opens.size(), 6u);
  for (const auto& flags : opens) EXPECT_EQ(flags.find("O_DIRECT"), std::string::npos) << flags;
}

// A direct run opens each scratch file with O_DIRECT and the log without it,
// writes the file in full before the passes, and then moves every record,
// the 16384-byte ones too, with one call of its size.
TEST_F(SystemCalls, ZydiskDirectRunBypassesTheCacheForTheScratchFileOnly) {
  TempDir drive(disk_runs::disk_backed_parent());
  std::string trace = traced_run(Program::zydisk, {"--direct", "D", "1", "1"}, drive, "ZYDISK.LOG\n");
  expect_zydisk_passes(trace, true);
  expect_preparations(trace, "ZYDISK.$$$", 1, true);
  auto opens = open_flags_of(trace, "ZYDISK.$$$");
  ASSERT_EQ(opens.size(), 6u);
  for (const auto& flags : opens) EXPECT_NE(flags.find("O_DIRECT"), std::string::npos) << flags;
  auto log_opens = open_flags_of(trace, "ZYDISK.LOG");
  ASSERT_EQ(log_opens.size(), 1u);
  EXPECT_EQ(log_opens[0].find("O_DIRECT"), std::string::npos) << log_opens[0];
}

TEST_F(SystemCalls, ZydtMakesOnlyTheSequentialPassesCalls) {
  TempDir drive;
  std::string trace = traced_run(Program::zydt, {"D", "1", "0"}, drive);
  expect_no_cpp_runtime_loaded(trace);
  expect_preparations(trace, "ZYDT.$$$", 10, false);
  auto segments = segments_of(trace);
  ASSERT_EQ(segments.size(), 12u);
  for (int s = 0; s < disk::record_size_count; ++s) {
    for (int pass = 0; pass < 2; ++pass) {
      std::int32_t size = disk::record_sizes[s].bytes;
      const Segment& segment = segments[static_cast<std::size_t>(2 * s + pass)];
      std::string where = std::to_string(size) + " bytes, " + status_texts[pass];
      expect_calls_per_record(segment, pass, size, 10 * disk::record_sizes[s].records_per_megabyte, where);
      EXPECT_EQ(segment.seek_offsets, std::vector<long>{0}) << where;
    }
  }
}

// --- the same calls with --latency ------------------------------------------

// The names of the calls of every pass, one list per pass from its status
// line to the next pass's, or to the removal of the record size's scratch
// file (a stat of it, then unlinkat): what each timed pass asks of the system.
// The set-up of the next record size is left out, where the memory allocator
// may ask for more heap at another time. Repeats of the `varying` call in a
// row count as one.
std::vector<std::vector<std::string>> calls_per_pass(const std::string& trace, const std::string& varying) {
  static const std::regex call("^(?:[0-9]+ +)?([a-z_0-9]+)\\(");
  std::vector<std::vector<std::string>> segments;
  bool in_pass = false;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("DISK I/O results") != std::string::npos) break;
    std::smatch found;
    if (!std::regex_search(line, found, call)) continue;
    bool status_line = line.starts_with("write(1, ") || line.find(" write(1, ") != std::string::npos;
    if (status_line && line.find(" test...") != std::string::npos) {
      segments.emplace_back();
      in_pass = true;
    }
    if (found[1] == "newfstatat" || found[1] == "unlinkat") in_pass = false;
    if (!in_pass) continue;
    std::vector<std::string>& calls = segments.back();
    if (found[1] != varying || calls.empty() || calls.back() != varying) calls.push_back(found[1]);
  }
  return segments;
}

std::string traced_run_of_every_call(Program program, const std::vector<std::string>& arguments, TempDir& drive) {
  TempDir trace_dir;
  std::string trace_file = trace_dir.file("trace");
  auto options = disk_runs::on_drive_d(drive.path, arguments);
  options.wrapper = {"strace", "-f", "-o", trace_file};
  options.one_cpu = true;
  auto result = test_support::run_program(disk_runs::path_of(program), options);
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  return test_support::read_file(trace_file);
}

struct LatencyCallsCase {
  const char* name;
  Program program;
  std::vector<std::string> arguments;  // without --latency
  bool on_disk;                        // direct transfers need a device behind the file system
  std::string varying_call;            // made as often as the device's timing says; "" for none
};

void PrintTo(const LatencyCallsCase& row, std::ostream* out) { *out << row.name; }

class LatencyCalls : public SystemCalls, public ::testing::WithParamInterface<LatencyCallsCase> {};

// Timing every record reads the clock through the vDSO: the calls of every
// pass are those of a run without it.
TEST_P(LatencyCalls, TimingEveryRecordAddsNoSystemCall) {
  const LatencyCallsCase& row = GetParam();
  std::string parent = row.on_disk ? disk_runs::disk_backed_parent() : std::filesystem::temp_directory_path().string();
  if (parent.empty()) GTEST_SKIP() << "no file system with a device behind it";
  TempDir plain_drive(parent), latency_drive(parent);
  std::vector<std::string> with_latency = {"--latency"};
  with_latency.insert(with_latency.end(), row.arguments.begin(), row.arguments.end());
  auto plain = calls_per_pass(traced_run_of_every_call(row.program, row.arguments, plain_drive), row.varying_call);
  auto timed = calls_per_pass(traced_run_of_every_call(row.program, with_latency, latency_drive), row.varying_call);
  const std::size_t passes = 24;
  ASSERT_EQ(plain.size(), passes) << row.name;
  ASSERT_EQ(timed.size(), passes) << row.name;
  for (std::size_t k = 0; k < passes; ++k) {
    EXPECT_GT(plain[k].size(), 1u) << row.name << ", pass " << k;
    EXPECT_EQ(timed[k], plain[k]) << row.name << ", pass " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, LatencyCalls,
    testing::Values(LatencyCallsCase{"ZYDISK cached", Program::zydisk, {"D", "1", "0"}, false, ""},
                    LatencyCallsCase{"ZYDISK queue depth 32", Program::zydisk, {"--queue-depth=32", "D", "1", "0"},
                                     true, "io_uring_enter"}),
    disk_runs::row_name<LatencyCallsCase>);

}  // namespace
