#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/disk/disk_runs.h"

namespace {

using disk_runs::literal;
using disk_runs::Program;
using test_support::list_directory;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

TEST(LogFile, GrowsByOneBlockPerRunOlderFirstWithCrLfAndTheOldEndMarkRemoved) {
  TempDir dir;
  write_file(dir.file("ZYDISK.LOG"), "EARLIER RUN\r\n\x1a");
  for (const char* megabytes : {"1", "2"}) {
    auto result = test_support::run_program(ZYDISK_PATH, disk_runs::on_drive_d(dir.path, {"D", megabytes, "1"}));
    ASSERT_EQ(result.exit_status, 0) << result.output;
  }
  std::string block_end = std::string(disk_runs::equals_line) + "\r\n";
  std::string expected = literal("EARLIER RUN\r\n") + disk_runs::report_pattern(Program::zydisk, 1, 'D', true) +
                         block_end + disk_runs::report_pattern(Program::zydisk, 2, 'D', true) + block_end;
  std::string log = read_file(dir.file("ZYDISK.LOG"));
  EXPECT_TRUE(std::regex_match(log, std::regex(expected))) << log;
  EXPECT_EQ(test_support::count_of(log, "\n"), test_support::count_of(log, "\r\n")) << "a bare LF";
  EXPECT_EQ(list_directory(dir.path), "ZYDISK.LOG\n");
}

// The status line that ends the screen output of a failed run, after the banner.
std::string ends_with(const std::string& output, const std::string& status_line) {
  return output.size() >= status_line.size() ? output.substr(output.size() - status_line.size()) : output;
}

TEST(TestFileFaults, ADriveDirectoryThatIsMissingOrNotADirectoryFailsTheOpen) {
  TempDir dir;
  write_file(dir.file("plain"), "");
  const std::pair<std::string, const char*> drives[] = {{dir.file("missing"), "No such file or directory"},
                                                        {dir.file("plain"), "Not a directory"}};
  for (const auto& [drive, reason] : drives) {
    auto options = disk_runs::on_drive_d(dir.path, {"D", "1", "0"});
    options.environment = {{"ZY_DRIVE_D", drive}};
    auto result = test_support::run_program(ZYDISK_PATH, options);
    EXPECT_EQ(result.exit_status, 1) << drive;
    EXPECT_TRUE(std::regex_match(result.output, std::regex(disk_runs::start_pattern(Program::zydisk) +
                                                           literal("\nERROR OPENING TEST FILE...\n"))))
        << drive << ": " << result.output;
    EXPECT_EQ(result.errors, disk_runs::error_line(Program::zydisk, drive + "/ZYDISK.$$$", reason));
    EXPECT_EQ(list_directory(dir.path), "plain\n") << drive;
  }
}

TEST(TestFileFaults, ADriveDirectoryThatCannotBeWrittenFailsTheOpen) {
  TempDir dir;
  std::string drive = dir.file("read-only");
  ASSERT_EQ(mkdir(drive.c_str(), 0555), 0);
  auto options = disk_runs::on_drive_d(dir.path, {"D", "1", "0"});
  options.environment = {{"ZY_DRIVE_D", drive}};
  if (geteuid() == 0) {
    // Root writes anywhere: run the program as nobody, who may enter but not write.
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running as root without setpriv";
    chmod(dir.path.c_str(), 0755);
    options.directory = drive;
    options.wrapper = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  }
  auto result = test_support::run_program(ZYDISK_PATH, options);
  EXPECT_EQ(result.exit_status, 1) << result.errors;
  EXPECT_EQ(ends_with(result.output, "\nStarting Disk tests...\n\nERROR OPENING TEST FILE...\n"),
            "\nStarting Disk tests...\n\nERROR OPENING TEST FILE...\n")
      << result.output;
  EXPECT_EQ(result.errors, disk_runs::error_line(Program::zydisk, drive + "/ZYDISK.$$$", "Permission denied"));
  EXPECT_EQ(list_directory(drive), "");
}

// A file system made small enough to fill up for real (root only) or a
// file-size limit with SIGXFSZ at its default: the write that meets it comes
// back short, the run says why, and the partial file does not stay.
struct SmallFileSystem {
  explicit SmallFileSystem(const std::string& directory) : path(directory) {
    mounted = geteuid() == 0 && mount("tmpfs", path.c_str(), "tmpfs", 0, "size=1m") == 0;
  }
  ~SmallFileSystem() {
    if (mounted) umount2(path.c_str(), MNT_DETACH);
  }
  std::string path;
  bool mounted = false;
};

struct WriteLimit {
  const char* name;
  Program program;
  bool small_file_system;  // else the file-size limit
  const char* reason;
};

void PrintTo(const WriteLimit& row, std::ostream* out) { *out << row.name; }

const WriteLimit write_limits[] = {
    {"ZYDISK at the file-size limit", Program::zydisk, false, "File too large"},
    {"ZYDT at the file-size limit", Program::zydt, false, "File too large"},
    {"ZYDISK on a full file system", Program::zydisk, true, "No space left on device"},
};

class FullDiskOrFileSizeLimit : public ::testing::TestWithParam<WriteLimit> {};

TEST_P(FullDiskOrFileSizeLimit, EndsTheFirstSequentialWriteAndRemovesThePartialFile) {
  const WriteLimit& row = GetParam();
  TempDir dir;
  std::string drive = dir.file("drive");
  mkdir(drive.c_str(), 0755);
  SmallFileSystem small(drive);
  if (row.small_file_system && !small.mounted) GTEST_SKIP() << row.name << " needs root to mount a small file system";
  auto options = disk_runs::on_drive_d(drive, {"D", "2", "0"});
  if (!row.small_file_system) options.file_size_limit = 100000;
  auto result = test_support::run_program(disk_runs::path_of(row.program), options);
  EXPECT_EQ(result.exit_status, 1) << row.name;
  EXPECT_TRUE(std::regex_match(result.output, std::regex(disk_runs::start_pattern(row.program) +
                                                         literal("\nSequential write test...\n"
                                                                 "\nERROR WRITING TO TEST FILE...\n"))))
      << row.name << ":\n" << result.output;
  EXPECT_EQ(result.errors, disk_runs::error_line(row.program, drive + "/" + disk_runs::test_file_of(row.program),
                                                 row.reason))
      << row.name;
  EXPECT_EQ(list_directory(drive), "") << row.name << ": the disk is not left full";
}

INSTANTIATE_TEST_SUITE_P(Rows, FullDiskOrFileSizeLimit, ::testing::ValuesIn(write_limits),
                         disk_runs::row_name<WriteLimit>);

// When the log cannot take the report, the measured results go to the screen,
// and the log is left exactly as it was: a failed append is cut back, and no
// FIFO or other node at its name is written to or waited on.
struct LogFault {
  const char* name;
  // Prepares the log (or what stands at its name); false: cannot be done here.
  std::function<bool(const std::string& log, test_support::RunOptions& options)> prepare;
  const char* status_line;
  const char* reason;
};

void PrintTo(const LogFault& row, std::ostream* out) { *out << row.name; }

// A log of nearly 1 MB whose block ends in an end-of-file mark.
const std::string old_log = std::string(1048576 - 300, 'x') + "\r\n" + disk_runs::equals_line + "\r\n\x1a";
const LogFault log_faults[] = {
    {"the log's name is taken by a directory",
     [](const std::string& log, test_support::RunOptions&) { return mkdir(log.c_str(), 0755) == 0; },
     "\nERROR OPENING LOG FILE...\n", "Is a directory"},
    {"a FIFO planted by another user at the log's name",
     [](const std::string& log, test_support::RunOptions&) {
       return disk_runs::other_user_available() && disk_runs::run_as_other_user({"/usr/bin/mkfifo", log});
     },
     // Where the system protects FIFOs in sticky directories, the open itself is refused.
     "\nERROR OPENING LOG FILE...\n", "not a regular file|Permission denied"},
    {"the log is at the file-size limit",
     [](const std::string& log, test_support::RunOptions& options) {
       write_file(log, std::string(1048576, 'x'));
       options.file_size_limit = 1048576;  // room for the 1 MB test file, none for the log
       return true;
     },
     "\nERROR WRITING TO LOG FILE...\n", "File too large"},
    {"the limit falls inside the appended block, after an end-of-file mark",
     [](const std::string& log, test_support::RunOptions& options) {
       write_file(log, old_log);
       options.file_size_limit = static_cast<long>(old_log.size()) + 300;
       return true;
     },
     "\nERROR WRITING TO LOG FILE...\n", "File too large"},
};

class LogFaults : public ::testing::TestWithParam<LogFault> {};

TEST_P(LogFaults, ShowTheReportOnTheScreenAndLeaveTheLogAsItWas) {
  const LogFault& row = GetParam();
  TempDir dir;
  std::string shared = disk_runs::sticky_directory(dir);
  std::string log = shared + "/ZYDISK.LOG";
  auto options = disk_runs::on_drive_d(shared, {"D", "1", "1"});
  if (!row.prepare(log, options)) GTEST_SKIP() << row.name << " cannot be prepared here";
  struct stat before {};
  lstat(log.c_str(), &before);
  std::string content_before = S_ISREG(before.st_mode) ? read_file(log) : "";
  auto result = test_support::run_program(ZYDISK_PATH, options);
  EXPECT_EQ(result.exit_status, 1) << row.name;
  EXPECT_TRUE(std::regex_match(result.output, std::regex(disk_runs::start_pattern(Program::zydisk) +
                                                         disk_runs::sweep_pattern(Program::zydisk) +
                                                         literal(row.status_line) +
                                                         disk_runs::report_pattern(Program::zydisk, 1, 'D'))))
      << row.name << ":\n" << result.output;
  // The reason is a pattern: "a|b" where the system may give either.
  EXPECT_TRUE(std::regex_match(result.errors, std::regex("ZYDISK: " + literal(log) + ": (" + row.reason + ")\n")))
      << row.name << ": " << result.errors;
  EXPECT_EQ(list_directory(shared), "ZYDISK.LOG\n") << row.name;
  struct stat after {};
  lstat(log.c_str(), &after);
  EXPECT_EQ(after.st_mode, before.st_mode) << row.name;
  if (S_ISREG(after.st_mode)) {
    EXPECT_TRUE(read_file(log) == content_before) << row.name << ": the log changed, now "
                                                  << read_file(log).size() << " bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, LogFaults, ::testing::ValuesIn(log_faults), disk_runs::row_name<LogFault>);

// Runs that append to one log at once each hold it from the trim of the end
// mark to the end of their block: every block arrives whole, none cut off.
TEST(LogFile, RunsAppendingAtOnceToALogEndingInAnEndMarkKeepEveryBlock) {
  TempDir dir;
  constexpr int runs = 6;
  std::string log = dir.file("ZYDISK.LOG");
  write_file(log, "EARLIER RUN\r\n\x1a");
  // One log under every run's drive: each run has its own scratch file.
  std::vector<std::string> drives;
  for (int i = 0; i < runs; ++i) {
    drives.push_back(dir.file("drive" + std::to_string(i)));
    mkdir(drives.back().c_str(), 0755);
    ASSERT_EQ(link(log.c_str(), (drives.back() + "/ZYDISK.LOG").c_str()), 0);
  }
  // Held here while the runs measure, so that their appends meet at the lock.
  int held = open(log.c_str(), O_RDONLY | O_CLOEXEC);  // not inherited: the runs must not share it
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  std::vector<test_support::RunResult> results(runs);
  std::vector<std::thread> threads;
  for (int i = 0; i < runs; ++i)
    threads.emplace_back([&, i] {
      auto index = static_cast<std::size_t>(i);
      auto options = disk_runs::on_drive_d(drives[index], {"D", "1", "1"});
      // A slow step onto the end mark widens the moment in which two appends could meet.
      options.wrapper = {"strace", "--seccomp-bpf", "-f", "-qq", "-o", "/dev/null", "-P", drives[index] + "/ZYDISK.LOG",
                         "-e", "trace=fcntl", "-e", "inject=fcntl:delay_exit=150000"};
      results[index] = test_support::run_program(ZYDISK_PATH, options);
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  close(held);
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) {
    EXPECT_EQ(result.exit_status, 0) << result.output << result.errors;
  }
  std::string block = disk_runs::report_pattern(Program::zydisk, 1, 'D', true) + disk_runs::equals_line + "\r\n";
  std::string expected = literal("EARLIER RUN\r\n");
  for (int i = 0; i < runs; ++i) expected += block;
  std::string content = read_file(log);
  EXPECT_TRUE(std::regex_match(content, std::regex(expected))) << content;
}

// The end mark and the new block change places in one step: a reader of the
// log, or a run ended in between, never finds the old text without its mark
// and without the block. The last steps of the log's open (a cut, a change of
// its flags) are slowed here, so that a log cut before the block stays so
// long enough to be seen.
TEST(LogFile, IsNeverSeenWithoutBothTheEndMarkAndTheNewBlock) {
  if (!test_support::on_path("strace")) GTEST_SKIP() << "strace is not installed";
  TempDir dir;
  std::string log = dir.file("ZYDISK.LOG");
  const std::string earlier = "EARLIER RUN\r\n";
  write_file(log, earlier + "\x1a");
  auto options = disk_runs::on_drive_d(dir.path, {"D", "1", "1"});
  options.wrapper = {"strace", "--seccomp-bpf", "-f", "-qq", "-o", "/dev/null", "-P", log, "-e", "trace=ftruncate,fcntl",
                     "-e", "inject=ftruncate,fcntl:delay_exit=300000"};
  std::atomic<bool> done{false};
  test_support::RunResult result;
  std::thread run([&] {
    result = test_support::run_program(ZYDISK_PATH, options);
    done = true;
  });
  int looks = 0;
  int without_both = 0;
  while (!done) {
    if (read_file(log) == earlier) ++without_both;
    ++looks;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  run.join();
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_GT(looks, 0);
  EXPECT_EQ(without_both, 0) << "of " << looks << " looks at the log";
  std::string block = disk_runs::report_pattern(Program::zydisk, 1, 'D', true) + disk_runs::equals_line + "\r\n";
  EXPECT_TRUE(std::regex_match(read_file(log), std::regex(literal(earlier) + block))) << read_file(log);
}

// A log that is a symbolic link to a central log is followed when the link is
// the user's own (or root's) in a directory where no one else can plant or
// replace it; any other link is refused, the report shown on the screen, and
// the central log stays as it was.
TEST(LogFile, ASymbolicLinkIsFollowedOnlyWhenNoOneElseCanHavePutItThere) {
  struct Row {
    const char* name;
    mode_t directory_mode;
    bool by_other_user;   // the link is made by another user
    const char* refusal;  // nullptr: followed
  };
  const Row rows[] = {
      {"the user's own link", 0755, false, nullptr},
      {"the user's own link in a sticky directory open to all", 01777, false, nullptr},
      {"a link in a directory that everyone may change", 0777, false,
       "a symbolic link in a directory that everyone may change"},
      {"another user's link in a sticky directory", 01777, true, "a symbolic link owned by another user"},
  };
  for (const Row& row : rows) {
    if (row.by_other_user && !disk_runs::other_user_available()) {
      std::cout << "skipped: " << row.name << "\n";
      continue;
    }
    TempDir dir;
    std::string drive = disk_runs::sticky_directory(dir);  // the other user may enter
    chmod(drive.c_str(), row.directory_mode);
    std::string central = dir.file("central.log");
    write_file(central, "EARLIER RUN\r\n\x1a");
    std::string log = drive + "/ZYDISK.LOG";
    if (row.by_other_user) ASSERT_TRUE(disk_runs::run_as_other_user({"/bin/ln", "-s", central, log})) << row.name;
    else ASSERT_EQ(symlink(central.c_str(), log.c_str()), 0) << row.name;
    auto result = test_support::run_program(ZYDISK_PATH, disk_runs::on_drive_d(drive, {"D", "1", "1"}));
    struct stat link {};
    EXPECT_EQ(lstat(log.c_str(), &link), 0) << row.name;
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << row.name << ": the link stays a link";
    if (row.refusal == nullptr) {
      EXPECT_EQ(result.exit_status, 0) << row.name << ": " << result.errors;
      EXPECT_TRUE(std::regex_match(read_file(central),
                                   std::regex(literal("EARLIER RUN\r\n") +
                                              disk_runs::report_pattern(Program::zydisk, 1, 'D', true) +
                                              disk_runs::equals_line + "\r\n")))
          << row.name << ":\n" << read_file(central);
    } else {
      EXPECT_EQ(result.exit_status, 1) << row.name;
      EXPECT_TRUE(std::regex_match(result.output, std::regex(disk_runs::start_pattern(Program::zydisk) +
                                                             disk_runs::sweep_pattern(Program::zydisk) +
                                                             literal("\nERROR OPENING LOG FILE...\n") +
                                                             disk_runs::report_pattern(Program::zydisk, 1, 'D'))))
          << row.name << ":\n" << result.output;
      EXPECT_EQ(result.errors, disk_runs::error_line(Program::zydisk, log, row.refusal)) << row.name;
      EXPECT_EQ(read_file(central), "EARLIER RUN\r\n\x1a") << row.name;
    }
  }
}

// A log the user may append to but not read is appended to, without the trim.
TEST(LogFile, ALogThatMayBeWrittenButNotReadIsAppendedToWithoutTheTrim) {
  if (!disk_runs::other_user_available()) GTEST_SKIP() << "running as root without setpriv";
  TempDir dir;
  std::string shared = disk_runs::sticky_directory(dir);
  std::string log = shared + "/ZYDISK.LOG";
  ASSERT_TRUE(disk_runs::run_as_other_user(
      {"/bin/sh", "-c", "printf 'EARLIER RUN\\r\\n\\032' > \"$0\" && chmod 222 \"$0\"", log}));
  auto options = disk_runs::on_drive_d(shared, {"D", "1", "1"});
  disk_runs::as_other_user(options);
  auto result = test_support::run_program(ZYDISK_PATH, options);
  EXPECT_EQ(result.exit_status, 0) << result.output << result.errors;
  EXPECT_TRUE(std::regex_match(result.output,
                               std::regex(disk_runs::completed_run_pattern(Program::zydisk, 1, 'D', true))))
      << result.output;
  chmod(log.c_str(), 0644);
  std::string content = read_file(log);
  EXPECT_TRUE(std::regex_match(content, std::regex(literal("EARLIER RUN\r\n\x1a") +
                                                   disk_runs::report_pattern(Program::zydisk, 1, 'D', true) +
                                                   disk_runs::equals_line + "\r\n")))
      << content;
}

}  // namespace
