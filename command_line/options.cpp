#include "command_line/options.h"

#include <cstdio>
#include <cstring>

namespace services {
namespace {

// ZYDT's record count at 512 bytes, 2048 per megabyte, stays a signed 32-bit count.
constexpr std::int32_t zydt_largest_size = 1048575;

bool is_option(const char* argument) { return argument[0] == '-' && argument[1] == '-'; }

const OptionRow* find_row(unsigned program, const char* name, std::size_t name_length) {
  for (int i = 0; i < option_count; ++i) {
    const OptionRow& row = option_table[i];
    if ((row.programs & program) != 0 && std::strlen(row.name) == name_length &&
        std::strncmp(row.name, name, name_length) == 0)
      return &row;
  }
  return nullptr;
}

// Digits only, no sign or blanks, within the row's range.
bool parse_number(const char* value, std::int32_t minimum, std::int32_t maximum, std::int32_t* number) {
  if (value[0] == '\0') return false;
  std::int64_t parsed = 0;
  for (const char* at = value; *at != '\0'; ++at) {
    if (*at < '0' || *at > '9') return false;
    parsed = parsed * 10 + (*at - '0');
    if (parsed > maximum) return false;
  }
  if (parsed < minimum) return false;
  *number = static_cast<std::int32_t>(parsed);
  return true;
}

// Stores the value of a row that takes one; false with the reason when it is refused.
bool take_value(const OptionRow& row, const char* value, ParseResult& result) {
  if (row.number != nullptr) {
    if (!parse_number(value, row.minimum, row.maximum, row.number)) {
      std::snprintf(result.reason, sizeof result.reason, "%s=%s: the value must be a whole number from %d to %d",
                    row.name, value, static_cast<int>(row.minimum), static_cast<int>(row.maximum));
      return false;
    }
  } else if (row.text != nullptr) {
    *row.text = value;
  }
  return true;
}

ParseResult refused(const char* format, const char* name, std::size_t name_length) {
  ParseResult result;
  result.accepted = false;
  std::snprintf(result.reason, sizeof result.reason, format, static_cast<int>(name_length), name);
  return result;
}

}  // namespace

Options options;

// One row per option; --help lists them in this order, each with its line.
const OptionRow option_table[] = {
    {.name = "--direct", .value_name = nullptr, .programs = disk_programs,
     .help = "open the scratch file with O_DIRECT, so that every pass goes\n"
             "to the device and not to the file cache; before its passes\n"
             "each record size's file is written in full, untimed, which\n"
             "adds the time of one write of the file in 1 MB transfers",
     .flag = &options.direct},
    {.name = "--size", .value_name = "MB", .programs = zydisk_program,
     .help = "the scratch file's size in megabytes, 1 to 15, in place of\n"
             "the size argument",
     .number = &options.size_megabytes, .minimum = 1, .maximum = 15},
    {.name = "--size", .value_name = "MB", .programs = zydt_program,
     .help = "the scratch file's size in megabytes, from 10 up to what the\n"
             "file system has free, in place of the size argument",
     .number = &options.size_megabytes, .minimum = 10, .maximum = zydt_largest_size},
    {.name = "--queue-depth", .value_name = "N", .programs = disk_programs,
     .help = "keep up to N transfers in flight at once, 1 to 256, through\n"
             "io_uring; implies --direct",
     .number = &options.queue_depth, .minimum = 1, .maximum = 256},
    {.name = "--latency", .value_name = nullptr, .programs = disk_programs,
     .help = "time every record of every pass: its latency percentiles\n"
             "follow the report, and the JSON document holds them with\n"
             "the pass's latency histogram",
     .flag = &options.latency},
    {.name = "--threads", .value_name = "N", .programs = system_program | zybench_system,
     .help = "run the work on N threads at once, 1 to 1024, or \"all\"\n"
             "for one per CPU the process may use; each thread does the\n"
             "whole work with its own arrays, and the report gives the\n"
             "rate of all threads together and the spread across them",
     .text = &options.threads},
    {.name = "--pin", .value_name = nullptr, .programs = system_program | zybench_system,
     .help = "bind each thread to a CPU of its own, in the order of the\n"
             "process's affinity set; the report names the CPUs",
     .flag = &options.pin},
    {.name = "--array-size", .value_name = "MB", .programs = system_program | zybench_system,
     .help = "make each of the two arrays of the memory rows MB\n"
             "megabytes, 1 to 10240, in place of 1; the exercises cover\n"
             "the whole array, and the report says whether it is beyond\n"
             "the caches",
     .number = &options.array_size_megabytes, .minimum = 1, .maximum = 10240},
    {.name = "--cached", .value_name = nullptr, .programs = zybench_disk_work,
     .help = "go through the file cache: the figures are then the cache's,\n"
             "not the device's (default: direct I/O, the device's)",
     .flag = &options.cached},
    {.name = "--size", .value_name = "MB", .programs = zybench_disk,
     .help = "the scratch file's size in MiB, 1 to 1048575 (default 15,\n"
             "the largest of ZYDISK's sizes)",
     .number = &options.size_megabytes, .minimum = 1, .maximum = zydt_largest_size},
    {.name = "--size", .value_name = "MB", .programs = zybench_transfer,
     .help = "the scratch file's size in MiB, 10 to 1048575 (default 40)",
     .number = &options.size_megabytes, .minimum = 10, .maximum = zydt_largest_size},
    {.name = "--queue-depth", .value_name = "N", .programs = zybench_disk_work,
     .help = "keep up to N transfers in flight at once, 1 to 256, through\n"
             "io_uring (default 1: one record at a time, as ZYDISK does)",
     .number = &options.queue_depth, .minimum = 1, .maximum = 256},
    {.name = "--jobs", .value_name = "N", .programs = zybench_disk_work,
     .help = "run N jobs at once, 1 to 64, each on a thread of its own with\n"
             "a scratch file of its own and the same records; each pass\n"
             "starts on all jobs together, and the report gives MB/s and\n"
             "IOPS of all jobs and their spread (default 1)",
     .number = &options.jobs, .minimum = 1, .maximum = 64},
    {.name = "--record-sizes", .value_name = "LIST", .programs = zybench_disk_work,
     .help = "the record sizes, comma-separated powers of two from 512 to\n"
             "1048576 bytes, with k or m for KiB or MiB: 4k,1m (default\n"
             "512,1k,2k,4k,8k,16k, ZYDISK's six)",
     .text = &options.record_sizes},
    {.name = "--repeat", .value_name = "N", .programs = zybench_commands,
     .help = "do the whole work N times, 1 to 100, and report the median\n"
             "and the spread (default 3)",
     .number = &options.repeat, .minimum = 1, .maximum = 100},
    {.name = "--quiet", .value_name = nullptr, .programs = zybench_commands,
     .help = "no progress line on standard error",
     .flag = &options.quiet},
    {.name = "--json", .value_name = nullptr, .programs = all_programs,
     .help = "write the results as one JSON document on one line of\n"
             "standard output, with nanosecond timings and the machine's\n"
             "facts; the banner, the status lines and the report go to\n"
             "standard error",
     .flag = &options.json},
    {.name = "--label", .value_name = "TEXT", .programs = all_programs,
     .help = "a text of your own to record in the JSON document",
     .text = &options.label},
    {.name = "--help", .value_name = nullptr, .programs = all_programs, .help = "print this help and exit",
     .flag = &options.help},
    {.name = "--version", .value_name = nullptr, .programs = all_programs,
     .help = "print the program name and the suite's version and exit", .flag = &options.version},
};
const int option_count = sizeof option_table / sizeof option_table[0];

ParseResult parse_options(unsigned program, int argument_count, char** arguments) {
  ParseResult result;
  int index = 1;
  while (index < argument_count && is_option(arguments[index])) {
    const char* argument = arguments[index++];
    if (argument[2] == '\0') break;  // "--" alone ends the options
    const char* equals = std::strchr(argument, '=');
    std::size_t name_length = equals != nullptr ? static_cast<std::size_t>(equals - argument) : std::strlen(argument);
    const OptionRow* row = find_row(program, argument, name_length);
    if (row == nullptr) return refused("unknown option '%.*s'", argument, name_length);
    if (row->value_name == nullptr) {
      if (equals != nullptr) return refused("option '%.*s' takes no value", argument, name_length);
      if (row->flag != nullptr) *row->flag = true;
      continue;
    }
    const char* value = nullptr;
    if (equals != nullptr) value = equals + 1;
    else if (index < argument_count) value = arguments[index++];
    if (value == nullptr) return refused("option '%.*s' needs a value", argument, name_length);
    if (!take_value(*row, value, result)) {
      result.accepted = false;
      return result;
    }
  }
  options.first_positional = index;
  return result;
}

}  // namespace services
