#include "disk/document.h"

#include "command_line/options.h"
#include "disk/run_state.h"
#include "results/machine_facts.h"
#include "results/run_document.h"
#include "results/vocabulary.h"
#include "runtime/char_class.h"
#include "runtime/streams.h"

namespace disk {
namespace {

static_assert(vocabulary::pass_count == max_passes_per_record_size);

// Amount per second of the nanosecond interval; none (null) for an interval of no time.
void write_rate(services::JsonDocument& document, const char* key, double amount, std::int64_t nanoseconds) {
  if (nanoseconds > 0) services::json_decimal(document, key, amount * 1e9 / static_cast<double>(nanoseconds), 3);
  else services::json_null(document, key);
}

void write_pass(services::JsonDocument& document, const ProgramParameters& program, const SweepResults& results,
                int k) {
  const RecordSize& size = record_sizes[k / program.passes_per_record_size];
  double records = results.passes[k].byte_count / size.bytes;
  services::json_begin_object(document, nullptr);
  write_pass_members(document, size.bytes, k % program.passes_per_record_size, static_cast<std::int64_t>(records),
                     results.nanoseconds[k], results.passes[k].time);
  if (results.latency != nullptr) write_latency_member(document, results.latency[k]);
  services::json_end_object(document);
}

void write_sums(services::JsonDocument& document, const PassSums& sums) {
  services::json_seconds(document, "seconds", sums.nanoseconds);
  services::json_decimal(document, "report_seconds", sums.milliseconds / 1000.0, 9);
}

// The report's totals, over the passes completed (all of them in a completed run).
void write_totals(services::JsonDocument& document, const ProgramParameters& program, const SweepResults& results) {
  PassSums all = sum_passes(results, 0, results.completed);
  services::json_begin_object(document, "totals");
  write_sums(document, all);
  services::json_integer(document, "bytes", static_cast<std::int64_t>(all.bytes));
  write_rate(document, "bytes_per_second", all.bytes, all.nanoseconds);
  services::json_begin_array(document, "per_record_size");
  int passes = program.passes_per_record_size;
  for (int s = 0; s * passes < results.completed; ++s) {
    int end = (s + 1) * passes < results.completed ? (s + 1) * passes : results.completed;
    PassSums size_sums = sum_passes(results, s * passes, end);
    services::json_begin_object(document, nullptr);
    services::json_integer(document, "record_bytes", record_sizes[s].bytes);
    write_sums(document, size_sums);
    write_rate(document, "bytes_per_second", size_sums.bytes, size_sums.nanoseconds);
    services::json_end_object(document);
  }
  services::json_end_array(document);
  services::json_end_object(document);
}

// Extended when the run wrote each scratch file in full before its passes, or
// timed every record.
int format_version(const RunParameters& run) {
  return run.prepared || run.timing_records ? services::extended_format_version : services::base_format_version;
}

void write_disk(services::JsonDocument& document, const ProgramParameters& program, const RunParameters& run,
                const SweepResults& results) {
  services::json_begin_object(document, "disk");
  const char* directory = nullptr;
  if (run.drive_character != 0) {
    char drive[2] = {static_cast<char>(services::toupper(run.drive_character)), '\0'};
    services::json_string(document, "drive", drive);
    directory = services::drive_directory(run.drive_character);
  } else {
    services::json_null(document, "drive");
  }
  services::DirectoryFacts facts{};
  if (directory != nullptr) facts = services::read_directory_facts(directory, services::hold_directory(directory));
  services::json_string(document, "directory", facts.directory);
  services::json_string(document, "file_system", facts.file_system);
  services::json_string(document, "mount_source", facts.mount_source);
  if (run.size_in_megabytes > 0)
    services::json_integer(document, "file_size_bytes", static_cast<std::int64_t>(run.size_in_megabytes) * 1048576);
  else
    services::json_null(document, "file_size_bytes");
  services::json_boolean(document, "direct", run.direct);
  services::json_integer(document, "queue_depth", run.queue_depth);
  if (format_version(run) == services::extended_format_version) services::json_boolean(document, "prepared", run.prepared);
  services::json_begin_array(document, "passes");
  for (int k = 0; k < results.completed; ++k) write_pass(document, program, results, k);
  services::json_end_array(document);
  write_totals(document, program, results);
  services::json_end_object(document);
}

}  // namespace

void write_pass_members(services::JsonDocument& document, std::int32_t record_bytes, int pass,
                        std::int64_t record_count, std::int64_t nanoseconds, double milliseconds) {
  double bytes = static_cast<double>(record_bytes) * static_cast<double>(record_count);
  services::json_integer(document, "record_bytes", record_bytes);
  services::json_string(document, "pass", vocabulary::pass_names[pass]);
  services::json_integer(document, "record_count", record_count);
  services::json_integer(document, "bytes", static_cast<std::int64_t>(bytes));
  services::json_seconds(document, "seconds", nanoseconds);
  services::json_decimal(document, "report_seconds", milliseconds / 1000.0, 9);
  write_rate(document, "bytes_per_second", bytes, nanoseconds);
  write_rate(document, "operations_per_second", static_cast<double>(record_count), nanoseconds);
}

int end_of_run(int status, const ProgramParameters& program, const RunParameters& run, const SweepResults& results) {
  if (!services::options.json) return status;
  bool failed = failed_status_line != nullptr || failed_reason != nullptr;
  const char* state = status == 0 ? "completed" : failed ? "failed" : "cancelled";
  services::JsonDocument document;
  services::DocumentOptions given{disk_options.direct, disk_options.queue_depth, disk_options.size_megabytes};
  services::begin_run_document(document, program.usage.name, format_version(run), given, run.positional_count,
                               run.positional);
  services::write_run_exit(document, state, status, failed_status_line, failed_reason);
  write_disk(document, program, run, results);
  services::json_null(document, "system");
  return services::end_run_document(document) ? status : 1;
}

void write_latency_member(services::JsonDocument& document, const services::LatencyHistogram& latency) {
  struct Percentile {
    const char* key;
    std::uint32_t parts_per_million;
  };
  static constexpr Percentile percentiles[] = {{"p50_ns", 500000},   {"p90_ns", 900000},     {"p99_ns", 990000},
                                               {"p99_9_ns", 999000}, {"p99_99_ns", 999900}};
  services::json_begin_object(document, "latency");
  services::json_integer(document, "count", static_cast<std::int64_t>(latency.count));
  services::json_integer(document, "min_ns", static_cast<std::int64_t>(latency.count > 0 ? latency.min_ns : 0));
  services::json_decimal(document, "mean_ns", services::latency_mean_ns(latency), 1);
  for (const Percentile& percentile : percentiles)
    services::json_integer(document, percentile.key,
                           static_cast<std::int64_t>(services::latency_percentile_ns(latency, percentile.parts_per_million)));
  services::json_integer(document, "max_ns", static_cast<std::int64_t>(latency.max_ns));
  services::json_begin_array(document, "buckets");
  for (int i = 0; i < services::latency_bucket_count; ++i) {
    if (latency.buckets[i] == 0) continue;
    services::json_begin_array(document, nullptr);
    services::json_integer(document, nullptr, static_cast<std::int64_t>(services::latency_bucket_lower_ns(i)));
    services::json_integer(document, nullptr, static_cast<std::int64_t>(latency.buckets[i]));
    services::json_end_array(document);
  }
  services::json_end_array(document);
  services::json_end_object(document);
}

}  // namespace disk
