#include "command_line/usage.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "command_line/options.h"
#include "runtime/failure.h"
#include "runtime/printable.h"
#include "runtime/startup.h"
#include "runtime/streams.h"

namespace services {
namespace {

constexpr int usage_status = 2;
constexpr int help_column = 18;  // the option lines' texts start here


// "  --size=MB       the scratch file's ..." with continuation lines indented to the column.
void print_option_line(const char* option, const char* help) {
  char line[512];
  int used = std::snprintf(line, sizeof line, "  %s", option);
  // An option too wide for two blanks before the column has its text below it.
  if (used + 2 > help_column) {
    line[used++] = '\n';
    std::memset(line + used, ' ', help_column);
    used += help_column;
  } else {
    while (used < help_column) line[used++] = ' ';
  }
  for (const char* at = help; *at != '\0' && used < static_cast<int>(sizeof line) - help_column - 2; ++at) {
    line[used++] = *at;
    if (*at == '\n') {
      std::memset(line + used, ' ', help_column);
      used += help_column;
    }
  }
  line[used++] = '\n';
  line[used] = '\0';
  services::printf("%s", line);
}

void print_help(const ProgramUsage& usage) {
  services::printf("Usage: %s %s\n%s\n\nOptions:\n", usage.name, usage.synopsis, usage.summary);
  for (int i = 0; i < option_count; ++i) {
    const OptionRow& row = option_table[i];
    if ((row.programs & usage.program) == 0) continue;
    char option[64];
    if (row.value_name != nullptr) std::snprintf(option, sizeof option, "%s=%s", row.name, row.value_name);
    else std::snprintf(option, sizeof option, "%s", row.name);
    print_option_line(option, row.help);
  }
  print_option_line("--", "end the options: every later argument is positional");
  // Written whole, however long: formatted output is cut at its working buffer.
  services::printf("\n");
  services::fwrite(usage.details, 1, std::strlen(usage.details), standard_output);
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

void take_options(const ProgramUsage& usage, int argument_count, char** arguments) {
  set_program_name(usage.name);
  ParseResult parsed = parse_options(usage.program, argument_count, arguments);
  if (!parsed.accepted) usage_error("%s", parsed.reason);
  if (options.help) {
    print_help(usage);
    services::exit(0);
  }
  if (options.version) {
    services::printf("%s %s\n", usage.name, suite_version);
    services::exit(0);
  }
}

}  // namespace services
