/*
 * Gathers runs into series and reduces each series to medians with their ranges, for showing as
 * rows, measures and text. The runs are first collected as pointers, and summarise then fills in
 * the cells, loads and spreads that the lookup, row and measure functions read. A series therefore
 * has to be complete before it is summarised, and the runs must outlive it unmoved. Cells and
 * loads are kept sorted and free of duplicates, as the binary searches rely on that order. Figures
 * in percent of a baseline come from one more series per program, summarised in the same way.
 */
#include "zychart/series.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "run_document/median.h"
#include "run_document/vocabulary.h"
#include "zychart/text.h"

namespace zychart {
namespace {

// How many names share a style before the next begins: names 0 to 9 start at style 0, names 10 to
// 19 at style 1.
constexpr int colours = 10;

// The suite's one rule over the runs' figures, and their range.
void add_spread(Spread& spread, std::vector<double>& values) {
  spread.count = static_cast<int>(values.size());
  // With no values the count of 0 is what tells readers there is nothing to show.
  if (values.empty()) return;
  spread.median = run_document::median_of(values.data(), values.size());
  // The range is read from the two ends, which counts on the values being in ascending order once
  // the median is taken. These lines must stay after that call.
  spread.low = values.front();
  spread.high = values.back();
}

std::vector<SeriesCell>::const_iterator place_of(const Series& series, const Cell& cell) {
  return std::lower_bound(series.cells.begin(), series.cells.end(), cell,
                          [](const SeriesCell& held, const Cell& sought) { return held.cell < sought; });
}

// The index of a cell in the series, or -1 when it holds none. lower_bound gives the first cell
// not less than the one sought, so equality still has to be checked.
int find_cell(const Series& series, const Cell& cell) {
  auto at = place_of(series, cell);
  if (at == series.cells.end() || at->cell != cell) return -1;
  return static_cast<int>(at - series.cells.begin());
}

// Inserts at the sorted place and skips a load already there, so the size of the list is the
// number of distinct loads.
void add_load(std::vector<Load>& loads, const Load& load) {
  auto at = std::lower_bound(loads.begin(), loads.end(), load);
  if (at == loads.end() || *at != load) loads.insert(at, load);
}

// Needs at least one run and a freshly gathered series: the failed count and the list of cells not
// run are added to, so a second call would count them twice.
void summarise(Series& series) {
  std::vector<double> values;
  for (const Run* run : series.runs)
    if (run->state != completed_state) ++series.failed;
  // The cells any run of the series holds, in order.
  for (const Run* run : series.runs)
    for (const PassCell& pass : run->passes)
      if (pass.cell.pass < passes_of(series.program) && find_cell(series, pass.cell) < 0) {
        // The place is sought anew for each insertion, since the one before may have moved the
        // cells. Inserting there keeps the order find_cell depends on.
        SeriesCell added;
        added.cell = pass.cell;
        series.cells.insert(place_of(series, pass.cell), added);
        add_load(series.loads, pass.cell.load);
      }
  series.cells.shrink_to_fit();  // a chart of a long history holds a series per run
  // Shared by all runs of the series, so that the cell order is built up across them and not begun
  // again with each.
  std::set<CellKind> held;
  for (const Run* run : series.runs) {
    // One run of cells marks the whole series. Series in the sections are never mixed, as their
    // keys keep the two kinds apart, but a baseline may hold both.
    series.of_cells = series.of_cells || run->of_cells;
    for (const CellKind& kind : run->cell_order) add_to_cell_order(series.cell_order, held, kind);
    series.not_run.insert(series.not_run.end(), run->not_run.begin(), run->not_run.end());
  }
  sort_not_run(series.not_run);
  // A series without any pass still gets one load, that of its first run.
  if (series.loads.empty()) series.loads.push_back(run_load(*series.runs.front()));
  for (std::size_t c = 0; c < series.cells.size(); ++c) {
    SeriesCell& cell = series.cells[c];
    values.clear();
    for (const Run* run : series.runs) {
      int found = find_pass(*run, cell.cell);
      // A run without this cell adds nothing, so a spread's count may be below the number of runs.
      if (found < 0) continue;
      const PassCell& pass = run->passes[static_cast<std::size_t>(found)];
      double rate = shown_rate(*run, pass);
      if (!known(rate)) continue;
      values.push_back(rate);
      // One coarse pass marks the figure of the whole cell. A pass whose rate is unknown has been
      // skipped by now and leaves no mark.
      cell.rate.coarse = cell.rate.coarse || pass.precision == Precision::coarse;
      cell.rate.under_one_tick = cell.rate.under_one_tick || pass.precision == Precision::under_one_tick;
    }
    add_spread(cell.rate, values);
    for (int k = 0; k < latency_point_count; ++k) {
      values.clear();
      for (const Run* run : series.runs) {
        int found = find_pass(*run, cell.cell);
        if (found < 0) continue;
        if (const PassLatency* latency = latency_of(*run, static_cast<std::size_t>(found)))
          values.push_back(latency->ns[k]);
      }
      if (values.empty()) continue;
      // Made at the first latency figure found, so a series without latency holds no table. It is
      // sized by the number of cells, which must not change from here on.
      if (series.latency.empty()) series.latency.resize(series.cells.size() * latency_point_count);
      add_spread(series.latency[c * latency_point_count + static_cast<std::size_t>(k)], values);
      series.has_latency = true;
    }
  }
  for (int r = 0; r < system_row_count; ++r) {
    values.clear();
    for (const Run* run : series.runs)
      if (known(system_rate(*run, r))) values.push_back(system_rate(*run, r));
    add_spread(series.row[r], values);
  }
}

std::string series_key(const Run& run, GroupBy group) {
  if (group == GroupBy::none) return run_name(run);
  return group_key(run, group);
}

// The runs of cells of a label or host are a series of their own beside
// its runs of fixed work: the two are shown apart, by cell and by record size.
std::string kept_apart(const std::string& key, const Run& run) { return run.of_cells ? key + "\ncells" : key; }

}  // namespace

// The reference points into the series, or to one shared empty spread when the cell is absent, so
// it is good only while the series stays unchanged.
const Spread& pass_spread(const Series& series, const Cell& cell) {
  static const Spread none;
  int found = find_cell(series, cell);
  return found < 0 ? none : series.cells[static_cast<std::size_t>(found)].rate;
}

const Spread& latency_spread(const Series& series, const Cell& cell, int point) {
  static const Spread none;
  int found = find_cell(series, cell);
  if (series.latency.empty() || found < 0) return none;
  // The table lies cell by cell, each with all its latency points in a row. The point is not
  // checked and must be below latency_point_count.
  return series.latency[static_cast<std::size_t>(found) * latency_point_count + static_cast<std::size_t>(point)];
}

std::string pass_title(const Series& series, int pass, const Load& load) {
  std::string title = pass_titles[pass];
  return series.loads.size() > 1 ? title + " " + load_name(load) : title;
}

// With one load every pass of the program gets a row, even one without figures. With several, a
// load and pass that no cell holds is left out.
std::vector<PassRow> pass_rows(const Series& series) {
  std::vector<PassRow> rows;
  int passes = passes_of(series.program);
  if (series.loads.size() <= 1) {
    Load load = series.loads.empty() ? Load{} : series.loads.front();
    for (int pass = 0; pass < passes; ++pass) rows.push_back({load, pass, pass_titles[pass]});
    return rows;
  }
  for (const Load& load : series.loads)
    for (int pass = 0; pass < passes; ++pass) {
      bool held = false;
      for (const SeriesCell& cell : series.cells) held = held || (cell.cell.pass == pass && cell.cell.load == load);
      if (held) rows.push_back({load, pass, pass_title(series, pass, load)});
    }
  return rows;
}

Cell row_cell(const PassRow& row, std::int32_t record_bytes) {
  return Cell{record_bytes, static_cast<unsigned char>(row.pass), row.load};
}

// Adds to a list that is already sorted, so it can be called for one series after another and a
// size they share is listed once.
void add_record_sizes(const Series& series, std::vector<std::int32_t>& sizes) {
  for (const SeriesCell& cell : series.cells) {
    auto at = std::lower_bound(sizes.begin(), sizes.end(), cell.cell.record_bytes);
    if (at == sizes.end() || *at != cell.cell.record_bytes) sizes.insert(at, cell.cell.record_bytes);
  }
}

std::vector<std::int32_t> section_record_sizes(const std::vector<Series>& section) {
  std::vector<std::int32_t> sizes;
  for (const Series& series : section)
    if (!series.of_cells) add_record_sizes(series, sizes);
  return sizes;
}

std::vector<CellKind> section_cells(const std::vector<Series>& section) {
  std::vector<CellKind> order;
  std::set<CellKind> held;
  for (const Series& series : section)
    if (series.of_cells)
      for (const CellKind& kind : series.cell_order) add_to_cell_order(order, held, kind);
  return order;
}

// Keeps a pointer to the run, so the run must outlive the series returned.
Series single_series(const Run& run) {
  Series series;
  series.name = run_name(run);
  series.program = run.program;
  series.runs.push_back(&run);
  summarise(series);
  return series;
}

// Both arrays are indexed by the same row number: the byte rates do not start again at 0 after the
// processor rows.
double system_rate(const Run& run, int row) {
  return row < system_processor_rows ? run.row_operations_rate[row] : run.row_bytes_rate[row];
}

Shown shown_series(const ShownRuns& runs, GroupBy group, const std::string& baseline_label) {
  Shown shown;
  shown.grouped = group != GroupBy::none;
  shown.baseline_label = baseline_label;
  // Kept across all programs, so a name has the same colour in every section.
  std::map<std::string, int> colour_of_name;
  for (int p = 0; p < program_count; ++p) {
    std::vector<Series>& section = shown.sections[p];
    std::map<std::string, std::size_t> index_of_key;
    for (const Run& run : runs[p]) {
      std::string name = series_key(run, group);
      std::string key = kept_apart(name, run);
      // Matched by label alone, whatever the grouping. The run also joins its ordinary series
      // below, so the baseline is shown among the others too.
      if (!baseline_label.empty() && run.label == baseline_label) {
        shown.has_baseline[p] = true;
        shown.baseline[p].program = run.program;
        shown.baseline[p].name = baseline_label;
        shown.baseline[p].runs.push_back(&run);
      }
      auto found = index_of_key.find(key);
      // Without grouping each run opens a series of its own, even when names repeat.
      if (!shown.grouped || found == index_of_key.end()) {
        // An index and not a pointer, as the section may move its series when it grows.
        index_of_key[key] = section.size();
        section.emplace_back();
        section.back().name = name;
        section.back().program = run.program;
        section.back().runs.push_back(&run);
      } else {
        section[found->second].runs.push_back(&run);
      }
    }
    std::map<int, int> used_of_colour;
    for (Series& series : section) {
      auto colour = colour_of_name.emplace(series.name, static_cast<int>(colour_of_name.size())).first->second;
      series.colour = colour;
      // Series of one name share a colour and differ in style. The name numbered 12 has style 12 /
      // 10 = 1 at its first series in a section, and 2 at its second.
      series.style = colour / colours + used_of_colour[colour]++;
      summarise(series);
    }
    if (shown.has_baseline[p]) summarise(shown.baseline[p]);
  }
  return shown;
}

// A figure of 150 against a baseline median of 120 gives 125. An unknown figure, or a median that
// is unknown or not above zero, gives no_figure, which also avoids dividing by zero.
double percent_of_baseline(const Shown& shown, Program program, double figure, const Cell& cell) {
  int p = static_cast<int>(program);
  if (!shown.has_baseline[p]) return no_figure;
  const Series& baseline = shown.baseline[p];
  // A cell names its load: a baseline of cells compares cell with cell.
  Cell compared = cell;
  // A baseline of fixed work at a single load is looked up at its own load, so that a series run
  // at another load still finds a figure to compare with.
  if (baseline.loads.size() == 1 && !baseline.of_cells) compared.load = baseline.loads.front();
  double base = pass_spread(baseline, compared).median;
  return known(base) && base > 0 && known(figure) ? 100 * figure / base : no_figure;
}

double percent_of_baseline_row(const Shown& shown, double figure, int row) {
  int p = static_cast<int>(Program::system);
  if (!shown.has_baseline[p]) return no_figure;
  double base = shown.baseline[p].row[row].median;
  return known(base) && base > 0 && known(figure) ? 100 * figure / base : no_figure;
}

std::string series_description(const Series& series) {
  const Run& first = *series.runs.front();
  std::string text = isolated(series.name);
  if (series.runs.size() > 1) {
    text += " (" + std::to_string(series.runs.size()) + " runs)";
  } else {
    text += " \u00b7 " + first.started_text;
  }
  if (first.program != Program::system) {
    // Size and mode are named only when every run agrees with the first.
    bool same_mode = true;
    for (const Run* run : series.runs)
      same_mode = same_mode && run_mode(*run) == run_mode(first) && run->file_size_bytes == first.file_size_bytes;
    if (same_mode) {
      text += " \u00b7 " + std::to_string(first.file_size_bytes / vocabulary::bytes_per_mebibyte) + " MiB, " +
              run_mode(first);
    } else {
      text += " \u00b7 mixed sizes or modes";
    }
  }
  if (series.failed > 0)
    text += series.runs.size() > 1 ? " \u00b7 " + std::to_string(series.failed) + " failed" : " \u00b7 " + first.state;
  return text;
}

// The percent measure refers to `shown` and does not copy it, so `shown` must outlive the list
// returned.
std::vector<Measure> disk_measures(const Shown& shown, Program program, bool latency) {
  std::vector<Measure> measures = {
      {"MB/s (1 MB = 1,000,000 bytes)", "MB/s", [](const Series& s, const Cell& cell) { return pass_spread(s, cell); },
       1e-6, 1},
      {"IOPS (records per second)", "IOPS", [](const Series& s, const Cell& cell) { return pass_spread(s, cell); }, 0,
       0},
  };
  if (latency)
    for (int point : {latency_p50, latency_p99})
      measures.push_back({std::string(point == latency_p50 ? "p50" : "p99") + " latency of a record, microseconds",
                          std::string(point == latency_p50 ? "p50" : "p99") + " us",
                          [point](const Series& s, const Cell& cell) { return latency_spread(s, cell, point); }, 1e-3,
                          1, true});
  if (shown.has_baseline[static_cast<int>(program)])
    measures.push_back({"MB/s in percent of " + shown.baseline_label + " (its median)", "% of baseline",
                        [&shown, program](const Series& s, const Cell& cell) {
                          Spread spread = pass_spread(s, cell);
                          // Median, low and high are each set against the baseline's median, on a
                          // copy of the spread. Against 200, a spread of 180, 210 and 240 becomes
                          // 90, 105 and 120.
                          spread.median = percent_of_baseline(shown, program, spread.median, cell);
                          spread.low = percent_of_baseline(shown, program, spread.low, cell);
                          spread.high = percent_of_baseline(shown, program, spread.high, cell);
                          return spread;
                        },
                        1, 0});
  return measures;
}

std::string spread_text(const Spread& spread, double scale, int decimals, bool grouped) {
  if (spread.count == 0 || !known(spread.median)) return "-";
  char number[64];
  std::snprintf(number, sizeof number, "%.*f", decimals, spread.median * scale);
  std::string text = (spread.under_one_tick ? ">" : "") + std::string(number) + (spread.coarse ? "~" : "");
  if (grouped && spread.count > 1 && spread.median > 0) {
    // Half the range in percent of the median: 90 to 110 around 100 gives 50 * 20 / 100 = 10. The
    // scale would cancel out and is left out. Rounding first takes a half upwards, 12.5 to 13,
    // where printf alone would commonly give 12.
    std::snprintf(number, sizeof number, "%.0f", std::round(50 * (spread.high - spread.low) / spread.median));
    text += " \u00b1" + std::string(number) + "%";
  }
  return text;
}

// Takes 4096 when any cell of that size has a median latency, else the size of the first cell that
// has one. With no latency at all it still returns 4096, so the result does not prove there are
// figures.
std::int32_t latency_size(const Series& series) {
  constexpr std::int32_t preferred = 4096;
  for (const SeriesCell& cell : series.cells)
    if (cell.cell.record_bytes == preferred && latency_spread(series, cell.cell, latency_p50).count > 0)
      return preferred;
  for (const SeriesCell& cell : series.cells)
    if (latency_spread(series, cell.cell, latency_p50).count > 0) return cell.cell.record_bytes;
  return preferred;
}

}  // namespace zychart
