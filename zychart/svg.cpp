// The chart: for each disk program a panel per pass type with throughput
// against record size, a line per run; SYSTEM's rates as bars grouped by
// test; one legend per program naming each run. Plain SVG 1.1 with no
// scripts or styles, so that browsers and image viewers draw it alike.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "zychart/output.h"
#include "zychart/text.h"

namespace zychart {
namespace {

constexpr double chart_width = 1240;
constexpr double margin = 20;
constexpr double panel_width = 400;
constexpr double panel_height = 250;
constexpr double panel_gap = 24;
constexpr double plot_left = 64, plot_right = 14, plot_top = 28, plot_bottom = 46;
constexpr double legend_x = margin + 2 * panel_width + panel_gap + 30;
constexpr double legend_row = 17;
constexpr std::size_t legend_characters = 60;
constexpr const char* font = "DejaVu Sans, Verdana, Arial, Helvetica, sans-serif";

// Ten colours told apart also by most colour-blind readers; runs beyond ten
// take them again with another marker and a dashed line.
constexpr const char* palette[10] = {"#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f",
                                     "#edc948", "#b07aa1", "#ff9da7", "#9c755f", "#7f7f7f"};
constexpr int marker_count = 4;
constexpr const char* dashes[marker_count] = {"", "6 3", "2 2", "8 3 2 3"};

const char* colour_of(std::size_t run) { return palette[run % 10]; }
int marker_of(std::size_t run) { return static_cast<int>(run / 10 % marker_count); }

std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string out = text;
  if (out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
  return out;
}

// An axis figure: 0.5, 2, 1000, 20000.
std::string tick_label(double value) {
  char text[64];
  std::snprintf(text, sizeof text, value < 1 ? "%.2g" : "%.0f", value);
  return text;
}

void add_text(std::string& out, double x, double y, const std::string& content, const std::string& attributes) {
  out += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" " + attributes + ">" + xml_text(content) +
         "</text>\n";
}

void add_line(std::string& out, double x1, double y1, double x2, double y2, const std::string& attributes) {
  out += "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" +
         number(y2) + "\" " + attributes + "/>\n";
}

void add_marker(std::string& out, int marker, double x, double y, const char* colour) {
  std::string fill = std::string("fill=\"") + colour + "\"";
  switch (marker) {
    case 0:
      out += "<circle cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"3.5\" " + fill + "/>";
      break;
    case 1:
      out += "<rect x=\"" + number(x - 3.5) + "\" y=\"" + number(y - 3.5) + "\" width=\"7\" height=\"7\" " + fill +
             "/>";
      break;
    case 2:
      out += "<path d=\"M" + number(x) + " " + number(y - 4.5) + "L" + number(x + 4) + " " + number(y + 3) + "L" +
             number(x - 4) + " " + number(y + 3) + "Z\" " + fill + "/>";
      break;
    default:
      out += "<path d=\"M" + number(x) + " " + number(y - 4.5) + "L" + number(x + 4.5) + " " + number(y) + "L" +
             number(x) + " " + number(y + 4.5) + "L" + number(x - 4.5) + " " + number(y) + "Z\" " + fill + "/>";
      break;
  }
  out += "\n";
}

// A logarithmic throughput axis over whole decades around the figures shown.
struct LogAxis {
  double low = 1, high = 10;  // powers of ten
};

LogAxis log_axis(const std::vector<double>& figures) {
  double smallest = 0, largest = 0;
  for (double figure : figures) {
    if (!known(figure) || figure <= 0) continue;
    smallest = smallest == 0 ? figure : std::min(smallest, figure);
    largest = std::max(largest, figure);
  }
  LogAxis axis;
  if (largest == 0) return axis;
  // Bounds at 1, 2 or 5 times a power of ten, the nearest around the figures.
  double decade = std::pow(10.0, std::floor(std::log10(smallest)));
  axis.low = decade;
  for (double step : {2.0, 5.0, 10.0})
    if (step * decade <= smallest) axis.low = step * decade;
  decade = std::pow(10.0, std::floor(std::log10(largest)));
  axis.high = 10 * decade;
  for (double step : {5.0, 2.0, 1.0})
    if (step * decade >= largest) axis.high = step * decade;
  if (axis.high <= axis.low) axis.high = axis.low * 2;
  return axis;
}

double log_position(const LogAxis& axis, double value, double bottom, double top) {
  double share = (std::log10(value) - std::log10(axis.low)) / (std::log10(axis.high) - std::log10(axis.low));
  return bottom + (top - bottom) * share;
}

// A linear axis from 0 to a round figure at or above the largest.
double round_top(double largest) {
  if (!(largest > 0)) return 1;
  double decade = std::pow(10.0, std::floor(std::log10(largest)));
  for (double step : {1.0, 2.0, 2.5, 4.0, 5.0, 6.0, 8.0, 10.0})
    if (step * decade >= largest) return step * decade;
  return 10 * decade;
}

struct Plot {
  double left, top, right, bottom;  // the area inside the axes
};

Plot plot_of(double x, double y, double width, double height) {
  return Plot{x + plot_left, y + plot_top, x + width - plot_right, y + height - plot_bottom};
}

void add_frame(std::string& out, const Plot& plot, const std::string& title, const std::string& x_title,
               const std::string& y_title) {
  out += "<rect x=\"" + number(plot.left) + "\" y=\"" + number(plot.top) + "\" width=\"" +
         number(plot.right - plot.left) + "\" height=\"" + number(plot.bottom - plot.top) +
         "\" fill=\"#fbfbfb\" stroke=\"#999999\" stroke-width=\"1\"/>\n";
  add_text(out, (plot.left + plot.right) / 2, plot.top - 10, title,
           "text-anchor=\"middle\" font-size=\"13\" font-weight=\"bold\"");
  if (!x_title.empty())
    add_text(out, (plot.left + plot.right) / 2, plot.bottom + 38, x_title, "text-anchor=\"middle\" font-size=\"11\"");
  double middle = (plot.top + plot.bottom) / 2;
  add_text(out, plot.left - 48, middle, y_title,
           "text-anchor=\"middle\" font-size=\"11\" transform=\"rotate(-90 " + number(plot.left - 48) + " " +
               number(middle) + ")\"");
}

void add_log_ticks(std::string& out, const Plot& plot, const LogAxis& axis) {
  double decades = std::log10(axis.high / axis.low);
  double first = std::pow(10.0, std::floor(std::log10(axis.low) + 1e-9));
  for (double decade = first; decade <= axis.high * 1.0001; decade *= 10) {
    for (double step : {1.0, 2.0, 5.0}) {
      double value = decade * step;
      if (value < axis.low * 0.9999 || value > axis.high * 1.0001 || (step != 1.0 && decades > 3)) continue;
      double y = log_position(axis, value, plot.bottom, plot.top);
      add_line(out, plot.left, y, plot.right, y,
               step == 1.0 ? "stroke=\"#cfcfcf\" stroke-width=\"1\"" : "stroke=\"#e6e6e6\" stroke-width=\"1\"");
      add_text(out, plot.left - 5, y + 4, tick_label(value), "text-anchor=\"end\" font-size=\"10\"");
    }
  }
}

double size_position(const Plot& plot, int size_index) {
  // Record sizes double from one to the next: equal steps on a log axis.
  return plot.left + 14 + (plot.right - plot.left - 28) * size_index / (record_size_count - 1);
}

std::string run_description(const Run& run) {
  std::string text = fit(run_name(run), 22) + " \u00b7 " + run.started_text.substr(0, 16);
  if (run.program != Program::system) {
    text += " \u00b7 " + std::to_string(run.file_size_bytes / 1048576) + " MiB";
    if (run.direct) text += run.queue_depth > 1 ? ", direct, QD " + std::to_string(run.queue_depth) : ", direct";
  }
  return fit(text, legend_characters);
}

// Legend rows from `y` on; returns the height used.
double add_legend(std::string& out, const std::vector<Run>& runs, double y, bool lines) {
  add_text(out, legend_x, y + 12, "Runs (" + std::to_string(runs.size()) + ")",
           "font-size=\"12\" font-weight=\"bold\"");
  y += 22;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    double row = y + legend_row * static_cast<double>(r);
    out += "<g class=\"legend-entry\">\n";
    const char* colour = colour_of(r);
    if (lines) {
      std::string dash = dashes[marker_of(r)];
      add_line(out, legend_x, row + 6, legend_x + 24, row + 6,
               std::string("stroke=\"") + colour + "\" stroke-width=\"2\"" +
                   (dash.empty() ? "" : " stroke-dasharray=\"" + dash + "\""));
      add_marker(out, marker_of(r), legend_x + 12, row + 6, colour);
    } else {
      out += "<rect x=\"" + number(legend_x + 5) + "\" y=\"" + number(row) + "\" width=\"14\" height=\"12\" fill=\"" +
             colour + "\"/>\n";
    }
    add_text(out, legend_x + 30, row + 10, run_description(runs[r]), "font-size=\"10.5\"");
    out += "</g>\n";
  }
  return 22 + legend_row * static_cast<double>(runs.size());
}

double disk_section(std::string& out, Program program, const std::vector<Run>& runs, double y) {
  int passes = passes_of(program);
  add_text(out, margin, y + 16, std::string(program_name(program)) + ": throughput by record size, per pass",
           "font-size=\"15\" font-weight=\"bold\"");
  y += 26;
  for (int p = 0; p < passes; ++p) {
    double x = margin + (p % 2) * (panel_width + panel_gap);
    double top = y + (p / 2) * panel_height;
    Plot plot = plot_of(x, top, panel_width, panel_height);
    std::vector<double> figures;
    for (const Run& run : runs)
      for (int s = 0; s < record_size_count; ++s) figures.push_back(run.pass_rate[s][p] / 1e6);
    LogAxis axis = log_axis(figures);
    add_frame(out, plot, pass_titles[p], "Record size, bytes (log scale)", "Throughput, MB/s (log scale)");
    add_log_ticks(out, plot, axis);
    for (int s = 0; s < record_size_count; ++s) {
      double sx = size_position(plot, s);
      add_line(out, sx, plot.bottom, sx, plot.bottom + 4, "stroke=\"#999999\"");
      add_text(out, sx, plot.bottom + 16, std::to_string(record_sizes[s]), "text-anchor=\"middle\" font-size=\"10\"");
    }
    for (std::size_t r = 0; r < runs.size(); ++r) {
      const Run& run = runs[r];
      const char* colour = colour_of(r);
      out += std::string("<g class=\"series\" data-pass=\"") + pass_names[p] + "\">\n<title>" +
             xml_text(run_description(run) + ", " + pass_titles[p]) + "</title>\n";
      std::string path;
      bool pen_down = false;
      for (int s = 0; s < record_size_count; ++s) {
        double figure = run.pass_rate[s][p] / 1e6;
        if (!known(figure) || figure <= 0) {
          pen_down = false;  // a pass over no clock tick leaves a gap
          continue;
        }
        double py = log_position(axis, figure, plot.bottom, plot.top);
        path += (pen_down ? "L" : "M") + number(size_position(plot, s)) + " " + number(py);
        pen_down = true;
        add_marker(out, marker_of(r), size_position(plot, s), py, colour);
      }
      if (!path.empty()) {
        std::string dash = dashes[marker_of(r)];
        out += "<path d=\"" + path + "\" fill=\"none\" stroke=\"" + colour +
               "\" stroke-width=\"1.8\" stroke-linejoin=\"round\"" +
               (dash.empty() ? "" : " stroke-dasharray=\"" + dash + "\"") + "/>\n";
      }
      out += "</g>\n";
    }
  }
  double panels = panel_height * ((passes + 1) / 2);
  double legend = add_legend(out, runs, y, true);
  return 26 + std::max(panels, legend) + 20;
}

// One panel of bars: a group per test of `rows`, a bar per run.
void add_bar_panel(std::string& out, const std::vector<Run>& runs, const Plot& plot, int first_row, int row_count,
                   bool bytes, std::vector<std::string>& series) {
  double largest = 0;
  for (const Run& run : runs)
    for (int r = first_row; r < first_row + row_count; ++r) {
      double figure = (bytes ? run.row_bytes_rate[r] : run.row_operations_rate[r]) / 1e6;
      if (known(figure)) largest = std::max(largest, figure);
    }
  double top = round_top(largest);
  for (int k = 0; k <= 5; ++k) {
    double value = top * k / 5;
    double y = plot.bottom - (plot.bottom - plot.top) * k / 5;
    add_line(out, plot.left, y, plot.right, y, "stroke=\"#dddddd\" stroke-width=\"1\"");
    add_text(out, plot.left - 5, y + 4, number(value), "text-anchor=\"end\" font-size=\"10\"");
  }
  double group_width = (plot.right - plot.left) / row_count;
  double bar = std::min(22.0, group_width * 0.8 / static_cast<double>(std::max<std::size_t>(runs.size(), 1)));
  for (int g = 0; g < row_count; ++g) {
    double centre = plot.left + group_width * (g + 0.5);
    add_text(out, centre, plot.bottom + 16, system_row_titles[first_row + g],
             "text-anchor=\"middle\" font-size=\"11\"");
    double start = centre - bar * static_cast<double>(runs.size()) / 2;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      double figure = (bytes ? runs[r].row_bytes_rate[first_row + g] : runs[r].row_operations_rate[first_row + g]) / 1e6;
      if (!known(figure)) continue;
      double height = (plot.bottom - plot.top) * std::min(figure / top, 1.0);
      series[r] += "<rect x=\"" + number(start + bar * static_cast<double>(r)) + "\" y=\"" +
                   number(plot.bottom - height) + "\" width=\"" + number(std::max(bar - 1, 1.0)) + "\" height=\"" +
                   number(height) + "\" fill=\"" + colour_of(r) + "\"><title>" +
                   xml_text(run_description(runs[r]) + ", " + system_row_titles[first_row + g] + ": " +
                            number(figure)) +
                   "</title></rect>\n";
    }
  }
}

