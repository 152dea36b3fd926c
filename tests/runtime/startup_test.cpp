#include <gtest/gtest.h>

#include <cfenv>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "runtime/startup.h"
#include "runtime/streams.h"
#include "tests/support/temp_dir.h"

namespace {

// How a child ended: "exit N" or "signal N".
std::string ending_of(int status) {
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "exit " + std::to_string(WEXITSTATUS(status));
}

// Runs the body in a child after start-up; the body's verdict is its exit
// status, and the child exits with 0 when the body returns.
template <typename Body>
std::string ending_of_child(Body body) {
  pid_t child = fork();
  if (child == 0) {
    runtime::start_up();
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return ending_of(status);
}

const std::string completed = "exit 0";
const std::string trapped = "signal " + std::to_string(SIGFPE);

TEST(StartUp, FloatingPointControlWordAndTrapMask) {
  EXPECT_EQ(ending_of_child([] {
              if (fegetexcept() != (FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW)) _exit(2);
            }),
            completed)
      << "exit 2: the trap mask is not invalid, zero-divide, overflow and underflow";
#if defined(__i386__) || defined(__x86_64__)
  EXPECT_EQ(ending_of_child([] {
              // Bit 6 is reserved and reads as 1 on most processors; the
              // masks (bits 0-5), precision and rounding (bits 8-11) count.
              unsigned short control_word = 0;
              asm volatile("fnstcw %0" : "=m"(control_word));
              if ((control_word & 0x0F3F) != 0x0322) _exit(3);
            }),
            completed)
      << "exit 3: the x87 control word is not 0x0322 (extended precision, round to nearest, four traps)";
#endif
}

TEST(StartUp, FloatingPointTrapsTheFourExceptions) {
  struct Case {
    const char* what;
    double (*compute)(double);
  };
  const Case cases[] = {
      {"division by zero", [](double zero) { return 1.0 / zero; }},
      {"overflow", [](double zero) { return 1e308 * (10.0 + zero); }},
      {"underflow", [](double zero) { return 1e-308 * (1e-10 + zero); }},
      {"invalid", [](double zero) { return zero / zero; }},
      {"no trap for plain arithmetic", nullptr},
  };
  for (const auto& row : cases) {
    std::string ending = ending_of_child([&] {
      volatile double zero = 0.0;
      volatile double result = row.compute != nullptr ? row.compute(zero) : 0.0 * 2.3 + zero;
      (void)result;
    });
    EXPECT_EQ(ending, row.compute != nullptr ? trapped : completed) << row.what;
  }
}

// A file opened while standard output is closed must not become the console.
TEST(StartUp, ClosedStandardDescriptorsAreHeldSoThatNoFileTakesTheirNumbers) {
  test_support::TempDir dir;
  pid_t child = fork();
  if (child == 0) {
    close(1);
    runtime::start_up();
    setenv("ZY_DRIVE_T", dir.path.c_str(), 1);
    runtime::setbuf(runtime::standard_output, nullptr);
    runtime::Stream* file = runtime::fopen("T:\\X.$$$", "wb+");
    if (file == nullptr) _exit(2);
    int printed = runtime::printf("console text\n");
    runtime::fremove(file);
    _exit(printed < 0 ? 0 : 3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
