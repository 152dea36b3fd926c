#pragma once
// One run of a benchmark program as ZYCHART reads it back, from a JSON document
// or from a block of a disk program's log.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>
#include "results/vocabulary.h"


namespace zychart {

enum class Program { zydisk, zydt, system };
constexpr int program_count = 3;
const char* program_name(Program program);

// The six record sizes of the disk programs and their four passes, in the
// order the programs run them.
constexpr int record_size_count = vocabulary::record_size_count;
inline constexpr const auto& record_sizes = vocabulary::record_sizes;
constexpr int pass_count = vocabulary::pass_count;
inline constexpr const auto& pass_names = vocabulary::pass_names;  // "sequential_write", ...
extern const char* const pass_titles[pass_count];    // "Sequential write", ...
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

// The latency of a pass's records: the minimum, p50, p90, p99, p99.9, p99.99
// and the maximum, in nanoseconds.
constexpr int latency_point_count = 7;
extern const double latency_percentiles[latency_point_count];  // 0, 50, ... 100
extern const char* const latency_point_names[latency_point_count];  // "min_ns", "p50_ns", ...
constexpr int latency_p50 = 1, latency_p99 = 3;
struct PassLatency {
  double ns[latency_point_count];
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
  std::string state = "completed";
  std::string unshown_sizes;  // " 32768 1048576 ": record sizes read but given no column

  // Disk programs.
  std::string drive;
  std::string directory;
  std::int64_t file_size_bytes = 0;
  bool direct = false;
  bool prepared = false;  // the file written in full before the timed passes
  int queue_depth = 1;
  int jobs = 1;           // jobs at once, each with a file of its own; the figures are all of them together
  int seconds_decimals = 9;   // a log keeps hundredths, a document nanoseconds
  double tick_seconds = 1e-9;  // the clock that timed the passes
  // A pass repeated within the run is shown as the median of its repeats.
  bool has_pass[record_size_count][pass_count] = {};
  unsigned short repeats[record_size_count][pass_count] = {};
  Precision precision[record_size_count][pass_count] = {};
  double pass_seconds[record_size_count][pass_count] = {};
  double pass_bytes[record_size_count][pass_count] = {};
  // Empty without latency, else one per record size and pass (NaN where a
  // pass has none).
  std::vector<PassLatency> latency;

  // SYSTEM. A test repeated within the run is shown as the median of its repeats.
  bool has_row[system_row_count] = {};
  unsigned short row_repeats[system_row_count] = {};
  double row_seconds[system_row_count] = {};
  double row_operations_rate[system_row_count] = {};
  double row_bytes_rate[system_row_count] = {};
};

void clear_figures(Run& run);

// What names a run in a table row or a legend: its label, else its host and
// directory, else the file and line it came from (unless it stands for its
// host).
std::string run_name(const Run& run);

// Each pass's precision from its seconds and the run's tick.
void judge_precision(Run& run);

// A pass's bytes per second: its bytes over its seconds (the median of its
// repeats' seconds); NaN for a pass of no tick.
double pass_rate(const Run& run, int size, int pass);

// The rate of a pass as it is drawn: for a pass under one tick, the least
// it can be.
double shown_rate(const Run& run, int size, int pass);

const PassLatency* latency_of(const Run& run, int size, int pass);

// The mode of a disk run: "cached", "direct" or "direct, queue depth N".
std::string run_mode(const Run& run);

}  // namespace zychart
