/*
 * Runs a driver program that prints "key?" and then a code for each read, and checks the codes,
 * the way the program ends and the state of the terminal. codes_to_read passes the number of reads
 * as the driver's argument, and codes_printed reduces its output to a list such as "224 72" that a
 * table row can state. One test feeds plain input; the others type through a pseudo-terminal.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/support/run_program.h"

namespace {

using test_support::PtyStep;
using test_support::RunOptions;

RunOptions codes_to_read(int count) {
  RunOptions options;
  options.arguments = {std::to_string(count)};
  return options;
}

// What the driver prints for each code read, in order.
std::string codes_printed(const std::string& output) {
  std::string codes;
  std::size_t at = 0;
  while ((at = output.find("key?", at)) != std::string::npos) {
    // The code is the first digit or minus sign after the prompt, up to the line end. Without a
    // line end, substr takes the rest and the next find, starting at npos, ends the loop.
    at = output.find_first_of("-0123456789", at);
    if (at == std::string::npos) break;
    std::size_t end = output.find_first_of("\r\n", at);
    codes += (codes.empty() ? "" : " ") + output.substr(at, end - at);
    at = end;
  }
  return codes;
}

TEST(KeyRead, WithoutATerminalEachByteIsAKeyAndEndOfInputIsMinusOne) {
  struct Case {
    const char* input;
    int reads;
    const char* codes;
  };
  const Case cases[] = {
      {"ab", 3, "97 98 -1"},
      {"", 2, "-1 -1"},
      {"\x1b[A", 3, "27 91 65"},  // no decoding off a terminal
  };
  for (const auto& row : cases) {
    RunOptions options = codes_to_read(row.reads);
    options.has_input = true;
    options.input = row.input;
    auto result = test_support::run_program(KEY_READ_DRIVER_PATH, options);
    EXPECT_EQ(result.exit_status, 0) << row.input;
    EXPECT_EQ(codes_printed(result.output), row.codes) << testing::PrintToString(row.input);
  }
}

TEST(KeyRead, OnATerminalKeysAreReadWithoutEchoAndExtendedKeysGiveTwoCodes) {
  struct Case {
    const char* name;
    const char* typed;
    int reads;
    const char* codes;
  };
  // Cursor and editing keys give 224 and a second code, function keys 0 and a second code, so one
  // key needs two reads.
  const Case cases[] = {
      {"letter", "x", 1, "120"},
      {"cursor up", "\x1b[A", 2, "224 72"},
      {"cursor up, application mode", "\x1bOA", 2, "224 72"},
      {"page down", "\x1b[6~", 2, "224 81"},
      {"delete", "\x1b[3~", 2, "224 83"},
      {"F1", "\x1bOP", 2, "0 59"},
      {"F10", "\x1b[21~", 2, "0 68"},
      {"F12", "\x1b[24~", 2, "0 134"},
      {"lone Esc", "\x1b", 1, "27"},
      {"unknown sequence, as typed", "\x1b[Z", 3, "27 91 90"},
      {"Enter", "\r", 1, "13"},
  };
  for (const auto& row : cases) {
    // A single step types the whole sequence, so the second code of an extended key must come
    // without further typing.
    auto result = test_support::run_in_pty(KEY_READ_DRIVER_PATH, codes_to_read(row.reads),
                                           {PtyStep{"key?", 1, row.typed, {}, PtyStep::Before::key_read}});
    EXPECT_EQ(result.exit_status, 0) << row.name;
    EXPECT_EQ(codes_printed(result.output), row.codes) << row.name << ": " << result.output;
    // Nothing but the driver's own lines: no echo, and the modes put back after every read.
    std::string expected;
    // Splits the row's codes at blanks: "224 72" gives 224 with end at 3, then 72 with end at
    // npos, which stops the loop.
    for (std::size_t at = 0, end; at != std::string::npos; at = end == std::string::npos ? end : end + 1) {
      end = std::string(row.codes).find(' ', at);
      expected += "key?\r\n" + std::string(row.codes).substr(at, end - at) + "\r\n";
    }
    EXPECT_EQ(result.output, expected) << row.name;
    EXPECT_TRUE(result.terminal_restored) << row.name;
  }
}

TEST(KeyRead, CtrlCDuringTheReadEndsTheProgramWithTheTerminalRestored) {
  auto result = test_support::run_in_pty(KEY_READ_DRIVER_PATH, codes_to_read(1), {PtyStep{"key?", 1, "\x03", {}, PtyStep::Before::key_read}});
  // The key must act as the signal and not come back as code 3.
  EXPECT_EQ(result.signal, SIGINT) << result.output;
  EXPECT_TRUE(result.terminal_restored);
}

}  // namespace
