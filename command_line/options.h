#pragma once
#include <cstddef>
#include <cstdint>

// Long options over a table of rows handed to the parser: each program keeps
// its own rows, and the rows every program shares live here once. Options
// come before the positional arguments, "PROGRAM [OPTION]... [argument]...":
// a first argument that begins with "--" named no drive before options
// existed, so no older command line changes meaning. After the first
// argument that does not begin with "--" (or after "--" alone) every argument
// is positional, unless the program takes options anywhere on its line.
// Standard library only: ZYCHART parses with it too.
namespace command_line {

// One option. A row with a value name takes "--name=VALUE" or "--name VALUE";
// a row without one is a flag. The value lands in exactly one of flag,
// number (a whole number from minimum to maximum), text, take, which
// checks and keeps the value itself (false with the usage error's text), or
// decimal (a number with or without a fraction, "0.2", from decimal_minimum
// to decimal_maximum).
struct OptionRow {
  const char* name;                    // with its dashes: "--size"
  const char* value_name;              // "MB"; nullptr for a flag
  const char* help;                    // its line in --help, after the name
  bool* flag = nullptr;
  std::int32_t* number = nullptr;
  std::int32_t minimum = 0;
  std::int32_t maximum = 0;
  const char** text = nullptr;
  bool (*take)(const char* value, char (&reason)[256]) = nullptr;
  double* decimal = nullptr;
  double decimal_minimum = 0.0;
  double decimal_maximum = 0.0;
};

struct OptionTable {
  const OptionRow* rows = nullptr;
  int count = 0;
};

template <std::size_t count>
constexpr OptionTable table_of(const OptionRow (&rows)[count]) {
  return {rows, static_cast<int>(count)};
}

// What the shared rows say.
struct Options {
  bool help = false;
  bool version = false;
  bool json = false;                   // standard output carries the run's JSON document alone
  const char* label = nullptr;         // --label, recorded in the document only
  int first_positional = 1;            // index of the first positional argument
};
extern Options options;

// The shared rows, in --help after the program's own: --json and --label for
// a program that writes a run's document, then --help and --version for all.
extern const OptionTable document_option_rows;
extern const OptionTable help_option_rows;

// A program's command line, as --help tells it.
struct ProgramUsage {
  const char* name;        // "ZYDISK"
  OptionTable own;         // its own rows, first in --help
  bool writes_document;    // takes --json and --label
  const char* synopsis;    // after the name: "[OPTION]... [drive [size [destination]]]"
  const char* summary;     // what the program does, one or two lines
  const char* details;     // after the options: the positional arguments, drives, files
  OptionTable more = {};   // rows after its own: a front end's, beside those of the work it runs
};

// What parse_options found. reason is the usage error's text (without the
// program name), empty when the options were all accepted.
struct ParseResult {
  bool accepted = true;
  char reason[256] = {};
  int first_positional = 1;            // options before the arguments: where they start
  int positional_count = 0;            // options anywhere: how many were gathered
};

// Reads the program's options; prints nothing. Options before the arguments:
// sets options.first_positional. With `positional` (room for capacity
// arguments) options may also follow the arguments: every other argument is
// gathered there in order, and one of a single dash and more ("-x") is an
// unknown option when single_dash_options.
ParseResult parse_options(const ProgramUsage& usage, int argument_count, char** arguments,
                          char** positional = nullptr, int capacity = 0, bool single_dash_options = false);

// The --help text from the rows, handed to `write` in pieces.
void write_help(const ProgramUsage& usage, void (*write)(const char* text, std::size_t length));

}  // namespace command_line
