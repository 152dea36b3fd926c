#pragma once
// ZYCHART's model: one run of a benchmark program as it is read back, from a
// JSON document or from a block of a disk program's log, and the runs shown.
// The readers fill it, the selection keeps it, the series and the writers
// read it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <set>
#include <string>
#include <vector>
#include "model/cell.h"
#include "run_document/vocabulary.h"

namespace zychart {

enum class Program { zydisk, zydt, system };
constexpr int program_count = 3;
const char* program_name(Program program);

// The disk programs' six record sizes, the columns of their report and
// log, and the four passes, in the order the programs run them. A document
// of zybench holds any power of two from 512 bytes to 1 MiB: a run's passes
// are keyed by their record size, and every size a run holds is shown.
constexpr int record_size_count = vocabulary::record_size_count;
inline constexpr const auto& record_sizes = vocabulary::record_sizes;
constexpr std::int32_t least_record_bytes = vocabulary::smallest_record_bytes,
                       most_record_bytes = vocabulary::largest_record_bytes;
bool shown_record_size(std::int64_t bytes);  // a power of two from least to most
constexpr int pass_count = vocabulary::pass_count;
inline constexpr const auto& pass_names = vocabulary::pass_names;  // "sequential_write", ...
inline constexpr const auto& pass_titles = vocabulary::pass_phrases;  // "Sequential write", ...
int passes_of(Program program);                      // 4 for ZYDISK, 2 for ZYDT, 0 for SYSTEM

// SYSTEM's seven timed tests, in the order of its report; the last three are
// memory exercises with a rate in bytes.
constexpr int system_row_count = vocabulary::system_row_count;
constexpr int system_processor_rows = 4;
inline constexpr const auto& system_row_names = vocabulary::system_row_names;    // "null_loop", ...
inline constexpr const auto& system_row_titles = vocabulary::system_row_titles;  // "Null loop", ...

// A figure that is not known or has no finite value (a pass over no clock tick).
constexpr double no_figure = std::numeric_limits<double>::quiet_NaN();
bool known(double figure);

constexpr std::int64_t unknown_time = std::numeric_limits<std::int64_t>::min();

// How far a pass's rate can be trusted, from the ticks of the clock that
// timed it: a log keeps hundredths of seconds, so a 2 MiB pass of 0.01 s
// is anything from 140 to 420 MB/s.
enum class Precision : unsigned char {
  exact,           // 100 ticks or more
  coarse,          // 1 to 99 ticks: the rate is within the bounds of a tick either way
  under_one_tick,  // 0 ticks: the rate is at least the bytes over half a tick
};
constexpr double fine_ticks = 100;

// The latency of a pass's records: the minimum, the document's percentiles
// (p50, p90, p99, p99.9, p99.99) and the maximum, in nanoseconds.
constexpr int latency_point_count = vocabulary::percentile_count + 2;
extern const double latency_percentiles[latency_point_count];  // 0, 50, ... 100
extern const char* const latency_point_names[latency_point_count];  // "min_ns", "p50_ns", ...
constexpr int latency_p50 = 1 + vocabulary::p50, latency_p99 = 1 + vocabulary::p99;
struct PassLatency {
  double ns[latency_point_count];
};

// How many transfers a pass kept going at once: the records in flight in
// each job (the queue depth) and the jobs, each with a file of its own.
struct Load {
  int queue_depth = 1;
  int jobs = 1;
  auto operator<=>(const Load&) const = default;
};

// "Q32T8", as people name a load beside a pass ("SEQ1M Q8T1").
std::string load_name(const Load& load);

// What a pass measured, the key of its figures: the kind of pass (its
// pattern and direction), the record size and the load. Cells order by
// record size, then pass, then load, as the disk programs report them.
struct Cell {
  std::int32_t record_bytes = 0;
  unsigned char pass = 0;  // in pass_names
  Load load;
  auto operator<=>(const Cell&) const = default;
};

// A cell as people name it ("SEQ1M Q8T1"): the pattern, the record size and
// the load. It is run both ways, its read pass then its write pass: a cell
// of the model above is one of those passes.
struct CellKind {
  std::int32_t record_bytes = 0;
  bool random = false;
  Load load;
  auto operator<=>(const CellKind&) const = default;
};
CellKind kind_of(const Cell& cell);
Cell pass_of(const CellKind& kind, model::Direction direction);
model::Direction direction_of(const Cell& cell);
std::string cell_name(const CellKind& kind);  // "SEQ1M Q8T1", as model/cell.h names it
std::string cell_name(const Cell& cell);      // its kind's
// "Read" or "Write", and the CSV's "read" or "write".
const char* direction_title(model::Direction direction);
const char* direction_word(model::Direction direction);
constexpr model::Direction directions_in_run_order[2] = {model::Direction::read, model::Direction::write};

// The figures of one cell of a run. A pass a run repeated is folded by
// the suite's one rule (run_document/median.h): its seconds, its rate and each
// latency percentile are each the median of its repeats' own.
struct PassCell {
  Cell cell;
  Precision precision = Precision::exact;
  unsigned short repeats = 1;
  double seconds = no_figure;  // the interval of the pass
  double bytes = no_figure;    // moved by one repeat
  double rate = no_figure;     // bytes per second; no figure for a pass of no tick
};

// A repeat's rate: its bytes over its seconds, no figure for no time.
double repeat_rate(double bytes, double seconds);

// The exit state of a run that ended as it should, as its document names it.
constexpr const char* completed_state = vocabulary::exit_state_name(vocabulary::ExitState::completed);

// A cell a run did not run, and the reason it gives.
struct NotRun {
  CellKind cell;
  std::string reason;
};

// A pass of a run of cells run in rounds until steady (zybench disk
// --steady): each round's IOPS, the window of rounds its figure is, and
// the verdict.
struct SteadyRounds {
  std::string cell;             // "SEQ1M Q8T1"
  std::string pass;             // "sequential_read"
  std::int64_t repeat = 1;
  std::vector<double> rates;    // each round's IOPS
  std::size_t window_first = 0;  // the window's first round, from 1
  bool steady = false;
  std::string verdict;
};

struct Run {
  Program program = Program::zydisk;
  std::string source;         // the file as named on the command line
  std::size_t line = 0;       // where the run starts in it
  std::size_t order = 0;      // position among all runs read, for a stable order
  std::string label;          // empty: none
  std::string shown_as;       // the name it is shown by when not its own (--by=host)
  std::string host;           // empty: not recorded
  std::int64_t started = unknown_time;  // seconds since 1970, UTC
  std::string started_text;   // "2026-12-20 21:55:44" as the run's clock showed it
  std::string started_iso;    // ISO 8601 as recorded (with offset where known)
  std::string state = completed_state;

