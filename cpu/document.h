#pragma once
#include <cstdint>

#include "cpu/benchmark.h"
#include "cpu/threads.h"

// The JSON document of a SYSTEM run (--json), made from the results record
// beside the text report.
namespace cpu {

// With --json, writes the document of the completed run on standard output;
// whole_run_ns is the nanosecond interval from the run start to the report.
// Returns the exit status: 0, or 1 when the document could not be written.
// A front end that ran the work (nullptr for none) is named in the document.
int end_of_run(const Results& results, std::int64_t whole_run_ns, int positional_count, char** positional,
               const char* front_end = nullptr);

// The same for a run on several threads: each row's figures are those of all
// threads together, with each thread's CPU, seconds and operations beside them.
int end_of_threaded_run(const ThreadedResults& results, std::int64_t whole_run_ns, int positional_count,
                        char** positional, const char* front_end = nullptr);

}  // namespace cpu
