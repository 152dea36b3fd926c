#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <csignal>

#include "tests/support/run_program.h"

namespace {

// The shell's background child keeps the output pipe open after the shell
// itself: only killing the whole group ends the run.
TEST(RunProgram, AProgramStillRunningAtItsTimeLimitIsKilledWithItsGroupAndFailsTheTest) {
  test_support::RunOptions options;
  options.arguments = {"-c", "echo started; sleep 60 & sleep 60"};
  options.time_limit_seconds = 1;
  test_support::RunResult result;
  EXPECT_NONFATAL_FAILURE(result = test_support::run_program("sh", options), "did not end within 1 s");
  EXPECT_TRUE(result.timed_out);
  EXPECT_EQ(result.signal, SIGKILL);
  EXPECT_EQ(result.output, "started\n");
}

}  // namespace
