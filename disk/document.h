#pragma once
#include <cstdint>

#include "disk/parameters.h"
#include "disk/run_state.h"
#include "model/pass_record.h"
#include "run_document/json.h"
#include "run_document/machine_facts.h"
#include "run_document/run_document.h"
#include "runtime/latency_histogram.h"

// The JSON document of a disk program's run (--json), made from the run
// parameters and the pass table beside the text report, never inside a pass.
namespace disk {

// What the document records beyond the passes and the run parameters,
// taken when the run is set up and handed in: whether it is asked for, the
// options as given, and the facts of the drive's directory (all nullptr
// when the drive names none).
struct DocumentFacts {
  run_document::DocumentOptions given;
  run_document::DirectoryFacts directory{};
};

// How the run ended: the exit status, and the error's status line and reason
// (nullptr for none).
struct RunEnding {
  int status = 0;
  const char* status_line = nullptr;
  const char* reason = nullptr;
};

// With --json (facts.given.json) the document of the run as far as it went,
// written on standard output. Returns the exit status, 1 when the document
// could not be written.
int write_document_if_asked(const RunEnding& ending, const ProgramParameters& program, const RunParameters& run,
                            const model::PassTable& passes, const DocumentFacts& facts);

// One pass's members, "record_bytes" to "operations_per_second", inside an
// object the caller opens; "report_seconds", the millisecond clock's interval,
// only where the report quotes it (a pass for a fixed time has none).
void write_pass_members(run_document::JsonDocument& document, const model::PassRecord& record,
                        bool with_report_seconds = true);

// One timed pass's "latency" member, from its histogram and percentiles:
// count, min_ns, mean_ns, the percentiles p50_ns to p99_99_ns, max_ns and the non-empty buckets as
// [lower_ns, count] pairs. A document that holds it is of the extended version.
void write_latency_member(run_document::JsonDocument& document, const model::PassRecord& record);

}  // namespace disk
