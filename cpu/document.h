#pragma once
#include <cstdint>

#include "cpu/benchmark.h"
#include "cpu/threads.h"
#include "run_document/json.h"

// The JSON document of a SYSTEM run (--json), made from the results record
// beside the text report.
namespace cpu {

// With --json, writes the document of the completed run on standard output;
// whole_run_ns is the nanosecond interval from the run start to the report.
// Returns the exit status: 0, or 1 when the document could not be written.
int end_of_run(const Results& results, std::int64_t whole_run_ns, int positional_count, char** positional);

// The same for a run on several threads: each row's figures are those of all
// threads together, with each thread's CPU, seconds and operations beside them.
int end_of_threaded_run(const ThreadedResults& results, std::int64_t whole_run_ns, int positional_count,
                        char** positional);

// A front end's run of the work repeated, as one document: "system" holds
// "repeats", then every row of every repeat with its "repeat" (from 1), as a
// disk run's passes hold theirs; "float_count" is the first repeat's (each
// floating_point row's operations are its own repeat's), "total" adds every
// row of every repeat. Begun before the first repeat, a repeat's rows added
// as it ends, so that no repeat's figures need keeping.
struct RepeatedDocument {
  run_document::JsonDocument document;
  int repeats_added = 0;
  std::int32_t float_count = 0;
  std::int64_t total_ns = 0;
  double total_report_seconds = 0.0;
  double total_operations = 0.0;
};

// The front end (such as "zybench") is named in the document.
void begin_repeated_document(RepeatedDocument& run, int repeats, const char* front_end);
void add_repeat(RepeatedDocument& run, const Results& results);
void add_threaded_repeat(RepeatedDocument& run, const ThreadedResults& results);

// Writes the document on standard output, with the interval of the whole run
// and, for a run on threads, the facts of its threads (nullptr for none).
// Returns the exit status: 0, or 1 when the document could not be written.
int end_repeated_document(RepeatedDocument& run, std::int64_t whole_run_ns, const ThreadedResults* threaded);
// The same, written only when `write`: else the text stays in run.document
// for the caller (see run_document::end_run_document).
int end_repeated_document(RepeatedDocument& run, std::int64_t whole_run_ns, const ThreadedResults* threaded, bool write);

}  // namespace cpu
