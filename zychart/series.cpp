/*
 * Gathers runs into series, reduces each series to medians and ranges, and words the results for
 * display. `shown_series` first collects the run pointers, then gives out colours and calls
 * `summarise`, which fills the spreads from `shown_rate`, `latency_of` and `system_rate`. The
 * measures of `disk_measures` read those spreads back, and `spread_text` formats them. Series hold
 * pointers to runs, not copies, so the runs must stay where they are as long as the series are
 * used.
 */
#include "zychart/series.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "zychart/text.h"

namespace zychart {
namespace {

constexpr int colours = 10;

// Sorts the caller's `values` in place. With none, the spread keeps its NaN figures and a count of
// 0. An even number takes the mean of the middle two: 100, 200, 300, 500 give 250.
void add_spread(Spread& spread, std::vector<double>& values) {
  spread.count = static_cast<int>(values.size());
  if (values.empty()) return;
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  spread.median = values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
  spread.low = values.front();
  spread.high = values.back();
}

// Call it once per series, after its last run is added: `failed` is counted upwards and would
// double on a second call.
void summarise(Series& series) {
  std::vector<double> values;
  for (const Run* run : series.runs)
    if (run->state != "completed") ++series.failed;
  for (int s = 0; s < record_size_count; ++s)
    for (int p = 0; p < passes_of(series.program); ++p) {
      Spread& spread = series.pass[s][p];
      values.clear();
      for (const Run* run : series.runs) {
        double rate = shown_rate(*run, s, p);
        // Runs without the figure are left out rather than counted as 0, so `count` can be smaller
        // than the number of runs.
        if (!known(rate)) continue;
        values.push_back(rate);
        spread.coarse = spread.coarse || run->precision[s][p] == Precision::coarse;
        spread.under_one_tick = spread.under_one_tick || run->precision[s][p] == Precision::under_one_tick;
      }
      add_spread(spread, values);
      for (int k = 0; k < latency_point_count; ++k) {
        values.clear();
        for (const Run* run : series.runs)
          if (const PassLatency* latency = latency_of(*run, s, p)) values.push_back(latency->ns[k]);
        if (values.empty()) continue;
        if (series.latency.empty()) series.latency.resize(record_size_count * pass_count * latency_point_count);
        // Points lie innermost, then passes, then sizes: size 3, pass 2, p99 (point 3) is (3 * 4 +
        // 2) * 7 + 3 = 101. `latency_spread` must use the same formula.
        add_spread(series.latency[static_cast<std::size_t>((s * pass_count + p) * latency_point_count + k)], values);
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

}  // namespace

const Spread& latency_spread(const Series& series, int size, int pass, int point) {
  // Static, so that the reference returned for a series without latency stays valid; its count of
  // 0 reads as no figure.
  static const Spread none;
  if (series.latency.empty()) return none;
  return series.latency[static_cast<std::size_t>((size * pass_count + pass) * latency_point_count + point)];
}

Series single_series(const Run& run) {
  Series series;
  series.name = run_name(run);
  series.program = run.program;
  series.runs.push_back(&run);
  summarise(series);
  return series;
}

double system_rate(const Run& run, int row) {
  return row < system_processor_rows ? run.row_operations_rate[row] : run.row_bytes_rate[row];
}

Shown shown_series(const ShownRuns& runs, GroupBy group, const std::string& baseline_label) {
  Shown shown;
  shown.grouped = group != GroupBy::none;
  shown.baseline_label = baseline_label;
  std::map<std::string, int> colour_of_name;
  for (int p = 0; p < program_count; ++p) {
    std::vector<Series>& section = shown.sections[p];
    std::map<std::string, std::size_t> index_of_key;
    for (const Run& run : runs[p]) {
      std::string key = series_key(run, group);
      // The baseline is matched by the run's own label, whatever the grouping. Its runs are also
      // added to their usual series below, so they appear in both.
      if (!baseline_label.empty() && run.label == baseline_label) {
        shown.has_baseline[p] = true;
        shown.baseline[p].program = run.program;
        shown.baseline[p].name = baseline_label;
        shown.baseline[p].runs.push_back(&run);
      }
      auto found = index_of_key.find(key);
      // Ungrouped runs get a series each, even when two share a name.
      if (!shown.grouped || found == index_of_key.end()) {
        index_of_key[key] = section.size();
        section.emplace_back();
        section.back().name = key;
        section.back().program = run.program;
        section.back().runs.push_back(&run);
      } else {
        section[found->second].runs.push_back(&run);
      }
    }
    std::map<int, int> used_of_colour;
    for (Series& series : section) {
      // The map spans all programs, so a name keeps its number from section to section. The size
      // is taken before the insertion: the first name gets 0, the next new one 1.
      auto colour = colour_of_name.emplace(series.name, static_cast<int>(colour_of_name.size())).first->second;
      series.colour = colour;
      // Name number 12 starts at style 12 / 10 = 1, and a second series of that name in the
      // section gets 2. The count starts afresh in each section.
      series.style = colour / colours + used_of_colour[colour]++;
      summarise(series);
    }
    if (shown.has_baseline[p]) summarise(shown.baseline[p]);
  }
  return shown;
}

double percent_of_baseline(const Shown& shown, Program program, double figure, int size, int pass) {
  int p = static_cast<int>(program);
  if (!shown.has_baseline[p]) return no_figure;
  // A baseline of 0 or NaN gives no percentage instead of a division by zero; 150 against a median
  // of 200 gives 75.
  double base = shown.baseline[p].pass[size][pass].median;
  return known(base) && base > 0 && known(figure) ? 100 * figure / base : no_figure;
}

double percent_of_baseline_row(const Shown& shown, double figure, int row) {
  int p = static_cast<int>(Program::system);
  if (!shown.has_baseline[p]) return no_figure;
  double base = shown.baseline[p].row[row].median;
  return known(base) && base > 0 && known(figure) ? 100 * figure / base : no_figure;
}

std::string series_description(const Series& series) {
  // The series must have at least one run, as `front` of an empty vector is undefined.
  const Run& first = *series.runs.front();
  std::string text = series.name;
  if (series.runs.size() > 1) {
    text += " (" + std::to_string(series.runs.size()) + " runs)";
  } else {
    text += " \u00b7 " + first.started_text;
  }
  if (first.program != Program::system) {
    bool same_mode = true;
    for (const Run* run : series.runs)
      same_mode = same_mode && run_mode(*run) == run_mode(first) && run->file_size_bytes == first.file_size_bytes;
    if (same_mode) {
      // Integer division drops the remainder: 1572864 bytes read as 1 MiB.
      text += " \u00b7 " + std::to_string(first.file_size_bytes / 1048576) + " MiB, " + run_mode(first);
    } else {
      text += " \u00b7 mixed sizes or modes";
    }
  }
  if (series.failed > 0)
    text += series.runs.size() > 1 ? " \u00b7 " + std::to_string(series.failed) + " failed" : " \u00b7 " + first.state;
  return text;
}

std::vector<Measure> disk_measures(const Shown& shown, Program program, bool latency) {
  // Both measures return the same spread in bytes per second. The scale of 0 on IOPS is a mark,
  // not a factor: the caller has to put 1 over the record size in its place.
  std::vector<Measure> measures = {
      {"MB/s (1 MB = 1,000,000 bytes)", [](const Series& s, int size, int pass) { return s.pass[size][pass]; }, 1e-6, 1},
      {"IOPS (records per second)", [](const Series& s, int size, int pass) { return s.pass[size][pass]; }, 0, 0},
  };
  if (latency)
    for (int point : {latency_p50, latency_p99})
      measures.push_back({std::string(point == latency_p50 ? "p50" : "p99") + " latency of a record, microseconds",
                          [point](const Series& s, int size, int pass) { return latency_spread(s, size, pass, point); },
                          1e-3, 1});
  // The function keeps a reference to `shown`, so the measures must not outlive it.
  if (shown.has_baseline[static_cast<int>(program)])
    measures.push_back({"MB/s in percent of " + shown.baseline_label + " (its median)",
                        [&shown, program](const Series& s, int size, int pass) {
                          // Works on a copy, so the count and the tick marks carry over. Low and
                          // high are also set against the baseline's median, not against its own
                          // range.
                          Spread spread = s.pass[size][pass];
                          spread.median = percent_of_baseline(shown, program, spread.median, size, pass);
                          spread.low = percent_of_baseline(shown, program, spread.low, size, pass);
                          spread.high = percent_of_baseline(shown, program, spread.high, size, pass);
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
    // Half the range over the median: 180 to 220 around 200 gives 50 * 40 / 200 = 10, shown as
    // ±10%. The median above 0 keeps the division defined.
    std::snprintf(number, sizeof number, "%.0f", std::round(50 * (spread.high - spread.low) / spread.median));
    text += " \u00b1" + std::string(number) + "%";
  }
  return text;
}

int latency_size(const Series& series) {
  constexpr int preferred = 3;  // 4096 bytes
  // One pass with a p50 is enough to choose a size. If no size has any, the preferred one is
  // returned, so the result is a valid index even without latency.
  for (int p = 0; p < pass_count; ++p)
    if (latency_spread(series, preferred, p, latency_p50).count > 0) return preferred;
  for (int s = 0; s < record_size_count; ++s)
    for (int p = 0; p < pass_count; ++p)
      if (latency_spread(series, s, p, latency_p50).count > 0) return s;
  return preferred;
}

}  // namespace zychart
