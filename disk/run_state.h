#pragma once
#include <cstddef>
#include <cstdint>

#include "disk/parameters.h"
#include "runtime/date_stamp.h"

// The program-wide state of a disk program's run: written by one step
// (entry, sweep) and read by the next (sweep, report).
namespace disk {

inline constexpr std::size_t file_name_capacity = 14;  // drive character, tail, NUL

struct RunParameters {
  unsigned char drive_character = 0;     // as entered; only the report upper-cases it
  std::int32_t size_in_megabytes = 0;
  std::int32_t report_destination = 0;   // 0: the screen, 1: the log file
  const services::BrokenDownTime* start_time = nullptr;  // nullptr: no date stamp
  char log_file_name[file_name_capacity] = {};
  char test_file_name[file_name_capacity] = {};
  int queue_depth = 1;                   // transfers in flight; above 1 through the kernel's ring
  bool prepared = false;                 // each scratch file written in full before its timed passes
  char** positional = nullptr;           // the arguments after the options, as given
  int positional_count = 0;
  // What a front end over the sweep may set; the disk programs leave them.
  const char* scratch_path = nullptr;    // a plain path in place of the drive's test file name
  const RecordSize* sizes = record_sizes;  // the record sizes the sweep runs, in order
  int size_count = record_size_count;      // at most record_size_count
  // Called with each status line in place of printing it: the front end
  // learns where the sweep is, between passes, and prints its own lines.
  void (*status_line_hook)(const char* text) = nullptr;
  // Called in place of the program's own end of run when an error ends it.
  int (*failed_run_hook)(int status) = nullptr;
};

// Time holds the start reading while the pass runs, then the elapsed milliseconds.
struct PassRecord {
  double time;
  double byte_count;
};

extern const ProgramParameters* program;
extern RunParameters run;
extern PassRecord pass_table[max_pass_records];
extern int pass_record_counter;
// Beside each pass record: its interval on the nanosecond clock, read at the
// same two points as the millisecond clock (0 when that clock is off).
extern std::int64_t pass_nanoseconds[max_pass_records];
// The status line of the error that ended the run; nullptr while there is none.
extern const char* failed_status_line;
// Why it ended, where the program knows more than the status line says; nullptr otherwise.
extern const char* failed_reason;

// The status lines: progress and error messages of the disk programs.
inline constexpr char starting_disk_tests[] = "\nStarting Disk tests...\n";
inline constexpr char error_opening_test_file[] = "\nERROR OPENING TEST FILE...\n";
inline constexpr char sequential_write_test[] = "\nSequential write test...\n";
inline constexpr char error_writing_test_file[] = "\nERROR WRITING TO TEST FILE...\n";
inline constexpr char sequential_read_test[] = "Sequential read test...\n";
inline constexpr char error_reading_test_file[] = "\nERROR READING FROM TEST FILE...\n";
inline constexpr char random_write_test[] = "Random write test...\n";
inline constexpr char random_read_test[] = "Random read test...\n";
inline constexpr char error_opening_log_file[] = "\nERROR OPENING LOG FILE...\n";
inline constexpr char error_writing_log_file[] = "\nERROR WRITING TO LOG FILE...\n";
inline constexpr char tests_complete[] = "\nTESTS COMPLETE, SEE LOG FILE...\n";
inline constexpr char error_reading_keyboard[] = "\nERROR READING KEYBOARD...\n";
inline constexpr char error_allocating_memory[] = "\nERROR ALLOCATING MEMORY...\n";

// Holds the status line being printed; the longest text and its NUL fit.
inline constexpr std::size_t message_capacity = sizeof error_reading_test_file;
static_assert(sizeof tests_complete <= message_capacity && sizeof error_writing_test_file <= message_capacity &&
              sizeof error_writing_log_file <= message_capacity && sizeof error_allocating_memory <= message_capacity);
extern char message_buffer[message_capacity];

// Copies the text into the message buffer and prints the buffer.
void print_status_line(const char* text);

// Prints an error's status line and keeps it as the one that ended the run,
// then "PROGRAM: PATH: reason" on standard error for the failure the runtime
// noted last; services::failure_reason() keeps that reason for the run's document.
void print_error_line(const char* text);

// Reports the error and ends the run with exit status 1; ending the run
// removes the scratch file.
[[noreturn]] void fail(const char* status_text);

// All NUL, the drive character first, then the tail: a NUL drive character
// leaves the tail at the very start.
void build_file_name(char (&name)[file_name_capacity], const char* tail);

}  // namespace disk
