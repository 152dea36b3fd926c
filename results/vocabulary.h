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

// The disk programs' record sizes, and their passes as the document names them.
inline constexpr int record_size_count = 6;
inline constexpr int record_sizes[record_size_count] = {512, 1024, 2048, 4096, 8192, 16384};
inline constexpr int pass_count = 4;
inline constexpr const char* pass_names[pass_count] = {"sequential_write", "sequential_read", "random_write",
                                                       "random_read"};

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
inline constexpr const auto& weekday_names = services::weekday_names;
inline constexpr const auto& month_names = services::month_names;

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
