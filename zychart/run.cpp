/*
 * Keeps a run's passes and their latencies as two parallel vectors sorted by cell, and turns run
 * figures into the names, rates and mode texts shown. Passes go in through add_pass, which holds
 * the order that the binary searches of find_pass and add_pass itself depend on. The cells not run
 * follow the same pattern: sort_not_run has to come before not_run_reason. Precision is a later
 * step, since shown_rate relies on what judge_precision stored in each pass. NaN stands for an
 * unknown figure throughout, and known() tests for it.
 */
#include "zychart/run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zychart {

namespace {
using vocabulary::percentile_keys;

// A percentile of the document's, in percent of the records.
constexpr double percent(unsigned parts_per_million) { return parts_per_million / 1e4; }
constexpr const auto& parts = vocabulary::percentile_parts_per_million;
}  // namespace

static_assert(vocabulary::percentile_count == 5, "the latency points list each of the document's percentiles");
// 0 and 100 are the minimum and the maximum, so the document's percentiles sit one place further
// on than in parts: 999000 parts per million gives 99.9. The names below must keep the same order.
const double latency_percentiles[latency_point_count] =
    {0, percent(parts[0]), percent(parts[1]), percent(parts[2]), percent(parts[3]), percent(parts[4]), 100};
const char* const latency_point_names[latency_point_count] = {vocabulary::key::min_ns, percentile_keys[0],
                                                              percentile_keys[1],      percentile_keys[2],
                                                              percentile_keys[3],      percentile_keys[4],
                                                              vocabulary::key::max_ns};

const char* program_name(Program program) {
  switch (program) {
    case Program::zydisk: return "ZYDISK";
    case Program::zydt: return "ZYDT";
    case Program::system: return "SYSTEM";
  }
  return "?";
}

int passes_of(Program program) {
  switch (program) {
    case Program::zydisk: return 4;
    case Program::zydt: return 2;
    case Program::system: return 0;
  }
  return 0;
}

bool known(double figure) { return std::isfinite(figure); }

// A power of two shares no bit with the number below it: 4096 & 4095 is 0, but 6144 & 6143 is
// 4096. Zero would pass that test too, and the lower bound keeps it out.
bool shown_record_size(std::int64_t bytes) {
  return bytes >= least_record_bytes && bytes <= most_record_bytes && (bytes & (bytes - 1)) == 0;
}

// Zero, negative and NaN seconds all fail the comparison and give no figure. A quotient that
// overflows to infinity is turned into no figure as well.
double repeat_rate(double bytes, double seconds) {
  double rate = seconds > 0 ? bytes / seconds : no_figure;
  return known(rate) ? rate : no_figure;
}

void clear_figures(Run& run) {
  run.passes.clear();
  run.latency.clear();
  run.cell_order.clear();
  run.not_run.clear();
  for (int r = 0; r < system_row_count; ++r) {
    // A new Run has zeros in its row arrays; here they become NaN, so that a cleared row does not
    // read as a measured 0.
    run.has_row[r] = false;
    run.row_repeats[r] = 0;
    run.row_seconds[r] = no_figure;
    run.row_operations_rate[r] = no_figure;
    run.row_bytes_rate[r] = no_figure;
  }
}

std::string run_name(const Run& run) {
  if (!run.shown_as.empty()) return run.shown_as;
  if (!run.label.empty()) return run.label;
  if (!run.host.empty()) return run.directory.empty() ? run.host : run.host + ":" + run.directory;
  return run.source + ":" + std::to_string(run.line);
}

std::string load_name(const Load& load) {
  return "Q" + std::to_string(load.queue_depth) + "T" + std::to_string(load.jobs);
}

Load run_load(const Run& run) { return Load{run.queue_depth, run.jobs}; }

Cell run_cell(const Run& run, std::int32_t record_bytes, int pass) {
  return Cell{record_bytes, static_cast<unsigned char>(pass), run_load(run)};
}

// The passes' order in the vocabulary: a pattern's write, then its read.
static_assert(vocabulary::sequential_write == 0 && vocabulary::sequential_read == 1 && vocabulary::random_write == 2 &&
              vocabulary::random_read == 3);

// Passes 2 and 3 are the random ones, and an odd pass is a read; the assertion above guards both
// facts. Random read, pass 3, becomes a random kind here, and pass_of brings it back as 2 + 1.
CellKind kind_of(const Cell& cell) {
  return CellKind{cell.record_bytes, cell.pass >= vocabulary::random_write, cell.load};
}

Cell pass_of(const CellKind& kind, model::Direction direction) {
  int pass = (kind.random ? vocabulary::random_write : vocabulary::sequential_write) +
             (direction == model::Direction::read ? 1 : 0);
  return Cell{kind.record_bytes, static_cast<unsigned char>(pass), kind.load};
}

model::Direction direction_of(const Cell& cell) {
  return cell.pass % 2 == 1 ? model::Direction::read : model::Direction::write;
}

std::string cell_name(const CellKind& kind) {
  model::Cell named;
  named.pattern = kind.random ? model::Pattern::random : model::Pattern::sequential;
  named.record_bytes = kind.record_bytes;
  named.queue_depth = kind.load.queue_depth;
  named.jobs = kind.load.jobs;
  return model::cell_name(named);
}

