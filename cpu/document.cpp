#include "cpu/document.h"

#include "command_line/options.h"
#include "cpu/report.h"
#include "results/run_document.h"

namespace cpu {
namespace {

constexpr double milliseconds_per_second = 1000.0;

// The row's rates as the report computes them, from its millisecond seconds.
void write_row(services::JsonDocument& document, const ReportRow& row) {
  double report_seconds = row.elapsed / milliseconds_per_second;
  services::json_begin_object(document, nullptr);
  services::json_string(document, "name", row.name);
  services::json_seconds(document, "seconds", row.elapsed_ns);
  services::json_decimal(document, "report_seconds", report_seconds, 9);
  services::json_integer(document, "operations", row.operations);
  services::json_decimal(document, "operations_per_second", rate_per_second(row.operations, report_seconds), 3);
  if (row.bytes != 0) services::json_decimal(document, "bytes_per_second", rate_per_second(row.bytes, report_seconds), 3);
  else services::json_null(document, "bytes_per_second");
  services::json_end_object(document);
}

void write_system(services::JsonDocument& document, const Results& results, std::int64_t whole_run_ns) {
  services::json_begin_object(document, "system");
  services::json_integer(document, "float_count", results.counts.floating_point);
  services::json_seconds(document, "elapsed_seconds_including_overhead", whole_run_ns);
  ReportRow rows[report_row_count];
  report_rows(results, rows);
  std::int64_t total_ns = 0;
  services::json_begin_array(document, "rows");
  for (const ReportRow& row : rows) {
    write_row(document, row);
    total_ns += row.elapsed_ns;
  }
  services::json_end_array(document);

  double seconds = total_seconds(results.elapsed);
  float operations = total_operations(results.counts);
  services::json_begin_object(document, "total");
  services::json_seconds(document, "seconds", total_ns);
  services::json_decimal(document, "report_seconds", seconds, 9);
  services::json_integer(document, "operations", static_cast<std::int64_t>(operations));
  services::json_decimal(document, "operations_per_second", rate_per_second(operations, seconds), 3);
  services::json_end_object(document);
  services::json_end_object(document);
}

}  // namespace

int end_of_run(const Results& results, std::int64_t whole_run_ns, int positional_count, char** positional) {
  if (!services::options.json) return 0;
  services::JsonDocument document;
  services::begin_run_document(document, "SYSTEM", services::base_format_version, positional_count, positional);
  services::write_run_exit(document, "completed", 0, nullptr, nullptr);
  services::json_null(document, "disk");
  write_system(document, results, whole_run_ns);
  return services::end_run_document(document) ? 0 : 1;
}

}  // namespace cpu
