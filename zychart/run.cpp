#include "zychart/run.h"

#include <cmath>

namespace zychart {

const char* const pass_names[pass_count] = {"sequential_write", "sequential_read", "random_write", "random_read"};
const char* const pass_titles[pass_count] = {"Sequential write", "Sequential read", "Random write", "Random read"};

const char* const system_row_names[system_row_count] = {"null_loop",     "integer_add", "integer_multiply",
                                                        "floating_point", "create_arrays", "copy_array",
                                                        "random_copy_array"};
const char* const system_row_titles[system_row_count] = {"Null loop",     "Integer",    "Multiply",
                                                         "Floating point", "Create arrays", "Copy array",
                                                         "Random copy array"};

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
    run.size_rate[s] = no_figure;
    for (int p = 0; p < pass_count; ++p) {
      run.has_pass[s][p] = false;
      run.pass_seconds[s][p] = no_figure;
      run.pass_bytes[s][p] = no_figure;
      run.pass_rate[s][p] = no_figure;
    }
  }
  for (int r = 0; r < system_row_count; ++r) {
    run.has_row[r] = false;
    run.row_seconds[r] = no_figure;
    run.row_operations_rate[r] = no_figure;
    run.row_bytes_rate[r] = no_figure;
  }
}

const std::string& run_name(const Run& run) {
  if (!run.shown_as.empty()) return run.shown_as;
  if (!run.label.empty()) return run.label;
  if (!run.host.empty()) return run.host;
  return run.source;
}

std::string run_mode(const Run& run) {
  if (!run.direct) return "cached";
  if (run.queue_depth > 1) return "direct, queue depth " + std::to_string(run.queue_depth);
  return "direct";
}

}  // namespace zychart