double system_section(std::string& out, const std::vector<Run>& runs, double y) {
  add_text(out, margin, y + 16, "SYSTEM: processor and memory rates", "font-size=\"15\" font-weight=\"bold\"");
  y += 26;
  double width = 2 * panel_width + panel_gap;
  std::vector<std::string> series(runs.size());
  Plot processor = plot_of(margin, y, width, panel_height);
  add_frame(out, processor, "Processor tests", "", "Million operations per second");
  add_bar_panel(out, runs, processor, 0, system_processor_rows, false, series);
  Plot memory = plot_of(margin, y + panel_height, width, panel_height);
  add_frame(out, memory, "Memory exercises", "", "MB/s (1 MB = 1,000,000 bytes)");
  add_bar_panel(out, runs, memory, system_processor_rows, system_row_count - system_processor_rows, true, series);
  for (const std::string& bars : series) out += "<g class=\"series\" data-pass=\"system\">\n" + bars + "</g>\n";
  double legend = add_legend(out, runs, y, false);
  return 26 + std::max(2 * panel_height, legend) + 20;
}

std::string time_span(const ShownRuns& runs) {
  std::string first, last;
  for (const std::vector<Run>& these : runs)
    for (const Run& run : these) {
      if (run.started == unknown_time) continue;
      if (first.empty() || run.started_text < first) first = run.started_text;
      if (last.empty() || run.started_text > last) last = run.started_text;
    }
  if (first.empty()) return "";
  return first == last ? first.substr(0, 16) : first.substr(0, 16) + " to " + last.substr(0, 16);
}

}  // namespace

