#include "zychart/run.h"

#include <cmath>

namespace zychart {

const char* const pass_titles[pass_count] = {"Sequential write", "Sequential read", "Random write", "Random read"};


const double latency_percentiles[latency_point_count] = {0, 50, 90, 99, 99.9, 99.99, 100};
const char* const latency_point_names[latency_point_count] = {"min_ns",    "p50_ns",    "p90_ns", "p99_ns",
                                                             "p99_9_ns",  "p99_99_ns", "max_ns"};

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

void clear_figures(Run& run) {
  for (int s = 0; s < record_size_count; ++s) {
    for (int p = 0; p < pass_count; ++p) {
      run.has_pass[s][p] = false;
      run.repeats[s][p] = 0;
      run.precision[s][p] = Precision::exact;
      run.pass_seconds[s][p] = no_figure;
      run.pass_bytes[s][p] = no_figure;
    }
  }
  for (int r = 0; r < system_row_count; ++r) {
    run.has_row[r] = false;
    run.row_repeats[r] = 0;
    run.row_seconds[r] = no_figure;
    run.row_operations_rate[r] = no_figure;
    run.row_bytes_rate[r] = no_figure;
  }
  run.latency.clear();
}

std::string run_name(const Run& run) {
  if (!run.shown_as.empty()) return run.shown_as;
  if (!run.label.empty()) return run.label;
  if (!run.host.empty()) return run.directory.empty() ? run.host : run.host + ":" + run.directory;
  return run.source + ":" + std::to_string(run.line);
}

void judge_precision(Run& run) {
  for (int s = 0; s < record_size_count; ++s)
    for (int p = 0; p < pass_count; ++p) {
      if (!run.has_pass[s][p]) continue;
      double ticks = std::round(run.pass_seconds[s][p] / run.tick_seconds);
      run.precision[s][p] = !(ticks >= 1) ? Precision::under_one_tick
                            : ticks < fine_ticks ? Precision::coarse
                                                 : Precision::exact;
    }
}

double shown_rate(const Run& run, int size, int pass) {
  if (!run.has_pass[size][pass]) return no_figure;
  if (run.precision[size][pass] == Precision::under_one_tick) {
    double bytes = run.pass_bytes[size][pass];
    return known(bytes) && bytes > 0 ? bytes / (run.tick_seconds / 2) : no_figure;
  }
  return pass_rate(run, size, pass);
}

double pass_rate(const Run& run, int size, int pass) {
  double seconds = run.pass_seconds[size][pass];
  return run.has_pass[size][pass] && seconds > 0 ? run.pass_bytes[size][pass] / seconds : no_figure;
}

const PassLatency* latency_of(const Run& run, int size, int pass) {
  if (run.latency.empty()) return nullptr;
  const PassLatency& latency = run.latency[static_cast<std::size_t>(size * pass_count + pass)];
  return known(latency.ns[latency_p50]) ? &latency : nullptr;
}

std::string run_mode(const Run& run) {
  std::string mode = !run.direct ? "cached"
                     : run.queue_depth > 1 ? "direct, queue depth " + std::to_string(run.queue_depth)
                                           : "direct";
  if (run.jobs > 1) mode += ", " + std::to_string(run.jobs) + " jobs";
  return run.prepared ? mode + ", prepared" : mode;
}

}  // namespace zychart
