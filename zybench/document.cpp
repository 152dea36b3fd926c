/*
 * Writes the results of a disk run as one JSON document through the run_document writer.
 * write_document opens it, adds the exit, the disk object and an empty system member, then either
 * ends it on standard output or copies its text for the caller. Much that does not apply or was
 * not measured is written as null rather than left out, so a reader finds the same keys in both
 * workloads. Members land in whichever object or array is open, so the order of the calls is the
 * layout of the document.
 */
#include "zybench/document.h"

#include "zybench/sustained.h"

#include "disk/document.h"
#include "run_document/machine_facts.h"
#include "run_document/run_document.h"
#include "run_document/vocabulary.h"

namespace zybench {
namespace {

namespace key = vocabulary::key;

// What the pass made of its queue, and the requests its device was handed:
// as many as the records when none was merged into another.
void write_queue_reached(run_document::JsonDocument& document, const model::PassRecord& pass) {
  run_document::json_decimal(document, key::in_flight_mean, pass.in_flight_mean, 2);
  run_document::json_integer(document, key::in_flight_peak, pass.in_flight_peak);
  // A pass without records has no ratio, so null is written instead of dividing by zero. Otherwise
  // 250 calls for 1000 records give 0.25.
  if (pass.record_count > 0)
    run_document::json_decimal(document, key::calls_per_record,
                               static_cast<double>(pass.system_calls) / static_cast<double>(pass.record_count), 3);
  else run_document::json_null(document, key::calls_per_record);
  // A time of 0 means that nothing was measured and becomes null, not zero seconds; 1500000 ns
  // becomes 0.0015.
  if (pass.processor_ns > 0) run_document::json_decimal(document, key::processor_seconds, static_cast<double>(pass.processor_ns) / 1e9, 6);
  else run_document::json_null(document, key::processor_seconds);
  if (pass.wait[0] != '\0') run_document::json_string(document, key::wait, pass.wait);
  else run_document::json_null(document, key::wait);
  // The function ends here when the device's counts are unknown, so a member that belongs to every
  // pass has to be written above this test.
  if (!pass.device_known) {
    run_document::json_null(document, key::device);
    return;
  }
  run_document::json_begin_object(document, key::device);
  run_document::json_integer(document, key::requests, pass.device_requests);
  run_document::json_integer(document, key::merges, pass.device_merges);
  run_document::json_end_object(document);
}

// The parameter hides the namespace alias of the same name. Callers pass nullptr to write the name
// as a bare array element.
void write_cell_name(run_document::JsonDocument& document, const char* key, const model::Cell& cell) {
  model::Name name;
  model::cell_name(cell, name);
  run_document::json_string(document, key, name);
}

// A pass of the run, or with several jobs a job's share of one: the record's
// members, its cell, its repeat and, for a share, its job.
void write_pass(run_document::JsonDocument& document, const model::PassRecord& pass) {
  run_document::json_begin_object(document, nullptr);
  disk::write_pass_members(document, pass, !pass.time_based);
  write_cell_name(document, key::cell, model::cell_of(pass));
  run_document::json_integer(document, key::queue_depth, pass.queue_depth);
  run_document::json_integer(document, key::jobs, pass.jobs);
  run_document::json_boolean(document, key::time_based, pass.time_based);
  run_document::json_integer(document, key::repeat, pass.repeat);
  // A whole pass has job 0 and gets no such member, which is how a reader tells it from a job's
  // share in the same array.
  if (pass.job != 0) run_document::json_integer(document, key::job, pass.job);
  // Without a histogram the latency member is absent, not null.
  if (pass.histogram != nullptr) disk::write_latency_member(document, pass);
  write_queue_reached(document, pass);
  run_document::json_end_object(document);
}

// The cells in run order; fixed work's are its record sizes', each
// sequential then random, at the run's depth and jobs.
void write_cell_names(run_document::JsonDocument& document, const Mode& mode) {
  run_document::json_begin_array(document, key::cells);
  for (int c = 0; c < mode.cell_count; ++c)
    write_cell_name(document, nullptr, mode.cells[c]);
  // The cells_run test sits in the loop condition, so a run of cells skips the loop. The first
  // name relies on a new Cell being sequential by default. Two sizes with random passes give four
  // names: the first size sequential and random, then the second likewise.
  for (int s = 0; !mode.cells_run && s < mode.record_size_count; ++s) {
    model::Cell cell;
    cell.record_bytes = mode.record_sizes[s];
    cell.queue_depth = mode.queue_depth;
    cell.jobs = mode.jobs;
    write_cell_name(document, nullptr, cell);
    if (mode.passes_per_size < most_passes_per_size) continue;
    cell.pattern = model::Pattern::random;
    write_cell_name(document, nullptr, cell);
  }
  run_document::json_end_array(document);
}

// Both branches write the same members after the workload's name, with null where there is no
// single value: the depth and jobs of a cell run vary from cell to cell and stand with its passes.
void write_workload(run_document::JsonDocument& document, const Mode& mode) {
  run_document::json_string(document, key::workload,
                            mode.cells_run ? vocabulary::workload_cells : vocabulary::workload_fixed);
  if (mode.cells_run) {
    run_document::json_string(document, key::profile, mode.profile);
    run_document::json_decimal(document, key::seconds_per_pass, mode.seconds_per_pass, 3);
    run_document::json_decimal(document, key::warmup_seconds, mode.warmup_seconds, 3);
    run_document::json_null(document, key::queue_depth);
    run_document::json_null(document, key::jobs);
  } else {
    run_document::json_string(document, key::profile, mode.passes_per_size < most_passes_per_size ? "zydt" : "zydisk");
    run_document::json_null(document, key::seconds_per_pass);
    run_document::json_null(document, key::warmup_seconds);
    run_document::json_integer(document, key::queue_depth, mode.queue_depth);
    run_document::json_integer(document, key::jobs, mode.jobs);
  }
  write_cell_names(document, mode);
}

// The array is written even when no cell was skipped, and is then empty.
void write_skipped(run_document::JsonDocument& document, const DiskResults& results) {
  run_document::json_begin_array(document, key::skipped);
  for (int k = 0; k < results.skipped_count; ++k) {
    run_document::json_begin_object(document, nullptr);
    write_cell_name(document, key::cell, results.skipped[k].cell);
    run_document::json_string(document, key::reason, results.skipped[k].reason);
    run_document::json_end_object(document);
  }
  run_document::json_end_array(document);
}

void write_disk(run_document::JsonDocument& document, const DiskResults& results) {
  const Mode& mode = results.mode;
  run_document::json_begin_object(document, key::disk);
  run_document::json_null(document, key::drive);
  run_document::json_string(document, key::directory, mode.directory);
  run_document::json_string(document, key::file_system, mode.file_system);
  run_document::json_string(document, key::mount_source, mode.device);
  run_document::json_string(document, key::device_model, mode.device_model);
  run_document::json_integer(document, key::file_size_bytes, mode.file_bytes);
  run_document::json_boolean(document, key::direct, mode.direct);
  run_document::json_boolean(document, key::prepared, mode.prepared);
  run_document::json_integer(document, key::repeats, mode.repeats);
  write_workload(document, mode);
  run_document::json_begin_array(document, key::passes);
  for (int k = 0; k < results.pass_count; ++k) write_pass(document, results.passes[k]);
  // The jobs' shares follow all whole passes in the one array; adding up every entry would count
  // their records twice.
  for (int k = 0; k < results.job_pass_count; ++k) write_pass(document, results.job_passes[k]);
  run_document::json_end_array(document);
  write_skipped(document, results);
  write_sustained_members(document, results, results.sustained);
  run_document::json_end_object(document);
}

}  // namespace

// With `write` set, copy is left untouched and the result is that of ending the document. Without
// it, this function has to release the document itself.
bool write_document(const DiskResults& results, const DocumentExit& exit, const run_document::DocumentOptions& given,
                    int positional_count, char** positional, bool write, std::string& copy) {
  run_document::JsonDocument document;
  run_document::begin_run_document(document, results.mode.work, vocabulary::cell_format_version, given,
                                   positional_count, positional, "zybench");
  run_document::write_run_exit(document, results.ending, exit.status, exit.status_line, exit.reason);
  write_disk(document, results);
  run_document::json_null(document, key::system);
  if (write) return run_document::end_run_document(document);
  bool whole = run_document::end_run_document(document, false);
  // The text has to be copied before the release below. When the document is not whole, copy keeps
  // what the caller had in it.
  if (whole) copy.assign(document.text, document.length);
  run_document::json_release(document);
  return whole;
}

}  // namespace zybench
