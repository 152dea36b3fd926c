/*
 * Finds the stored runs a text names and compares the figures of two such sides, A and B, giving
 * the result as a text table, CSV or JSON. find_side fills a Side with runs and their figures from
 * the store; compare_sides pairs the figures of two sides by the work they measured and has
 * judge_change give each pair a verdict. The three writers take that list as it stands, so their
 * rows and verdicts agree. Medians are worked out anew in each writer from the values kept in the
 * list.
 */
#include "history/compare.h"

#include <cmath>
#include <cstdio>
#include <map>

#include <nlohmann/json.hpp>

#include "run_document/median.h"
#include "run_document/vocabulary.h"

namespace history {
namespace {

namespace key = vocabulary::key;

// File system, device model and host are blanked in a copy of the key, so the same work done on
// two machines or drives gets the same text and can be paired. The separator character keeps the
// key's end from running into the measure.
std::string work_text(const ComparisonKey& figure_key, const std::string& measure) {
  ComparisonKey work = figure_key;
  work.file_system.clear();
  work.device_model.clear();
  work.host.clear();
  return key_text(work) + '\x1f' + measure;
}

// Takes its own copy of the values, so the order in the caller's figure, which compare_json writes
// out, cannot change here.
double median(std::vector<double> values) { return run_document::median_of(values.data(), values.size()); }

// Fewer decimals as the value grows: 250 gives "250.0", 12.5 gives "12.50" and 0.25 gives
// "0.2500".
std::string decimal(double value) {
  char text[48];
  std::snprintf(text, sizeof text, value >= 100.0 ? "%.1f" : value >= 1.0 ? "%.2f" : "%.4f", value);
  return text;
}

std::string change_text(const Verdict& verdict) {
  if (!verdict.comparable) return "-";
  char text[32];
  // Rounded before the sign is printed, so a change of -0.004 reads "0%" rather than "-0%"; 0.126
  // reads "+13%".
  long percent = std::lround(verdict.change * 100.0);
  if (percent == 0) return "0%";
  std::snprintf(text, sizeof text, "%+ld%%", percent);
  return text;
}

const char* noise_text(const Verdict& verdict) {
  if (!verdict.comparable) return "not comparable";
  return verdict.noise == Noise::beyond ? "beyond the noise"
         : verdict.noise == Noise::within ? "within the noise"
                                          : "one repeat: noise unknown";
}

// A CSV field: quoted when it holds a comma, a quote or a line end.
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string quoted = "\"";
  // A quote inside a quoted field is doubled, so a"b is written as "a""b".
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

std::string side_line(const char* letter, const Side& side) {
  std::string line = std::string(letter) + ": " + side.name;
  if (side.runs.size() == 1) {
    const RunSummary& run = side.runs.front();
    // A side found by its id is already named "run N"; the id is added only where the side was
    // found by label or host.
    if (side.name.rfind("run ", 0) != 0) line += ", run " + std::to_string(run.id);
    line += " (" + run.host + ", " + run.started_at + ")";
  } else {
    line += " (" + std::to_string(side.runs.size()) + " runs)";
  }
  return line + "\n";
}

}  // namespace

// With a cell, the name is the cell and what follows the pass's last underscore: cell "X" and pass
// "random_read" give "X read". A pass without an underscore is used whole.
std::string figure_name(const ComparisonKey& figure_key, const std::string& measure) {
  std::string name = figure_key.pass;
  if (!figure_key.cell.empty()) {
    std::size_t underscore = figure_key.pass.rfind('_');
    name = figure_key.cell + " " + (underscore != std::string::npos ? figure_key.pass.substr(underscore + 1) : figure_key.pass);
  }
  if (measure == key::bytes_per_second) return name + " MB/s";
  if (measure == key::operations_per_second) return name + (figure_key.cell.empty() ? " op/s" : " IOPS");
  if (measure == vocabulary::percentile_keys[vocabulary::p99]) return name + " p99 us";
  return name + " " + measure;
}

// The divisors must match the units figure_name prints: a p99 of 2500 becomes 2.5 and is shown as
// us.
double figure_in_unit(const std::string& measure, double value) {
  if (measure == key::bytes_per_second) return value / vocabulary::bytes_per_megabyte;
  if (measure == vocabulary::percentile_keys[vocabulary::p99]) return value / 1000.0;
  return value;
}

std::vector<ComparedFigure> compare_sides(const Side& a, const Side& b) {
  std::vector<ComparedFigure> compared;
  // Maps a work text to an index into compared, not to a pointer, as the vector may move its
  // elements while it grows.
  std::map<std::string, std::size_t> at;
  for (const Figure& figure : a.figures) {
    std::string work = work_text(figure.key, figure.measure);
    auto found = at.find(work);
    if (found == at.end()) {
      found = at.emplace(work, compared.size()).first;
      // The first of A's figures for a work supplies the key that is reported; later ones only add
      // their values as repeats. Rows therefore keep the order in which A first shows each work.
      compared.push_back(ComparedFigure{figure.key, figure.measure, {}, {}, {}});
    }
    compared[found->second].a.push_back(figure.value);
  }
  for (const Figure& figure : b.figures) {
    auto found = at.find(work_text(figure.key, figure.measure));
    // Work that only B has done is dropped here, and work that only A has done in the loop below,
    // so both value lists of a returned figure hold at least one value.
    if (found != at.end()) compared[found->second].b.push_back(figure.value);
  }
  std::vector<ComparedFigure> common;
  for (ComparedFigure& figure : compared) {
    if (figure.b.empty()) continue;
    figure.verdict = judge_change(figure.a, figure.b);
    common.push_back(std::move(figure));
  }
  return common;
}

std::string compare_table(const Side& a, const Side& b, const std::vector<ComparedFigure>& figures) {
  std::string text = side_line("A", a) + side_line("B", b);
  if (figures.empty()) return text + "No figure in common.\n";
  char line[256];
  std::snprintf(line, sizeof line, "%-28s %11s %11s %7s  %s\n", "Figure", "A", "B", "Change", "B against A");
  text += line;
  for (const ComparedFigure& figure : figures) {
    std::string name = figure_name(figure.key, figure.measure);
    std::snprintf(line, sizeof line, "%-28s %11s %11s %7s  %s\n", name.c_str(),
                  decimal(figure_in_unit(figure.measure, median(figure.a))).c_str(),
                  decimal(figure_in_unit(figure.measure, median(figure.b))).c_str(), change_text(figure.verdict).c_str(),
                  noise_text(figure.verdict));
    text += line;
  }
  return text;
}

std::string compare_csv(const std::vector<ComparedFigure>& figures) {
  std::string text = "figure,program,cell,pass,record_bytes,queue_depth,jobs,mode,measure,a_median,b_median,a_repeats,"
                     "b_repeats,change,verdict\n";
  for (const ComparedFigure& figure : figures) {
    char numbers[160];
    // Seventeen significant digits let a reader get back exactly the same double.
    std::snprintf(numbers, sizeof numbers, "%.17g,%.17g,%zu,%zu,", median(figure.a), median(figure.b), figure.a.size(),
                  figure.b.size());
    // Left empty when the sides are not comparable; the comma that ends numbers and the one after
    // change still hold the column's place.
    std::string change;
    if (figure.verdict.comparable) {
      char value[32];
      std::snprintf(value, sizeof value, "%.6f", figure.verdict.change);
      change = value;
    }
    text += csv_field(figure_name(figure.key, figure.measure)) + "," + csv_field(figure.key.program) + "," +
            csv_field(figure.key.cell) + "," + csv_field(figure.key.pass) + "," + std::to_string(figure.key.record_bytes) +
            "," + std::to_string(figure.key.queue_depth) + "," + std::to_string(figure.key.jobs) + "," +
            csv_field(figure.key.mode) + "," + figure.measure + "," + numbers + change + "," + noise_text(figure.verdict) +
            "\n";
  }
  return text;
}

std::string compare_json(const Side& a, const Side& b, const std::vector<ComparedFigure>& figures) {
  auto side_json = [](const Side& side) {
    nlohmann::json runs = nlohmann::json::array();
    for (const RunSummary& run : side.runs)
      runs.push_back({{"id", run.id},
                      {"started_at", run.started_at},
                      {"label", run.label ? nlohmann::json(*run.label) : nlohmann::json(nullptr)},
                      {"host", run.host}});
    return nlohmann::json{{"name", side.name}, {"runs", runs}};
  };
  nlohmann::json rows = nlohmann::json::array();
  for (const ComparedFigure& figure : figures)
    rows.push_back({{"figure", figure_name(figure.key, figure.measure)},
                    {"program", figure.key.program},
                    {"cell", figure.key.cell},
                    {"pass", figure.key.pass},
                    {"record_bytes", figure.key.record_bytes},
                    {"queue_depth", figure.key.queue_depth},
                    {"jobs", figure.key.jobs},
                    {"mode", figure.key.mode},
                    {"measure", figure.measure},
                    {"a", figure.a},
                    {"b", figure.b},
                    {"a_median", median(figure.a)},
                    {"b_median", median(figure.b)},
                    {"change", figure.verdict.comparable ? nlohmann::json(figure.verdict.change) : nlohmann::json(nullptr)},
                    {"verdict", noise_text(figure.verdict)}});
  nlohmann::json document = {{"a", side_json(a)}, {"b", side_json(b)}, {"figures", rows}};
  // Invalid UTF-8 in a label is replaced, never a failure.
  return document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

bool run_id_of(std::string_view text, std::int64_t& id) {
  // Eighteen digits at most keep the sum below 10^18, which fits in 64 bits, so the loop cannot
  // overflow. Zero is refused at the end, and id may hold a partial value after a refusal.
  if (text.empty() || text.size() > 18) return false;
  id = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    id = id * 10 + (c - '0');
  }
  return id > 0;
}

// Tries the text as a run id, then as a label, then as a host, and stops at the first that gives
// runs. A number that matches no run is thus still tried as a label. The search uses text, while
// shown only goes into the side's name.
SideFound find_side(Store& store, const std::string& text, const std::string& shown, Side& side) {
  side = Side{};
  std::int64_t id = 0;
  if (run_id_of(text, id)) {
    RunFilter from_id;
    // Starting after id - 1 lets the wanted run in; later runs may be listed too, so the loop
    // below keeps only the exact id.
    from_id.after_id = id - 1;
    std::vector<RunSummary> runs;
    if (!list_runs(store, from_id, runs)) return SideFound::failed;
    for (const RunSummary& run : runs)
      if (run.id == id) side.runs.push_back(run);
    side.name = "run " + std::to_string(id);
  }
  for (bool by_label : {true, false}) {
    if (!side.runs.empty()) break;
    // A new filter each turn, so the label tried first does not also restrict the search by host.
    RunFilter filter;
    (by_label ? filter.label : filter.host) = text;
    if (!list_runs(store, filter, side.runs)) return SideFound::failed;
    side.name = (by_label ? "label " : "host ") + shown;
  }
  if (side.runs.empty()) return SideFound::none;
  for (const RunSummary& run : side.runs) {
    std::vector<Figure> figures;
    if (!run_figures(store, run.id, figures)) return SideFound::failed;
    // Figures of all the side's runs are pooled, which is how several runs of the same work become
    // repeats in compare_sides.
    side.figures.insert(side.figures.end(), figures.begin(), figures.end());
  }
  return SideFound::found;
}

}  // namespace history
