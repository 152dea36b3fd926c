#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "disk/parameters.h"
#include "tests/disk/disk_runs.h"

// The system calls of a run with --queue-depth, under strace -f.
namespace {

using disk_runs::Program;
using test_support::TempDir;

struct Traced {
  std::string scratch_open;           // the openat line of the scratch file (the first one)
  std::vector<std::string> calls;     // read, write, lseek and openat on files, io_uring_*, in order
  struct Pass {
    std::string status;
    int enters = 0;
    int transfers = 0;                // read, write or lseek on the scratch file
  };
  std::vector<Pass> passes;
  // Per record size, the calls between the scratch file's openat and its first status line.
  struct Preparation {
    std::vector<std::string> calls;
  };
  std::vector<Preparation> preparations;
  std::string output;
};

const char* const status_texts[] = {"Sequential write test", "Sequential read test", "Random write test",
                                    "Random read test"};

// Every call of interest, or (quickly, stopping only at them) just the opens and the ring's calls.
Traced traced_run(Program program, const std::vector<std::string>& arguments, bool opens_and_ring_only = false) {
  TempDir drive(disk_runs::disk_backed_parent()), trace_dir;
  std::string trace_file = trace_dir.file("trace");
  auto options = disk_runs::on_drive_d(drive.path, arguments);
  options.wrapper = {"strace", "-f", "-o", trace_file, "-e",
                     "trace=openat,read,write,lseek,fsync,io_uring_setup,io_uring_enter"};
  if (opens_and_ring_only)
    options.wrapper = {"strace", "-f", "--seccomp-bpf", "-o", trace_file, "-e", "trace=openat,io_uring_setup,io_uring_enter"};
  auto result = test_support::run_program(disk_runs::path_of(program), options);
  EXPECT_EQ(result.exit_status, 0) << "strace is needed; " << result.errors;
  EXPECT_EQ(test_support::list_directory(drive.path), "") << "no scratch file remains";

  static const std::regex call(
      "^(?:[0-9]+ +)?(openat|read|write|lseek|fsync|io_uring_setup|io_uring_enter)\\((.*)\\) += (-?[0-9]+)");
  Traced traced;
  traced.output = result.output;
  std::istringstream lines(test_support::read_file(trace_file));
  int scratch = -1;
  bool preparing = false;  // from a scratch file's openat to its first status line
  for (std::string line; std::getline(lines, line);) {
    std::smatch found;
    if (!std::regex_search(line, found, call)) continue;
    std::string name = found[1], arguments_text = found[2], result_text = found[3];
    if (name == "openat") {
      if (arguments_text.find(disk_runs::test_file_of(program)) == std::string::npos) continue;
      if (traced.scratch_open.empty()) traced.scratch_open = line;
      scratch = std::stoi(result_text);
      preparing = true;
      traced.preparations.emplace_back();
      // The flags and the handle; the path is a fresh directory each run.
      traced.calls.push_back(name + " " + arguments_text.substr(arguments_text.rfind("\", ") + 3) + " = " + result_text);
      continue;
    }
    if (name == "io_uring_setup" || name == "io_uring_enter") {
      traced.calls.push_back(name);
      if (preparing) traced.preparations.back().calls.push_back(name);
      else if (name == "io_uring_enter" && !traced.passes.empty()) ++traced.passes.back().enters;
      continue;
    }
    int handle = std::stoi(arguments_text);
    if (handle == 1) {
      preparing = false;
      for (const char* status : status_texts)
        if (arguments_text.find(status) != std::string::npos) traced.passes.push_back({status});
      continue;
    }
    if (handle != scratch) continue;
    std::string size = name == "fsync" ? "" : " " + arguments_text.substr(arguments_text.rfind(", ") + 2);
    traced.calls.push_back(name + size + " = " + result_text);
    if (preparing) traced.preparations.back().calls.push_back(name + size + " = " + result_text);
    else if (!traced.passes.empty()) ++traced.passes.back().transfers;
  }
  return traced;
}

// At depth 32 the scratch file is opened for direct I/O and written in full
// before the passes, a megabyte per write and one fsync, without the ring;
// then every pass moves its records through io_uring_enter alone, never a
// read, write or positioning of its own, at most two records a call (so that
// the block layer plugs and merges none) and never more calls than records;
// ZYDT the same with its two passes over 10 MB.
TEST(QueueDepthCalls, AtDepth32EveryPassGoesThroughTheRingTwoRecordsACall) {
  for (Program program : {Program::zydisk, Program::zydt}) {
    Traced traced = traced_run(program, {"--queue-depth=32", "D", "1", "0"});
    EXPECT_NE(traced.scratch_open.find("O_DIRECT"), std::string::npos) << traced.scratch_open;
    int passes_per_size = program == Program::zydisk ? 4 : 2;
    int megabytes = program == Program::zydisk ? 1 : 10;
    ASSERT_EQ(traced.passes.size(), std::size_t(6 * passes_per_size));
    ASSERT_EQ(traced.preparations.size(), 6u);
    std::vector<std::string> preparation(std::size_t(megabytes), "write 1048576 = 1048576");
    preparation.push_back("fsync = 0");
    for (std::size_t s = 0; s < traced.preparations.size(); ++s)
      EXPECT_EQ(traced.preparations[s].calls, preparation) << "before the passes at " << disk::record_sizes[s].bytes;
    for (std::size_t p = 0; p < traced.passes.size(); ++p) {
      const auto& size = disk::record_sizes[p / passes_per_size];
      int records = megabytes * size.records_per_megabyte;
      const auto& pass = traced.passes[p];
      EXPECT_EQ(pass.transfers, 0) << pass.status << " at " << size.bytes;
      EXPECT_GE(pass.enters, 1) << pass.status << " at " << size.bytes;
      EXPECT_LE(pass.enters, records) << pass.status << " at " << size.bytes << ", " << records << " records";
      EXPECT_GE(pass.enters, records / 2) << pass.status << " at " << size.bytes;
    }
  }
}

// Depth 1 is a direct run: the scratch file opened for direct I/O at every
// record size, and no ring. (The sweep's own test shows that the records are
// those of a direct run, one call each.)
TEST(QueueDepthCalls, AtDepth1TheRunIsADirectRunWithoutTheRing) {
  Traced queued = traced_run(Program::zydisk, {"--queue-depth=1", "D", "1", "0"}, true);
  ASSERT_EQ(queued.calls.size(), 6u) << "one open per record size and nothing else";
  for (const std::string& call : queued.calls) EXPECT_NE(call.find("O_DIRECT"), std::string::npos) << call;
  EXPECT_NE(queued.output.find("\nDirect I/O: the file cache was not used.\n"), std::string::npos) << queued.output;
}

}  // namespace