  // Disk programs.
  std::string drive;
  std::string directory;
  std::int64_t file_size_bytes = 0;
  bool direct = false;
  bool prepared = false;  // the file written in full before the timed passes
  // The load its mode line or document gives for the whole run, and each of
  // its passes' unless a pass says otherwise.
  int queue_depth = 1;
  int jobs = 1;           // jobs at once, each with a file of its own; the figures are all of them together
  int seconds_decimals = 9;   // a log keeps hundredths, a document nanoseconds
  double tick_seconds = 1e-9;  // the clock that timed the passes
  std::vector<PassCell> passes;  // in the order of their cells
  // Empty without latency, else one per entry of passes (NaN where a pass
  // has none).
  std::vector<PassLatency> latency;

  // A run of cells (zybench's, format 3): each pass drawn for a time, the
  // cells in the order the run ran them, and the cells it did not run and
  // why. A run of fixed work has none of these.
  bool of_cells = false;
  double seconds_per_pass = no_figure;
  double warmup_seconds = no_figure;
  std::vector<CellKind> cell_order;
  std::vector<NotRun> not_run;  // by cell (sort_not_run)
  // In the order they ran; none without --steady. Only the chart draws
  // them, so a run packed for the table leaves them out.
  std::vector<SteadyRounds> steady_rounds;

  // SYSTEM. A test repeated within the run is shown as the median of its repeats.
  bool has_row[system_row_count] = {};
  unsigned short row_repeats[system_row_count] = {};
  double row_seconds[system_row_count] = {};
  double row_operations_rate[system_row_count] = {};
  double row_bytes_rate[system_row_count] = {};
};

void clear_figures(Run& run);

// The runs of each program, in the order shown (by start time). A deque
// grows without copying what it holds, so a long history takes the memory of
// its runs and no more.
using RunList = std::deque<Run>;
using ShownRuns = RunList[program_count];

// What names a run in a table row or a legend: its label, else its host and
// directory, else the file and line it came from (unless it stands for its
// host).
std::string run_name(const Run& run);

// The run's own load, and the cell of a pass of it at that load.
Load run_load(const Run& run);
Cell run_cell(const Run& run, std::int32_t record_bytes, int pass);

// The pass of a cell, made where the run has none yet, in its place in the
// order (with no latency where the run has some).
PassCell& add_pass(Run& run, const Cell& cell);

// The index in run.passes of the pass of a cell, or -1.
int find_pass(const Run& run, const Cell& cell);

// A cell named, at the end of the order where it is not there yet: `held`
// holds the cells of the order, to find one in time that does not grow with it.
void add_to_cell_order(std::vector<CellKind>& order, std::set<CellKind>& held, const CellKind& kind);

// Cells not run sorted by cell, each once, the first reason given kept;
// the reason for a cell among them, or nullptr.
void sort_not_run(std::vector<NotRun>& cells);
const std::string* not_run_reason(const std::vector<NotRun>& sorted, const CellKind& kind);
inline const std::string* not_run_reason(const Run& run, const CellKind& kind) {
  return not_run_reason(run.not_run, kind);
}

// Each pass's precision from its seconds and the run's tick.
void judge_precision(Run& run);

// The rate of a pass as it is drawn: for a pass under one tick, the least
// it can be.
double shown_rate(const Run& run, const PassCell& cell);

// The latency of run.passes[index], or nullptr.
const PassLatency* latency_of(const Run& run, std::size_t index);

// The mode of a disk run: "cached", "direct" or "direct, queue depth N",
// then ", N jobs" and ", prepared" where they apply; of a pass, with the
// load of its cell. A run of cells names no load (each cell names its own)
// but the time of each pass and of the warm-up: "direct, prepared, 5 s per
// pass, 1 s warm-up".
std::string run_mode(const Run& run);
std::string pass_mode(const Run& run, const Load& load);

}  // namespace zychart
