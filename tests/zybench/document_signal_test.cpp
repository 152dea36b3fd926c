#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/disk/disk_runs.h"

// A terminating signal that comes while a program writes its document into a
// slow reader (a full pipe, as `| tee -a runs.jsonl` is) ends the program only
// once the document's line is whole: a history it is appended to never holds
// half a document.
namespace {

using nlohmann::json;

constexpr int pipe_bytes = 4096;  // the smallest pipe: a disk program's document fills it
// What stands in the pipe before SYSTEM writes, so that its shorter document
// waits too: a line of its own, as an earlier run's would be.
const std::string earlier_line = std::string(3000, '#') + "\n";

struct SignalRow {
  const char* name;
  std::string program;
  std::vector<std::string> arguments;
  // Sent one after the other while the document waits in the pipe, each once
  // the one before was taken: the first cuts the write short, a later one
  // interrupts the write that carries on.
  std::vector<int> signals;
  bool after_earlier_line = false;
};
void PrintTo(const SignalRow& row, std::ostream* out) { *out << row.name; }

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitizer_build = true;  // no library preloaded ahead of the sanitizer's runtime
#else
constexpr bool sanitizer_build = false;
#endif

struct Writer {
  pid_t pid = -1;
  int output = -1;  // the pipe's reading end
};

// The program in the directory (drive C too), its standard output a pipe of
// pipe_bytes that nobody reads yet.
Writer start_writer(const SignalRow& row, const std::string& directory) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0 || fcntl(ends[0], F_SETPIPE_SZ, pipe_bytes) < 0) return {};
  if (row.after_earlier_line &&
      write(ends[1], earlier_line.data(), earlier_line.size()) != static_cast<ssize_t>(earlier_line.size()))
    return {};
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int nothing = open("/dev/null", O_RDWR);
    if (chdir(directory.c_str()) != 0 || nothing < 0) _exit(127);
    dup2(nothing, 0);
    dup2(ends[1], 1);
    dup2(nothing, 2);
    setenv("ZY_DRIVE_C", directory.c_str(), 1);
    setenv("XDG_DATA_HOME", directory.c_str(), 1);  // zybench's history in the test's own directory
    if (row.program == SYSTEM_PATH && !sanitizer_build) {
      // SYSTEM's three-second calibration shortened, as test_support::with_fast_clock does.
      setenv("LD_PRELOAD", FAST_CLOCK_PATH, 1);
      setenv("ZY_TEST_CLOCK_SPEED", "10", 1);
    }
    std::vector<char*> arguments{const_cast<char*>(row.program.c_str())};
    for (const std::string& argument : row.arguments) arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    execv(row.program.c_str(), arguments.data());
    _exit(127);
  }
  close(ends[1]);
  return {pid, ends[0]};
}

// Whether the program comes to wait in a write to its standard output while
// it still runs: it is then inside its document's line, waiting for the reader.
bool waits_in_its_document(const Writer& writer) {
  std::string in_write = "1 0x1 ";  // write(1, ...), as /proc shows the call a process waits in
  for (int polls = 0; polls < 60000; ++polls) {  // a minute at most, for a loaded machine
    if (test_support::read_file("/proc/" + std::to_string(writer.pid) + "/syscall").starts_with(in_write)) return true;
    if (waitpid(writer.pid, nullptr, WNOHANG) != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Whether the program took the signals sent and sleeps again, in the write
// that follows the one they interrupted, or has ended.
bool took_the_signals(pid_t pid) {
  for (int polls = 0; polls < 60000; ++polls) {
    std::string status = test_support::read_file("/proc/" + std::to_string(pid) + "/status");
    if (status.find("\nState:\tZ") != std::string::npos) return true;
    if (status.find("\nState:\tS") != std::string::npos && status.find("\nSigPnd:\t0000000000000000\n") != std::string::npos &&
        status.find("\nShdPnd:\t0000000000000000\n") != std::string::npos)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Everything the program writes until it ends; a program still writing after
// two minutes is killed with its group, and what it wrote is what there is.
std::string read_to_end(const Writer& writer) {
  std::string text;
  char piece[65536];
  for (;;) {
    pollfd ready{writer.output, POLLIN, 0};
    int polled = poll(&ready, 1, 120000);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) {
      kill(-writer.pid, SIGKILL);
      ADD_FAILURE() << "still running after two minutes";
      break;
    }
    ssize_t got = read(writer.output, piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(piece, static_cast<std::size_t>(got));
  }
  return text;
}

class DocumentUnderSignals : public ::testing::TestWithParam<SignalRow> {};

// The run ends by the first signal it took, with its whole document on one line.
TEST_P(DocumentUnderSignals, TheLineBegunIsWrittenWholeThenTheSignalEndsTheRun) {
  const SignalRow& row = GetParam();
  test_support::TempDir dir;
  Writer writer = start_writer(row, dir.path);
  ASSERT_GT(writer.pid, 0) << row.name;
  bool waiting = waits_in_its_document(writer);
  if (!waiting) kill(-writer.pid, SIGKILL);
  for (int signal_number : row.signals) {
    kill(writer.pid, signal_number);
    waiting = waiting && took_the_signals(writer.pid);
  }
  std::string output = read_to_end(writer);
  close(writer.output);
  int status = 0;
  waitpid(writer.pid, &status, 0);
  ASSERT_TRUE(waiting) << row.name << ": it never waited in its document's write, or a signal was not taken there";

  ASSERT_TRUE(WIFSIGNALED(status)) << row.name << ": status " << status;
  EXPECT_NE(std::find(row.signals.begin(), row.signals.end(), WTERMSIG(status)), row.signals.end())
      << row.name << ": ended by signal " << WTERMSIG(status);
  if (row.after_earlier_line) {
    ASSERT_EQ(output.substr(0, earlier_line.size()), earlier_line) << row.name;
    output.erase(0, earlier_line.size());
  }
  ASSERT_FALSE(output.empty()) << row.name;
  EXPECT_EQ(output.back(), '\n') << row.name << ": the line was cut after " << output.size() << " bytes";
  EXPECT_EQ(output.find('\n'), output.size() - 1) << row.name;
  json document = json::parse(output, nullptr, false);
  ASSERT_TRUE(document.is_object()) << row.name;
  EXPECT_EQ(document["exit"]["state"], "completed") << row.name;
}

const std::vector<std::string> zybench_jobs = {"disk", "--cached", "--size=1", "--record-sizes=4k",
                                               "--repeat=1", "--jobs=8", "--json", "."};
const SignalRow signal_rows[] = {
    {"zybench SIGTERM taken by the watcher", ZYBENCH_PATH, zybench_jobs, {SIGTERM}},
    {"zybench Ctrl-C then a hang-up through the handler", ZYBENCH_PATH, zybench_jobs, {SIGINT, SIGHUP}},
    {"ZYDISK Ctrl-C twice", ZYDISK_PATH, {"--json", "--latency", "--size=1", "C"}, {SIGINT, SIGINT}},
    {"ZYDT SIGTERM then SIGUSR1", ZYDT_PATH, {"--json", "--latency", "--size=10", "C"}, {SIGTERM, SIGUSR1}},
    {"SYSTEM Ctrl-C then SIGTERM", SYSTEM_PATH, {"--json"}, {SIGINT, SIGTERM}, true},
};
INSTANTIATE_TEST_SUITE_P(Rows, DocumentUnderSignals, ::testing::ValuesIn(signal_rows), disk_runs::row_name<SignalRow>);

}  // namespace
