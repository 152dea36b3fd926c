/*
 * Turns the results of a disk run into one JSON document. The work's name, the given options, the
 * arguments and the exit state go first, then a "disk" object with the run's settings and its
 * passes. The helpers append to the one JsonDocument that write_document owns, so the order of
 * calls is the order of members, and each begin needs its matching end. The results are only read,
 * and a run that failed or was interrupted is written the same way with the passes it completed.
 */
#include "zybench/document.h"

#include "disk/document.h"
#include "results/machine_facts.h"
#include "results/run_document.h"

namespace zybench {
namespace {


const char* state_of(Ending ending) {
  switch (ending) {
    case Ending::completed: return "completed";
    case Ending::failed: return "failed";
    case Ending::interrupted: return "interrupted";
  }
  // Reached only by a value outside the enumerators, which then reads as a failure.
  return "failed";
}

void write_pass(services::JsonDocument& document, const PassResult& pass) {
  services::json_begin_object(document, nullptr);
  disk::write_pass_members(document, pass.record_bytes, pass.pass, pass.record_count, pass.nanoseconds,
                           pass.milliseconds);
  services::json_integer(document, "repeat", pass.repeat);
  // Without a histogram the latency member is left out, not written as null.
  if (pass.histogram != nullptr) disk::write_latency_member(document, *pass.histogram);
  services::json_end_object(document);
}

// A job's share of a pass of several jobs: the pass's members with the job's
// own records and interval, and its number.
void write_job_pass(services::JsonDocument& document, const DiskResults& results, const JobPass& share) {
  // A share holds no record size, pass or repeat of its own; pass_index must name a filled entry
  // of results.passes.
  const PassResult& whole = results.passes[share.pass_index];
  services::json_begin_object(document, nullptr);
  disk::write_pass_members(document, whole.record_bytes, whole.pass, share.record_count, share.nanoseconds,
                           share.milliseconds);
  services::json_integer(document, "repeat", whole.repeat);
  services::json_integer(document, "job", share.job);
  if (share.histogram != nullptr) disk::write_latency_member(document, *share.histogram);
  services::json_end_object(document);
}

void write_disk(services::JsonDocument& document, const DiskResults& results) {
  const Mode& mode = results.mode;
  services::json_begin_object(document, "disk");
  services::json_null(document, "drive");
  services::json_string(document, "directory", mode.directory);
  services::json_string(document, "file_system", mode.file_system);
  services::json_string(document, "mount_source", mode.device);
  // The size of one scratch file, not of all jobs' files together: 15 MiB gives 15728640 with one
  // job or four.
  services::json_integer(document, "file_size_bytes", mode.file_bytes);
  services::json_boolean(document, "direct", mode.direct);
  services::json_integer(document, "queue_depth", mode.queue_depth);
  services::json_boolean(document, "prepared", mode.prepared);
  services::json_integer(document, "repeats", mode.repeats);
  if (mode.jobs > 1) services::json_integer(document, "jobs", mode.jobs);
  services::json_begin_array(document, "passes");
  // Whole passes come first, so a share's pass_index is also its pass's place in this array. Two
  // jobs and 6 passes give 6 + 12 = 18 entries, the last 12 with a "job" member.
  for (int k = 0; k < results.pass_count; ++k) write_pass(document, results.passes[k]);
  for (int k = 0; k < results.job_pass_count; ++k) write_job_pass(document, results, results.job_passes[k]);
  services::json_end_array(document);
  services::json_end_object(document);
}

}  // namespace

bool write_document(const DiskResults& results, const DocumentExit& exit, const services::DocumentOptions& given,
                    int positional_count, char** positional) {
  services::JsonDocument document;
  services::begin_run_document(document, results.mode.work, services::extended_format_version, given,
                               positional_count, positional, "zybench");
  services::write_run_exit(document, state_of(results.ending), exit.status, exit.status_line, exit.reason);
  write_disk(document, results);
  services::json_null(document, "system");
  return services::end_run_document(document);
}

}  // namespace zybench
