// CSV rows, written as each run is read so that a history of any length
// streams through in the same memory.
#include <charconv>
#include <string>

#include "zychart/output.h"
#include "zychart/series.h"
#include "zychart/text.h"

namespace zychart {
namespace {

// Appends the figure alone, and nothing when it is unknown, so that the field stays empty while
// the caller still writes its comma. to_chars takes no notice of the locale, so the decimal point
// cannot turn into a comma and split the field. A double has at most 309 digits before the point,
// which with a sign, the point and 9 decimals fits in 400 characters.
void add_fixed(std::string& row, double value, int decimals) {
  if (!known(value)) return;
  char text[400];
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  row.append(text, result.ptr);
}

// The columns every row of a run shares, each followed by its comma, with
// the mode of its passes at `load`.
std::string run_columns(const Run& run, const Load& load) {
  std::string row;
  for (const std::string* text : {&run.label, &run.host, &run.started_iso}) row += csv_field(*text) + ",";
  if (run.program != Program::system) {
    row += csv_field(run.drive) + "," + csv_field(run.directory) + "," + std::to_string(run.file_size_bytes) + "," +
           csv_field(pass_mode(run, load)) + ",";
  } else {
    row += ",,,,";
  }
  row += csv_field(run.state) + ",";
  return std::string(program_name(run.program)) + "," + csv_field(run_name(run)) + "," + row;
}

}  // namespace

void write_csv_header(std::FILE* out) {
  std::fputs(
      "program,run,label,host,started_at,drive,directory,file_size_bytes,mode,state,"
      "record_bytes,pass,seconds,bytes,megabytes_per_second,operations_per_second,"
      "repeats,precision,p50_ns,p99_ns,series,percent_of_baseline,cell,direction,not_run\r\n",
      out);
}

// Without a comparison the run's own name stands as its series and percent_of_baseline stays
// empty.
void write_csv_rows(std::FILE* out, const Run& run) { write_csv_rows(out, run, run_name(run), nullptr); }

void write_csv_rows(std::FILE* out, const Run& run, const std::string& series, const Shown* shown) {
  static const char* const precision_names[] = {"exact", "coarse", "under_one_tick"};
  std::string shared = run_columns(run, run_load(run));  // every row of a run at one load
  std::string series_field = csv_field(series);
  std::string row;
  if (run.program == Program::system) {
    for (int r = 0; r < system_row_count; ++r) {
      if (!run.has_row[r]) continue;
      row = shared + "," + system_row_names[r] + ",";
      add_fixed(row, run.row_seconds[r], 9);
      row += ",,";
      add_fixed(row, run.row_bytes_rate[r] / 1e6, 3);
      row += ",";
      add_fixed(row, run.row_operations_rate[r], 1);
      row += "," + std::to_string(run.row_repeats[r]) + ",exact,,," + series_field + ",";
      if (shown != nullptr) add_fixed(row, percent_of_baseline_row(*shown, system_rate(run, r), r), 1);
      row += ",,,\r\n";
      std::fwrite(row.data(), 1, row.size(), out);
    }
    return;
  }
  // A row's mode is that of its cell: the run's but where a pass has a load of its own.
  Load load = run_load(run);
  std::string own_columns;
  Load own_load = load;
  auto columns_of = [&](const Load& cell_load) -> const std::string& {
    if (cell_load == load) return shared;
    if (own_columns.empty() || cell_load != own_load) {
      own_columns = run_columns(run, cell_load);
      own_load = cell_load;
    }
    return own_columns;
  };
  auto cell_columns = [](const Cell& key) {
    return "," + cell_name(key) + "," + direction_word(direction_of(key)) + ",";
  };
  auto write_pass = [&](std::size_t k) {
    const PassCell& cell = run.passes[k];
    const Cell& key = cell.cell;
    row = columns_of(key.load) + std::to_string(key.record_bytes) + "," + pass_names[key.pass] + ",";
    add_fixed(row, cell.seconds, run.seconds_decimals);
    row += ",";
    add_fixed(row, cell.bytes, 0);
    row += ",";
    add_fixed(row, cell.rate / 1e6, 3);
    row += ",";
    add_fixed(row, cell.rate / key.record_bytes, 1);
    row += "," + std::to_string(cell.repeats) + "," + precision_names[static_cast<int>(cell.precision)] + ",";
    const PassLatency* latency = latency_of(run, k);
    if (latency != nullptr) add_fixed(row, latency->ns[latency_p50], 0);
    row += ",";
    if (latency != nullptr) add_fixed(row, latency->ns[latency_p99], 0);
    row += "," + series_field + ",";
    if (shown != nullptr)
      add_fixed(row, percent_of_baseline(*shown, run.program, shown_rate(run, cell), key), 1);
    row += cell_columns(key) + "\r\n";
    std::fwrite(row.data(), 1, row.size(), out);
  };
  if (!run.of_cells) {
    for (std::size_t k = 0; k < run.passes.size(); ++k)
      if (run.passes[k].cell.pass < passes_of(run.program)) write_pass(k);
    return;
  }
  // A run of cells: its cells in the order it ran them, each read then
  // written; a cell it did not run has its reason and no figures.
  for (const CellKind& kind : run.cell_order)
    for (model::Direction direction : directions_in_run_order) {
      Cell key = pass_of(kind, direction);
      int found = find_pass(run, key);
      if (found >= 0) {
        write_pass(static_cast<std::size_t>(found));
        continue;
      }
      const std::string* reason = not_run_reason(run, kind);
      if (reason == nullptr) continue;
      row = columns_of(key.load) + std::to_string(key.record_bytes) + "," + pass_names[key.pass] + ",,,,,,,,," +
            series_field + "," + cell_columns(key) + csv_field(*reason) + "\r\n";
      std::fwrite(row.data(), 1, row.size(), out);
    }
}

}  // namespace zychart
