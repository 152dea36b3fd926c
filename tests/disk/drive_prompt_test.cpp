/*
 * Runs ZYDISK as a separate process with no drive argument and checks how its drive prompt takes
 * keys, from a pseudo-terminal or from plain input. Each test prepares a temporary directory as
 * the drive, feeds keys or signals, then compares exit status, output and what is left in the
 * directory. Expected output is a regular expression built by prompt_pattern and matched against
 * the whole text, so a missing bell or an echoed key fails the test. Terminal runs drop carriage
 * returns before that match.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <regex>
#include <sys/wait.h>
#include <termios.h>
#include <string>
#include <vector>

#include "tests/disk/disk_runs.h"

namespace {

using disk_runs::literal;
using disk_runs::Program;
using test_support::TempDir;

const std::string prompt = "\nEnter drive letter to test, or a number to cancel\n";

// After the prompt line: one bell per key read, nothing echoed, then the run.
std::string prompt_pattern(int bells, char drive) {
  // Relies on start_pattern ending in exactly the run_start text: both the insertion point and the
  // cut for a cancelled run are counted back from the end by its length.
  std::string pattern = disk_runs::start_pattern(Program::zydisk);
  std::string run_start = literal("\nStarting Disk tests...\n");
  pattern.insert(pattern.size() - run_start.size(), literal(prompt + std::string(static_cast<std::size_t>(bells), '\x07')));
  // The insertion left run_start at the end, so cutting its length makes the last bell the end of
  // the expected output.
  if (drive == 0) return pattern.substr(0, pattern.size() - run_start.size());
  return pattern + disk_runs::sweep_pattern(Program::zydisk) + disk_runs::report_pattern(Program::zydisk, 2, drive);
}

// A terminal normally turns each LF into CR LF on output, while the patterns are written with a
// bare LF.
std::string without_carriage_returns(const std::string& text) {
  std::string plain;
  for (char c : text)
    if (c != '\r') plain += c;
  return plain;
}

TEST(DrivePrompt, OnATerminalTheFirstLetterOrDigitEndsItWithABellBeforeEveryKeyRead) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // typed one at a time, each after its bell
    int exit_status;
    char drive;  // as the report shows it; 0 for a cancelled run
  };
  const Case cases[] = {
      {"a letter", {"k"}, 0, 'K'},
      {"space, Enter, Esc and punctuation are passed over", {" ", "\r", "\x1b", "!", "q"}, 0, 'Q'},
      {"cursor up is two codes, the second H", {"\x1b[A"}, 0, 'H'},
      {"a digit cancels", {"-", "7"}, 1, 0},
  };
  for (const auto& row : cases) {
    TempDir dir;
    test_support::RunOptions options;
    options.directory = dir.path;
    // Every letter a row can choose has a directory, so a wrongly chosen one among them still runs
    // and shows up as a mismatch in the report.
    for (const char* letter : {"K", "Q", "H"}) options.environment.push_back({std::string("ZY_DRIVE_") + letter, dir.path});
    std::vector<test_support::PtyStep> steps;
    // Key i waits for bell number i + 1, so the third key is typed only after the third bell.
    for (std::size_t i = 0; i < row.keys.size(); ++i) steps.push_back({"\x07", static_cast<int>(i) + 1, row.keys[i], {}, test_support::PtyStep::Before::key_read});
    auto result = test_support::run_in_pty(ZYDISK_PATH, options, steps);
    // An extended key costs one bell for each of its codes that is passed over.
    int bells = static_cast<int>(row.keys.size()) + (row.drive == 'H' ? 1 : 0);
    EXPECT_EQ(result.exit_status, row.exit_status) << row.name;
    std::string output = without_carriage_returns(result.output);
    // The five keys of the second row need five bells; the single cursor-up entry needs two, for
    // its passed-over first code and the H.
    EXPECT_TRUE(std::regex_match(output, std::regex(prompt_pattern(bells, row.drive)))) << row.name << ":\n" << output;
    EXPECT_EQ(test_support::count_of(output, prompt), 1) << row.name;
    EXPECT_TRUE(result.terminal_restored) << row.name;
    EXPECT_EQ(test_support::list_directory(dir.path), "") << row.name;
  }
}

TEST(DrivePrompt, WithoutATerminalEachByteIsAKeyAndEndOfInputEndsTheRun) {
  struct Case {
    const char* name;
    const char* input;
    // The read that meets the end of input rings too: "?\n" gives two bytes plus the end, so
    // three.
    int bells;
    const char* ending;
  };
  const Case cases[] = {
      {"a digit after two passed-over bytes", " \n5", 3, ""},
      {"end of input", "", 1, "\nERROR READING KEYBOARD...\n"},
      {"end of input after passed-over bytes", "?\n", 3, "\nERROR READING KEYBOARD...\n"},
  };
  for (const auto& row : cases) {
    TempDir dir;
    auto options = disk_runs::on_drive_d(dir.path, {});
    // Set apart from the text, because one row's input is an empty string.
    options.has_input = true;
    options.input = row.input;
    auto result = test_support::run_program(ZYDISK_PATH, options);
    // Cancelling and end of input share this status; only the ending and the error line tell them
    // apart.
    EXPECT_EQ(result.exit_status, 1) << row.name;
    EXPECT_TRUE(std::regex_match(result.output, std::regex(prompt_pattern(row.bells, 0) + literal(row.ending))))
        << row.name << ":\n" << result.output;
    EXPECT_EQ(result.errors, row.ending[0] == '\0' ? "" : "ZYDISK: standard input: end of input\n") << row.name;
  }
}

// Whatever signal ends the program at the prompt, the shell gets its terminal back.
TEST(DrivePrompt, EveryTerminatingSignalAtThePromptRestoresTheTerminal) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGUSR2, SIGRTMIN}) {
    TempDir dir;
    auto options = disk_runs::on_drive_d(dir.path, {});
    auto result = test_support::run_in_pty(ZYDISK_PATH, options,
                                           {{"\x07", 1, "", [&](int child, int) { kill(child, signal_number); }}});
    // The program must die of the signal itself; restoring the terminal and then exiting with a
    // status would not pass.
    EXPECT_EQ(result.signal, signal_number) << strsignal(signal_number);
    EXPECT_TRUE(result.terminal_restored) << strsignal(signal_number);
    EXPECT_EQ(test_support::list_directory(dir.path), "") << strsignal(signal_number);
  }
}

// A stop hands the terminal to the shell, which sets its own modes; when the
// program goes on, the prompt still takes one key, unechoed.
TEST(DrivePrompt, AfterAStopAndContinueTheNextKeyIsStillOneKeyWithoutEcho) {
  TempDir dir;
  test_support::RunOptions options;
  options.directory = dir.path;
  options.environment = {{"ZY_DRIVE_K", dir.path}};
  bool stopped = false;
  auto stop_then_continue = [&](int child, int terminal) {
    // SIGSTOP cannot be caught, so the program has no chance to put the terminal back before it
    // stops.
    kill(child, SIGSTOP);
    int status = 0;
    // Waits until the stop has taken effect, so the modes below are not changed under a running
    // program; WUNTRACED reports a stopped child without reaping it.
    stopped = waitpid(child, &status, WUNTRACED) == child && WIFSTOPPED(status);
    termios shell_modes{};
    tcgetattr(terminal, &shell_modes);
    // With ICANON on, a lone "k" would be held back until Enter, and ECHO would show it, so the
    // test passes only if the program sets its own modes again after SIGCONT.
    shell_modes.c_lflag |= ICANON | ECHO;
    shell_modes.c_iflag |= ICRNL;
    tcsetattr(terminal, TCSANOW, &shell_modes);
    kill(child, SIGCONT);
  };
  // The second step names no text to wait for, since continuing must not ring another bell; the
  // pattern below allows just one.
  auto result = test_support::run_in_pty(ZYDISK_PATH, options, {{"\x07", 1, "", stop_then_continue}, {"", 0, "k", {}, test_support::PtyStep::Before::key_read}});
  EXPECT_TRUE(stopped);
  EXPECT_EQ(result.exit_status, 0) << result.output;
  std::string output = without_carriage_returns(result.output);
  EXPECT_TRUE(std::regex_match(output, std::regex(prompt_pattern(1, 'K')))) << output;
  EXPECT_TRUE(result.terminal_restored);
}

}  // namespace
