// ZYCHART's readers under libFuzzer: any bytes, read as one input file of
// JSON Lines and log blocks, must come out as CSV whose every row has the
// header's fields, as an SVG chart that an XML parser reads whole, and as
// runs that pack and unpack to the very runs read.
// Built by -DZY_FUZZ=ON with clang; .ci/run runs it for a bounded time,
// seeded from the fixture beside the ZYCHART tests.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

#include <libxml/parser.h>

#include "zychart/input.h"
#include "zychart/output.h"
#include "zychart/select.h"

namespace {

// The fields of each CSV record (RFC 4180: quoted fields may hold commas,
// doubled quotes and line ends; every record ends in CR LF); -1 when the
// text is no such CSV or a record's count differs from the first one's.
long csv_fields_per_record(std::string_view text) {
  long expected = -1, fields = 1;
  bool quoted = false, field_start = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c != '"') continue;
      if (i + 1 < text.size() && text[i + 1] == '"') {
        ++i;
      } else {
        quoted = false;
        if (i + 1 < text.size() && text[i + 1] != ',' && text[i + 1] != '\r') return -1;  // text after the quote
      }
    } else if (c == '"') {
      if (!field_start) return -1;  // a quote inside an unquoted field
      quoted = true;
    } else if (c == ',') {
      ++fields;
      field_start = true;
      continue;
    } else if (c == '\r') {
      if (i + 1 >= text.size() || text[i + 1] != '\n') return -1;  // a bare CR
      ++i;
      if (expected == -1) expected = fields;
      if (fields != expected) return -1;
      fields = 1;
      field_start = true;
      continue;
    } else if (c == '\n') {
      return -1;  // a bare LF outside quotes
    }
    field_start = false;
  }
  if (quoted || fields != 1 || !field_start) return -1;  // cut inside a field or a record
  return expected;
}

bool well_formed_xml(const std::string& text) {
  xmlDocPtr document = xmlReadMemory(text.data(), static_cast<int>(text.size()), "chart.svg", nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (document == nullptr) return false;
  xmlFreeDoc(document);
  return true;
}

bool same_figure(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The first member in which a run unpacked differs from the run packed, or
// nullptr: the table must show a packed run as it was read, to the bit.
const char* unpacked_difference(const zychart::Run& a, const zychart::Run& b) {
  if (a.program != b.program || a.line != b.line || a.order != b.order) return "program, line or order";
  if (a.source != b.source || a.label != b.label || a.shown_as != b.shown_as || a.host != b.host ||
      a.state != b.state || a.drive != b.drive || a.directory != b.directory)
    return "a text";
  if (a.started != b.started || a.started_text != b.started_text || a.started_iso != b.started_iso)
    return "the start";
  if (a.file_size_bytes != b.file_size_bytes || a.direct != b.direct || a.prepared != b.prepared ||
      a.queue_depth != b.queue_depth || a.jobs != b.jobs || a.seconds_decimals != b.seconds_decimals ||
      !same_figure(a.tick_seconds, b.tick_seconds))
    return "the file, mode or clock";
  if (a.of_cells != b.of_cells || !same_figure(a.seconds_per_pass, b.seconds_per_pass) ||
      !same_figure(a.warmup_seconds, b.warmup_seconds) || a.cell_order != b.cell_order)
    return "the cells and their times";
  if (a.not_run.size() != b.not_run.size()) return "the cells not run";
  for (std::size_t k = 0; k < a.not_run.size(); ++k)
    if (a.not_run[k].cell != b.not_run[k].cell || a.not_run[k].reason != b.not_run[k].reason) return "a cell not run";
  if (a.latency.size() != b.latency.size()) return "latency or none";
  if (a.passes.size() != b.passes.size()) return "the passes held";
  for (std::size_t k = 0; k < a.passes.size(); ++k) {
    const zychart::PassCell& x = a.passes[k];
    const zychart::PassCell& y = b.passes[k];
    if (x.cell != y.cell) return "the cells held";
    if (x.repeats != y.repeats || x.precision != y.precision || !same_figure(x.seconds, y.seconds) ||
        !same_figure(x.bytes, y.bytes) || !same_figure(x.rate, y.rate))
      return "a pass";
    if (a.latency.empty()) continue;
    for (int point = 0; point < zychart::latency_point_count; ++point)
      if (!same_figure(a.latency[k].ns[point], b.latency[k].ns[point])) return "a pass's latency";
  }
  for (int r = 0; r < zychart::system_row_count; ++r) {
    if (a.has_row[r] != b.has_row[r]) return "the SYSTEM rows held";
    if (a.has_row[r] && (!same_figure(a.row_seconds[r], b.row_seconds[r]) ||
                         !same_figure(a.row_operations_rate[r], b.row_operations_rate[r]) ||
                         !same_figure(a.row_bytes_rate[r], b.row_bytes_rate[r])))
      return "a SYSTEM row";
  }
  return nullptr;
}

// Standard error as it was at the start: run with -close_fd_mask=2, the
// fuzzer closes it to silence what ZYCHART says of each input it skips.
std::FILE* report = stderr;

[[noreturn]] void found(const char* what, const std::string& output) {
  std::fprintf(report, "%s:\n%.4000s\n", what, output.c_str());
  std::fflush(report);
  std::abort();
}

// The input lives in a file of memory, read back by its /proc name as
// ZYCHART opens any file.
int input_file = -1;
std::string input_name;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  input_file = memfd_create("zychart-input", 0);
  if (input_file < 0) std::abort();
  input_name = "/proc/self/fd/" + std::to_string(input_file);
  report = fdopen(dup(2), "w");
  if (report == nullptr) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (ftruncate(input_file, 0) != 0 || pwrite(input_file, data, size, 0) != static_cast<ssize_t>(size)) std::abort();

  char* csv_text = nullptr;
  std::size_t csv_size = 0;
  std::FILE* csv = open_memstream(&csv_text, &csv_size);
  zychart::write_csv_header(csv);
  zychart::Selection all, by_label;
  by_label.filters.by = zychart::GroupBy::label;
  zychart::InputFile input;
  if (!zychart::open_input(input, input_name)) std::abort();
  zychart::Run run, unpacked;
  zychart::RunStore store;
  for (std::size_t order = 0; zychart::next_run(input, run, order); ++order) {
    zychart::write_csv_rows(csv, run);
    zychart::unpack_run(store, zychart::pack_run(store, run), unpacked);
    if (const char* difference = unpacked_difference(run, unpacked))
      found("a packed run that unpacks with another", difference);
    zychart::keep_run(by_label, zychart::Run(run));
    zychart::keep_run(all, std::move(run));
  }
  std::fclose(csv);
  std::string csv_output(csv_text, csv_size);
  std::free(csv_text);
  // The header is the first record: every row has its fields.
  if (csv_fields_per_record(csv_output) < 1) found("a CSV record without the header's fields", csv_output);

  for (zychart::Selection* selection : {&all, &by_label}) {
    zychart::ShownRuns shown;
    for (int p = 0; p < zychart::program_count; ++p)
      shown[p] = zychart::shown_runs(*selection, static_cast<zychart::Program>(p));
    std::string svg = zychart::svg_chart(shown);
    if (!well_formed_xml(svg)) found("an SVG chart that is not well-formed", svg);
    std::FILE* table = std::fopen("/dev/null", "w");
    zychart::write_table(table, shown);
    std::fclose(table);
  }
  return 0;
}
