/*
 * Checks the runtime's streams against real files and counts the system calls they make. The
 * fixture makes a temporary directory drive T and points the platform's function pointers at
 * wrappers, which count each call in the shared `calls` and pass it on unless a test has asked for
 * a failure. Tests take a copy of `calls`, run an operation and compare the difference. The groups
 * cover call counts and positioning, direction and error rules, names and links, text appended to
 * a log, and console output, which a further wrapper captures in a string.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/platform.h"
#include "runtime/startup.h"
#include "runtime/streams.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::read_file;
using test_support::write_file;

// Counts the system calls the streams make, by handle where it matters.
struct CallCounts {
  // since() fills this struct by position, so a field added or moved here must be added or moved
  // there as well.
  int open = 0, read = 0, write = 0, lseek = 0, ftruncate = 0, close = 0, unlink = 0;
};
CallCounts calls;
// At -1 no write fails. At 0 every write is short until a test sets the value back, because the
// counter stays at 0.
int fail_writes_after = -1;  // a write after this many succeeds short
int open_fails_with = 0;     // errno of the next open, once

int counting_open(int directory, const char* path, int flags, mode_t mode) {
  ++calls.open;
  // The error is cleared as it is delivered, so a second attempt at the open reaches the system.
  // Both attempts are counted.
  if (open_fails_with != 0) {
    errno = open_fails_with;
    open_fails_with = 0;
    return -1;
  }
  return ::openat(directory, path, flags, mode);
}
ssize_t counting_read(int handle, void* buffer, std::size_t count) {
  ++calls.read;
  return ::read(handle, buffer, count);
}
ssize_t counting_write(int handle, const void* buffer, std::size_t count) {
  ++calls.write;
  // Claims half the count but writes nothing: a 512-byte write returns 256 and leaves the file as
  // it was. With fail_writes_after at 1, the first write goes through and the second ends up here.
  if (fail_writes_after == 0) return static_cast<ssize_t>(count / 2);
  if (fail_writes_after > 0) --fail_writes_after;
  return ::write(handle, buffer, count);
}
off_t counting_lseek(int handle, off_t offset, int whence) {
  ++calls.lseek;
  return ::lseek(handle, offset, whence);
}
int counting_ftruncate(int handle, off_t length) {
  ++calls.ftruncate;
  return ::ftruncate(handle, length);
}
int counting_close(int handle) {
  ++calls.close;
  return ::close(handle);
}
int counting_unlink(int directory, const char* path, int flags) {
  ++calls.unlink;
  return ::unlinkat(directory, path, flags);
}

// Each test runs in a fresh temporary directory that is drive T.
class StreamTest : public ::testing::Test {
 protected:
  // The function pointers, counters and failure settings outlive a single test, so they are set
  // afresh here; otherwise a failure requested by one test could reach the next.
  void SetUp() override {
    setenv("ZY_DRIVE_T", dir.path.c_str(), 1);
    runtime::platform::sys_openat = counting_open;
    runtime::platform::sys_read = counting_read;
    runtime::platform::sys_write = counting_write;
    runtime::platform::sys_lseek = counting_lseek;
    runtime::platform::sys_ftruncate = counting_ftruncate;
    runtime::platform::sys_close = counting_close;
    runtime::platform::sys_unlinkat = counting_unlink;
    calls = {};
    fail_writes_after = -1;
    open_fails_with = 0;
  }
  void TearDown() override {
    runtime::platform::reset();
    unsetenv("ZY_DRIVE_T");
  }
  // An unbuffered scratch stream holding `length` zero bytes, positioned at its end.
  static runtime::Stream* scratch_holding(std::size_t length) {
    runtime::Stream* file = runtime::fopen("T:\\X.$$$", "wb+");
    if (file == nullptr) return nullptr;
    runtime::setbuf(file, nullptr);
    std::string zeros(length, '\0');
    if (length > 0) {
      EXPECT_EQ(runtime::fwrite(zeros.data(), 1, length, file), length);
    }
    return file;
  }
  static CallCounts since(const CallCounts& before) {
    return {calls.open - before.open, calls.read - before.read, calls.write - before.write,
            calls.lseek - before.lseek, calls.ftruncate - before.ftruncate,
            calls.close - before.close, calls.unlink - before.unlink};
  }
  test_support::TempDir dir;
};

// Also requires that no ftruncate was made, whatever the operation. Opens, closes and unlinks are
// not compared, so tests that care about them look at the counts themselves.
void expect_calls(const CallCounts& got, int reads, int writes, int lseeks, const char* what) {
  EXPECT_EQ(got.read, reads) << what;
  EXPECT_EQ(got.write, writes) << what;
  EXPECT_EQ(got.lseek, lseeks) << what;
  EXPECT_EQ(got.ftruncate, 0) << what;
}

// --- the test file's access pattern ---------------------------------------------

TEST_F(StreamTest, SystemCallsPerOperationOnAnUnbufferedBinaryStream) {
  runtime::Stream* file = runtime::fopen("T:\\ZYDISK.$$$", "wb+");
  ASSERT_NE(file, nullptr);
  CallCounts before = calls;
  runtime::setbuf(file, nullptr);
  expect_calls(since(before), 0, 0, 0, "setbuf");

  char record[16384];
  std::memset(record, 0x5A, sizeof record);
  struct Step {
    const char* what;
    std::size_t size;
    bool is_write;
    int reads, writes;
  };
  // The steps run in order on one stream, and the reads take back the same sizes that were
  // written. Only the 16384-byte read is expected to need two calls; the write of that size takes
  // one.
  const Step steps[] = {
      {"write 512", 512, true, 0, 1},     {"write 8192", 8192, true, 0, 1},
      {"write 16384", 16384, true, 0, 1}, {"read 512", 512, false, 1, 0},
      {"read 8192", 8192, false, 1, 0},   {"read 16384", 16384, false, 2, 0},
  };
  bool positioned_for_reading = true;  // forces the first positioning
  for (const auto& step : steps) {
    // Seeks only when the direction changes: before the first write, because the flag starts as
    // true, and before the first read. The other steps carry on from where the previous one
    // stopped, so the file grows to 512 + 8192 + 16384 = 25088 bytes and is read through once.
    if (positioned_for_reading == step.is_write) {
      before = calls;
      EXPECT_EQ(runtime::fseek(file, 0, runtime::seek_set), 0) << step.what;
      // One seek to the start costs two lseek calls, while the transfers that follow are expected
      // to make none.
      expect_calls(since(before), 0, 0, 2, "fseek");
      positioned_for_reading = !step.is_write;
    }
    before = calls;
    std::size_t moved = step.is_write ? runtime::fwrite(record, 1, step.size, file)
                                      : runtime::fread(record, 1, step.size, file);
    EXPECT_EQ(moved, step.size) << step.what;
    expect_calls(since(before), step.reads, step.writes, 0, step.what);
    before = calls;
    EXPECT_EQ(runtime::fflush(file), 0);
    expect_calls(since(before), 0, 0, 0, "fflush of an unbuffered stream");
  }
  EXPECT_EQ(runtime::fclose(file), 0);
  EXPECT_EQ(read_file(dir.file("ZYDISK.$$$")).size(), 512u + 8192u + 16384u);
  EXPECT_EQ(runtime::remove("T:\\ZYDISK.$$$  "), 0);  // trailing blanks are dropped
  EXPECT_FALSE(test_support::file_exists(dir.file("ZYDISK.$$$")));
}

TEST_F(StreamTest, WritePlusOpenEmptiesAnExistingFileOfAnyLength) {
  for (std::size_t length : {0ul, 1ul, 4096ul, 100000ul}) {
    write_file(dir.file("OLD.$$$"), std::string(length, 'x'));
    // The small drive letter has to find the same ZY_DRIVE_T directory as the capital one.
    runtime::Stream* file = runtime::fopen("t:\\OLD.$$$", "wb+");
    ASSERT_NE(file, nullptr) << length;
    // Read before the close, so that the open itself must have emptied the file.
    EXPECT_EQ(read_file(dir.file("OLD.$$$")), "") << length;
    runtime::fclose(file);
  }
}

TEST_F(StreamTest, SeekPastTheEndExtendsWithZeros) {
  runtime::Stream* file = runtime::fopen("T:\\X.$$$", "wb+");
  ASSERT_NE(file, nullptr);
  runtime::setbuf(file, nullptr);
  ASSERT_EQ(runtime::fwrite("ab", 1, 2, file), 2u);
  CallCounts before = calls;
  // The file holds 2 bytes, so the gap to 10000 is 9998 bytes: two writes of 4096 and one of 1806.
  // The zeros are written by the seek itself, with no later write needed.
  EXPECT_EQ(runtime::fseek(file, 10000, runtime::seek_set), 0);
  expect_calls(since(before), 0, 3, 1, "extension by 4096, 4096 and the rest");
  runtime::fclose(file);
  EXPECT_EQ(read_file(dir.file("X.$$$")), "ab" + std::string(9998, '\0'));
}

TEST_F(StreamTest, ReadAtTheEndSetsEndOfFileAndSeekClearsIt) {
  runtime::Stream* file = scratch_holding(600);
  ASSERT_NE(file, nullptr);
  char bytes[1000] = {};
  runtime::fseek(file, 0, runtime::seek_set);
  // Asking for 1000 bytes where 600 exist returns the 600 and marks the end of the file, which
  // does not count as an error.
  EXPECT_EQ(runtime::fread(bytes, 1, 1000, file), 600u);
  EXPECT_TRUE(runtime::feof(file));
  EXPECT_FALSE(runtime::ferror(file));
  runtime::fseek(file, 0, runtime::seek_set);
  EXPECT_FALSE(runtime::feof(file));
  runtime::fclose(file);
}

// --- direction rules and the sticky error indicator --------------------------------

TEST_F(StreamTest, ChangeOfDirectionWithoutPositioningIsRefused) {
  char bytes[64] = {};
  // A read straight after a write fails; a write after a read fails unless the read met the end.
  runtime::Stream* file = scratch_holding(64);
  ASSERT_NE(file, nullptr);
  CallCounts before = calls;
  EXPECT_EQ(runtime::fread(bytes, 1, 8, file), 0u);
  EXPECT_TRUE(runtime::ferror(file));
  // The refusal comes before any system call, so the file and its position are untouched.
  expect_calls(since(before), 0, 0, 0, "read after write");
  runtime::fclose(file);

  file = scratch_holding(64);
  runtime::fseek(file, 0, runtime::seek_set);
  ASSERT_EQ(runtime::fread(bytes, 1, 8, file), 8u);
  EXPECT_EQ(runtime::fwrite(bytes, 1, 8, file), 0u) << "write after a read short of the end";
  EXPECT_TRUE(runtime::ferror(file));
  runtime::fclose(file);

  file = scratch_holding(64);
  runtime::fseek(file, 0, runtime::seek_set);
  // Reading exactly the 64 bytes present is not enough to meet the end; the further read of one
  // byte that returns 0 is what permits the write without a seek.
  EXPECT_EQ(runtime::fread(bytes, 1, 64, file), 64u);
  EXPECT_EQ(runtime::fread(bytes, 1, 1, file), 0u);  // meets the end
  EXPECT_EQ(runtime::fwrite(bytes, 1, 8, file), 8u) << "write after a read that met the end";
  EXPECT_FALSE(runtime::ferror(file));
  runtime::fclose(file);
}

TEST_F(StreamTest, AfterAShortWriteNothingMoreIsTransferred) {
  runtime::Stream* file = scratch_holding(0);
  ASSERT_NE(file, nullptr);
  char bytes[512] = {};
  // scratch_holding(0) made no write, so the count starts with the first fwrite below: that one
  // succeeds and the second is cut short.
  fail_writes_after = 1;
  EXPECT_EQ(runtime::fwrite(bytes, 1, 512, file), 512u);
  EXPECT_EQ(runtime::fwrite(bytes, 1, 512, file), 0u) << "the short write reports 0";
  EXPECT_TRUE(runtime::ferror(file));
  // Writes work again from here on, so the zeros below can only come from the error indicator,
  // which the seek does not clear. The counts are copied after the seek to leave its own calls
  // out.
  fail_writes_after = -1;
  runtime::fseek(file, 0, runtime::seek_set);
  CallCounts before = calls;
  EXPECT_EQ(runtime::fwrite(bytes, 1, 512, file), 0u);
  EXPECT_EQ(runtime::fread(bytes, 1, 512, file), 0u);
  expect_calls(since(before), 0, 0, 0, "transfers after the error");
  runtime::fclose(file);
}

// --- names, links and open failures ----------------------------------------------

TEST_F(StreamTest, NamesThatCannotBeExpandedOpenNothing) {
  test_support::TempDir working;
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  // Working in an empty directory exposes a name that is wrongly taken as a relative path: its
  // file would show up in the listing below.
  ASSERT_EQ(chdir(working.path.c_str()), 0);
  write_file(dir.file("plain"), "x");
  // Q leads to a directory that does not exist and R to a plain file, so both have a variable but
  // no usable directory. Both modes are tried because either could create a file.
  setenv("ZY_DRIVE_Q", (dir.path + "/missing").c_str(), 1);
  setenv("ZY_DRIVE_R", dir.file("plain").c_str(), 1);
  const char* names[] = {"", ":\\ZYDISK.$$$", "-:\\ZYDISK.$$$", "1:\\ZYDISK.$$$", "C:ZYDISK.$$$",
                         "C/ZYDISK.$$$", "Q:\\ZYDISK.$$$", "R:\\ZYDISK.$$$"};
  for (const char* name : names) {
    for (const char* mode : {"wb+", "a"}) {
      EXPECT_EQ(runtime::fopen(name, mode), nullptr) << name << " " << mode;
    }
  }
  EXPECT_EQ(test_support::list_directory(working.path), "");
  EXPECT_EQ(test_support::list_directory(dir.path), "plain\n");
  unsetenv("ZY_DRIVE_Q");
  unsetenv("ZY_DRIVE_R");
  ASSERT_EQ(chdir(previous), 0);
}

TEST_F(StreamTest, ALetterWithoutVariableIsTheWorkingDirectory) {
  test_support::TempDir working;
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(working.path.c_str()), 0);
  unsetenv("ZY_DRIVE_C");
  runtime::Stream* file = runtime::fopen("c:\\SUB\\..\\ZYDISK.LOG", "a");
  // The ".." must not cancel SUB in the text of the name. The path is looked up as given and fails
  // at the missing directory.
  ASSERT_EQ(file, nullptr) << "SUB does not exist";
  file = runtime::fopen("c:\\ZYDISK.LOG", "a");
  ASSERT_NE(file, nullptr);
  runtime::fclose(file);
  EXPECT_EQ(test_support::list_directory(working.path), "ZYDISK.LOG\n");
  ASSERT_EQ(chdir(previous), 0);
}

// A scratch file is never opened through a link. A log that is the user's
// own link in a directory only the user may change is followed (the links
// others may have put there are refused: see the disk programs' log tests).
TEST_F(StreamTest, OpensNeverFollowAPlantedLink) {
  write_file(dir.file("precious"), "keep me");
  ASSERT_EQ(symlink(dir.file("precious").c_str(), dir.file("ZYDISK.$$$").c_str()), 0);
  ASSERT_EQ(symlink(dir.file("precious").c_str(), dir.file("ZYDISK.LOG").c_str()), 0);
  // The open has to fail without emptying the link's target, which the unchanged content shows.
  EXPECT_EQ(runtime::fopen("T:\\ZYDISK.$$$", "wb+"), nullptr);
  EXPECT_EQ(read_file(dir.file("precious")), "keep me");
  runtime::Stream* log = runtime::fopen("T:\\ZYDISK.LOG", "a");
  ASSERT_NE(log, nullptr);
  runtime::fprintf(log, "and me\n");
  runtime::fclose(log);
  EXPECT_EQ(read_file(dir.file("precious")), "keep meand me\r\n");
}

TEST_F(StreamTest, TooManyOpenFilesRaisesTheLimitAndTriesOnce) {
  rlimit original{};
  getrlimit(RLIMIT_NOFILE, &original);
  ASSERT_GT(original.rlim_max, 200u);
  rlimit before = original;
  // Only the soft limit is lowered. The hard limit stays, which leaves room for the raise and lets
  // the last line put the original back.
  before.rlim_cur = original.rlim_max - 100;  // room for one raise of 64
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
  ASSERT_GE(runtime::hold_directory(dir.path.c_str()), 0);  // the file's open alone is counted
  CallCounts before_open = calls;
  open_fails_with = EMFILE;
  runtime::Stream* file = runtime::fopen("T:\\X.$$$", "wb+");
  EXPECT_NE(file, nullptr);
  // The first open fails with the injected EMFILE and the second succeeds once the limit has been
  // raised by 64.
  EXPECT_EQ(since(before_open).open, 2);
  rlimit after{};
  getrlimit(RLIMIT_NOFILE, &after);
  EXPECT_EQ(after.rlim_cur, before.rlim_cur + 64);
  runtime::fclose(file);
  // The limit belongs to the whole process, so the tests that run after this one would inherit the
  // changed value.
  setrlimit(RLIMIT_NOFILE, &original);
}

// --- the log file: appending text -------------------------------------------------

TEST_F(StreamTest, AppendTrimsOneEndOfFileMarkOnly) {
  struct Case {
    std::string before;
    std::string after;
  };
  // Only a 0x1A that is the very last byte is removed, and only one: two marks leave one behind,
  // and a mark followed by a line end stays. In "\x1anew" the letter n ends the hex escape; a text
  // starting with a to f or a digit would be swallowed by it.
  const Case cases[] = {
      {"", "new\r\n"},
      {"old\r\n", "old\r\nnew\r\n"},
      {"old\r\n\x1a", "old\r\nnew\r\n"},
      {"old\x1a\x1a", "old\x1anew\r\n"},
      {"\x1a", "new\r\n"},
      {"old\x1a\r\n", "old\x1a\r\nnew\r\n"},
  };
  for (const auto& row : cases) {
    write_file(dir.file("ZYDISK.LOG"), row.before);
    runtime::Stream* log = runtime::fopen("T:\\ZYDISK.LOG", "a");
    ASSERT_NE(log, nullptr);
    runtime::fprintf(log, "%s\n", "new");
    runtime::fclose(log);
    EXPECT_EQ(read_file(dir.file("ZYDISK.LOG")), row.after) << testing::PrintToString(row.before);
  }
}

TEST_F(StreamTest, EveryLineFeedOfATextStreamReachesTheFileAsCrLf) {
  runtime::Stream* log = runtime::fopen("T:\\ZYDISK.LOG", "a");
  ASSERT_NE(log, nullptr);
  std::string expected;
  // Enough lines to fill the buffer several times, some ending right at its edge.
  for (int i = 0; i < 900; ++i) {
    runtime::fprintf(log, "line %d\n", i);
    expected += "line " + std::to_string(i) + "\r\n";
  }
  // Two line feeds in a row must each get their own carriage return, even with no text between
  // them.
  runtime::fprintf(log, "\n\n");
  expected += "\r\n\r\n";
  // The file is compared while the log is still open, so the flush alone must have brought out the
  // last part of the buffer.
  EXPECT_EQ(runtime::fflush(log), 0);
  EXPECT_EQ(read_file(dir.file("ZYDISK.LOG")), expected);
  runtime::fclose(log);
}

TEST_F(StreamTest, BufferedTextWaitsUntilFlushAndAFailedFlushIsReported) {
  runtime::Stream* log = runtime::fopen("T:\\ZYDISK.LOG", "a");
  ASSERT_NE(log, nullptr);
  runtime::fprintf(log, "report\n");
  EXPECT_EQ(read_file(dir.file("ZYDISK.LOG")), "");
  // The next write reports 4 of the 8 bytes of "report\r\n", and the flush must treat that as a
  // failure.
  fail_writes_after = 0;
  EXPECT_EQ(runtime::fflush(log), runtime::stream_error);
  EXPECT_TRUE(runtime::ferror(log));
  fail_writes_after = -1;
  // Writes succeed again by now, yet the close still reports the earlier failure, so a caller that
  // checks only fclose learns of it.
  EXPECT_EQ(runtime::fclose(log), runtime::stream_error);
}

// Normal termination writes out a log left open; a signal does not.
TEST_F(StreamTest, BufferedTextReachesTheFileAtNormalTerminationOnly) {
  runtime::platform::reset();
  for (bool killed : {false, true}) {
    std::string name = killed ? "KILLED.LOG" : "EXITED.LOG";
    pid_t child = fork();
    // The child leaves through _exit, the signal or runtime::exit and so never returns into the
    // loop, where it would run the rest of the tests a second time.
    if (child == 0) {
      runtime::start_up();
      runtime::Stream* log = runtime::fopen(("T:\\" + name).c_str(), "a");
      if (log == nullptr) _exit(3);
      runtime::fprintf(log, "results\n");
      // SIGKILL cannot be caught, so no handler gets a chance to write out the buffer and the
      // short text is lost with the process.
      if (killed) raise(SIGKILL);
      runtime::exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(read_file(dir.file(name)), killed ? "" : "results\r\n") << name;
  }
}

// --- console output ---------------------------------------------------------------

std::string console;
// Takes what is written to handle 1 and reports it as fully written; other handles still reach the
// system. The calls are counted so that the test can tell one write from several.
ssize_t capture_console(int handle, const void* buffer, std::size_t count) {
  ++calls.write;
  if (handle != 1) return ::write(handle, buffer, count);
  console.append(static_cast<const char*>(buffer), count);
  return static_cast<ssize_t>(count);
}

TEST_F(StreamTest, PrintfFormatsWholeAndWritesOnce) {
  runtime::platform::sys_write = capture_console;
  // Without a buffer, each printf must have written its text by the time it returns, which is when
  // the captured string is examined.
  runtime::setbuf(runtime::standard_output, nullptr);
  const double infinity = __builtin_inf();
  struct Case {
    std::string got;
    const char* expected;
  };
  const std::string long_text(1500, 'x');
  const std::string long_expected = "[" + long_text + "]";
  // Prints one case and returns a copy of the captured text, as the next call clears it. An empty
  // result must cost no write and any other exactly one, and the returned count must match the
  // length. These checks run while the table below is being built, before the loop compares the
  // texts.
  auto printed = [](auto... arguments) {
    console.clear();
    int before = calls.write;
    int count = runtime::printf(arguments...);
    EXPECT_EQ(calls.write - before, console.empty() ? 0 : 1);
    EXPECT_EQ(count, static_cast<int>(console.size()));
    return console;
  };
  const Case cases[] = {
      {printed("%s", static_cast<const char*>(nullptr)), ""},
      {printed("[%s]", static_cast<const char*>(nullptr)), "[]"},
      {printed("%6.2lf|%8.0lf|%8.2lf", 3.14159, 4096.0, 0.0), "  3.14|    4096|    0.00"},
      {printed("%8.0lf", infinity), "     inf"},
      {printed("%6.3lf \t   %8.0lf", 0.5, 123456789012.0), " 0.500 \t   123456789012"},
      {printed("Executing %li null loops\n", 200000000L), "Executing 200000000 null loops\n"},
      {printed("drive %c  %d MB %%", 'D', 10), "drive D  10 MB %"},
      {printed("\nZY-DISK Version %s  (c)\n\t\tCompiled: %s\n\n", "1.00", "Mar  9 1995"),
       "\nZY-DISK Version 1.00  (c)\n\t\tCompiled: Mar  9 1995\n\n"},
      // A text longer than one conversion's piece is printed whole.
      {printed("[%s]", long_text.c_str()), long_expected.c_str()},
  };
  for (const auto& row : cases) EXPECT_EQ(row.got, row.expected);
}

}  // namespace
