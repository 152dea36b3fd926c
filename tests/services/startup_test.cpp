/*
 * Checks that arithmetic faults are fatal once start-up has run. Each probe runs in a forked
 * child, so a SIGFPE ends that child alone, and the parent reads the signal from the wait status
 * and compares it with the expected one.
 */
#include <gtest/gtest.h>

#include <cfenv>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "services/startup.h"

namespace {

// Runs the body in a child after start-up; returns the signal that ended it, or 0.
template <typename Body>
int signal_ending_child(Body body) {
  pid_t child = fork();
  if (child == 0) {
    services::start_up();
    body();
    // _exit runs none of the exit handlers and flushes none of the buffers that the fork copied
    // from the test process.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

TEST(StartUp, FloatingPointControlTrapsTheFourExceptions) {
  EXPECT_EQ(signal_ending_child([] {
              if (fegetexcept() != (FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW)) _exit(2);
#if defined(__i386__) || defined(__x86_64__)
              unsigned short control_word = 0;
              asm volatile("fnstcw %0" : "=m"(control_word));
              if (control_word != 0x0322) _exit(3);
#endif
            }),
            0);
  struct Case {
    const char* what;
    double (*compute)(double);
  };
  const Case cases[] = {
      {"division by zero", [](double zero) { return 1.0 / zero; }},
      {"overflow", [](double zero) { return 1e308 * (10.0 + zero); }},
      {"invalid", [](double zero) { return zero / zero; }},
      {"no trap for plain arithmetic", nullptr},
  };
  for (const auto& row : cases) {
    int ended_by = signal_ending_child([&] {
      // volatile keeps the compiler from folding the arithmetic, so the fault arises in the child
      // at run time. For overflow, 1e308 * (10.0 + 0.0) passes the largest double, about 1.8e308.
      volatile double zero = 0.0;
      volatile double result = row.compute != nullptr ? row.compute(zero) : 0.0 * 2.3 + zero;
      (void)result;
    });
    EXPECT_EQ(ended_by, row.compute != nullptr ? SIGFPE : 0) << row.what;
  }
}

}  // namespace
