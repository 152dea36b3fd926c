/*
 * Holds the data that makes one shared disk test run as either of two programs, and the rule that
 * turns the size argument into megabytes. run_disk_program is given one ProgramParameters, passes
 * its usage entry to the option reader, then takes the banner, file tails, size rule and passes
 * from the same row. The option rows carry pointers into disk_options, so both programs share that
 * one object, and it is read only after the options are taken. size_in_megabytes works out the
 * size first, and a nonzero --size then replaces it.
 */
#include "disk/parameters.h"

#include "run_document/vocabulary.h"
#include "runtime/startup.h"

namespace disk {
namespace {

// Both banners: the program's title with the version, the notice, the build date.
#define DISK_BANNER(title) title "  " ZY_COPYRIGHT_NOTICE "\n\t\tCompiled: %s\n\n"

// The report row of each pass; the last random row leaves an empty line before the totals.
constexpr const char* pass_rows[max_passes_per_record_size] = {
    ZY_REPORT_SEQUENTIAL_WRITES " %8.2lf  %8.2lf  %8.2lf  %8.2lf  %8.2lf  %8.2lf\n",
    ZY_REPORT_SEQUENTIAL_READS "  %8.2lf  %8.2lf  %8.2lf  %8.2lf  %8.2lf  %8.2lf\n",
    ZY_REPORT_RANDOM_WRITES "     %8.2lf  %8.2lf  %8.2lf  %8.2lf  %8.2lf  %8.2lf\n",
    ZY_REPORT_RANDOM_READS "      %8.2lf  %8.2lf  %8.2lf  %8.2lf  %8.2lf  %8.2lf\n\n",
};

// The nested brackets show that the arguments go by position: a destination can be given only
// after a drive and a size.
constexpr char disk_synopsis[] = "[OPTION]... [drive [size [destination]]]";

// The positional arguments, drives and files, for --help; the size rule is each program's own.
#define DISK_DETAILS(size_rule, test_file, log_file)                                                    \
  "Arguments (only the first character of each counts):\n"                                             \
  "  drive         a letter names the drive to test; a digit cancels the run;\n"                       \
  "                without it the program asks for one\n"                                              \
  "  size          " size_rule "\n"                                                                     \
  "  destination   0 or absent: the report on the screen; anything else: it is\n"                      \
  "                appended to the log file\n"                                                         \
  "\n"                                                                                                  \
  "Drives: drive X is the directory in the environment variable ZY_DRIVE_X (the\n"                     \
  "letter in upper case), or the working directory when that is not set.\n"                            \
  "\n"                                                                                                  \
  "Files, in the drive's directory:\n"                                                                 \
  "  " test_file "    the scratch file, made anew and deleted at each record size\n"                  \
  "  " log_file "    the log, one report block appended per run\n"                                      \
  "\n"                                                                                                  \
  "Exit status: 0 after a completed run, 1 after a cancel or an error, 2 after a\n"                    \
  "usage error.\n"

// ZYDT's record count at 512 bytes, 2048 per megabyte, stays a signed 32-bit count.
constexpr std::int32_t zydt_largest_size = 1048575;

// Shared by both option tables, so the wording has to stay true for either program.
constexpr char direct_help[] =
    "open the scratch file with O_DIRECT, so that every pass goes\n"
    "to the device and not to the file cache; before its passes\n"
    "each record size's file is written in full, untimed, which\n"
    "adds the time of one write of the file in 1 MB transfers";
// The range in this text repeats the minimum and maximum of both --queue-depth rows, so change all
// three together. A depth of 1 also turns on direct transfers, but the ring is opened only above
// 1.
constexpr char queue_depth_help[] =
    "keep up to N transfers in flight at once, 1 to 256, through\n"
    "io_uring; implies --direct";

// Copied by value into both tables. Its pointer is a constant expression although disk_options is
// defined further down, because that object has static storage.
constexpr command_line::OptionRow latency_row = {
    .name = "--latency", .value_name = nullptr,
    .help = "time every record of every pass: its latency percentiles\n"
            "follow the report, and the JSON document holds them with\n"
            "the pass's latency histogram",
    .flag = &disk_options.latency};

// Each program's own rows; --help lists them in this order, each with its line.
const command_line::OptionRow zydisk_rows[] = {
    {.name = "--direct", .value_name = nullptr, .help = direct_help, .flag = &disk_options.direct},
    {.name = "--size", .value_name = "MB",
     .help = "the scratch file's size in megabytes, 1 to 15, in place of\n"
             "the size argument",
     .number = &disk_options.size_megabytes, .minimum = 1, .maximum = 15},
    {.name = "--queue-depth", .value_name = "N", .help = queue_depth_help, .number = &disk_options.queue_depth,
     .minimum = 1, .maximum = 256},
    latency_row,
};

// The minimum of 10 matches the smallest size the positional argument can give here. At the
// maximum, 1048575 x 2048 = 2147481600 records still fit in 32 signed bits; one megabyte more
// would make 2^31. The drive's free space is checked later, in check_free_space.
const command_line::OptionRow zydt_rows[] = {
    {.name = "--direct", .value_name = nullptr, .help = direct_help, .flag = &disk_options.direct},
    {.name = "--size", .value_name = "MB",
     .help = "the scratch file's size in megabytes, from 10 up to what the\n"
             "file system has free, in place of the size argument",
     .number = &disk_options.size_megabytes, .minimum = 10, .maximum = zydt_largest_size},
    {.name = "--queue-depth", .value_name = "N", .help = queue_depth_help, .number = &disk_options.queue_depth,
     .minimum = 1, .maximum = 256},
    latency_row,
};

}  // namespace

// Zero in either number means the option was not given, so the rows' minimums must stay above 0.
DiskOptions disk_options;

// The rows stand in ProgramIndex order and are filled by position, so they must follow the field
// order of ProgramParameters. A file tail may have at most 12 characters, as ":\ZYDISK.$$$" has,
// since the name buffer of 14 also holds the drive character and the NUL. ZYDT shares pass_rows
// but uses only its first two entries, which are the sequential ones.
const ProgramParameters program_table[2] = {
    // ZYDISK: 1 to 10 MB, four passes per record size.
    {{"ZYDISK", command_line::table_of(zydisk_rows), true, disk_synopsis,
      "Times sequential and random writes and reads of a scratch file at record\n"
      "sizes 512 to 16384 bytes.",
      DISK_DETAILS("1 to 9 give 1 to 9 MB and ':' gives 10 MB; anything else, or\n"
                   "                none, 2 MB",
                   "ZYDISK.$$$", "ZYDISK.LOG")},
     DISK_BANNER("\nZY-DISK Version %s"), ":\\ZYDISK.$$$", ":\\ZYDISK.LOG", 2, 1, 4, pass_rows, false},
    // ZYDT: 10 to 100 MB, the two sequential passes only.
    {{"ZYDT", command_line::table_of(zydt_rows), true, disk_synopsis,
      "Times sequential writes and reads of a scratch file at record sizes 512 to\n"
      "16384 bytes.",
      DISK_DETAILS("1 to 9 give 10 to 90 MB and ':' gives 100 MB; anything else, or\n"
                   "                none, 10 MB",
                   "ZYDT.$$$  ", "ZYDT.LOG  ")},
     DISK_BANNER("\nZY-DT Disk Transfer Rate Test Version %s"), ":\\ZYDT.$$$", ":\\ZYDT.LOG", 1, 10, 2,
     pass_rows, true},
};

#undef DISK_BANNER
#undef DISK_DETAILS

// For example, "7" gives 7 MB for ZYDISK and 70 MB for ZYDT, while "15" counts as 1. With no
// argument the defaults give 2 x 1 = 2 MB and 1 x 10 = 10 MB.
std::int32_t size_in_megabytes(const ProgramParameters& program, const char* argument) {
  std::int32_t value = program.default_size_value;
  if (argument != nullptr) {
    // '0' is code 48 and ':' is 58, directly after '9', which is how one character can stand for
    // 10.
    std::int32_t code_value = static_cast<unsigned char>(argument[0]) - 48;
    // Anything out of range, "0" and letters included, silently keeps the default and is not
    // reported as an error.
    if (code_value >= 1 && code_value <= 10) value = code_value;
  }
  return program.size_multiplier * value;
}

}  // namespace disk
