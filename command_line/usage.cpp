/*
 * Turns a program's command line into a run that goes on or one that has ended. take_options
 * stores the program's name first, because usage_error prints it, then parses; a refused parse,
 * --help and --version all leave through runtime::exit.
 */
#include "command_line/usage.h"

#include <cstdarg>
#include <cstdio>

#include "runtime/failure.h"
#include "runtime/printable.h"
#include "runtime/startup.h"
#include "runtime/streams.h"

namespace command_line {
namespace {

constexpr int usage_status = 2;

void write_to_standard_output(const char* text, std::size_t length) {
  runtime::fwrite(text, 1, length, runtime::standard_output);
}

}  // namespace

void usage_error(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  // A message of more than 511 characters is cut here and still terminated.
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  // The text holds the user's own option names and values.
  char shown[4 * sizeof text];
  runtime::escape_unprintable(text, shown, sizeof shown);
  runtime::fprintf(runtime::standard_error, "%s: %s (see --help)\n", runtime::program_name(), shown);
  runtime::exit(usage_status);
}

int take_options(const ProgramUsage& usage, int argument_count, char** arguments, char** positional, int capacity,
                 bool single_dash_options) {
  runtime::set_program_name(usage.name);
  ParseResult parsed = parse_options(usage, argument_count, arguments, positional, capacity, single_dash_options);
  // The reason is passed as an argument, not as the format, so a percent sign in it is printed as
  // it stands.
  if (!parsed.accepted) usage_error("%s", parsed.reason);
  // Tested before the version, so a command line with both prints the help.
  if (options.help) {
    write_help(usage, write_to_standard_output);
    runtime::exit(0);
  }
  if (options.version) {
    runtime::printf("%s %s\n", usage.name, runtime::suite_version);
    runtime::exit(0);
  }
  return parsed.positional_count;
}

}  // namespace command_line
