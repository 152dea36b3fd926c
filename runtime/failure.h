#pragma once

// The last failure the runtime met, kept program-wide so that whoever ends the
// run can tell the user why, in the usual Linux form "PROGRAM: PATH: reason".
// Each failure overwrites the one before.
namespace runtime {

// The reason is the system's text for the error number.
void note_failure(const char* path, int error_number);

// The reason is a refusal of the runtime's own ("not a regular file", ...).
void note_refusal(const char* path, const char* reason);

// The path and the reason of the last failure; "" when nothing failed.
const char* failure_path();
const char* failure_reason();

// "PROGRAM: PATH: text" on standard error, the path's unprintable bytes
// shown as escapes: a path comes from the user's arguments and environment.
void print_path_line(const char* program, const char* path, const char* text);

// The program's name for its messages: as the user called it, without the
// directory, from start-up; the program's own name once its options are read.
void set_program_name(const char* invoked_as);
const char* program_name();

}  // namespace runtime
