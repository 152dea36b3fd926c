#include "command_line/usage.h"

#include <cstdarg>
#include <cstdio>

#include "runtime/failure.h"
#include "runtime/printable.h"
#include "runtime/startup.h"
#include "runtime/streams.h"

namespace services {
namespace {

constexpr int usage_status = 2;

void write_to_standard_output(const char* text, std::size_t length) {
  services::fwrite(text, 1, length, standard_output);
}

}  // namespace

void usage_error(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  // The text holds the user's own option names and values.
  char shown[4 * sizeof text];
  escape_unprintable(text, shown, sizeof shown);
  services::fprintf(standard_error, "%s: %s (see --help)\n", program_name(), shown);
  services::exit(usage_status);
}

int take_options(const ProgramUsage& usage, int argument_count, char** arguments, char** positional, int capacity,
                 bool single_dash_options) {
  set_program_name(usage.name);
  ParseResult parsed = parse_options(usage, argument_count, arguments, positional, capacity, single_dash_options);
  if (!parsed.accepted) usage_error("%s", parsed.reason);
  if (options.help) {
    write_help(usage, write_to_standard_output);
    services::exit(0);
  }
  if (options.version) {
    services::printf("%s %s\n", usage.name, suite_version);
    services::exit(0);
  }
  return parsed.positional_count;
}

}  // namespace services