std::string cell_name(const Cell& cell) { return cell_name(kind_of(cell)); }

const char* direction_title(model::Direction direction) {
  return direction == model::Direction::read ? "Read" : "Write";
}

const char* direction_word(model::Direction direction) {
  return direction == model::Direction::read ? "read" : "write";
}

// The set decides alone whether a kind is new, so a kind put into the order without it would be
// added a second time.
void add_to_cell_order(std::vector<CellKind>& order, std::set<CellKind>& held, const CellKind& kind) {
  if (held.insert(kind).second) order.push_back(kind);
}

void sort_not_run(std::vector<NotRun>& cells) {
  // The sort has to be stable: unique keeps the first of equal cells, which is then the first
  // reason given.
  std::stable_sort(cells.begin(), cells.end(), [](const NotRun& a, const NotRun& b) { return a.cell < b.cell; });
  cells.erase(std::unique(cells.begin(), cells.end(), [](const NotRun& a, const NotRun& b) { return a.cell == b.cell; }),
              cells.end());
}

// The pointer leads into the vector and lasts only until that vector is changed.
const std::string* not_run_reason(const std::vector<NotRun>& sorted, const CellKind& kind) {
  auto at = std::lower_bound(sorted.begin(), sorted.end(), kind,
                             [](const NotRun& cell, const CellKind& sought) { return cell.cell < sought; });
  return at != sorted.end() && at->cell == kind ? &at->reason : nullptr;
}

namespace {

std::vector<PassCell>::const_iterator place_of(const Run& run, const Cell& cell) {
  return std::lower_bound(run.passes.begin(), run.passes.end(), cell,
                          [](const PassCell& pass, const Cell& sought) { return pass.cell < sought; });
}

}  // namespace

// The reference returned is into run.passes, so a later call that inserts a pass can leave it
// dangling.
PassCell& add_pass(Run& run, const Cell& cell) {
  auto at = place_of(run, cell);
  auto index = at - run.passes.begin();
  if (at != run.passes.end() && at->cell == cell) return run.passes[static_cast<std::size_t>(index)];
  PassCell pass;
  pass.cell = cell;
  // The latency entry goes in at the same index as the pass, or every later pass would be paired
  // with its neighbour's latency. An empty vector stays empty, as that means the run has no
  // latency.
  if (!run.latency.empty()) {
    PassLatency none;
    for (double& ns : none.ns) ns = no_figure;
    run.latency.insert(run.latency.begin() + index, none);
  }
  return *run.passes.insert(run.passes.begin() + index, pass);
}

int find_pass(const Run& run, const Cell& cell) {
  auto at = place_of(run, cell);
  if (at == run.passes.end() || at->cell != cell) return -1;
  return static_cast<int>(at - run.passes.begin());
}

void judge_precision(Run& run) {
  for (PassCell& cell : run.passes) {
    // With a tick of 0.01 s, 0.05 s is 5 ticks and coarse, and 2 s is 200 and exact. Rounding
    // absorbs the small error of the division. The negated test below also puts NaN seconds under
    // one tick.
    double ticks = std::round(cell.seconds / run.tick_seconds);
    cell.precision = !(ticks >= 1) ? Precision::under_one_tick
                     : ticks < fine_ticks ? Precision::coarse
                                          : Precision::exact;
  }
}

// A time that rounds to no tick was at most half a tick, so dividing by that half gives the lowest
// possible rate: 2097152 bytes at a tick of 0.01 s give about 419 MB/s.
double shown_rate(const Run& run, const PassCell& cell) {
  if (cell.precision == Precision::under_one_tick) {
    double bytes = cell.bytes;
    return known(bytes) && bytes > 0 ? bytes / (run.tick_seconds / 2) : no_figure;
  }
  return cell.rate;
}

// The index must be one of run.passes. A pass without a p50 counts as having no latency, which is
// how the NaN entries made by add_pass are recognised.
const PassLatency* latency_of(const Run& run, std::size_t index) {
  if (run.latency.empty()) return nullptr;
  const PassLatency& latency = run.latency[index];
  return known(latency.ns[latency_p50]) ? &latency : nullptr;
}

namespace {

// "5 s", "0.2 s": seconds as a document gives them, in their shortest form.
std::string seconds_text(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g s", seconds);
  return text;
}

}  // namespace

std::string pass_mode(const Run& run, const Load& load) {
  if (run.of_cells) {
    std::string mode = run.direct ? "direct" : "cached";
    if (run.prepared) mode += ", prepared";
    if (known(run.seconds_per_pass)) mode += ", " + seconds_text(run.seconds_per_pass) + " per pass";
    if (known(run.warmup_seconds) && run.warmup_seconds > 0) mode += ", " + seconds_text(run.warmup_seconds) + " warm-up";
    return mode;
  }
  // The queue depth is named for direct runs only: a cached load of depth 8 with 2 jobs reads
  // "cached, 2 jobs".
  std::string mode = !run.direct ? "cached"
                     : load.queue_depth > 1 ? "direct, queue depth " + std::to_string(load.queue_depth)
                                            : "direct";
  if (load.jobs > 1) mode += ", " + std::to_string(load.jobs) + " jobs";
  return run.prepared ? mode + ", prepared" : mode;
}

std::string run_mode(const Run& run) { return pass_mode(run, run_load(run)); }

}  // namespace zychart
