// zybench: the suite's work behind one command line in the way of git and
// sysbench, with the device's figures by default, repeats, progress, a report
// in one unit system and the run's document.
#include <cstring>
#include <unistd.h>

#include "runtime/failure.h"
#include "runtime/startup.h"
#include "runtime/streams.h"
#include "command_line/usage.h"
#include "zybench/chart_command.h"
#include "zybench/disk_command.h"
#include "zybench/history_command.h"
#include "zybench/serve_command.h"
#include "zybench/system_command.h"

namespace {

// Picks a command by the first argument and returns that command's own result as the program's
// exit status. Help and version are answered before the table of commands is searched, and a
// missing or unknown command ends in a usage error. The text below is a plain literal, so its list
// of commands has to be kept in step with that table by hand.
constexpr char help_text[] =
    "Usage: zybench COMMAND [OPTION]... [ARGUMENT]...\n"
    "Measures disks, processors and memory, and compares the runs.\n"
    "\n"
    "Commands:\n"
    "  disk [DIR]        the device's MB/s, IOPS and latency on a scratch file in\n"
    "                    DIR (default: the working directory), in the cells a\n"
    "                    desktop disk-mark shows, or ZYDISK's fixed work\n"
    "  transfer [DIR]    how fast the device streams: sequential 1 MiB records at\n"
    "                    queue depths 1, 8 and 32, or ZYDT's fixed work\n"
    "  system            SYSTEM's seven processor and memory tests\n"
    "  chart FILE...     ZYCHART's table, CSV or chart of the runs' documents;\n"
    "                    --history[=FILE] charts the history's runs\n"
    "  history           the runs recorded: list, show ID, --export, --import,\n"
    "                    --delete\n"
    "  compare A B       two runs, labels or hosts of the history, figure by\n"
    "                    figure, with each change and whether it is beyond the\n"
    "                    noise\n"
    "  serve             the runs of a fleet over HTTP: hosts post their\n"
    "                    documents, a page and JSON show them all\n"
    "\n"
    "Every disk, transfer and system run is recorded in the history,\n"
    "$XDG_DATA_HOME/zybench/history.sqlite (else ~/.local/share/zybench/), and\n"
    "its report ends with each cell against the last run of the same work on\n"
    "this machine: a change is beyond the noise when the repeats' ranges do not\n"
    "overlap, or, with 3 or more repeats on each side, when Welch's t-test at\n"
    "95% says so. --no-history leaves it out.\n"
    "\n"
    "  --help            print this help and exit; zybench COMMAND --help gives\n"
    "                    the command's options and defaults\n"
    "  --version         print the suite's version and exit\n"
    "\n"
    "Exit status: 0 after a completed run, 1 after an error, 2 after a usage error.\n";

// A command's name is matched whole, and run receives the command line with that name as its
// argument 0.
struct Command {
  const char* name;
  int (*run)(int argument_count, char** arguments);
};

// A command added here also has to be named in help_text and in the two usage errors of
// program_main, which spell the list out.
constexpr Command commands[] = {
    {"disk", zybench::run_disk_command},
    {"transfer", zybench::run_transfer_command},
    {"system", zybench::run_system_command},
    {"chart", zybench::run_chart_command},
    {"history", zybench::run_history_command},
    {"compare", zybench::run_compare_command},
    {"serve", zybench::run_serve_command},
};

}  // namespace

int program_main(int argument_count, char** arguments) {
  runtime::set_program_name("zybench");
  // Without a command arguments[1] is the null pointer that ends the array, which strcmp must not
  // be given. The code here relies on usage_error not returning.
  if (argument_count < 2) command_line::usage_error("a command is needed: disk, transfer, system, chart, history, compare or serve");
  const char* first = arguments[1];
  if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0 || std::strcmp(first, "help") == 0) {
    // The size less 1 leaves out the literal's closing NUL. The text is written as bytes, not as a
    // format, because its "95% says" holds a percent sign.
    runtime::fwrite(help_text, 1, sizeof help_text - 1, runtime::standard_output);
    return 0;
  }
  if (std::strcmp(first, "--version") == 0) {
    runtime::printf("zybench %s\n", runtime::suite_version);
    return 0;
  }
  // Shifts the command line by one: for "zybench disk /mnt" the count 3 becomes 2, with "disk" at
  // index 0 and "/mnt" at index 1.
  for (const Command& command : commands)
    if (std::strcmp(first, command.name) == 0) return command.run(argument_count - 1, arguments + 1);
  // Reached when no name is equal: the comparison is exact, so "Disk" and "dis" both end here.
  command_line::usage_error("'%s' is no command: disk, transfer, system, chart, history, compare or serve", first);
}
