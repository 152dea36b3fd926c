#pragma once

#include "command_line/options.h"

// The command line of a program on the runtime: --help, --version and the
// usage errors printed through the runtime's streams.
namespace command_line {

// Reads the program's options (see parse_options). --help prints the usage
// and --version the version line on standard output and end the run with
// exit status 0; a usage error ends it with exit status 2. Returns only when
// the run goes on, having printed nothing: the number of arguments gathered
// into positional when it is given, else 0 (options.first_positional says
// where the arguments start). With single_dash_options, an argument such as
// "-q" is an unknown option, not an argument (see parse_options).
int take_options(const ProgramUsage& usage, int argument_count, char** arguments, char** positional = nullptr,
                 int capacity = 0, bool single_dash_options = false);

// One line on standard error, "NAME: TEXT (see --help)", and exit status 2:
// nothing is measured and nothing written.
[[noreturn]] void usage_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace command_line
