// The comparison table: a section per program, a row per run, a column per
// record size (disk) or test (SYSTEM).
#include <algorithm>
#include <string>

#include "zychart/output.h"
#include "zychart/text.h"

namespace zychart {
namespace {

constexpr std::size_t widest_name = 30;

std::string left(const std::string& text, std::size_t width) {
  std::string out = fit(text, width);
  return out + std::string(width - text_width(out), ' ');
}

std::string right(const std::string& text, std::size_t width) {
  std::size_t used = text_width(text);
  return (used < width ? std::string(width - used, ' ') : std::string()) + text;
}

std::size_t name_width(const std::vector<Run>& runs) {
  std::size_t width = 3;
  for (const Run& run : runs) width = std::max(width, text_width(run_name(run)));
  return std::min(width, widest_name);
}

std::string size_text(const Run& run) {
  // The programs' megabytes of 1,048,576 bytes, as their reports name the file.
  if (run.file_size_bytes % 1048576 == 0) return std::to_string(run.file_size_bytes / 1048576);
  return millions(static_cast<double>(run.file_size_bytes) / 1048576.0 * 1e6);
}

std::string mode_text(const Run& run) {
  std::string mode = run_mode(run);
  if (run.state != "completed") mode += ", " + printable(run.state);
  return mode;
}

std::string disk_section(Program program, const std::vector<Run>& runs) {
  std::size_t names = name_width(runs);
  std::size_t modes = 4;
  for (const Run& run : runs) modes = std::max(modes, text_width(mode_text(run)));
  std::string out = std::string(program_name(program)) +
                    ": throughput in MB/s (1 MB = 1,000,000 bytes), all passes of each record size together\n";
  out += left("RUN", names) + "  " + left("STARTED", 19) + "  DRIVE  SIZE MiB  " + left("MODE", modes);
  for (int size : record_sizes) out += right(std::to_string(size), 9);
  out += "\n";
  for (const Run& run : runs) {
    out += left(run_name(run), names) + "  " + left(run.started_text, 19) + "  " + left(run.drive, 5) + "  " +
           right(size_text(run), 8) + "  " + left(mode_text(run), modes);
    for (double rate : run.size_rate) out += right(millions(rate), 9);
    out += "\n";
  }
  return out;
}

std::string system_section(const std::vector<Run>& runs) {
  static const char* const headings[system_row_count] = {"NULL LOOP", "INTEGER", "MULTIPLY", "FLOAT",
                                                         "CREATE",    "COPY",    "RANDOM COPY"};
  std::size_t names = name_width(runs);
  std::string out =
      "SYSTEM: processor tests in millions of operations per second, memory exercises in MB/s "
      "(1 MB = 1,000,000 bytes)\n";
  out += left("RUN", names) + "  " + left("STARTED", 19) + " ";
  for (const char* heading : headings) out += right(heading, std::max<std::size_t>(10, text_width(heading) + 1));
  out += "\n";
  for (const Run& run : runs) {
    out += left(run_name(run), names) + "  " + left(run.started_text, 19) + " ";
    for (int r = 0; r < system_row_count; ++r) {
      double rate = r < system_processor_rows ? run.row_operations_rate[r] : run.row_bytes_rate[r];
      out += right(millions(rate), std::max<std::size_t>(10, text_width(headings[r]) + 1));
    }
    out += "\n";
  }
  return out;
}

}  // namespace

std::string millions(double per_second) {
  if (!known(per_second)) return "-";
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", per_second / 1e6);
  return text;
}

void write_table(std::FILE* out, const ShownRuns& runs) {
  bool first = true;
  for (int p = 0; p < program_count; ++p) {
    const std::vector<Run>& these = runs[p];
    if (these.empty()) continue;
    Program program = static_cast<Program>(p);
    std::string section = program == Program::system ? system_section(these) : disk_section(program, these);
    if (!first) std::fputs("\n", out);
    std::fputs(section.c_str(), out);
    first = false;
  }
  if (first) std::fputs("No runs to show.\n", out);
}

}  // namespace zychart
