#include "zybench/document.h"

#include "disk/document.h"
#include "results/machine_facts.h"
#include "results/run_document.h"
#include "results/vocabulary.h"

namespace zybench {
namespace {

namespace key = vocabulary::key;

// A pass of the run, or with several jobs a job's share of one: the record's
// members, its repeat and, for a share, its job.
void write_pass(services::JsonDocument& document, const model::PassRecord& pass) {
  services::json_begin_object(document, nullptr);
  disk::write_pass_members(document, pass);
  services::json_integer(document, key::repeat, pass.repeat);
  if (pass.job != 0) services::json_integer(document, key::job, pass.job);
  if (pass.histogram != nullptr) disk::write_latency_member(document, pass);
  services::json_end_object(document);
}

void write_disk(services::JsonDocument& document, const DiskResults& results) {
  const Mode& mode = results.mode;
  services::json_begin_object(document, key::disk);
  services::json_null(document, key::drive);
  services::json_string(document, key::directory, mode.directory);
  services::json_string(document, key::file_system, mode.file_system);
  services::json_string(document, key::mount_source, mode.device);
  services::json_integer(document, key::file_size_bytes, mode.file_bytes);
  services::json_boolean(document, key::direct, mode.direct);
  services::json_integer(document, key::queue_depth, mode.queue_depth);
  services::json_boolean(document, key::prepared, mode.prepared);
  services::json_integer(document, key::repeats, mode.repeats);
  if (mode.jobs > 1) services::json_integer(document, key::jobs, mode.jobs);
  services::json_begin_array(document, key::passes);
  for (int k = 0; k < results.pass_count; ++k) write_pass(document, results.passes[k]);
  for (int k = 0; k < results.job_pass_count; ++k) write_pass(document, results.job_passes[k]);
  services::json_end_array(document);
  services::json_end_object(document);
}

}  // namespace

bool write_document(const DiskResults& results, const DocumentExit& exit, const services::DocumentOptions& given,
                    int positional_count, char** positional) {
  services::JsonDocument document;
  services::begin_run_document(document, results.mode.work, services::extended_format_version, given,
                               positional_count, positional, "zybench");
  services::write_run_exit(document, results.ending, exit.status, exit.status_line, exit.reason);
  write_disk(document, results);
  services::json_null(document, key::system);
  return services::end_run_document(document);
}

}  // namespace zybench
