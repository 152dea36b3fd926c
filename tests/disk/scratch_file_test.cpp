#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/disk/disk_runs.h"

// The scratch file is the run's own: nothing else at its name is opened as
// one, another run's file is never touched, and no way out of a run leaves it.
namespace {

using disk_runs::literal;
using disk_runs::Program;
using test_support::file_exists;
using test_support::list_directory;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

struct stat status_of(const std::string& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status;
}

struct Planted {
  const char* name;
  Program program;
  // Puts something at the scratch file's name in the sticky directory; false: cannot be done here.
  std::function<bool(const std::string& directory, const std::string& scratch)> plant;
  const char* reason;
  // What must be there after the run, exactly as planted.
  std::function<void(const std::string& directory, const std::string& scratch, const char* row)> untouched;
};

void PrintTo(const Planted& row, std::ostream* out) { *out << row.name; }

void is_fifo(const std::string&, const std::string& scratch, const char* row) {
  EXPECT_TRUE(S_ISFIFO(status_of(scratch).st_mode)) << row;
}

const Planted planted_rows[] = {
    {"a FIFO planted by another user", Program::zydisk,
     [](const std::string&, const std::string& scratch) { return disk_runs::run_as_other_user({"/usr/bin/mkfifo", scratch}); },
     "not a regular file", is_fifo},
    {"ZYDT: a FIFO planted by another user", Program::zydt,
     [](const std::string&, const std::string& scratch) { return disk_runs::run_as_other_user({"/usr/bin/mkfifo", scratch}); },
     "not a regular file", is_fifo},
    {"a device node", Program::zydisk,
     [](const std::string&, const std::string& scratch) {
       return geteuid() == 0 && mknod(scratch.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
     },
     "not a regular file",
     [](const std::string&, const std::string& scratch, const char* row) {
       EXPECT_TRUE(S_ISCHR(status_of(scratch).st_mode)) << row;
       EXPECT_EQ(status_of(scratch).st_rdev, makedev(1, 3)) << row;
     }},
    {"a hard link to another user's file", Program::zydisk,
     [](const std::string& directory, const std::string& scratch) {
       return disk_runs::run_as_other_user(
           {"/bin/sh", "-c", "printf 'their data' > \"$0/theirs\" && ln \"$0/theirs\" \"$1\"", directory, scratch});
     },
     "has other links",
     [](const std::string& directory, const std::string& scratch, const char* row) {
       EXPECT_EQ(read_file(directory + "/theirs"), "their data") << row;
       EXPECT_EQ(status_of(scratch).st_ino, status_of(directory + "/theirs").st_ino) << row;
     }},
    {"a symbolic link to another user's file", Program::zydisk,
     [](const std::string& directory, const std::string& scratch) {
       return disk_runs::run_as_other_user(
           {"/bin/sh", "-c", "printf 'their data' > \"$0/theirs\" && ln -s \"$0/theirs\" \"$1\"", directory, scratch});
     },
     "Too many levels of symbolic links",
     [](const std::string& directory, const std::string& scratch, const char* row) {
       EXPECT_EQ(read_file(directory + "/theirs"), "their data") << row;
       EXPECT_TRUE(S_ISLNK(status_of(scratch).st_mode)) << row;
     }},
};

class PlantedAtTheScratchName : public ::testing::TestWithParam<Planted> {};

// Another user's node in a shared directory is refused at once: no hang, no
// truncation, nothing removed.
TEST_P(PlantedAtTheScratchName, IsRefusedAndLeftAsItWas) {
  const Planted& row = GetParam();
  if (!disk_runs::other_user_available()) GTEST_SKIP() << "running as root without setpriv";
  TempDir dir;
  std::string shared = disk_runs::sticky_directory(dir);
  std::string scratch = shared + "/" + disk_runs::test_file_of(row.program);
  if (!row.plant(shared, scratch)) GTEST_SKIP() << row.name << " cannot be planted here";
  std::string before = list_directory(shared);
  auto result = test_support::run_program(disk_runs::path_of(row.program), disk_runs::on_drive_d(shared, {"D", "1", "1"}));
  EXPECT_EQ(result.exit_status, 1) << row.name;
  EXPECT_TRUE(std::regex_match(result.output, std::regex(disk_runs::start_pattern(row.program) +
                                                         literal("\nERROR OPENING TEST FILE...\n"))))
      << row.name << ":\n" << result.output;
  EXPECT_EQ(result.errors, disk_runs::error_line(row.program, scratch, row.reason)) << row.name;
  EXPECT_EQ(list_directory(shared), before) << row.name;
  row.untouched(shared, scratch, row.name);
}

INSTANTIATE_TEST_SUITE_P(Rows, PlantedAtTheScratchName, ::testing::ValuesIn(planted_rows), disk_runs::row_name<Planted>);

// Another user's file at the scratch file's name, one that everyone may
// write, in a shared directory such as /tmp, is that user's data: a normal
// user's run (nobody's, here, against root's file) is refused and leaves it
// as it was, mode and data.
TEST(ScratchFileOwner, AnotherUsersFileIsRefusedAndLeftAsItWas) {
  if (geteuid() != 0) GTEST_SKIP() << "not root: no file of another user can be made for the run to meet";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed: the run cannot be another user's";
  for (Program program : {Program::zydisk, Program::zydt}) {
    const char* name = disk_runs::test_file_of(program);
    TempDir dir;
    std::string shared = disk_runs::sticky_directory(dir);
    std::string scratch = shared + "/" + name;
    write_file(scratch, "root's data");
    ASSERT_EQ(chmod(scratch.c_str(), 0666), 0);
    auto options = disk_runs::on_drive_d(shared, {"D", "1", "0"});
    disk_runs::as_other_user(options);
    auto result = test_support::run_program(disk_runs::path_of(program), options);
    EXPECT_EQ(result.exit_status, 1) << name << ": " << result.output;
    EXPECT_TRUE(std::regex_match(result.output, std::regex(disk_runs::start_pattern(program) +
                                                           literal("\nERROR OPENING TEST FILE...\n"))))
        << name << ":\n" << result.output;
    EXPECT_EQ(result.errors, disk_runs::error_line(program, scratch, "owned by another user")) << name;
    EXPECT_EQ(list_directory(shared), std::string(name) + "\n") << name;
    std::string data = read_file(scratch);
    EXPECT_TRUE(data == "root's data") << name << ": " << data.size() << " bytes now";
    EXPECT_EQ(status_of(scratch).st_uid, 0u) << name;
    EXPECT_EQ(status_of(scratch).st_mode & 07777, 0666u) << name;
  }
}

// A stale file that another run holds is that run's: the second run stops and
// changes nothing of it.
TEST(ScratchFileLock, ASecondRunMeetingAHeldFileStopsAndLeavesItAlone) {
  TempDir dir;
  std::string scratch = dir.file("ZYDISK.$$$");
  write_file(scratch, "the first run's records");
  int held = open(scratch.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  auto result = test_support::run_program(ZYDISK_PATH, disk_runs::on_drive_d(dir.path, {"D", "1", "0"}));
  close(held);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_TRUE(std::regex_match(result.output, std::regex(disk_runs::start_pattern(Program::zydisk) +
                                                         literal("\nERROR OPENING TEST FILE...\n"))))
      << result.output;
  EXPECT_EQ(result.errors, disk_runs::error_line(Program::zydisk, scratch, "in use by another run"));
  EXPECT_EQ(read_file(scratch), "the first run's records");
}

// A file system that refuses locks (ENOLCK, EOPNOTSUPP: some network and FUSE
// file systems), made here by strace's fault injection on every flock: the run
// goes on without the lock and says so once; any other refusal of the lock
// removes the file the run created.
TEST(ScratchFileLock, WhereLocksAreRefusedTheRunGoesOnWithoutThemOrLeavesNothing) {
  if (!test_support::on_path("strace")) GTEST_SKIP() << "strace is not installed";
  struct Row {
    const char* name;
    Program program;
    const char* refusal;   // strace's name of the error flock returns
    const char* reason;    // the system's text for it
    bool runs;             // false: the open is refused
  };
  const Row rows[] = {
      {"no locks available, report to the log", Program::zydisk, "ENOLCK", "No locks available", true},
      {"ZYDT: locks not supported", Program::zydt, "EOPNOTSUPP", "Operation not supported", true},
      {"another refusal of the lock", Program::zydisk, "EIO", "Input/output error", false},
  };
  for (const Row& row : rows) {
    TempDir dir;
    // Without the lock the end mark is cut before the block, every write at the end.
    std::string log = dir.file(disk_runs::log_file_of(row.program));
    write_file(log, "EARLIER RUN\r\n\x1a");
    auto options = disk_runs::on_drive_d(dir.path, {"D", "1", "1"});
    options.wrapper = {"strace", "--seccomp-bpf", "-f", "-qq", "-o", "/dev/null", "-e", "trace=flock",
                       "-e", std::string("inject=flock:error=") + row.refusal};
    auto result = test_support::run_program(disk_runs::path_of(row.program), options);
    std::string scratch = dir.file(disk_runs::test_file_of(row.program));
    std::string name = row.program == Program::zydisk ? "ZYDISK" : "ZYDT";
    if (row.runs) {
      EXPECT_EQ(result.exit_status, 0) << row.name << ": " << result.output;
      EXPECT_EQ(result.errors, name + ": " + scratch + ": the file system refuses locks (" + row.reason +
                                   "); the run goes on without them\n")
          << row.name;
      EXPECT_EQ(list_directory(dir.path), std::string(disk_runs::log_file_of(row.program)) + "\n") << row.name;
      EXPECT_TRUE(std::regex_match(read_file(log), std::regex(literal("EARLIER RUN\r\n") +
                                                              disk_runs::report_pattern(row.program, row.program == Program::zydt ? 10 : 1, 'D', true) +
                                                              disk_runs::equals_line + "\r\n")))
          << row.name << ":\n" << read_file(log);
    } else {
      EXPECT_EQ(result.exit_status, 1) << row.name;
      EXPECT_TRUE(std::regex_match(result.output, std::regex(disk_runs::start_pattern(row.program) +
                                                             literal("\nERROR OPENING TEST FILE...\n"))))
          << row.name << ":\n" << result.output;
      EXPECT_EQ(result.errors, disk_runs::error_line(row.program, scratch, row.reason)) << row.name;
      EXPECT_EQ(list_directory(dir.path), std::string(disk_runs::log_file_of(row.program)) + "\n") << row.name;
    }
  }
}

// Runs started together in one directory: each completes with its own file,
// or stops cleanly on meeting another's; none takes figures from a file that
// another is emptying, and none leaves a file.
TEST(ScratchFileLock, RunsStartedTogetherInOneDirectoryCompleteOrStopCleanly) {
  TempDir dir;
  constexpr int runs = 4;
  std::vector<test_support::RunResult> results(runs);
  std::vector<std::thread> threads;
  for (int i = 0; i < runs; ++i)
    threads.emplace_back([&, i] {
      results[static_cast<std::size_t>(i)] =
          test_support::run_program(ZYDISK_PATH, disk_runs::on_drive_d(dir.path, {"D", "1", "0"}));
    });
  for (auto& thread : threads) thread.join();
  int completed = 0;
  // A run stops at the open of a record size's file, before that size's first
  // status line: after none, some or all but one of the sizes before it.
  std::regex stopped(disk_runs::start_pattern(Program::zydisk) + "(" +
                     literal("\nSequential write test...\nSequential read test...\nRandom write test...\n"
                             "Random read test...\n") +
                     "){0,5}" + literal("\nERROR OPENING TEST FILE...\n"));
  for (const auto& result : results) {
    if (result.exit_status == 0) {
      ++completed;
      EXPECT_TRUE(std::regex_match(result.output,
                                   std::regex(disk_runs::completed_run_pattern(Program::zydisk, 1, 'D', false))))
          << result.output;
      EXPECT_EQ(result.errors, "");
    } else {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_TRUE(std::regex_match(result.output, stopped)) << result.output;
      EXPECT_EQ(result.errors, disk_runs::error_line(Program::zydisk, dir.file("ZYDISK.$$$"), "in use by another run"));
    }
  }
  EXPECT_GE(completed, 1);
  EXPECT_EQ(list_directory(dir.path), "");
}

// The run's directory is held from its first file to its end. Renamed, and
// its name made a link to another directory (in memory, where there is one),
// while the passes run, the run goes on in the directory it started in:
// it removes every scratch file there, appends its log there, makes nothing
// where the name now leads, and its document names the file system it measured.
TEST(ScratchFileDirectory, ARenamedDirectoryAndALinkAtItsNameLeaveTheRunWhereItStarted) {
  std::string disk_parent = disk_runs::disk_backed_parent(), memory_parent = disk_runs::memory_parent();
  TempDir dir(disk_parent.empty() ? std::filesystem::temp_directory_path().string() : disk_parent);
  TempDir other(memory_parent.empty() ? dir.path : memory_parent);
  std::string started = dir.file("drive"), renamed = dir.file("renamed"), elsewhere = other.file("elsewhere");
  ASSERT_EQ(mkdir(started.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
  auto options = disk_runs::on_drive_d(started, {"--json", "D", "2", "1"});  // 20 MB, so that XOFF comes in time
  options.directory = dir.path;
  bool file_was_there = false;
  // XOFF holds the run at its next status line, a pass of its first record
  // sizes still to come; XON lets it go on once the name leads elsewhere.
  auto result = test_support::run_in_pty(ZYDT_PATH, options,
                                         {{"Sequential write test...", 1, "\x13",
                                           [&](int, int) {
                                             file_was_there = file_exists(started + "/ZYDT.$$$");
                                             ASSERT_EQ(rename(started.c_str(), renamed.c_str()), 0);
                                             ASSERT_EQ(symlink(elsewhere.c_str(), started.c_str()), 0);
                                           },
                                           test_support::PtyStep::Before::nothing},
                                          {"Sequential write test...", 1, "\x11", nullptr,
                                           test_support::PtyStep::Before::nothing}});
  EXPECT_TRUE(file_was_there) << "the run was not held in its passes:\n" << result.output;
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_EQ(list_directory(renamed), "ZYDT.LOG\n");
  EXPECT_EQ(list_directory(elsewhere), "");
  EXPECT_TRUE(std::regex_match(read_file(renamed + "/ZYDT.LOG"),
                               std::regex(disk_runs::report_pattern(Program::zydt, 20, 'D', true) +
                                          disk_runs::equals_line + "\r\n")))
      << read_file(renamed + "/ZYDT.LOG");
  std::smatch file_system;
  ASSERT_TRUE(std::regex_search(result.output, file_system, std::regex("\"file_system\":\"([^\"]*)\"")))
      << result.output;
  if (!disk_parent.empty() && !memory_parent.empty()) {
    EXPECT_NE(file_system[1], "tmpfs") << "the document's file system is the one the name now leads to";
  }
}

// Every signal whose default action ends a process, the real-time ones
// included. SIGKILL and SIGSTOP cannot be caught; SIGXFSZ is ignored, so that
// a file-size limit ends a run as a full disk does.
std::vector<int> terminating_signals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,
                              SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,   SIGSTKFLT, SIGXCPU,
                              SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) signals.push_back(signal_number);
  return signals;
}

// No core file among the files a run leaves, whatever the shell's limit.
struct NoCoreFiles {
  NoCoreFiles() {
    getrlimit(RLIMIT_CORE, &saved);
    rlimit none{0, saved.rlim_max};
    setrlimit(RLIMIT_CORE, &none);
  }
  ~NoCoreFiles() { setrlimit(RLIMIT_CORE, &saved); }
  rlimit saved{};
};

// A run ended by a signal while its file is open removes the file, then ends
// by that same signal, so the shell sees what happened.
TEST(ScratchFileRemoval, ASignalDuringAPassRemovesTheFileAndStillEndsTheRun) {
  NoCoreFiles no_core_files;
  for (int signal_number : terminating_signals()) {
    TempDir dir;
    auto options = disk_runs::on_drive_d(dir.path, {"D", ":", "0"});
    bool file_was_there = false;
    // XOFF stops the terminal's output, so the run waits at its next status line with its file open.
    auto result = test_support::run_in_pty(ZYDT_PATH, options,
                                           {{"Sequential write test...", 1, "\x13",
                                             [&](int child, int) {
                                               file_was_there = file_exists(dir.file("ZYDT.$$$"));
                                               kill(child, signal_number);
                                             },
                                             test_support::PtyStep::Before::nothing}});
    EXPECT_TRUE(file_was_there) << strsignal(signal_number);
    EXPECT_EQ(result.signal, signal_number) << strsignal(signal_number) << ": " << result.output;
    EXPECT_EQ(list_directory(dir.path), "") << strsignal(signal_number);
  }
}

// A signal whose default is to be ignored (a child's end, a resized window,
// urgent data, a continue) is no reason to end a run, nor to act as if it
// ended: sent them all in the middle of a pass, the run keeps its file and
// goes on to its full report, and then leaves no file.
TEST(ScratchFileRemoval, SignalsIgnoredByDefaultLeaveTheRunToComplete) {
  TempDir dir;
  auto options = disk_runs::on_drive_d(dir.path, {"--size=10", "D", ":", "0"});
  bool file_was_there = false, file_stayed = false, taken = false;
  // XOFF holds the run at its next status line with its file open; XON lets it go on.
  auto result = test_support::run_in_pty(ZYDT_PATH, options,
                                         {{"Sequential write test...", 1, "\x13",
                                           [&](int child, int) {
                                             file_was_there = file_exists(dir.file("ZYDT.$$$"));
                                             for (int signal_number : {SIGCHLD, SIGWINCH, SIGURG, SIGCONT})
                                               kill(child, signal_number);
                                             taken = test_support::signals_taken(child);
                                             file_stayed = file_exists(dir.file("ZYDT.$$$"));
                                           },
                                           test_support::PtyStep::Before::nothing},
                                          {"Sequential write test...", 1, "\x11", nullptr,
                                           test_support::PtyStep::Before::nothing}});
  EXPECT_TRUE(file_was_there);
  EXPECT_TRUE(taken) << "the run was not held at its status line";
  EXPECT_TRUE(file_stayed) << "the signals removed the scratch file in the middle of the run";
  EXPECT_EQ(result.signal, 0) << strsignal(result.signal) << ": " << result.output;
  EXPECT_EQ(result.exit_status, 0) << result.output;
  EXPECT_NE(result.output.find("Total KBytes/sec:"), std::string::npos) << result.output;
  EXPECT_EQ(list_directory(dir.path), "");
}

// A signal that arrives the moment the exclusive create of the scratch file
// returns, before the run has noted the file as its own: strace delivers it
// on the create itself. The file is removed all the same, and the run ends by
// that signal.
TEST(ScratchFileRemoval, ASignalRightAfterTheCreateRemovesTheFileAndStillEndsTheRun) {
  if (!test_support::on_path("strace")) GTEST_SKIP() << "strace is not installed";
  struct Row {
    Program program;
    int signal_number;
    const char* name;  // strace's name of it
    std::vector<std::string> options;
  };
  const Row rows[] = {
      {Program::zydisk, SIGTERM, "SIGTERM", {}},
      {Program::zydt, SIGINT, "SIGINT", {}},
      {Program::zydisk, SIGHUP, "SIGHUP", {"--direct"}},
  };
  for (const Row& row : rows) {
    TempDir dir(disk_runs::disk_backed_parent());
    std::vector<std::string> arguments = row.options;
    for (const char* argument : {"D", "1", "0"}) arguments.push_back(argument);
    auto options = disk_runs::on_drive_d(dir.path, arguments);
    // The file is made relative to its directory's handle: strace's path is its name alone.
    options.wrapper = {"strace", "-f", "-qq", "-o", "/dev/null", "-P", disk_runs::test_file_of(row.program),
                       "-e", "trace=openat", "-e", std::string("inject=openat:signal=") + row.name + ":when=1"};
    auto result = test_support::run_program(disk_runs::path_of(row.program), options);
    EXPECT_EQ(result.signal, row.signal_number) << row.name << ": " << result.exit_status << "\n" << result.output;
    EXPECT_EQ(list_directory(dir.path), "") << row.name;
  }
}

TEST(ScratchFileRemoval, AReaderThatGoesAwayEndsTheRunBySigpipeWithTheFileRemoved) {
  TempDir dir;
  // The reader leaves after the first pass's status line; the next line meets no reader.
  auto options = disk_runs::on_drive_d(dir.path, {});
  options.wrapper = {"/bin/bash", "-c", "\"$0\" D : 0 | sed -n '/Sequential write test/q'; exit ${PIPESTATUS[0]}"};
  auto result = test_support::run_program(ZYDT_PATH, options);
  EXPECT_EQ(result.exit_status, 128 + SIGPIPE) << result.errors;
  EXPECT_EQ(list_directory(dir.path), "");
}

// Lack of memory has its own reason, whichever allocation meets it.
TEST(ScratchFileFaults, LackOfMemoryIsToldAsSuch) {
  TempDir dir;
  int memory_failures = 0;
  for (long kilobytes = 128; kilobytes <= 512; kilobytes += 16) {
    auto options = disk_runs::on_drive_d(dir.path, {"D", ":", "0"});
    options.data_limit = kilobytes * 1024;
    auto result = test_support::run_program(ZYDISK_PATH, options);
    if (result.exit_status == 0) break;
    if (result.output.find("Starting Disk tests...") == std::string::npos) continue;  // too little to start at all
    ++memory_failures;
    EXPECT_EQ(result.exit_status, 1) << kilobytes;
    EXPECT_TRUE(std::regex_search(result.output, std::regex("\nERROR (OPENING TEST FILE|ALLOCATING MEMORY)\\.\\.\\.\n$")))
        << kilobytes << " KB:\n" << result.output;
    EXPECT_EQ(result.errors, disk_runs::error_line(Program::zydisk, dir.file("ZYDISK.$$$"), "Cannot allocate memory"))
        << kilobytes;
    EXPECT_EQ(list_directory(dir.path), "") << kilobytes;
  }
  EXPECT_GE(memory_failures, 1);
}

}  // namespace
