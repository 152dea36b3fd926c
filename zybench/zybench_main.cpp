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
#include "zybench/system_command.h"

namespace {

constexpr char help_text[] =
    "Usage: zybench COMMAND [OPTION]... [ARGUMENT]...\n"
    "Measures disks, processors and memory with the suite's fixed work, and\n"
    "compares the runs.\n"
    "\n"
    "Commands:\n"
    "  disk [DIR]        ZYDISK's work on a scratch file in DIR (default: the\n"
    "                    working directory): MB/s, IOPS and latency of the device\n"
    "  transfer [DIR]    ZYDT's work: sequential MB/s over a larger file\n"
    "  system            SYSTEM's seven processor and memory tests\n"
    "  chart FILE...     ZYCHART's table, CSV or chart of the runs' documents\n"
    "\n"
    "  --help            print this help and exit; zybench COMMAND --help gives\n"
    "                    the command's options and defaults\n"
    "  --version         print the suite's version and exit\n"
    "\n"
    "Exit status: 0 after a completed run, 1 after an error, 2 after a usage error.\n";

struct Command {
  const char* name;
  int (*run)(int argument_count, char** arguments);
};

constexpr Command commands[] = {
    {"disk", zybench::run_disk_command},
    {"transfer", zybench::run_transfer_command},
    {"system", zybench::run_system_command},
    {"chart", zybench::run_chart_command},
};

}  // namespace

int program_main(int argument_count, char** arguments) {
  runtime::set_program_name("zybench");
  if (argument_count < 2) command_line::usage_error("a command is needed: disk, transfer, system or chart");
  const char* first = arguments[1];
  if (std::strcmp(first, "--help") == 0 || std::strcmp(first, "-h") == 0 || std::strcmp(first, "help") == 0) {
    runtime::fwrite(help_text, 1, sizeof help_text - 1, runtime::standard_output);
    return 0;
  }
  if (std::strcmp(first, "--version") == 0) {
    runtime::printf("zybench %s\n", runtime::suite_version);
    return 0;
  }
  for (const Command& command : commands)
    if (std::strcmp(first, command.name) == 0) return command.run(argument_count - 1, arguments + 1);
  command_line::usage_error("'%s' is no command: disk, transfer, system or chart", first);
}
