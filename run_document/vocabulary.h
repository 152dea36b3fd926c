#pragma once

#include "runtime/calendar_names.h"

// The words of the results, written once: the programs write them into their
// documents, reports and logs, and ZYCHART reads them back. Header-only and
// without dependencies, so that ZYCHART includes it and links none of the
// benchmark code (the date stamp's names are the runtime's, header-only too). A text that is part of a printf format is a macro, so that
// the format stays one literal.
namespace vocabulary {

// The run document.
inline constexpr const char* format_name = "zybench-run";
// The base version, or the extended one when the document holds any member
// the base version does not know, so that a reader of the base version can
// tell it would miss something.
inline constexpr int base_format_version = 1;
inline constexpr int extended_format_version = 2;
// zybench's documents: the passes keyed by cell, a run of cells or of fixed work.
inline constexpr int cell_format_version = 3;
inline constexpr const char* workload_cells = "cells";
inline constexpr const char* workload_fixed = "fixed";

// Units: sizes are binary (a KiB, a MiB), rates decimal (a MB/s is 10^6
// bytes a second), intervals in nanoseconds where a document holds them.
inline constexpr int bytes_per_kibibyte = 1024;
inline constexpr int bytes_per_mebibyte = 1048576;
inline constexpr double bytes_per_megabyte = 1e6;
inline constexpr double nanoseconds_per_second = 1e9;
inline constexpr double milliseconds_per_second = 1000.0;

// The disk programs' record sizes, and the limits of any list of them: the
// powers of two from 512 bytes to 1 MiB.
inline constexpr int record_size_count = 6;
inline constexpr int record_sizes[record_size_count] = {512, 1024, 2048, 4096, 8192, 16384};
inline constexpr int smallest_record_bytes = 512;
inline constexpr int largest_record_bytes = bytes_per_mebibyte;
inline constexpr int most_record_sizes = 12;

// The passes of a record size, in the order they run: the document's names,
// the short labels of zybench's table and progress line, the phrases of its
// headline and ZYCHART's titles, and the labels of ZYDISK's latency rows.
inline constexpr int pass_count = 4;
enum Pass { sequential_write = 0, sequential_read = 1, random_write = 2, random_read = 3 };
inline constexpr const char* pass_names[pass_count] = {"sequential_write", "sequential_read", "random_write",
                                                       "random_read"};
inline constexpr const char* pass_labels[pass_count] = {"seq write", "seq read", "rand write", "rand read"};
inline constexpr const char* pass_phrases[pass_count] = {"Sequential write", "Sequential read", "Random write",
                                                         "Random read"};
inline constexpr const char* report_latency_labels[pass_count] = {"Seq. Writes", "Seq. Reads", "Rand. Writes",
                                                                  "Rand. Reads"};

// How a run ended, as its document's "exit" names it: completed, failed,
// cancelled at the drive prompt, or interrupted by a signal.
enum class ExitState { completed, failed, cancelled, interrupted };
inline constexpr int exit_state_count = 4;
inline constexpr const char* exit_state_names[exit_state_count] = {"completed", "failed", "cancelled", "interrupted"};
constexpr const char* exit_state_name(ExitState state) { return exit_state_names[static_cast<int>(state)]; }

// The latency percentiles a document holds for each timed pass, in parts
// per million of the records, with their keys.
inline constexpr int percentile_count = 5;
inline constexpr unsigned percentile_parts_per_million[percentile_count] = {500000, 900000, 990000, 999000, 999900};
inline constexpr const char* percentile_keys[percentile_count] = {"p50_ns", "p90_ns", "p99_ns", "p99_9_ns",
                                                                  "p99_99_ns"};
enum Percentile { p50 = 0, p90 = 1, p99 = 2, p99_9 = 3, p99_99 = 4 };

// The document's keys that more than one writer uses.
namespace key {
inline constexpr const char* direct = "direct";
inline constexpr const char* queue_depth = "queue_depth";
inline constexpr const char* size_megabytes = "size_megabytes";
inline constexpr const char* label = "label";
inline constexpr const char* json = "json";
inline constexpr const char* disk = "disk";
inline constexpr const char* system = "system";
inline constexpr const char* drive = "drive";
inline constexpr const char* directory = "directory";
inline constexpr const char* file_system = "file_system";
inline constexpr const char* mount_source = "mount_source";
inline constexpr const char* file_size_bytes = "file_size_bytes";
inline constexpr const char* prepared = "prepared";
inline constexpr const char* repeats = "repeats";
inline constexpr const char* repeat = "repeat";
inline constexpr const char* jobs = "jobs";
inline constexpr const char* job = "job";
inline constexpr const char* passes = "passes";
inline constexpr const char* pass = "pass";
inline constexpr const char* record_bytes = "record_bytes";
inline constexpr const char* record_count = "record_count";
inline constexpr const char* bytes = "bytes";
inline constexpr const char* seconds = "seconds";
inline constexpr const char* report_seconds = "report_seconds";
inline constexpr const char* bytes_per_second = "bytes_per_second";
inline constexpr const char* operations_per_second = "operations_per_second";
inline constexpr const char* latency = "latency";
inline constexpr const char* totals = "totals";
inline constexpr const char* per_record_size = "per_record_size";
// What a zybench pass made of its queue and what its device saw.
inline constexpr const char* in_flight_mean = "in_flight_mean";
inline constexpr const char* in_flight_peak = "in_flight_peak";
inline constexpr const char* calls_per_record = "calls_per_record";
inline constexpr const char* processor_seconds = "processor_seconds";
inline constexpr const char* wait = "wait";
inline constexpr const char* device = "device";
inline constexpr const char* requests = "requests";
inline constexpr const char* merges = "merges";
inline constexpr const char* poll = "poll";
// Format 3: zybench's passes keyed by cell.
inline constexpr const char* device_model = "device_model";
inline constexpr const char* workload = "workload";
inline constexpr const char* profile = "profile";
inline constexpr const char* seconds_per_pass = "seconds_per_pass";
inline constexpr const char* warmup_seconds = "warmup_seconds";
inline constexpr const char* cells = "cells";
inline constexpr const char* cell = "cell";
inline constexpr const char* time_based = "time_based";
inline constexpr const char* skipped = "skipped";
inline constexpr const char* reason = "reason";
// Written by one writer and read back by ZYCHART.
inline constexpr const char* format = "format";
inline constexpr const char* format_version = "format_version";
inline constexpr const char* program = "program";
inline constexpr const char* started_at = "started_at";
inline constexpr const char* host = "host";
inline constexpr const char* exit = "exit";
inline constexpr const char* state = "state";
inline constexpr const char* rows = "rows";
inline constexpr const char* name = "name";
inline constexpr const char* operations = "operations";
inline constexpr const char* min_ns = "min_ns";
inline constexpr const char* max_ns = "max_ns";
// Sustained figures of a run of cells (zybench disk): the preconditioning,
// the rounds of each pass run until steady, the noise of each figure.
inline constexpr const char* precondition = "precondition";
inline constexpr const char* mode = "mode";
inline constexpr const char* completed = "completed";
inline constexpr const char* samples = "samples";
inline constexpr const char* write_cache_ran_out = "write_cache_ran_out";
inline constexpr const char* bytes_per_second_before = "bytes_per_second_before";
inline constexpr const char* bytes_per_second_after = "bytes_per_second_after";
inline constexpr const char* steady = "steady";
inline constexpr const char* window = "window";
inline constexpr const char* range_limit_percent = "range_limit_percent";
inline constexpr const char* slope_limit_percent = "slope_limit_percent";
inline constexpr const char* most_rounds = "most_rounds";
inline constexpr const char* rounds = "rounds";
inline constexpr const char* window_first_round = "window_first_round";
inline constexpr const char* window_rounds = "window_rounds";
inline constexpr const char* range_percent = "range_percent";
inline constexpr const char* slope_percent = "slope_percent";
inline constexpr const char* verdict = "verdict";
inline constexpr const char* noise = "noise";
inline constexpr const char* threshold_percent = "threshold_percent";
inline constexpr const char* interval_method = "interval_method";
inline constexpr const char* figures = "figures";
inline constexpr const char* spread_percent = "spread_percent";
inline constexpr const char* noisy = "noisy";
inline constexpr const char* median_interval = "median_interval";
inline constexpr const char* low_bytes_per_second = "low_bytes_per_second";
inline constexpr const char* high_bytes_per_second = "high_bytes_per_second";
inline constexpr const char* rank = "rank";
inline constexpr const char* coverage = "coverage";
}  // namespace key

// SYSTEM's rows: the document's names and the report's titles.
inline constexpr int system_row_count = 7;
inline constexpr const char* system_row_names[system_row_count] = {
    "null_loop", "integer_add", "integer_multiply", "floating_point", "create_arrays", "copy_array",
    "random_copy_array"};
#define ZY_SYSTEM_TITLE_NULL_LOOP "Null loop"
#define ZY_SYSTEM_TITLE_INTEGER "Integer"
#define ZY_SYSTEM_TITLE_MULTIPLY "Multiply"
#define ZY_SYSTEM_TITLE_FLOATING_POINT "Floating point"
#define ZY_SYSTEM_TITLE_CREATE_ARRAYS "Create arrays"
#define ZY_SYSTEM_TITLE_COPY_ARRAY "Copy array"
#define ZY_SYSTEM_TITLE_RANDOM_COPY_ARRAY "Random copy array"
inline constexpr const char* system_row_titles[system_row_count] = {
    ZY_SYSTEM_TITLE_NULL_LOOP,     ZY_SYSTEM_TITLE_INTEGER,    ZY_SYSTEM_TITLE_MULTIPLY,
    ZY_SYSTEM_TITLE_FLOATING_POINT, ZY_SYSTEM_TITLE_CREATE_ARRAYS, ZY_SYSTEM_TITLE_COPY_ARRAY,
    ZY_SYSTEM_TITLE_RANDOM_COPY_ARRAY};

// The date stamp's names, the runtime's own.
inline constexpr const auto& weekday_names = runtime::weekday_names;
inline constexpr const auto& month_names = runtime::month_names;

// The lines of a disk program's report, on the screen and in the log.
#define ZY_REPORT_HEADER_START "DISK I/O results for "
#define ZY_REPORT_HEADER_SIZE_END " MB file on drive "
#define ZY_REPORT_HEADER_STAMP_START "   -   "
#define ZY_REPORT_DIRECT_LINE "Direct I/O: the file cache was not used."
#define ZY_REPORT_QUEUE_DEPTH_START "Direct I/O, queue depth "
#define ZY_REPORT_QUEUE_DEPTH_END ": the file cache was not used."
#define ZY_REPORT_PREPARED_LINE "The test file was written in full before the timed passes."
#define ZY_REPORT_ELAPSED_START "Total elapsed time excluding overhead was: "
#define ZY_REPORT_ELAPSED_END " seconds."
#define ZY_REPORT_TRANSFER_START "Total transfer rate was: "
#define ZY_REPORT_TRANSFER_END " KBytes/sec."
#define ZY_REPORT_RECORD_SIZE_LINE "Record Size -->        512       1024      2048      4096      8192     16384"
#define ZY_REPORT_SEQUENTIAL_WRITES "Sequential Writes:"
#define ZY_REPORT_SEQUENTIAL_READS "Sequential Reads:"
#define ZY_REPORT_RANDOM_WRITES "Random Writes:"
#define ZY_REPORT_RANDOM_READS "Random Reads:"
#define ZY_REPORT_TOTAL_TIME "Total Time(secs.):"
#define ZY_REPORT_TOTAL_RATE "Total KBytes/sec:"
inline constexpr const char* report_pass_row_starts[pass_count] = {ZY_REPORT_SEQUENTIAL_WRITES,
                                                                   ZY_REPORT_SEQUENTIAL_READS,
                                                                   ZY_REPORT_RANDOM_WRITES, ZY_REPORT_RANDOM_READS};

}  // namespace vocabulary
