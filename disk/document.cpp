/*
 * Turns a disk run's parameters and pass table into one JSON document. write_document_if_asked is
 * the way in: it settles how the run ended, opens the document, writes the exit, has write_disk
 * add the passes and their totals, and closes it. All functions here write to the same
 * JsonDocument, so their order of calls is the order of the members, and whichever function opens
 * an object or array also closes it. A null key marks an element of an array, which has no name.
 */
#include "disk/document.h"

#include "disk/run_state.h"
#include "run_document/machine_facts.h"
#include "run_document/run_document.h"
#include "run_document/vocabulary.h"
#include "runtime/char_class.h"
#include "runtime/streams.h"

namespace disk {
namespace {

namespace key = vocabulary::key;

// Ties the vocabulary's number of passes to the engine tables' size: a kind of pass added on one
// side only stops the build, before write_pass_members can index pass_names out of step.
static_assert(vocabulary::pass_count == max_passes_per_record_size);

// Amount per second of the nanosecond interval; none (null) for an interval of no time.
void write_rate(run_document::JsonDocument& document, const char* key, double amount, std::int64_t nanoseconds) {
  // Guards the division, whose result for a zero interval JSON has no number for. 3,000 bytes in
  // 2,000,000 ns come out as 1500000.000 per second.
  if (nanoseconds > 0)
    run_document::json_decimal(document, key,
                               amount * vocabulary::nanoseconds_per_second / static_cast<double>(nanoseconds), 3);
  else run_document::json_null(document, key);
}

// The histogram pointer decides whether there is a latency member; write_latency_member
// dereferences it unchecked, so this test has to stay in front of the call.
void write_pass(run_document::JsonDocument& document, const model::PassRecord& record) {
  run_document::json_begin_object(document, nullptr);
  write_pass_members(document, record);
  if (record.histogram != nullptr) write_latency_member(document, record);
  run_document::json_end_object(document);
}

// The two sums come from separate clocks and may differ slightly: seconds from the nanosecond
// intervals, which the rates use too, and report_seconds from the millisecond ones.
void write_sums(run_document::JsonDocument& document, const model::PassSums& sums) {
  run_document::json_seconds(document, key::seconds, sums.nanoseconds);
  run_document::json_decimal(document, key::report_seconds, sums.milliseconds / vocabulary::milliseconds_per_second, 9);
}

// The report's totals, over the passes completed (all of them in a completed run).
void write_totals(run_document::JsonDocument& document, const ProgramParameters& program,
                  const model::PassTable& passes) {
  model::PassSums all = model::sum_passes(passes, 0, passes.count);
  run_document::json_begin_object(document, key::totals);
  write_sums(document, all);
  run_document::json_integer(document, key::bytes, static_cast<std::int64_t>(all.bytes));
  write_rate(document, key::bytes_per_second, all.bytes, all.nanoseconds);
  run_document::json_begin_array(document, key::per_record_size);
  int per_size = program.passes_per_record_size;
  // Cuts the table into groups of per_size passes, the last one short when the run stopped inside
  // a record size. With 4 per size and 6 passes, the groups are 0 to 4 and 4 to 6, the end
  // excluded; with no passes the array stays empty. per_size must be above 0, or the loop would
  // never end.
  for (int s = 0; s * per_size < passes.count; ++s) {
    int end = (s + 1) * per_size < passes.count ? (s + 1) * per_size : passes.count;
    model::PassSums size_sums = model::sum_passes(passes, s * per_size, end);
    run_document::json_begin_object(document, nullptr);
    // The group's first record speaks for all of it, which holds as long as the table keeps the
    // passes of one record size together.
    run_document::json_integer(document, key::record_bytes, passes.records[s * per_size].record_bytes);
    write_sums(document, size_sums);
    write_rate(document, key::bytes_per_second, size_sums.bytes, size_sums.nanoseconds);
    run_document::json_end_object(document);
  }
  run_document::json_end_array(document);
  run_document::json_end_object(document);
}

// Extended when the run wrote each scratch file in full before its passes, or
// timed every record.
int format_version(const RunParameters& run) {
  return run.prepared || run.timing_records ? run_document::extended_format_version : run_document::base_format_version;
}

void write_disk(run_document::JsonDocument& document, const ProgramParameters& program, const RunParameters& run,
                const model::PassTable& passes, const run_document::DirectoryFacts& facts) {
  run_document::json_begin_object(document, key::disk);
  // A drive character of 0 means that no drive was taken. Otherwise the letter is written in upper
  // case, so "c" and "C" give the same document.
  if (run.drive_character != 0) {
    char drive[2] = {static_cast<char>(runtime::toupper(run.drive_character)), '\0'};
    run_document::json_string(document, key::drive, drive);
  } else {
    run_document::json_null(document, key::drive);
  }
  run_document::json_string(document, key::directory, facts.directory);
  run_document::json_string(document, key::file_system, facts.file_system);
  run_document::json_string(document, key::mount_source, facts.mount_source);
  // Widened to 64 bits before the multiplication, since 4096 MB is already 4294967296 bytes, too
  // many for 32 bits.
  if (run.size_in_megabytes > 0)
    run_document::json_integer(document, key::file_size_bytes,
                               static_cast<std::int64_t>(run.size_in_megabytes) * vocabulary::bytes_per_mebibyte);
  else
    run_document::json_null(document, key::file_size_bytes);
  run_document::json_boolean(document, key::direct, run.direct);
  run_document::json_integer(document, key::queue_depth, run.queue_depth);
  // Asks format_version again, so the member appears exactly when the header announces the
  // extended version; a run that only timed its records therefore has it too, as false.
  if (format_version(run) == run_document::extended_format_version)
    run_document::json_boolean(document, key::prepared, run.prepared);
  run_document::json_begin_array(document, key::passes);
  for (int k = 0; k < passes.count; ++k) write_pass(document, passes.records[k]);
  run_document::json_end_array(document);
  write_totals(document, program, passes);
  run_document::json_end_object(document);
}

}  // namespace

void write_pass_members(run_document::JsonDocument& document, const model::PassRecord& record,
                        bool with_report_seconds) {
  run_document::json_integer(document, key::record_bytes, record.record_bytes);
  run_document::json_string(document, key::pass, vocabulary::pass_names[record.pass]);
  run_document::json_integer(document, key::record_count, record.record_count);
  run_document::json_integer(document, key::bytes, static_cast<std::int64_t>(record.bytes));
  run_document::json_seconds(document, key::seconds, record.nanoseconds);
  if (with_report_seconds)
    run_document::json_decimal(document, key::report_seconds,
                               record.milliseconds / vocabulary::milliseconds_per_second, 9);
  write_rate(document, key::bytes_per_second, record.bytes, record.nanoseconds);
  write_rate(document, key::operations_per_second, static_cast<double>(record.record_count), record.nanoseconds);
}

int write_document_if_asked(const RunEnding& ending, const ProgramParameters& program, const RunParameters& run,
                            const model::PassTable& passes, const DocumentFacts& facts) {
  if (!facts.given.json) return ending.status;
  // Status 0 counts as completed whatever the texts say. A nonzero status with a status line or a
  // reason is a failure, and one with neither is a cancelled run.
  bool failed = ending.status_line != nullptr || ending.reason != nullptr;
  model::State state = ending.status == 0 ? model::State::completed
                       : failed           ? model::State::failed
                                          : model::State::cancelled;
  run_document::JsonDocument document;
  run_document::begin_run_document(document, program.usage.name, format_version(run), facts.given, run.positional_count,
                                   run.positional);
  run_document::write_run_exit(document, state, ending.status, ending.status_line, ending.reason);
  write_disk(document, program, run, passes, facts.directory);
  run_document::json_null(document, key::system);
  // A document that could not be finished turns any status into 1, though the exit member written
  // above already holds the run's own status.
  return run_document::end_run_document(document) ? ending.status : 1;
}

void write_latency_member(run_document::JsonDocument& document, const model::PassRecord& record) {
  const runtime::LatencyHistogram& latency = *record.histogram;
  run_document::json_begin_object(document, key::latency);
  run_document::json_integer(document, "count", static_cast<std::int64_t>(latency.count));
  // With no record counted there is no shortest time, so 0 is written in place of what the
  // histogram holds.
  run_document::json_integer(document, key::min_ns, static_cast<std::int64_t>(latency.count > 0 ? latency.min_ns : 0));
  run_document::json_decimal(document, "mean_ns", runtime::latency_mean_ns(latency), 1);
  // The percentiles were worked out beforehand and lie in the pass record, not in the histogram;
  // percentile_keys must name them in the same order.
  for (int i = 0; i < vocabulary::percentile_count; ++i)
    run_document::json_integer(document, vocabulary::percentile_keys[i], record.latency.ns[i]);
  run_document::json_integer(document, key::max_ns, static_cast<std::int64_t>(latency.max_ns));
  run_document::json_begin_array(document, "buckets");
  for (int i = 0; i < runtime::latency_bucket_count; ++i) {
    // Leaving out empty buckets means a pair's place in the array says nothing about its bucket,
    // which is why each pair carries its lower bound.
    if (latency.buckets[i] == 0) continue;
    run_document::json_begin_array(document, nullptr);
    run_document::json_integer(document, nullptr, static_cast<std::int64_t>(runtime::latency_bucket_lower_ns(i)));
    run_document::json_integer(document, nullptr, static_cast<std::int64_t>(latency.buckets[i]));
    run_document::json_end_array(document);
  }
  run_document::json_end_array(document);
  run_document::json_end_object(document);
}

}  // namespace disk
