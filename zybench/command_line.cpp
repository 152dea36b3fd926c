/*
 * Turns the options of the disk, transfer and system commands into fields of one global record,
 * front_end_options. Each option is a row that holds the address of its field, or a function that
 * fills it, so parsing writes straight into the record and take_command_line hands back just the
 * positional arguments. Rows that read the same in several commands are defined once and copied
 * into each command's array. A field left at its header default means the option was not given.
 * The record size list is stored as raw text, and parse_record_sizes checks and sorts it as a
 * separate step.
 */
#include "zybench/command_line.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "command_line/usage.h"
#include "cpu/threads.h"
#include "model/cell.h"
#include "run_document/vocabulary.h"
#include "transfers/queued_transfers.h"
#include "zybench/history_record.h"
#include "zybench/precondition.h"

namespace zybench {

// Equality is asked for because most_queue_depth is also the maximum of the --queue-depth row:
// raising one constant alone stops the build instead of letting a depth through that the ring
// cannot take.
static_assert(model::most_queue_depth == transfers::max_queue_depth,
              "every depth a cell or --queue-depth names fits the ring");

namespace {

constexpr std::int64_t smallest_record = vocabulary::smallest_record_bytes;
constexpr std::int64_t largest_record = vocabulary::largest_record_bytes;

// One item of the list, "4096", "4k" or "1m"; 0 when it is no number.
std::int64_t item_bytes(const char* item, std::size_t length) {
  // Held in 64 bits so that a suffix cannot overflow it: the digits stop at 1048576, and that many
  // MiB is 2^40.
  std::int64_t value = 0;
  std::size_t at = 0;
  for (; at < length && item[at] >= '0' && item[at] <= '9'; ++at) {
    value = value * 10 + (item[at] - '0');
    // Tested after each digit, so the value is at most 1048576 before the next multiplication and
    // a digit string of any length cannot overflow.
    if (value > largest_record) return 0;
  }
  // An empty item, as in "4k,,1m" or after a trailing comma, ends here, and so does a bare "k".
  // The caller refuses the 0 because it is no power of two.
  if (at == 0) return 0;
  std::size_t rest = length - at;
  if (rest == 0) return value;
  // One suffix letter at most: "4kb" and "4 k" are both refused.
  if (rest != 1) return 0;
  if (item[at] == 'k' || item[at] == 'K') return value * vocabulary::bytes_per_kibibyte;
  // The product may leave the allowed range: "2m" gives 2097152, which the range check in
  // parse_record_sizes refuses.
  if (item[at] == 'm' || item[at] == 'M') return value * vocabulary::bytes_per_mebibyte;
  return 0;
}

// Subtracting 1 flips the lowest set bit and the zeros below it, so the AND is 0 just when one bit
// is set: 4096 & 4095 is 0, but 6 & 5 is 4. The test for a positive value must stay, since 0, the
// mark of a bad item, would pass the AND.
bool is_power_of_two(std::int64_t value) { return value > 0 && (value & (value - 1)) == 0; }

}  // namespace

// Needs static storage: the constexpr rows below take the addresses of its fields, which must be
// constant expressions.
FrontEndOptions front_end_options;

namespace {

// ZYDT's record count at 512 bytes, 2048 per megabyte, stays a signed 32-bit count.
constexpr std::int32_t largest_size = 1048575;

constexpr command_line::OptionRow cached_row = {
    .name = "--cached", .value_name = nullptr,
    .help = "go through the file cache: the figures are then the cache's,\n"
            "not the device's (default: direct I/O, the device's)",
    .flag = &front_end_options.cached};
// The minimum of 1 keeps 0 free to mean that the option was not given; --jobs, --size and --repeat
// rely on the same rule.
constexpr command_line::OptionRow queue_depth_row = {
    .name = "--queue-depth", .value_name = "N",
    .help = "fixed work: keep up to N transfers in flight at once, 1 to\n"
            "256, through io_uring (default 1: one record at a time)",
    .number = &front_end_options.queue_depth, .minimum = 1, .maximum = model::most_queue_depth};
constexpr command_line::OptionRow jobs_row = {
    .name = "--jobs", .value_name = "N",
    .help = "fixed work: run N jobs at once, 1 to 64, each on a thread of\n"
            "its own with a scratch file of its own and the same records;\n"
            "each pass starts on all jobs together, and the report gives\n"
            "MB/s and IOPS of all jobs and their spread (default 1)",
    .number = &front_end_options.jobs, .minimum = 1, .maximum = model::most_jobs};
constexpr command_line::OptionRow record_sizes_row = {
    .name = "--record-sizes", .value_name = "LIST",
    .help = "fixed work: the record sizes, comma-separated powers of two\n"
            "from 512 to 1048576 bytes, with k or m for KiB or MiB, in\n"
            "any order: 4k,1m (default 512,1k,2k,4k,8k,16k)",
    .text = &front_end_options.record_sizes};
// ZYDISK times every record only with --latency; zybench always does, so its
// command lines are taken as they are.
constexpr command_line::OptionRow latency_row = {
    .name = "--latency", .value_name = nullptr,
    .help = "accepted and changes nothing: every record is always timed",
    .flag = &front_end_options.latency};
// For disk and transfer only. The system command has its own --time row, in whole seconds and with
// another field, time_seconds.
constexpr command_line::OptionRow pass_time_row = {
    .name = "--time", .value_name = "SECONDS",
    .help = "each pass of a cell draws records for SECONDS, 0.1 to 3600\n"
            "(default 5)",
    .decimal = &front_end_options.pass_seconds, .decimal_minimum = 0.1, .decimal_maximum = 3600};
// Here 0 is a real request, for which plan_cell_steps plans no warm-up steps, so the field's "not
// given" is -1 and not 0.
constexpr command_line::OptionRow warmup_row = {
    .name = "--warmup", .value_name = "SECONDS",
    .help = "an uncounted pass of SECONDS, 0 to 600, before each cell's\n"
            "first read and first write (default 1)",
    .decimal = &front_end_options.warmup_seconds, .decimal_minimum = 0, .decimal_maximum = 600};
bool take_precondition(const char* value, char (&reason)[256]) {
  return parse_precondition(value, front_end_options.precondition_fills, reason);
}
// The flag is set before the value is parsed, so it records that the option was present. Limits
// given with the same values as the defaults can then still be told from untouched ones.
bool take_steady_limits(const char* value, char (&reason)[256]) {
  front_end_options.steady_limits_given = true;
  return model::parse_steady_limits(value, front_end_options.steady_limits, reason);
}
constexpr command_line::OptionRow precondition_row = {
    .name = "--precondition", .value_name = "fill|fill2x",
    .help = "before the cells, write the scratch file whole once (fill) or\n"
            "twice (fill2x), sequentially in 128 KiB direct writes at\n"
            "depth 32, untimed, and say where the rate fell by more than a\n"
            "third and stayed there: where the drive's write cache ran out",
    .take = take_precondition};
constexpr command_line::OptionRow steady_row = {
    .name = "--steady", .value_name = nullptr,
    .help = "run each pass in rounds of --time until steady: the last 5\n"
            "rounds within a range of 20% of their mean, and a least-\n"
            "squares line through them that changes by at most 10% of it,\n"
            "at most 25 rounds; the figure is those 5 rounds'",
    .flag = &front_end_options.steady};
constexpr command_line::OptionRow steady_limits_row = {
    .name = "--steady-limits", .value_name = "LIMITS",
    .help = "with --steady, other limits: window=5,range=20,slope=10,\n"
            "rounds=25, any of the four (window and rounds 2 to 1000,\n"
            "range and slope in percent of the mean)",
    .take = take_steady_limits};
constexpr command_line::OptionRow quiet_row = {
    .name = "--quiet", .value_name = nullptr, .help = "no progress line on standard error",
    .flag = &front_end_options.quiet};

constexpr command_line::OptionRow repeat_row = {
    .name = "--repeat", .value_name = "N",
    .help = "do the whole work N times, 1 to 100, and report the median\n"
            "and the spread (default 2 for cells, 3 for fixed work)",
    .number = &front_end_options.repeat, .minimum = 1, .maximum = 100};

// Rows written in place are those whose help or limits differ between commands, such as --size,
// which starts at 1 here and at 10 for transfer, or --poll, which the other two do not have.
const command_line::OptionRow disk_rows[] = {
    {.name = "--cells", .value_name = "LIST",
     .help = "the cells to run, comma-separated, each read and written:\n"
             "SEQ or RND, a record size, Q and the queue depth, T and the\n"
             "jobs, as \"SEQ1M Q8T1,RND4K-Q32T1\" (default: the desktop\n"
             "profile)",
     .text = &front_end_options.cells},
    {.name = "--profile", .value_name = "NAME",
     .help = "desktop (SEQ1M Q8T1, SEQ1M Q1T1, RND4K Q32T1, RND4K Q1T1,\n"
             "the default), server (those, RND4K Q32T16 and SEQ128K\n"
             "Q32T1), sequential (SEQ1M at Q1, Q8 and Q32), or zydisk:\n"
             "ZYDISK's fixed work at its six record sizes",
     .text = &front_end_options.profile},
    pass_time_row, warmup_row, cached_row,
    {.name = "--size", .value_name = "MiB",
     .help = "the scratch file's size in MiB, 1 to 1048575 (default 1024\n"
             "for cells, less when the room free is short; 15 for\n"
             "ZYDISK's fixed work)",
     .number = &front_end_options.size_megabytes, .minimum = 1, .maximum = largest_size},
    repeat_row, precondition_row, steady_row, steady_limits_row, queue_depth_row, jobs_row, record_sizes_row, latency_row, quiet_row,
    {.name = "--poll", .value_name = nullptr,
     .help = "at a queue depth of 2 or more (a cell's Q, or --queue-depth):\n"
             "the ring polls the device for completions instead of\n"
             "waiting for its interrupts (direct I/O on a device with\n"
             "poll queues only)",
     .flag = &front_end_options.poll},
    history_file_row, no_history_row, baseline_row,
};
// Has no --precondition, --steady, --steady-limits or --poll. Both commands go through run_work,
// so for a transfer run those fields simply keep their defaults.
const command_line::OptionRow transfer_rows[] = {
    {.name = "--cells", .value_name = "LIST",
     .help = "the sequential cells to run, comma-separated, each read and\n"
             "written, as \"SEQ1M Q1T1,SEQ1M-Q32T1\" (default: SEQ1M at\n"
             "queue depths 1, 8 and 32)",
     .text = &front_end_options.cells},
    {.name = "--profile", .value_name = "NAME",
     .help = "sequential (SEQ1M at Q1, Q8 and Q32, the default) or zydt:\n"
             "ZYDT's fixed work at its six record sizes",
     .text = &front_end_options.profile},
    pass_time_row, warmup_row, cached_row,
    {.name = "--size", .value_name = "MiB",
     .help = "the scratch file's size in MiB, 10 to 1048575 (default 1024\n"
             "for cells, less when the room free is short; 40 for ZYDT's\n"
             "fixed work)",
     .number = &front_end_options.size_megabytes, .minimum = 10, .maximum = largest_size},
    repeat_row, queue_depth_row, jobs_row, record_sizes_row, latency_row, quiet_row,
    history_file_row, no_history_row, baseline_row,
};
// Its --repeat fills the same field as repeat_row, but has a row of its own because the help names
// a different default.
const command_line::OptionRow system_rows[] = {
    {.name = "--time", .value_name = "SECONDS",
     .help = "with --threads: each thread repeats each test's work for\n"
             "SECONDS, 1 to 3600, and counts what it completed; the rates\n"
             "are all threads' operations over their common interval\n"
             "(default: each thread does the work once)",
     .number = &front_end_options.time_seconds, .minimum = 1, .maximum = cpu::longest_seconds_per_test},
    {.name = "--repeat", .value_name = "N",
     .help = "do the whole work N times, 1 to 100, and report the median\n"
             "and the spread (default 3)",
     .number = &front_end_options.repeat, .minimum = 1, .maximum = 100},
    quiet_row, history_file_row, no_history_row, baseline_row};

}  // namespace

// These stand below their arrays because objects in one source file are initialised in order of
// definition. Being const, they are visible to other files only through the extern declarations in
// the header.
const command_line::OptionTable disk_command_rows = command_line::table_of(disk_rows);
const command_line::OptionTable transfer_command_rows = command_line::table_of(transfer_rows);
const command_line::OptionTable system_command_rows = command_line::table_of(system_rows);

int take_command_line(const command_line::ProgramUsage& usage, int argument_count, char** arguments, char** positional,
                      int positional_capacity) {
  // Replaces pointers in the caller's own array, so the shared parser meets a single spelling of
  // the help option. The literal put there must not be written through.
  for (int i = 1; i < argument_count; ++i)
    if (std::strcmp(arguments[i], "-h") == 0) arguments[i] = const_cast<char*>("--help");
  // A directory named like an option ("-q") is given after "--" or as "./-q".
  return command_line::take_options(usage, argument_count, arguments, positional, positional_capacity, true);
}

// Cuts the text at its commas and checks each item before storing it: "4k,512" is stored as 4096,
// 512 and sorted to 512, 4096. The text must not be null. After a refusal the list may still hold
// the items accepted before the bad one, so it is of use only when true is returned.
bool parse_record_sizes(const char* text, RecordSizeList& list, char (&reason)[160]) {
  list = RecordSizeList{};
  const char* at = text;
  for (;;) {
    const char* comma = std::strchr(at, ',');
    std::size_t length = comma != nullptr ? static_cast<std::size_t>(comma - at) : std::strlen(at);
    std::int64_t bytes = item_bytes(at, length);
    if (!is_power_of_two(bytes) || bytes < smallest_record || bytes > largest_record) {
      // The item is printed by its length because it ends at a comma, not at a null byte; a
      // message too long for the buffer is cut short.
      std::snprintf(reason, sizeof reason,
                    "--record-sizes=%s: '%.*s' is not a power of two from %d to %d bytes (512, 4k, 1m)", text,
                    static_cast<int>(length), at, vocabulary::smallest_record_bytes, vocabulary::largest_record_bytes);
      return false;
    }
    // Compares byte counts, not spellings, so "1k,1024" is refused as a repeat.
    if (std::find(list.bytes, list.bytes + list.count, bytes) != list.bytes + list.count) {
      std::snprintf(reason, sizeof reason, "--record-sizes=%s: %lld bytes is named twice", text,
                    static_cast<long long>(bytes));
      return false;
    }
    // Needs no bounds check as long as the array has room for 12: there are 12 powers of two from
    // 512 (2^9) to 1048576 (2^20), and none is stored twice. The largest also fits the 32-bit
    // element.
    list.bytes[list.count++] = static_cast<std::int32_t>(bytes);
    if (comma == nullptr) break;
    at = comma + 1;
  }
  // The passes run from the smallest record to the largest, in any order given.
  std::sort(list.bytes, list.bytes + list.count);
  return true;
}

}  // namespace zybench
