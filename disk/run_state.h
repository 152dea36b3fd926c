#pragma once
#include <cstddef>
#include <cstdint>

#include "disk/parameters.h"
#include "disk/status_lines.h"
#include "runtime/date_stamp.h"

// A disk program's run: its parameters from the command line, and how the run
// ended, kept program-wide by the program's run. The sweep is handed what
// it needs and reads none of it.
namespace disk {

inline constexpr std::size_t file_name_capacity = 14;  // drive character, tail, NUL

struct RunParameters {
  unsigned char drive_character = 0;     // as entered; only the report upper-cases it
  std::int32_t size_in_megabytes = 0;
  std::int32_t report_destination = 0;   // 0: the screen, 1: the log file
  const runtime::BrokenDownTime* start_time = nullptr;  // nullptr: no date stamp
  char log_file_name[file_name_capacity] = {};
  char test_file_name[file_name_capacity] = {};
  bool direct = false;                   // the scratch file bypasses the file cache
  int queue_depth = 1;                   // transfers in flight; above 1 through the kernel's ring
  bool prepared = false;                 // each scratch file written in full before its timed passes
  bool timing_records = false;           // --latency: every record of every pass timed
  char** positional = nullptr;           // the arguments after the options, as given
  int positional_count = 0;
};

// The status line of the error that ended the run; nullptr while there is none.
extern const char* failed_status_line;
// Why it ended, where the program knows more than the status line says; nullptr otherwise.
extern const char* failed_reason;

// Holds the status line being printed; the longest text and its NUL fit.
inline constexpr std::size_t message_capacity = sizeof error_reading_test_file;
static_assert(sizeof tests_complete <= message_capacity && sizeof error_writing_test_file <= message_capacity &&
              sizeof error_writing_log_file <= message_capacity && sizeof error_allocating_memory <= message_capacity);
extern char message_buffer[message_capacity];

// Copies the text into the message buffer and prints the buffer.
void print_status_line(const char* text);

// Prints an error's status line and keeps it as the one that ended the run,
// then "PROGRAM: PATH: reason" on standard error for the failure the runtime
// noted last; runtime::failure_reason() keeps that reason for the run's document.
void print_error_line(const char* text);

// All NUL, the drive character first, then the tail: a NUL drive character
// leaves the tail at the very start.
void build_file_name(char (&name)[file_name_capacity], unsigned char drive_character, const char* tail);

}  // namespace disk
