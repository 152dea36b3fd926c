#pragma once

#include <cstdint>

#include "run_document/json.h"
#include "run_document/vocabulary.h"

// What every program's JSON document holds around its own results: the run,
// the machine, the options and how the run ended.
namespace run_document {

// With --json: the nanosecond clock goes on and the start time is taken.
// Called once, after the options are read; the console's move to standard
// error is a step of its own (move_console_for_document).
void take_document_start(bool json);

// With --json the document owns standard output: the console moves to
// standard error, unbuffered, so the drive prompt's bell shows at once.
void move_console_for_document(bool json);

// The document's "format_version": the base one, or the extended one when the
// document holds any member the base version does not know (a scratch file
// written in full before the passes, per-pass latency), so that a reader of
// the base version can tell it would miss something.
inline constexpr int base_format_version = vocabulary::base_format_version;
inline constexpr int extended_format_version = vocabulary::extended_format_version;

// The members of "options": what the shared options and the program's own
// said, as the program hands them in (a program without options of its own
// leaves those as they are here).
struct DocumentOptions {
  bool json = false;
  const char* label = nullptr;      // --label; nullptr when not given
  bool direct = false;
  std::int32_t queue_depth = 0;     // 0 when not given: recorded as 1
  std::int32_t size_megabytes = 0;  // 0 when not given: recorded as null
};

// Opens the document and writes its members from "format" to "options".
// The arguments are the positional ones, after the options. A front end over
// the program's work (nullptr for none) is named beside the program.
void begin_run_document(JsonDocument& document, const char* program, int format_version, const DocumentOptions& given,
                        int positional_count, char** positional, const char* front_end = nullptr);

// "exit": state "completed", "failed", "cancelled" (at the drive prompt) or
// "interrupted" (by a signal), the exit status, the error's status line (its
// line ends left out) and its reason; nullptr for none.
void write_run_exit(JsonDocument& document, vocabulary::ExitState state, int status, const char* status_line,
                    const char* reason);

// Closes the document and writes it on standard output; false when it is lost.
bool end_run_document(JsonDocument& document);
// Closes the document and, when `write`, writes it on standard output; else
// its text stays in the document (without a line end) for the caller, who
// releases it. False when text was lost or the write failed.
bool end_run_document(JsonDocument& document, bool write);

}  // namespace run_document
