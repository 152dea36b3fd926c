#pragma once

// The command line's own texts: --help, --version and the usage errors.
namespace services {

// What --help tells about one program besides its options.
struct ProgramUsage {
  const char* name;        // "ZYDISK"
  unsigned program;        // its ProgramBit
  const char* synopsis;    // after the name: "[OPTION]... [drive [size [destination]]]"
  const char* summary;     // what the program does, one or two lines
  const char* details;     // after the options: the positional arguments, drives, files
};

// Reads the program's options into services::options. --help prints the usage
// and --version the version line on standard output and end the run with
// exit status 0; a usage error ends it with exit status 2. Returns only when
// the run goes on, having printed nothing.
void take_options(const ProgramUsage& usage, int argument_count, char** arguments);

// One line on standard error, "NAME: TEXT (see --help)", and exit status 2:
// nothing is measured and nothing written.
[[noreturn]] void usage_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace services