std::string svg_chart(const ShownRuns& runs) {
  std::string body;
  double y = margin;
  std::string counts;
  std::size_t total = 0;
  for (int p = 0; p < program_count; ++p) {
    if (runs[p].empty()) continue;
    counts += (counts.empty() ? "" : ", ") + std::to_string(runs[p].size()) + " " +
              program_name(static_cast<Program>(p));
    total += runs[p].size();
  }
  add_text(body, margin, y + 20, "Benchmark runs compared: " + (total == 0 ? std::string("none") : counts),
           "font-size=\"20\" font-weight=\"bold\"");
  std::string span = time_span(runs);
  add_text(body, margin, y + 40, (span.empty() ? std::string() : span + ".  ") +
                                     "Throughput in MB/s of 1,000,000 bytes; file sizes in MiB.",
           "font-size=\"12\" fill=\"#444444\"");
  y += 56;
  for (int p = 0; p < program_count; ++p) {
    if (runs[p].empty()) continue;
    Program program = static_cast<Program>(p);
    y += program == Program::system ? system_section(body, runs[p], y) : disk_section(body, program, runs[p], y);
  }
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + number(chart_width) +
         "\" height=\"" + number(y + margin) + "\" viewBox=\"0 0 " + number(chart_width) + " " + number(y + margin) +
         "\" font-family=\"" + font + "\">\n";
  out += "<title>Benchmark runs compared</title>\n";
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  return out + body + "</svg>\n";
}

}  // namespace zychart
