#pragma once
#include <cstdint>

// The suite's long options: they come before the positional arguments,
// "PROGRAM [OPTION]... [argument]...". A first argument that begins with "--"
// named no drive before options existed, so no older command line changes
// meaning. After the first argument that does not begin with "--" (or after
// "--" alone) every argument is positional.
namespace services {

// Which programs take an option; a row may serve several.
enum ProgramBit : unsigned {
  zydisk_program = 1,
  zydt_program = 2,
  system_program = 4,
  // zybench's subcommands, each with options of its own.
  zybench_disk = 8,
  zybench_transfer = 16,
  zybench_system = 32,
  zybench_disk_work = zybench_disk | zybench_transfer,
  zybench_commands = zybench_disk_work | zybench_system,
  disk_programs = zydisk_program | zydt_program,
  all_programs = disk_programs | system_program | zybench_commands,
};

// What the options of a run said, read by every part of the program.
struct Options {
  bool help = false;
  bool version = false;
  bool direct = false;                 // the scratch file bypasses the file cache
  std::int32_t size_megabytes = 0;     // --size; 0 when not given
  std::int32_t queue_depth = 0;        // --queue-depth; 0 when not given
  const char* threads = nullptr;       // --threads: a count or "all"; nullptr when not given
  bool pin = false;                    // one thread per CPU of the affinity set
  std::int32_t array_size_megabytes = 0;  // --array-size; 0 when not given
  bool latency = false;                // every record's latency, per pass
  bool json = false;                   // standard output carries the run's JSON document alone
  const char* label = nullptr;         // --label, recorded in the document only
  bool cached = false;                 // zybench: through the file cache, not direct
  std::int32_t repeat = 0;             // zybench --repeat; 0 when not given
  std::int32_t jobs = 0;               // zybench --jobs; 0 when not given
  const char* record_sizes = nullptr;  // zybench --record-sizes, the list as given
  bool quiet = false;                  // zybench: no progress line
  int first_positional = 1;            // index of the first positional argument
};
extern Options options;

// One option. A row with a value name takes "--name=VALUE" or "--name VALUE";
// a row without one is a flag. The value lands in exactly one of flag,
// number (a whole number from minimum to maximum) or text.
struct OptionRow {
  const char* name;                    // with its dashes: "--size"
  const char* value_name;              // "MB"; nullptr for a flag
  unsigned programs;                   // ProgramBit set
  const char* help;                    // its line in --help, after the name
  bool* flag = nullptr;
  std::int32_t* number = nullptr;
  std::int32_t minimum = 0;
  std::int32_t maximum = 0;
  const char** text = nullptr;
};

// The rows of every program's options, in the order --help lists them.
extern const OptionRow option_table[];
extern const int option_count;

// What parse_options found. reason is the usage error's text (without the
// program name), empty when the options were all accepted.
struct ParseResult {
  bool accepted = true;
  char reason[256] = {};
};

// Reads the options of this program into `options` and sets
// options.first_positional. Prints nothing.
ParseResult parse_options(unsigned program, int argument_count, char** arguments);

}  // namespace services
