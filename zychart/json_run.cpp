#include "zychart/json_run.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_document/median.h"
#include "run_document/vocabulary.h"
#include "zychart/text.h"

namespace zychart {
namespace {

using nlohmann::json;

namespace key = vocabulary::key;

constexpr std::int64_t format_version_read = vocabulary::cell_format_version;

// The pointer leads into the document and lasts only as long as it does. A null pointer means that
// the key is absent; a JSON null is a value and gives a pointer.
const json* member(const json& object, const char* key) {
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

// A string member, or null/absent as "" when `may_be_null`.
bool string_member(const json& object, const char* key, bool may_be_null, std::string* out) {
  // A value of another type, such as a number, is refused even when null is allowed.
  const json* value = member(object, key);
  if (value != nullptr && value->is_string()) {
    *out = printable(value->get_ref<const std::string&>());
    return true;
  }
  // The output is emptied on every path without a string, so no text from before can remain.
  out->clear();
  return may_be_null && (value == nullptr || value->is_null());
}

// A number member; null (an infinite rate) as no figure when `may_be_null`.
bool number_member(const json& object, const char* key, bool may_be_null, double* out) {
  const json* value = member(object, key);
  if (value != nullptr && value->is_number()) {
    *out = value->get<double>();
    // The result is false for a number that is not finite, so that it cannot enter a sum or a
    // median.
    return std::isfinite(*out);
  }
  *out = no_figure;
  // Unlike in string_member, an absent member is an error here even when null is allowed.
  return may_be_null && value != nullptr && value->is_null();
}

// Leaves the output alone on failure, so a caller's default survives an absent member. A number
// written as 2.0 is no integer and is refused.
bool integer_member(const json& object, const char* key, std::int64_t* out) {
  const json* value = member(object, key);
  if (value == nullptr || !value->is_number_integer()) return false;
  *out = value->get<std::int64_t>();
  return true;
}

// The position in names is also the index into the run's arrays; -1 means not found and must be
// tested before it is used.
int index_of(const std::string& name, const char* const* names, int count) {
  for (int i = 0; i < count; ++i)
    if (name == names[i]) return i;
  return -1;
}

// One entry of "passes" as read, before the repeats of a cell are folded.
struct PassEntry {
  Cell cell;
  // The values that hold when the document does not give the member: the first repeat, of the
  // whole run.
  std::int64_t repeat = 1, job = 0;  // job 0: the whole run's
  double seconds = 0, bytes = 0;
  bool has_latency = false;
  PassLatency latency{};
};

bool read_latency(const json& pass, PassEntry& entry, std::string* reason) {
  const json* latency = member(pass, key::latency);
  if (latency == nullptr || latency->is_null()) return true;
  bool complete = latency->is_object();
  for (int k = 0; complete && k < latency_point_count; ++k)
    complete = number_member(*latency, latency_point_names[k], false, &entry.latency.ns[k]) && entry.latency.ns[k] >= 0 &&
               (k == 0 || entry.latency.ns[k] >= entry.latency.ns[k - 1]);
  if (!complete) {
    *reason = "a pass's latency without its percentiles in order";
    return false;
  }
  entry.has_latency = true;
  return true;
}

// A load of the document's: a count from 1 on.
bool load_member(const json& object, const char* key, int* out) {
  std::int64_t value = 0;
  if (!integer_member(object, key, &value) || value < 1 || value > 1000000) return false;
  *out = static_cast<int>(value);
  return true;
}

// A cell's name as the document writes it, read as its kind; `where` names
// the place of a name that is no cell.
bool named_cell(const std::string& name, const char* where, CellKind& kind, std::string* reason) {
  model::Cell cell;
  std::string why;
  if (!model::parse_cell(name, cell, why)) {
    *reason = std::string("a bad cell ") + where + " (" + why + ")";
    return false;
  }
  kind = CellKind{cell.record_bytes, cell.pattern == model::Pattern::random, Load{cell.queue_depth, cell.jobs}};
  return true;
}

// A pass of format 3 names its cell and its load, and says whether it was
// drawn for a time: its name must be the cell its members make, and its
// time the run's workload.
bool read_cell_of_pass(const json& pass, const Run& run, PassEntry& entry, std::string* reason) {
  std::string name;
  Load load;
  const json* time_based = member(pass, key::time_based);
  if (!string_member(pass, key::cell, false, &name) || !load_member(pass, key::queue_depth, &load.queue_depth) ||
      !load_member(pass, key::jobs, &load.jobs) || time_based == nullptr || !time_based->is_boolean()) {
    *reason = "a pass without its cell, queue_depth, jobs and time_based";
    return false;
  }
  entry.cell.load = load;
  CellKind named;
  if (!named_cell(name, "among the passes", named, reason)) return false;
  if (named != kind_of(entry.cell)) {
    *reason = "a pass named \"" + name + "\" whose record_bytes, pass, queue_depth and jobs make " +
              cell_name(entry.cell);
    return false;
  }
  if (time_based->get<bool>() != run.of_cells) {
    *reason = "the " + cell_name(entry.cell) + " pass " + pass_names[entry.cell.pass] +
              (run.of_cells ? " is not time-based in a run of cells" : " is time-based in a run of fixed work");
    return false;
  }
  return true;
}

// A pass at the run's own load, which the run's "disk" gives, or at its
// cell's (format 3).
bool read_pass(const json& pass, const Run& run, std::int64_t version, PassEntry& entry, std::string* reason) {
  std::int64_t record_bytes = 0;
  std::string name;
  if (!pass.is_object() || !integer_member(pass, key::record_bytes, &record_bytes) ||
      !string_member(pass, key::pass, false, &name)) {
    *reason = "a pass without its record_bytes and pass";
    return false;
  }
  int kind = index_of(name, pass_names, passes_of(run.program));
  if (kind < 0 || !shown_record_size(record_bytes)) {
    *reason = "an unexpected pass \"" + name + "\" at " + std::to_string(record_bytes) + " bytes";
    return false;
  }
  entry.cell = run_cell(run, static_cast<std::int32_t>(record_bytes), kind);
  if (version >= vocabulary::cell_format_version && !read_cell_of_pass(pass, run, entry, reason)) return false;
  if ((member(pass, key::repeat) != nullptr &&
       (!integer_member(pass, key::repeat, &entry.repeat) || entry.repeat < 1 || entry.repeat > 65535)) ||
      (member(pass, key::job) != nullptr && (!integer_member(pass, key::job, &entry.job) || entry.job < 1))) {
    *reason = "the pass " + name + " at " + std::to_string(record_bytes) + " bytes has a repeat or job that is no count";
    return false;
  }
  // The rate is taken from the exact seconds, whatever the writer rounded;
  // its member must still be there.
  double written_rate = 0;
  if (!number_member(pass, key::seconds, false, &entry.seconds) ||
      !number_member(pass, key::bytes, false, &entry.bytes) ||
      !number_member(pass, key::bytes_per_second, true, &written_rate) || entry.seconds < 0 || entry.bytes < 0) {
    *reason = "a pass without its seconds, bytes and bytes_per_second";
    return false;
  }
  return read_latency(pass, entry, reason);
}

// The suite's one rule; no figure where a repeat has none.
double median_of(std::vector<double>& values) {
  for (double value : values)
    if (!known(value)) return no_figure;
  return values.empty() ? no_figure : run_document::median_of(values.data(), values.size());
}

// The entries of one pass and repeat: the whole run's where there is one,
// else its jobs together (their bytes over the slowest job's seconds).
PassEntry whole_run_entry(const std::vector<const PassEntry*>& entries) {
  // The whole run's own entry takes precedence over its jobs; adding them to it would count the
  // bytes twice.
  for (const PassEntry* entry : entries)
    if (entry->job == 0) return *entry;
  // Copied for its size, pass and repeat; the figures are then built anew. Jobs of 100 bytes in 2
  // s and 100 bytes in 4 s become 200 bytes in 4 s, which is 50 bytes a second. The list must not
  // be empty.
  PassEntry whole = *entries.front();
  whole.bytes = 0;
  whole.seconds = 0;
  whole.has_latency = false;  // percentiles of jobs do not add up
  for (const PassEntry* entry : entries) {
    whole.bytes += entry->bytes;
    whole.seconds = std::max(whole.seconds, entry->seconds);
  }
  return whole;
}

// A cell listed twice with the same repeat and job is a damaged document.
bool unique_passes(std::vector<PassEntry>& entries, const Run& run, std::string* reason) {
  std::sort(entries.begin(), entries.end(), [](const PassEntry& a, const PassEntry& b) {
    return std::tie(a.cell, a.repeat, a.job) < std::tie(b.cell, b.repeat, b.job);
  });
  for (std::size_t k = 1; k < entries.size(); ++k) {
    const PassEntry& a = entries[k - 1];
    const PassEntry& b = entries[k];
    if (std::tie(a.cell, a.repeat, a.job) == std::tie(b.cell, b.repeat, b.job)) {
      *reason = std::string("the pass ") + pass_names[a.cell.pass] +
                (run.of_cells ? " of " + cell_name(a.cell) : " at " + std::to_string(a.cell.record_bytes) + " bytes") +
                " is listed twice";
      return false;
    }
  }
  return true;
}

// Each cell of the run: each figure the median of its repeats' own (entries sorted).
void fold_passes(const std::vector<PassEntry>& entries, Run& run) {
  std::size_t cells = 0;
  for (std::size_t k = 0; k < entries.size(); ++k) cells += k == 0 || entries[k].cell != entries[k - 1].cell;
  run.passes.reserve(cells);  // placed once, not grown cell by cell
  std::size_t at = 0;
  std::vector<PassEntry> repeats;
  std::vector<double> seconds, rates, points;
  while (at < entries.size()) {
    Cell key = entries[at].cell;
    repeats.clear();
    while (at < entries.size() && entries[at].cell == key) {
      std::vector<const PassEntry*> same;
      std::int64_t repeat = entries[at].repeat;
      while (at < entries.size() && entries[at].cell == key && entries[at].repeat == repeat)
        same.push_back(&entries[at++]);
      repeats.push_back(whole_run_entry(same));
    }
    seconds.clear();
    rates.clear();
    for (const PassEntry& entry : repeats) {
      seconds.push_back(entry.seconds);
      rates.push_back(repeat_rate(entry.bytes, entry.seconds));
    }
    PassCell& cell = add_pass(run, key);
    cell.repeats = static_cast<unsigned short>(repeats.size());
    cell.seconds = median_of(seconds);
    cell.rate = median_of(rates);
    cell.bytes = repeats.front().bytes;
    bool latency = true;
    for (const PassEntry& entry : repeats) latency = latency && entry.has_latency;
    if (!latency) continue;
    if (run.latency.empty()) {
      PassLatency none;
      for (double& ns : none.ns) ns = no_figure;
      run.latency.assign(run.passes.size(), none);
    }
    PassLatency& folded = run.latency[static_cast<std::size_t>(find_pass(run, key))];
    for (int k = 0; k < latency_point_count; ++k) {
      points.clear();
      for (const PassEntry& entry : repeats) points.push_back(entry.latency.ns[k]);
      folded.ns[k] = median_of(points);
    }
  }
}

// A run of cells is shown a row and a panel per cell: a document naming
// more than this is no run people make, and is skipped rather than drawn.
constexpr std::size_t most_cells = 1024;

// The cells in the order the run names them, each once.
struct CellsNamed {
  std::set<CellKind> held;
  bool add(Run& run, const CellKind& kind, std::string* reason) {
    add_to_cell_order(run.cell_order, held, kind);
    if (run.cell_order.size() <= most_cells) return true;
    *reason = "more than " + std::to_string(most_cells) + " cells";
    return false;
  }
};

// Format 3: a run of cells names no load of its own (each cell names its
// own) but the time of each pass and of the warm-up; a run of fixed work
// names its load as before.
bool read_workload(const json& disk, Run& run, CellsNamed& named, std::string* reason) {
  std::string workload;
  string_member(disk, key::workload, false, &workload);
  if (workload != vocabulary::workload_cells && workload != vocabulary::workload_fixed) {
    *reason = "its \"disk\" has no workload of cells or fixed work";
    return false;
  }
  run.of_cells = workload == vocabulary::workload_cells;
  if (!run.of_cells) return true;
  const json* depth = member(disk, key::queue_depth);
  const json* jobs = member(disk, key::jobs);
  if ((depth != nullptr && !depth->is_null()) || (jobs != nullptr && !jobs->is_null())) {
    *reason = "its run of cells names a queue depth or jobs of its own";
    return false;
  }
  if (!number_member(disk, key::seconds_per_pass, false, &run.seconds_per_pass) || run.seconds_per_pass <= 0 ||
      !number_member(disk, key::warmup_seconds, true, &run.warmup_seconds) || run.warmup_seconds < 0) {
    *reason = "its run of cells lacks the seconds of a pass or of the warm-up";
    return false;
  }
  const json* cells = member(disk, key::cells);
  if (cells == nullptr || !cells->is_array()) {
    *reason = "its run of cells has no list of cells";
    return false;
  }
  for (const json& name : *cells) {
    CellKind kind;
    if (!name.is_string()) {
      *reason = "its list of cells holds a cell that is no name";
      return false;
    }
    if (!named_cell(printable(name.get_ref<const std::string&>()), "in its list of cells", kind, reason) ||
        !named.add(run, kind, reason))
      return false;
  }
  return true;
}

// The cells a run did not run, each with its reason.
bool read_not_run(const json& disk, Run& run, CellsNamed& named, std::string* reason) {
  const json* skipped = member(disk, key::skipped);
  if (skipped == nullptr) return true;
  bool listed = skipped->is_array();
  for (std::size_t k = 0; listed && k < skipped->size(); ++k) {
    const json& entry = (*skipped)[k];
    NotRun cell;
    std::string name;
    listed = entry.is_object() && string_member(entry, key::cell, false, &name) &&
             string_member(entry, key::reason, false, &cell.reason);
    if (!listed) break;
    if (!named_cell(name, "among those not run", cell.cell, reason) || !named.add(run, cell.cell, reason)) return false;
    run.not_run.push_back(std::move(cell));
  }
  if (!listed) *reason = "a cell not run without its cell and reason";
  sort_not_run(run.not_run);
  return listed;
}

// The rounds of each pass a run of cells ran until steady. They are what
// the convergence plot draws and nothing else reads them, so a pass whose
// rounds are not all figures is left out rather than the run refused.
constexpr std::size_t most_steady_passes = 256, most_steady_rounds = 1000;  // zybench keeps at most 1000 rounds
void read_steady_rounds(const json& disk, Run& run) {
  const json* steady = member(disk, key::steady);
  const json* passes = steady != nullptr && steady->is_object() ? member(*steady, key::passes) : nullptr;
  if (passes == nullptr || !passes->is_array()) return;
  for (const json& entry : *passes) {
    SteadyRounds pass;
    const json* rounds = entry.is_object() ? member(entry, key::rounds) : nullptr;
    std::int64_t first = 0;
    const json* steady_flag = entry.is_object() ? member(entry, key::steady) : nullptr;
    if (run.steady_rounds.size() >= most_steady_passes) return;
    if (rounds == nullptr || !rounds->is_array() || rounds->empty() || rounds->size() > most_steady_rounds || !string_member(entry, key::cell, false, &pass.cell) ||
        !string_member(entry, key::pass, false, &pass.pass) || !integer_member(entry, key::repeat, &pass.repeat) ||
        !integer_member(entry, key::window_first_round, &first) || first < 1 ||
        first > static_cast<std::int64_t>(rounds->size()) || steady_flag == nullptr || !steady_flag->is_boolean())
      continue;
    pass.window_first = static_cast<std::size_t>(first);
    pass.steady = steady_flag->get<bool>();
    string_member(entry, key::verdict, false, &pass.verdict);
    bool figures = true;
    for (const json& round : *rounds) {
      double rate = no_figure;
      figures = figures && round.is_object() && number_member(round, key::operations_per_second, false, &rate) &&
                known(rate) && rate >= 0;
      pass.rates.push_back(rate);
    }
    if (figures) run.steady_rounds.push_back(std::move(pass));
  }
}

bool read_disk(const json& document, std::int64_t version, Run& run, std::string* reason) {
  const json* disk = member(document, key::disk);
  const json* passes = disk != nullptr && disk->is_object() ? member(*disk, key::passes) : nullptr;
  std::int64_t size = 0;
  const json* direct = disk != nullptr && disk->is_object() ? member(*disk, key::direct) : nullptr;
  if (passes == nullptr || !passes->is_array() || !string_member(*disk, key::drive, true, &run.drive) ||
      !string_member(*disk, key::directory, true, &run.directory) ||
      !integer_member(*disk, key::file_size_bytes, &size) || size <= 0 || direct == nullptr || !direct->is_boolean()) {
    *reason = "its \"disk\" lacks the drive, directory, file size, direct, queue depth or passes";
    return false;
  }
  CellsNamed named;
  if (version >= vocabulary::cell_format_version && !read_workload(*disk, run, named, reason)) return false;
  if (!run.of_cells && !load_member(*disk, key::queue_depth, &run.queue_depth)) {
    *reason = "its \"disk\" lacks the drive, directory, file size, direct, queue depth or passes";
    return false;
  }
  run.file_size_bytes = size;
  run.direct = direct->get<bool>();
  std::int64_t jobs = 1;
  if (!run.of_cells && integer_member(*disk, key::jobs, &jobs) && jobs > 1 && jobs <= 1000000)
    run.jobs = static_cast<int>(jobs);
  std::vector<PassEntry> entries;
  for (const json& pass : *passes) {
    entries.emplace_back();
    if (!read_pass(pass, run, version, entries.back(), reason)) return false;
    if (run.of_cells && !named.add(run, kind_of(entries.back().cell), reason)) return false;
  }
  if (version >= vocabulary::cell_format_version && !read_not_run(*disk, run, named, reason)) return false;
  if (!unique_passes(entries, run, reason)) return false;
  fold_passes(entries, run);
  const json* prepared = member(*disk, key::prepared);
  run.prepared = prepared != nullptr && prepared->is_boolean() && prepared->get<bool>();
  judge_precision(run);
  if (run.of_cells) read_steady_rounds(*disk, run);
  return true;
}

// One entry of SYSTEM's "rows" as read: a test of one repeat (a zybench run
// lists each test once per repeat, SYSTEM once, without a repeat).
struct SystemEntry {
  int test = 0;
  std::int64_t repeat = 1;
  double seconds = 0, operations_rate = 0, bytes_rate = 0;
};

bool read_system_row(const json& row, SystemEntry& entry, std::string* reason) {
  std::string name;
  if (!row.is_object() || !string_member(row, key::name, false, &name)) {
    *reason = "a SYSTEM row without its name";
    return false;
  }
  entry.test = index_of(name, system_row_names, system_row_count);
  if (entry.test < 0) {
    *reason = "an unexpected SYSTEM row \"" + name + "\"";
    return false;
  }
  if (member(row, key::repeat) != nullptr &&
      (!integer_member(row, key::repeat, &entry.repeat) || entry.repeat < 1 || entry.repeat > 65535)) {
    *reason = "the SYSTEM row \"" + name + "\" has a repeat that is no count";
    return false;
  }
  if (!number_member(row, key::seconds, false, &entry.seconds) ||
      !number_member(row, key::operations_per_second, true, &entry.operations_rate) ||
      !number_member(row, key::bytes_per_second, true, &entry.bytes_rate)) {
    *reason = "the SYSTEM row \"" + name + "\" lacks its seconds or rates";
    return false;
  }
  // The report's rates come from the millisecond clock; where the document
  // has the count, the nanosecond seconds give the finer rate of the same test.
  double operations = 0;
  double given = entry.operations_rate;
  if (number_member(row, key::operations, false, &operations) && entry.seconds > 0) {
    entry.operations_rate = operations / entry.seconds;
    if (known(entry.bytes_rate) && known(given) && given > 0)
      entry.bytes_rate = entry.bytes_rate / given * entry.operations_rate;
  }
  return true;
}

// The median of the figures of a test's repeats that are known.
double median_of_known(const std::vector<double>& figures) {
  std::vector<double> known_figures;
  for (double figure : figures)
    if (known(figure)) known_figures.push_back(figure);
  return median_of(known_figures);
}

bool read_system(const json& document, Run& run, std::string* reason) {
  const json* system = member(document, key::system);
  const json* rows = system != nullptr && system->is_object() ? member(*system, key::rows) : nullptr;
  if (rows == nullptr || !rows->is_array()) {
    *reason = "its \"system\" has no rows";
    return false;
  }
  std::vector<std::int64_t> repeats[system_row_count];
  std::vector<double> seconds[system_row_count], operations_rates[system_row_count], bytes_rates[system_row_count];
  for (const json& row : *rows) {
    SystemEntry entry;
    if (!read_system_row(row, entry, reason)) return false;
    int r = entry.test;
    if (std::find(repeats[r].begin(), repeats[r].end(), entry.repeat) != repeats[r].end()) {
      *reason = std::string("the SYSTEM test ") + system_row_names[r] + " is listed twice";
      return false;
    }
    repeats[r].push_back(entry.repeat);
    seconds[r].push_back(entry.seconds);
    operations_rates[r].push_back(entry.operations_rate);
    bytes_rates[r].push_back(entry.bytes_rate);
  }
  // A test repeated within the run is shown as the median of each of its figures.
  for (int r = 0; r < system_row_count; ++r) {
    if (repeats[r].empty()) continue;
    run.has_row[r] = true;
    run.row_repeats[r] = static_cast<unsigned short>(repeats[r].size());
    run.row_seconds[r] = median_of(seconds[r]);
    run.row_operations_rate[r] = median_of_known(operations_rates[r]);
    run.row_bytes_rate[r] = median_of_known(bytes_rates[r]);
  }
  return true;
}

bool read_top_level(const json& document, Run& run, std::int64_t& version, std::string* reason) {
  std::string format, program;
  if (!document.is_object() || !string_member(document, key::format, false, &format) ||
      format != vocabulary::format_name || !integer_member(document, key::format_version, &version) || version < 1) {
    *reason = "not a zybench-run document";
    return false;
  }
  if (version > format_version_read) {
    *reason = "format version " + std::to_string(version) + " is newer than this ZYCHART reads (" +
              std::to_string(format_version_read) + ")";
    return false;
  }
  string_member(document, key::program, false, &program);
  if (program == "ZYDISK") {
    run.program = Program::zydisk;
  } else if (program == "ZYDT") {
    run.program = Program::zydt;
  } else if (program == "SYSTEM") {
    run.program = Program::system;
  } else {
    *reason = "an unknown program \"" + program + "\"";
    return false;
  }
  const json* started = member(document, key::started_at);
  if (started == nullptr || !started->is_string() ||
      !parse_iso_time(started->get_ref<const std::string&>(), &run.started, &run.started_text)) {
    *reason = "no ISO 8601 time in started_at";
    return false;
  }
  run.started_iso = started->get<std::string>();
  if (!string_member(document, key::label, true, &run.label) || !string_member(document, key::host, true, &run.host)) {
    *reason = "a label or host that is no string";
    return false;
  }
  const json* exit = member(document, key::exit);
  std::string state;
  if (exit != nullptr && exit->is_object() && string_member(*exit, key::state, false, &state)) run.state = state;
  return true;
}

}  // namespace

bool run_from_json(std::string_view line, Run& run, std::string* reason) {
  json document = json::parse(line.begin(), line.end(), nullptr, false);
  if (document.is_discarded()) {
    *reason = "not valid JSON (cut short or damaged)";
    return false;
  }
  std::int64_t version = 0;
  if (!read_top_level(document, run, version, reason)) return false;
  return run.program == Program::system ? read_system(document, run, reason) : read_disk(document, version, run, reason);
}

}  // namespace zychart
