// The chart: for each disk program's fixed work a panel per pass type with
// throughput against record size, a line per series (a band from the least
// to the most of its runs when it has several), a latency panel per pass
// when the runs timed their records; for its runs of cells a panel per cell,
// read and write, a bar per run, or with runs grouped each series' runs as
// lines over time; SYSTEM's rates as bars grouped by test; one legend per
// program naming each series. Plain SVG 1.1 with no scripts or styles,
// so that browsers and image viewers draw it alike.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "run_document/vocabulary.h"
#include "zychart/output.h"
#include "zychart/series.h"
#include "zychart/text.h"

namespace zychart {
namespace {

// All sizes are in the chart's own units, and y grows downward. Two panels stand side by side, the
// left from x = 20 to 420 and the right from 444 to 844, with the legend beside them.
constexpr double chart_width = 1240;
constexpr double margin = 20;
constexpr double panel_width = 400;
constexpr double panel_height = 250;
constexpr double panel_gap = 24;
// The room a panel leaves around its plot: the left for the rotated axis title and the tick
// labels, the bottom for tick labels at 16 below the plot and the axis title at 38. A panel of 400
// by 250 has a plot of 322 by 176.
constexpr double plot_left = 64, plot_right = 14, plot_top = 28, plot_bottom = 46;
// 30 units right of the second panel: 20 + 2 x 400 + 24 + 30 = 874. Text and keys placed from here
// share the strip left over up to the margin.
constexpr double legend_x = margin + 2 * panel_width + panel_gap + 30;
// The height of a legend entry of one line; add_legend adds legend_line for each line after the
// first.
constexpr double legend_row = 17;
constexpr const char* font = "DejaVu Sans, Verdana, Arial, Helvetica, sans-serif";

// Ten colours told apart also by most colour-blind readers; runs beyond ten
// take them again with another marker and a dashed line.
constexpr const char* palette[10] = {"#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f",
                                     "#edc948", "#b07aa1", "#ff9da7", "#9c755f", "#7f7f7f"};
// One index picks both the marker and the dash, so this count must match the shapes add_marker
// draws (three cases and the default) as well as the entries of dashes.
constexpr int marker_count = 4;
constexpr const char* dashes[marker_count] = {"", "6 3", "2 2", "8 3 2 3"};

// Past this many series a panel draws lines alone, so that the chart of a
// long history stays small.
constexpr std::size_t most_marked_series = 60;

// The colour number must not be negative; numbers from ten on wrap, so 13 draws in the same colour
// as 3, and marker_of has to tell the two apart.
const char* colour_of(const Series& series) { return palette[series.colour % 10]; }
// The marker of a series' line at its load_index-th load: its own at the
// first, the next ones at the others, so that one series' loads tell apart.
int marker_of(const Series& series, std::size_t load_index = 0) {
  // The sum wraps at four: a series of style 3 draws its first load with marker 3, its second with
  // 0 and its third with 1.
  return static_cast<int>((static_cast<std::size_t>(series.style) + load_index) % marker_count);
}

std::string number(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string out = text;
  if (out.size() > 2 && out.compare(out.size() - 2, 2, ".0") == 0) out.resize(out.size() - 2);
  return out;
}

// An axis figure: 0.5, 2, 1000, 20000.
std::string tick_label(double value) {
  // Two significant digits below 1 and whole numbers from 1 on. The callers' ticks fit this:
  // logarithmic ticks are 1, 2 or 5 times a power of ten, and those of the convergence panel are
  // whole tens, so nothing is rounded away.
  char text[64];
  std::snprintf(text, sizeof text, value < 1 ? "%.2g" : "%.0f", value);
  return text;
}

// The content is escaped here, so callers pass it plain; escaping it before would show the
// escapes. The attributes go in as they stand and must be markup already, with any text in them
// escaped by the caller.
void add_text(std::string& out, double x, double y, const std::string& content, const std::string& attributes) {
  out += "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" " + attributes + ">" + xml_text(content) +
         "</text>\n";
}

void add_line(std::string& out, double x1, double y1, double x2, double y2, const std::string& attributes) {
  out += "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" +
         number(y2) + "\" " + attributes + "/>\n";
}

// A filled marker for a figure to trust; an open one for a figure from few
// clock ticks.
void add_marker(std::string& out, int marker, double x, double y, const char* colour, bool open = false) {
  // An open marker is filled white rather than left unfilled, so that a line drawn before it does
  // not show through its middle.
  std::string fill = open ? std::string("fill=\"#ffffff\" stroke=\"") + colour + "\" stroke-width=\"1.5\""
                          : std::string("fill=\"") + colour + "\"";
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
  // These bounds stand when no figure can be drawn, so that an empty panel still has an axis and
  // log_position a range to divide by.
  double low = 1, high = 10;  // powers of ten
};

// The bounds for a set of figures, from which the unknown, zero and negative are left out since
// they have no logarithm. Figures from 30 to 450 give an axis from 20 to 500. Zero can mark "none
// seen yet" in smallest and largest because no zero gets past the filter.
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
  // The steps rise, so the last one that fits is the greatest bound not above the smallest figure.
  // The step of 10 matters when log10 of a power of ten rounds to just under the whole number and
  // the decade comes out one too low.
  for (double step : {2.0, 5.0, 10.0})
    if (step * decade <= smallest) axis.low = step * decade;
  decade = std::pow(10.0, std::floor(std::log10(largest)));
  axis.high = 10 * decade;
  // The steps fall here, so the last one that still reaches the largest figure is the least such
  // bound: 450 settles on 500, while 700 keeps the 1000 set before the loop.
  for (double step : {5.0, 2.0, 1.0})
    if (step * decade >= largest) axis.high = step * decade;
  // Figures that are all exactly on a step give equal bounds: all at 200 would make an axis from
  // 200 to 200. The top is doubled to 400, since log_position divides by the distance between the
  // logarithms.
  if (axis.high <= axis.low) axis.high = axis.low * 2;
  return axis;
}

// Maps the low bound to `bottom` and the high one to `top`; on an axis from 10 to 1000 the value
// 100 falls halfway. The value must be above zero, and one outside the axis lands outside the
// plot, which is why the callers clamp figures first.
double log_position(const LogAxis& axis, double value, double bottom, double top) {
  double share = (std::log10(value) - std::log10(axis.low)) / (std::log10(axis.high) - std::log10(axis.low));
  return bottom + (top - bottom) * share;
}

// A linear axis from 0 to a round figure at or above the largest.
double round_top(double largest) {
  // Written as a negation so that a figure that is not a number takes this branch too. The result
  // is above zero, which the bar panels need as they divide by it. The largest figure 230 gives
  // 250, and 310 gives 400.
  if (!(largest > 0)) return 1;
  double decade = std::pow(10.0, std::floor(std::log10(largest)));
  for (double step : {1.0, 2.0, 2.5, 4.0, 5.0, 6.0, 8.0, 10.0})
    if (step * decade >= largest) return step * decade;
  return 10 * decade;
}

// In drawing coordinates, so `top` is the smaller number and a height is bottom - top.
struct Plot {
  double left, top, right, bottom;  // the area inside the axes
};

// From a panel's outer corner and size to the area inside its axes: a panel of 400 by 250 at (20,
// 46) has its plot from x = 84 to 406 and from y = 74 to 250.
Plot plot_of(double x, double y, double width, double height) {
  return Plot{x + plot_left, y + plot_top, x + width - plot_right, y + height - plot_bottom};
}

// Must come before the ticks, lines and bars of a panel: SVG paints in document order, and the
// filled rectangle would cover what was written earlier. An empty x_title is left out, for panels
// whose groups carry names of their own.
void add_frame(std::string& out, const Plot& plot, const std::string& title, const std::string& x_title,
               const std::string& y_title) {
  out += "<rect x=\"" + number(plot.left) + "\" y=\"" + number(plot.top) + "\" width=\"" +
         number(plot.right - plot.left) + "\" height=\"" + number(plot.bottom - plot.top) +
         "\" fill=\"#fbfbfb\" stroke=\"#999999\" stroke-width=\"1\"/>\n";
  add_text(out, (plot.left + plot.right) / 2, plot.top - 10, title,
           "text-anchor=\"middle\" font-size=\"13\" font-weight=\"bold\"");
  if (!x_title.empty())
    add_text(out, (plot.left + plot.right) / 2, plot.bottom + 38, x_title, "text-anchor=\"middle\" font-size=\"11\"");
  // The y title is placed at its anchor 48 units left of the plot and turned about that same
  // point, so it reads upward and stays centred on the plot's height.
  double middle = (plot.top + plot.bottom) / 2;
  add_text(out, plot.left - 48, middle, y_title,
           "text-anchor=\"middle\" font-size=\"11\" transform=\"rotate(-90 " + number(plot.left - 48) + " " +
               number(middle) + ")\"");
}

// Grid lines with labels at 1, 2 and 5 times each power of ten inside the axis. An axis from 20 to
// 500 gets 20, 50, 100, 200 and 500.
void add_log_ticks(std::string& out, const Plot& plot, const LogAxis& axis) {
  double decades = std::log10(axis.high / axis.low);
  // The walk starts at the power of ten at or below the low bound. The small addition keeps a
  // bound that is itself a power of ten in its own decade when its logarithm comes out a hair low.
  double first = std::pow(10.0, std::floor(std::log10(axis.low) + 1e-9));
  for (double decade = first; decade <= axis.high * 1.0001; decade *= 10) {
    for (double step : {1.0, 2.0, 5.0}) {
      double value = decade * step;
      // The bounds are widened by a ten-thousandth because repeated multiplying by ten may miss
      // them by a rounding, which would lose the first or last tick. Over more than three decades
      // the 2s and 5s are dropped so that labels do not crowd.
      if (value < axis.low * 0.9999 || value > axis.high * 1.0001 || (step != 1.0 && decades > 3)) continue;
      double y = log_position(axis, value, plot.bottom, plot.top);
      add_line(out, plot.left, y, plot.right, y,
               step == 1.0 ? "stroke=\"#cfcfcf\" stroke-width=\"1\"" : "stroke=\"#e6e6e6\" stroke-width=\"1\"");
      add_text(out, plot.left - 5, y + 4, tick_label(value), "text-anchor=\"end\" font-size=\"10\"");
    }
  }
}

// The record sizes a panel shows, on a log axis from the least to the most.
struct SizeAxis {
  std::vector<std::int32_t> sizes;
  // Kept as logarithms because size_position works on them; equal values mean a single size.
  double low = 0, high = 0;  // log2 of the least and the most
};

// The sizes must be in rising order, as the axis takes its ends from the first and last. With no
// sizes in the section the known record sizes are used, so front() and back() have something to
// return and the empty panel still shows ticks.
SizeAxis size_axis(const std::vector<Series>& section) {
  SizeAxis axis;
  axis.sizes = section_record_sizes(section);
  if (axis.sizes.empty()) axis.sizes.assign(std::begin(record_sizes), std::end(record_sizes));
  axis.low = std::log2(axis.sizes.front());
  axis.high = std::log2(axis.sizes.back());
  return axis;
}

// Places a size by its logarithm, so that each doubling takes the same distance: between 512 and
// 8192 bytes, 2048 falls in the middle. A single size goes to the centre, where the division below
// would otherwise be by zero.
double size_position(const Plot& plot, const SizeAxis& axis, std::int32_t record_bytes) {
  // 14 units are left free at either side, so that markers of the first and last size stay clear
  // of the frame.
  double width = plot.right - plot.left - 28;
  if (axis.high <= axis.low) return plot.left + 14 + width / 2;
  return plot.left + 14 + width * (std::log2(record_bytes) - axis.low) / (axis.high - axis.low);
}

// "512", "4K", "1M" where the full bytes would crowd the axis.
std::string size_label(std::int32_t record_bytes, bool short_form) {
  using vocabulary::bytes_per_kibibyte, vocabulary::bytes_per_mebibyte;
  // Full bytes are kept below 1024 even in the short form; above that 4096 reads "4K" and 1048576
  // reads "1M".
  if (!short_form || record_bytes < bytes_per_kibibyte) return std::to_string(record_bytes);
  if (record_bytes < bytes_per_mebibyte) return std::to_string(record_bytes / bytes_per_kibibyte) + "K";
  return std::to_string(record_bytes / bytes_per_mebibyte) + "M";
}

// Begins with a space so that callers can append it straight after a closing quote. A solid line
// yields nothing rather than an empty attribute. The index is the marker's, so marker and dash
// change together.
std::string dash_attribute(const Series& series, std::size_t load_index = 0) {
  std::string dash = dashes[marker_of(series, load_index)];
  return dash.empty() ? "" : " stroke-dasharray=\"" + dash + "\"";
}

// Legend texts, made unique where two series would read alike: the second
// "disk A" is "disk A #2", the third "#3". Up to a thousand characters go in
// the title of each line (a name of a megabyte would go into every title),
// cut to a few lines in the legend. Each text is looked up, not compared with
// every one before it, so that a fleet's thousands of series cost in
// proportion to their number.
constexpr std::size_t longest_title = 1000;

// Returns one text per series at the series' own index; the panels and the legend look texts up by
// that index, so none may be skipped. A text already in use is numbered until it is free, even
// where a series is itself named like a numbered one.
std::vector<std::string> legend_texts(const std::vector<Series>& section) {
  std::vector<std::string> texts;
  std::unordered_set<std::string> taken;
  std::unordered_map<std::string, int> times_seen;
  for (const Series& series : section) {
    std::string text = fit(series_description(series), longest_title);
    // The count is kept per text between series, so a third "disk A" tries "#3" at once instead of
    // going through "#2" again. Inserting other texts later does not matter, as the reference is
    // used within this turn.
    int& seen = times_seen[text];
    std::string unique = text;
    while (!taken.insert(unique).second) unique = text + " #" + std::to_string(++seen + 1);
    texts.push_back(std::move(unique));
  }
  return texts;
}

// Must equal the font-size add_legend writes for its entries: fits_legend measures with this
// number, and a larger size in the markup would run past the chart's edge.
constexpr double legend_font = 10.5;
constexpr double legend_line = 13;
// What is left right of the key: 1240 - 874 - 30 - 20 = 316 units, where 30 is the offset at which
// add_legend starts its text.
constexpr double legend_text_width = chart_width - legend_x - 30 - margin;
constexpr std::size_t most_legend_lines = 4;
// U+2068 opens an isolate, in which text takes its own direction, and U+2069 closes it. Both are
// three bytes in UTF-8, a length legend_pieces relies on when it compares.
constexpr const char* isolate_start = "\u2068";
constexpr const char* isolate_end = "\u2069";

// A width in ems times the font size gives chart units, so a line holds about 30 ems.
bool fits_legend(const std::string& text) { return drawn_ems(text) * legend_font <= legend_text_width; }

// The pieces of a legend text: its parts between " · ", a label's isolate
// kept whole in its part.
std::vector<std::string> legend_pieces(const std::string& text) {
  // The separator stays at the head of the piece it introduces, so the pieces joined give the text
  // back unchanged: "disk A · cached" becomes "disk A" and " · cached". The result has at least
  // one piece, an empty one for an empty text.
  static const std::string separator = " \u00b7 ";
  std::vector<std::string> pieces(1);
  int depth = 0;
  for (std::size_t i = 0; i < text.size();) {
    // The depth is updated before the separator is looked for, so that a dot inside a label is
    // taken as part of the label. A closing mark with nothing open is ignored, or the depth would
    // go below zero and no later separator would match.
    if (text.compare(i, 3, isolate_start) == 0) ++depth;
    if (text.compare(i, 3, isolate_end) == 0 && depth > 0) --depth;
    if (depth == 0 && text.compare(i, separator.size(), separator) == 0 && !pieces.back().empty()) {
      pieces.push_back(separator);
      i += separator.size();
      continue;
    }
    // Takes a whole UTF-8 character: bytes of the form 10xxxxxx continue the one before. Stepping
    // by characters keeps the comparisons above at character starts.
    std::size_t length = 1;
    while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80) ++length;
    pieces.back().append(text, i, length);
    i += length;
  }
  return pieces;
}

// A piece too long for a line, in lines of their own. A line cut inside a
// label's isolate closes it and the next opens it again, so that no cut
// leaves the label's controls to act on the text after it.
std::vector<std::string> cut_piece(const std::string& piece) {
  std::vector<std::string> lines;
  std::string line;
  int depth = 0;
  // Adds one closing mark for each isolate still open. The same function is used to measure a
  // candidate line and to store it, so the width tested is that of the line as it is written.
  auto closed = [&](const std::string& text) {
    std::string out = text;
    for (int k = 0; k < depth; ++k) out += isolate_end;
    return out;
  };
  for (std::size_t i = 0; i < piece.size();) {
    std::size_t length = 1;
    while (i + length < piece.size() && (static_cast<unsigned char>(piece[i + length]) & 0xC0) == 0x80) ++length;
    std::string character = piece.substr(i, length);
    i += length;
    // A line with nothing visible in it yet takes the character however wide it is. Otherwise a
    // character wider than the line, or the opening marks carried over below, would push out a
    // line that shows nothing.
    if (shown_width(line) > 0 && !fits_legend(closed(line + character))) {
      lines.push_back(closed(line));
      line.clear();
      // The new line opens as many isolates as the cut closed, each as U+2068 whichever kind the
      // label used, so the closing marks still to come in the piece find a partner.
      for (int k = 0; k < depth; ++k) line += isolate_start;
    }
    line += character;
    // The isolates the label opened itself count as well as ours.
    if (character == isolate_start || character == "\u2066" || character == "\u2067") ++depth;
    if (character == isolate_end && depth > 0) --depth;
  }
  // The rest is pushed even when empty, so a piece yields at least one line.
  lines.push_back(closed(line));
  return lines;
}

// A legend text in lines that fit beside the panels: whole parts where they
// fit, at most a few lines, the last cut with "~" when more is left.
std::vector<std::string> legend_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (const std::string& piece : legend_pieces(text)) {
    // Lines are filled greedily. The last line of a piece that had to be cut is open to the next
    // piece too, if that still fits after it.
    if (!lines.empty() && fits_legend(lines.back() + piece)) {
      lines.back() += piece;
      continue;
    }
    // A part that starts a line starts with its dot.
    std::string own = !lines.empty() && piece[0] == ' ' ? piece.substr(1) : piece;
    if (fits_legend(own)) {
      lines.push_back(own);
    } else {
      for (const std::string& line : cut_piece(own)) lines.push_back(line);
    }
  }
  // The result has from one to four lines. The lower bound matters as well: add_legend subtracts
  // one from the size, which would wrap for an empty list.
  if (lines.size() > most_legend_lines) {
    lines.resize(most_legend_lines);
    lines.back() += "~";
  }
  return lines;
}

// Legend rows from `y` on; returns the height used.
double add_legend(std::string& out, const std::vector<Series>& section, const std::vector<std::string>& texts, double y,
                  bool lines, bool grouped) {
  // The heading counts the runs behind the series, not the series. Four series of three runs each
  // read "Series (4, of 12 runs)" when grouped, while ungrouped series are counted by their runs
  // alone.
  std::size_t runs = 0;
  for (const Series& series : section) runs += series.runs.size();
  add_text(out, legend_x, y + 12,
           grouped ? "Series (" + std::to_string(section.size()) + ", of " + std::to_string(runs) + " runs)"
                   : "Runs (" + std::to_string(runs) + ")",
           "font-size=\"12\" font-weight=\"bold\"");
  double row = y + 22;
  for (std::size_t r = 0; r < section.size(); ++r) {
    const Series& series = section[r];
    out += "<g class=\"legend-entry\">\n";
    const char* colour = colour_of(series);
    if (lines) {
      // The key repeats what the panels draw: a pale band behind the line for a series of several
      // runs, as add_pass_panel gives it.
      if (series.runs.size() > 1)
        out += "<rect x=\"" + number(legend_x) + "\" y=\"" + number(row + 1) + "\" width=\"24\" height=\"10\" fill=\"" +
               colour + "\" fill-opacity=\"0.2\"/>\n";
      add_line(out, legend_x, row + 6, legend_x + 24, row + 6,
               std::string("stroke=\"") + colour + "\" stroke-width=\"2\"" + dash_attribute(series));
      add_marker(out, marker_of(series), legend_x + 12, row + 6, colour);
    } else {
      out += "<rect x=\"" + number(legend_x + 5) + "\" y=\"" + number(row) + "\" width=\"14\" height=\"12\" fill=\"" +
             colour + "\"/>\n";
    }
    std::vector<std::string> text_lines = legend_lines(texts[r]);
    // A series with a run that did not complete has its text in red, whatever its own colour.
    for (std::size_t k = 0; k < text_lines.size(); ++k)
      add_text(out, legend_x + 30, row + 10 + legend_line * static_cast<double>(k), text_lines[k],
               std::string("font-size=\"10.5\"") + (series.failed > 0 ? " fill=\"#b00020\"" : ""));
    out += "</g>\n";
    row += legend_row + legend_line * static_cast<double>(text_lines.size() - 1);
  }
  return row - y;
}

// The figure drawn for a spread value: MB/s, or percent of the baseline.
double drawn(const Shown& shown, Program program, double rate, const Cell& cell) {
  // Both tests are needed: a baseline may be asked for while this program has no run with that
  // label, and then the figures stay in MB/s. The axis titles test the same two conditions and
  // must change with this one. A percentage may come back unknown, so callers check the result.
  if (!shown.baseline_label.empty() && shown.has_baseline[static_cast<int>(program)])
    return percent_of_baseline(shown, program, rate, cell);
  return rate / 1e6;
}

// Whether a series draws a line of a pass at a load: a series of one load
// always does (a run without figures shows as an empty line), one of
// several only at the loads where it has the pass.
bool draws_line(const Series& series, int pass, const Load& load) {
  if (series.loads.size() <= 1) return true;
  // The load is compared as well as the pass, so a series that ran a pass at one depth draws no
  // empty line for it at another.
  for (const SeriesCell& cell : series.cells)
    if (cell.cell.pass == pass && cell.cell.load == load) return true;
  return false;
}

// A series of several loads names each line's load beside its last point.
void add_load_label(std::string& out, const Series& series, const Load& load, double x, double y) {
  if (series.loads.size() <= 1) return;
  add_text(out, x + 6, y + 3, load_name(load),
           std::string("class=\"load\" font-size=\"9\" fill=\"") + colour_of(series) + "\"");
}

void add_size_ticks(std::string& out, const Plot& plot, const SizeAxis& axis) {
  // A tick's full bytes take some 40 units at this size; closer ticks are named short.
  bool short_form = false;
  // One pair closer than 44 units shortens the labels of the whole axis. With 294 units to share,
  // seven sizes that each double the last stand 49 apart and keep their bytes; eight stand 42
  // apart and become short.
  for (std::size_t s = 1; s < axis.sizes.size(); ++s)
    short_form = short_form ||
                 size_position(plot, axis, axis.sizes[s]) - size_position(plot, axis, axis.sizes[s - 1]) < 44;
  for (std::int32_t size : axis.sizes) {
    double sx = size_position(plot, axis, size);
    add_line(out, sx, plot.bottom, sx, plot.bottom + 4, "stroke=\"#999999\"");
    add_text(out, sx, plot.bottom + 16, size_label(size, short_form), "text-anchor=\"middle\" font-size=\"10\"");
  }
}

// The points a footnote names: the first few in the order drawn, and how
// many in all.
constexpr std::size_t points_named = 6;
// `all` counts each distinct text once, while `first` keeps the few that are spelled out in
// drawing order, which the set does not preserve.
struct PointNotes {
  std::vector<std::string> first;
  std::unordered_set<std::string> all;
  bool empty() const { return all.empty(); }
};
struct Footnotes {
  PointNotes coarse, bound;
};

// The insertion has to be tested first: it records the text for the count even when six are named
// already, and it keeps a repeated text out of both.
void add_point_note(PointNotes& notes, const std::string& text) {
  if (notes.all.insert(text).second && notes.first.size() < points_named) notes.first.push_back(text);
}

// One panel of a pass: a band and a median line per series and load.
void add_pass_panel(std::string& out, const Shown& shown, const std::vector<Series>& section, Program program, int p,
                    const Plot& plot, const SizeAxis& sizes, const std::vector<std::string>& texts, Footnotes& notes) {
  // The axis is fitted to the least and greatest rates rather than the medians, so that the bands
  // lie inside the plot too. Series of cells are left out, as they have panels of their own.
  std::vector<double> figures;
  for (const Series& series : section)
    for (const SeriesCell& cell : series.cells)
      if (cell.cell.pass == p && !series.of_cells)
        for (double rate : {cell.rate.low, cell.rate.high})
          if (known(rate)) figures.push_back(drawn(shown, program, rate, cell.cell));
  LogAxis axis = log_axis(figures);
  bool percent = !shown.baseline_label.empty() && shown.has_baseline[static_cast<int>(program)];
  add_frame(out, plot, pass_titles[p], "Record size, bytes (log scale)",
            percent ? "Percent of " + isolated(fit(shown.baseline_label, 20)) + " (log scale)"
                    : "Throughput, MB/s (log scale)");
  add_log_ticks(out, plot, axis);
  add_size_ticks(out, plot, sizes);
  // Clamped so that a band edge of zero is drawn at the foot of the plot, where its logarithm
  // would have no finite place.
  auto y_of = [&](double figure) {
    return log_position(axis, std::clamp(figure, axis.low, axis.high), plot.bottom, plot.top);
  };
  // Past 60 series the plain markers are dropped, but the open ones of coarse figures and bounds
  // are still drawn, since the footnotes refer to them.
  bool markers = section.size() <= most_marked_series;
  auto at = [p](std::int32_t size, const Load& load) { return Cell{size, static_cast<unsigned char>(p), load}; };
  for (std::size_t r = 0; r < section.size(); ++r) {
    const Series& series = section[r];
    if (series.of_cells) continue;
    const char* colour = colour_of(series);
    for (std::size_t l = 0; l < series.loads.size(); ++l) {
      const Load& load = series.loads[l];
      if (!draws_line(series, p, load)) continue;
      std::string title = pass_title(series, p, load);
      out += std::string("<g class=\"series\" data-pass=\"") + pass_names[p] + "\">\n<title>" +
             xml_text(texts[r] + ", " + title) + "</title>\n";
      if (series.runs.size() > 1) {
        // The band is one closed shape. The upper edge is appended from left to right and each
        // lower point put in front of the ones before, so that the outline runs back from right to
        // left. Sizes without a figure are skipped for both edges at once, which keeps them
        // paired.
        std::string upper, lower;
        for (std::int32_t s : sizes.sizes) {
          const Spread& spread = pass_spread(series, at(s, load));
          if (!known(spread.low)) continue;
          double x = size_position(plot, sizes, s);
          upper += (upper.empty() ? "M" : "L") + number(x) + " " +
                   number(y_of(drawn(shown, program, spread.high, at(s, load))));
          lower = "L" + number(x) + " " + number(y_of(drawn(shown, program, spread.low, at(s, load)))) + lower;
        }
        if (!upper.empty())
          out += "<path class=\"band\" d=\"" + upper + lower + "Z\" fill=\"" + colour +
                 "\" fill-opacity=\"0.18\" stroke=\"none\"/>\n";
      }
      std::string path;
      // Tells whether the next point continues the line or starts a new stretch. With figures at
      // 512 and 2048 and a measured pass without a figure at 1024, the line breaks between them;
      // with nothing measured at 1024 it runs straight through.
      bool pen_down = false;
      double last_x = 0, last_y = 0;
      for (std::int32_t s : sizes.sizes) {
        const Spread& spread = pass_spread(series, at(s, load));
        if (spread.count == 0) continue;  // a size the series' runs did not measure: the line goes on to the next
        double figure = drawn(shown, program, spread.median, at(s, load));
        if (!known(figure) || figure <= 0) {
          pen_down = false;  // a pass with no figure leaves a gap
          continue;
        }
        double x = size_position(plot, sizes, s), y = y_of(figure);
        path += (pen_down ? "L" : "M") + number(x) + " " + number(y);
        pen_down = true;
        last_x = x;
        last_y = y;
        std::string where = isolated(fit(series.name, 22)) + " " + title + " " + std::to_string(s);
        // Tested before `coarse`, as a spread may carry both flags. The point is then drawn with
        // its arrow and listed in one footnote, not in two.
        if (spread.under_one_tick) {
          // At least this: an open marker with an arrow up.
          add_line(out, x, y - 5, x, y - 15, std::string("stroke=\"") + colour + "\" stroke-width=\"1.5\"");
          out += "<path class=\"bound\" d=\"M" + number(x - 3.5) + " " + number(y - 11) + "L" + number(x) + " " +
                 number(y - 16) + "L" + number(x + 3.5) + " " + number(y - 11) + "\" fill=\"none\" stroke=\"" +
                 colour + "\" stroke-width=\"1.5\"/>\n";
          add_marker(out, marker_of(series, l), x, y, colour, true);
          add_point_note(notes.bound, where);
        } else if (spread.coarse) {
          add_marker(out, marker_of(series, l), x, y, colour, true);
          add_point_note(notes.coarse, where);
        } else if (markers) {
          add_marker(out, marker_of(series, l), x, y, colour);
        }
      }
      // Written after the markers, from the points gathered on the way. A series without a figure
      // writes no path and no load label, but its group and title stay in the chart.
      if (!path.empty()) {
        out += "<path d=\"" + path + "\" fill=\"none\" stroke=\"" + colour +
               "\" stroke-width=\"1.8\" stroke-linejoin=\"round\"" + dash_attribute(series, l) + "/>\n";
        add_load_label(out, series, load, last_x, last_y);
      }
      out += "</g>\n";
    }
  }
}

// Latency by percentile: the points on a scale of nines (p90 one step from
// p0, p99 two, p99.9 three), the maximum one step beyond p99.99.
double nines_of(int point) {
  // For example p99 gives -log10(0.01) = 2 and p50 about 0.3. A percentile of 100 would ask for
  // the logarithm of zero, so the maximum is given 5, one step past the 4 of p99.99.
  double q = latency_percentiles[point];
  if (q >= 100) return 5;
  return -std::log10(1 - q / 100);
}

// Draws one record size for a pass, a line per series and load. Latencies come in nanoseconds and
// are divided by 1000 for the axis in microseconds. The minimum counts towards the axis bounds,
// though it has no point of its own.
void add_latency_panel(std::string& out, const std::vector<Series>& section, int p, std::int32_t size, const Plot& plot,
                       const std::vector<std::string>& texts) {
  auto at = [p, size](const Load& load) { return Cell{size, static_cast<unsigned char>(p), load}; };
  std::vector<double> figures;
  for (const Series& series : section)
    if (!series.of_cells)
      for (const Load& load : series.loads)
      for (int k = 0; k < latency_point_count; ++k) figures.push_back(latency_spread(series, at(load), k).median / 1e3);
  LogAxis axis = log_axis(figures);
  add_frame(out, plot, std::string(pass_titles[p]) + ", " + std::to_string(size) + " bytes",
            "Percentile (scale of nines)", "Latency, \u00b5s (log scale)");
  add_log_ticks(out, plot, axis);
  // The 5 is the place nines_of gives the maximum, so the scale fills the plot less 14 units at
  // either end; p99 stands two fifths of the way along.
  auto x_of = [&](int point) { return plot.left + 14 + (plot.right - plot.left - 28) * nines_of(point) / 5; };
  // The order must be that of latency_percentiles, as both are read with the same index.
  static const char* const point_titles[latency_point_count] = {"min", "50", "90", "99", "99.9", "99.99", "max"};
  for (int k = 0; k < latency_point_count; ++k) {
    if (k == 0) continue;  // the minimum shares p0's place on the scale
    add_line(out, x_of(k), plot.bottom, x_of(k), plot.bottom + 4, "stroke=\"#999999\"");
    add_text(out, x_of(k), plot.bottom + 16, point_titles[k], "text-anchor=\"middle\" font-size=\"10\"");
  }
  for (std::size_t r = 0; r < section.size(); ++r) {
    const Series& series = section[r];
    if (series.of_cells) continue;
    const char* colour = colour_of(series);
    for (std::size_t l = 0; l < series.loads.size(); ++l) {
      const Load& load = series.loads[l];
      // The median stands for the whole set: a series without one at this size, pass and load was
      // not timed there and gets no group at all.
      if (latency_spread(series, at(load), latency_p50).count == 0) continue;
      out += std::string("<g class=\"latency-series\" data-pass=\"") + pass_names[p] + "\">\n<title>" +
             xml_text(texts[r] + ", " + pass_title(series, p, load) + " latency") + "</title>\n";
      std::string path;
      double last_x = 0, last_y = 0;
      // Starts after the minimum, which has no tick either. A point without a positive figure is
      // passed over and the line joins its neighbours, unlike in the throughput panels, where a
      // missing figure breaks it.
      for (int k = 1; k < latency_point_count; ++k) {
        double figure = latency_spread(series, at(load), k).median / 1e3;
        if (!known(figure) || figure <= 0) continue;
        double x = x_of(k), y = log_position(axis, std::clamp(figure, axis.low, axis.high), plot.bottom, plot.top);
        path += (path.empty() ? "M" : "L") + number(x) + " " + number(y);
        add_marker(out, marker_of(series, l), x, y, colour);
        last_x = x;
        last_y = y;
      }
      out += "<path d=\"" + path + "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1.8\"" +
             dash_attribute(series, l) + "/>\n";
      if (!path.empty()) add_load_label(out, series, load, last_x, last_y);
      out += "</g>\n";
    }
  }
}

// Nine distinct points give the first six and "; and 3 more".
std::string note_list(const PointNotes& notes) {
  std::string text;
  for (std::size_t k = 0; k < notes.first.size(); ++k) text += (k == 0 ? "" : "; ") + notes.first[k];
  if (notes.all.size() > points_named) text += "; and " + std::to_string(notes.all.size() - points_named) + " more";
  return text;
}

// A note in lines of at most `width` characters, cut after a word where it
// can be, at most `most` lines, the last cut with "~" when more is left.
std::vector<std::string> wrapped(const std::string& text, std::size_t width, std::size_t most) {
  // Both limits must be at least 1: a width of zero would cut nothing off and never finish, and a
  // `most` of zero would never match the line count and so set no limit.
  std::vector<std::string> lines;
  std::string rest = text;
  while (!rest.empty()) {
    // The last line allowed takes all that is left and leaves the cutting to fit(); a rest that is
    // short enough ends the loop the same way.
    if (lines.size() + 1 == most || text_width(rest) <= width) {
      lines.push_back(fit(rest, width));
      break;
    }
    // Counts characters but ends as a byte offset, moved past the continuation bytes so that the
    // cut cannot split a character.
    std::size_t end = 0;
    for (std::size_t characters = 0; end < rest.size() && characters < width; ++characters) {
      ++end;
      while (end < rest.size() && (static_cast<unsigned char>(rest[end]) & 0xC0) == 0x80) ++end;
    }
    // The search includes the position just after the width, so a word that ends exactly there
    // stays whole: "not run yet" at width 7 gives "not run". Without a space to cut at, the line
    // is cut at the full width.
    std::size_t space = rest.rfind(' ', end);
    std::size_t cut = space != std::string::npos && space > 0 ? space : end;
    lines.push_back(rest.substr(0, cut));
    rest.erase(0, cut);
    while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  }
  return lines;
}

// The notes of a cell's panel: the series that hold it but did not run it,
// each with its reason, a few at most.
void add_not_run_notes(std::string& out, const std::vector<Series>& section, const CellKind& kind, const Plot& plot) {
  // Nine lines, 13 units apart from 14 below the top, end 118 units down, inside the 176 of the
  // plot.
  constexpr std::size_t lines_shown = 9, note_width = 58;
  std::vector<std::string> notes;
  for (const Series& series : section) {
    if (!series.of_cells) continue;
    const std::string* reason = not_run_reason(series, kind);
    // A series may hold a reason from one run and figures from another. One that has figures in
    // either direction gets no note, as its bars or points are in the panel.
    bool ran = pass_spread(series, pass_of(kind, model::Direction::read)).count > 0 ||
               pass_spread(series, pass_of(kind, model::Direction::write)).count > 0;
    if (reason != nullptr && !ran) notes.push_back(isolated(fit(series.name, 22)) + ": not run, " + *reason);
  }
  std::size_t line = 0;
  for (std::size_t k = 0; k < notes.size(); ++k) {
    std::vector<std::string> lines = wrapped(notes[k], note_width, 3);
    // While more notes follow, a line is held back for the closing count. With six notes of two
    // lines each, four are drawn in eight lines and the ninth reads "and 2 more not run". Setting
    // k to the end stops the loop once that line is drawn.
    if (line + lines.size() + (k + 1 < notes.size() ? 1 : 0) > lines_shown) {
      lines = {"and " + std::to_string(notes.size() - k) + " more not run"};
      k = notes.size();
    }
    for (const std::string& text : lines)
      add_text(out, plot.left + 6, plot.top + 14 + 13 * static_cast<double>(line++), text,
               "class=\"not-run\" font-size=\"10\" fill=\"#444444\"");
  }
}

// Whether a series of cells ran a cell or says why not.
bool holds_cell(const Series& series, const CellKind& kind) {
  // Counts a series with a reason and no figures as holding the cell, so that it keeps its place
  // among the bars and can be named in the notes.
  return series.of_cells && (pass_spread(series, pass_of(kind, model::Direction::read)).count > 0 ||
                             pass_spread(series, pass_of(kind, model::Direction::write)).count > 0 ||
                             not_run_reason(series, kind) != nullptr);
}

// A bar's figures as the table gives them: MB/s to a tenth and whole IOPS,
// or the percent of the baseline.
std::string figure_title(const Shown& shown, Program program, double rate, const Cell& cell) {
  char text[128];
  if (!shown.baseline_label.empty() && shown.has_baseline[static_cast<int>(program)]) {
    std::snprintf(text, sizeof text, "%.0f%%", drawn(shown, program, rate, cell));
  } else {
    // Operations per second are the rate over the record size: 409,600,000 bytes per second in
    // records of 4096 read "409.6 MB/s, 100000 IOPS".
    std::snprintf(text, sizeof text, "%.1f MB/s, %.0f IOPS", rate / 1e6, rate / cell.record_bytes);
  }
  return text;
}

std::string axis_title(const Shown& shown, Program program, bool log_scale) {
  bool percent = !shown.baseline_label.empty() && shown.has_baseline[static_cast<int>(program)];
  std::string title = percent ? "Percent of " + isolated(fit(shown.baseline_label, 20)) : "Throughput, MB/s";
  return log_scale ? title + " (log scale)" : title;
}

// A cell's panel for runs each its own: read and write, a bar per run, on
// a linear scale from 0.
void add_cell_bar_panel(std::string& out, const Shown& shown, Program program, const std::vector<Series>& section,
                        const CellKind& kind, const Plot& plot, const std::vector<std::string>& texts) {
  // Positions in `section`, not a list of series, because the legend texts share that numbering.
  // Series that do not hold the cell take up no room in the panel.
  std::vector<std::size_t> held;
  double largest = 0;
  for (std::size_t r = 0; r < section.size(); ++r) {
    if (!holds_cell(section[r], kind)) continue;
    held.push_back(r);
    for (model::Direction direction : directions_in_run_order) {
      double figure = drawn(shown, program, pass_spread(section[r], pass_of(kind, direction)).high, pass_of(kind, direction));
      if (known(figure)) largest = std::max(largest, figure);
    }
  }
  add_frame(out, plot, cell_name(kind), "", axis_title(shown, program, false));
  double top = round_top(largest);
  for (int k = 0; k <= 5; ++k) {
    double y = plot.bottom - (plot.bottom - plot.top) * k / 5;
    add_line(out, plot.left, y, plot.right, y, "stroke=\"#dddddd\" stroke-width=\"1\"");
    add_text(out, plot.left - 5, y + 4, number(top * k / 5), "text-anchor=\"end\" font-size=\"10\"");
  }
  double group_width = (plot.right - plot.left) / 2;
  // The bars of a direction share four fifths of its half of the plot. In a half of 161 units five
  // bars reach the limit of 22, while ten are 12.88 wide each. The count is taken as at least 1 to
  // avoid dividing by zero.
  double bar = std::min(22.0, group_width * 0.8 / static_cast<double>(std::max<std::size_t>(held.size(), 1)));
  // One string per bar position, filled over both directions, so that a run's read and write end
  // up in one group of the document although they are drawn apart.
  std::vector<std::string> bars(held.size());
  for (int g = 0; g < 2; ++g) {
    model::Direction direction = directions_in_run_order[g];
    Cell cell = pass_of(kind, direction);
    double centre = plot.left + group_width * (g + 0.5);
    add_text(out, centre, plot.bottom + 16, direction_title(direction), "text-anchor=\"middle\" font-size=\"11\"");
    double start = centre - bar * static_cast<double>(held.size()) / 2;
    for (std::size_t k = 0; k < held.size(); ++k) {
      const Series& series = section[held[k]];
      const Spread& spread = pass_spread(series, cell);
      double figure = drawn(shown, program, spread.median, cell);
      // A run without a figure leaves its slot open, so a run has the same place in both groups.
      if (!known(figure) || figure < 0) continue;
      double height = (plot.bottom - plot.top) * std::min(figure / top, 1.0);
      bars[k] += "<rect x=\"" + number(start + bar * static_cast<double>(k)) + "\" y=\"" +
                 number(plot.bottom - height) + "\" width=\"" + number(std::max(bar - 1, 1.0)) + "\" height=\"" +
                 number(height) + "\" fill=\"" + colour_of(series) + "\"><title>" +
                 xml_text(texts[held[k]] + ", " + cell_name(kind) + " " + direction_title(direction) + ": " +
                          figure_title(shown, program, spread.median, cell)) +
                 "</title></rect>\n";
    }
  }
  for (const std::string& these : bars)
    if (!these.empty()) out += "<g class=\"cell-series\" data-cell=\"" + cell_name(kind) + "\">\n" + these + "</g>\n";
  add_not_run_notes(out, section, kind, plot);
}

// A cell's panel for runs grouped: each series' runs by their start, a line
// for its reads and a dashed one for its writes, on a logarithmic scale.
void add_cell_time_panel(std::string& out, const Shown& shown, Program program, const std::vector<Series>& section,
                         const CellKind& kind, const Plot& plot, const std::vector<std::string>& texts) {
  std::int64_t earliest = 0, latest = 0;
  // A flag of its own, since zero is a valid start time and cannot stand for "none yet".
  bool any_start = false;
  std::vector<double> figures;
  for (const Series& series : section) {
    if (!holds_cell(series, kind)) continue;
    for (const Run* run : series.runs) {
      // A run without a start time has no place on the axis. It is left out of the figures here
      // and out of the line below, so the axis is not stretched for a point that is not drawn.
      if (run->started == unknown_time) continue;
      earliest = any_start ? std::min(earliest, run->started) : run->started;
      latest = any_start ? std::max(latest, run->started) : run->started;
      any_start = true;
      for (model::Direction direction : directions_in_run_order) {
        int found = find_pass(*run, pass_of(kind, direction));
        if (found >= 0)
          figures.push_back(drawn(shown, program, shown_rate(*run, run->passes[static_cast<std::size_t>(found)]),
                                  pass_of(kind, direction)));
      }
    }
  }
  LogAxis axis = log_axis(figures);
  add_frame(out, plot, cell_name(kind), "Start of the run", axis_title(shown, program, true));
  add_log_ticks(out, plot, axis);
  double span = static_cast<double>(latest - earliest);
  // With a single start time, or several the same, the points go to the middle: the span is zero
  // and cannot be divided by. One time label is then drawn, centred, instead of one at each end.
  auto x_of = [&](std::int64_t started) {
    double width = plot.right - plot.left - 28;
    return span > 0 ? plot.left + 14 + width * static_cast<double>(started - earliest) / span
                    : plot.left + 14 + width / 2;
  };
  auto y_of = [&](double figure) {
    return log_position(axis, std::clamp(figure, axis.low, axis.high), plot.bottom, plot.top);
  };
  if (any_start) {
    add_text(out, x_of(earliest), plot.bottom + 16, clock_text_at(earliest),
             std::string("text-anchor=\"") + (span > 0 ? "start" : "middle") + "\" font-size=\"10\"");
    if (span > 0)
      add_text(out, x_of(latest), plot.bottom + 16, clock_text_at(latest), "text-anchor=\"end\" font-size=\"10\"");
  }
  bool markers = section.size() <= most_marked_series;
  for (std::size_t r = 0; r < section.size(); ++r) {
    const Series& series = section[r];
    if (!holds_cell(series, kind)) continue;
    const char* colour = colour_of(series);
    for (std::size_t d = 0; d < 2; ++d) {
      model::Direction direction = directions_in_run_order[d];
      Cell cell = pass_of(kind, direction);
      // The markers are gathered apart from the path so that nothing is written for a direction
      // without points. They go out before the line, which is therefore painted over them.
      std::string path, points;
      double last_x = 0, last_y = 0;
      // The line joins the runs in the order the series holds them and sorts nothing itself; it
      // runs from left to right as far as that order follows their start times.
      for (const Run* run : series.runs) {
        int found = find_pass(*run, cell);
        if (found < 0 || run->started == unknown_time) continue;
        double figure = drawn(shown, program, shown_rate(*run, run->passes[static_cast<std::size_t>(found)]), cell);
        if (!known(figure) || figure <= 0) continue;
        last_x = x_of(run->started);
        last_y = y_of(figure);
        path += (path.empty() ? "M" : "L") + number(last_x) + " " + number(last_y);
        // The direction takes the place of the load index, so the writes of a series get the
        // marker after the one of its reads.
        if (markers) add_marker(points, marker_of(series, d), last_x, last_y, colour);
      }
      if (path.empty()) continue;
      out += "<g class=\"cell-series\" data-cell=\"" + cell_name(kind) + "\" data-direction=\"" +
             direction_word(direction) + "\">\n<title>" +
             xml_text(texts[r] + ", " + cell_name(kind) + " " + direction_title(direction)) + "</title>\n" + points;
      out += "<path d=\"" + path + "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1.8\"" +
             (direction == model::Direction::write ? " stroke-dasharray=\"5 3\"" : "") + "/>\n";
      add_text(out, last_x + 6, last_y + 3, direction_word(direction),
               std::string("class=\"direction\" font-size=\"9\" fill=\"") + colour + "\"");
      out += "</g>\n";
    }
  }
  add_not_run_notes(out, section, kind, plot);
}

// The panels of the runs of cells from `y` on, one per cell in the order the
// runs ran them, two to a row; returns the height used.
double add_cell_panels(std::string& out, const Shown& shown, Program program, const std::vector<Series>& section,
                       const std::vector<std::string>& texts, double y) {
  // Odd counts leave the last row half empty but still pay for it: five cells take three rows, 750
  // units.
  std::vector<CellKind> kinds = section_cells(section);
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    double x = margin + static_cast<double>(k % 2) * (panel_width + panel_gap);
    Plot plot = plot_of(x, y + static_cast<double>(k / 2) * panel_height, panel_width, panel_height);
    if (shown.grouped) {
      add_cell_time_panel(out, shown, program, section, kinds[k], plot, texts);
    } else {
      add_cell_bar_panel(out, shown, program, section, kinds[k], plot, texts);
    }
  }
  return panel_height * static_cast<double>((kinds.size() + 1) / 2);
}

std::string cells_heading(const Shown& shown) {
  return shown.grouped ? ": throughput per cell over time, read and write" : ": throughput per cell, read and write";
}

// Draws one disk program from `y` down and returns the height it took, by which the caller moves
// on. Within it `used` is the height below the heading, and each part is placed at y + used, so a
// part must be added to `used` before the next is drawn.
double disk_section(std::string& out, const Shown& shown, Program program, double y) {
  const std::vector<Series>& section = shown.sections[static_cast<int>(program)];
  bool fixed_work = false, of_cells = false;
  // The conditional picks which of the two flags to set, so a section with both kinds of series
  // ends with both true and gets both sets of panels.
  for (const Series& series : section) (series.of_cells ? of_cells : fixed_work) = true;
  int passes = passes_of(program);
  add_text(out, margin, y + 16,
           std::string(program_name(program)) + (fixed_work ? ": throughput by record size, per pass" : cells_heading(shown)),
           "font-size=\"15\" font-weight=\"bold\"");
  y += 26;
  std::vector<std::string> texts = legend_texts(section);
  Footnotes notes;
  // Lines in the legend where any series is drawn as lines.
  bool legend_lines = fixed_work || shown.grouped;
  double used = 0;
  if (fixed_work) {
    SizeAxis sizes = size_axis(section);
    for (int p = 0; p < passes; ++p) {
      double x = margin + (p % 2) * (panel_width + panel_gap);
      double top = y + (p / 2) * panel_height;
      add_pass_panel(out, shown, section, program, p, plot_of(x, top, panel_width, panel_height), sizes, texts, notes);
    }
    double panels = panel_height * ((passes + 1) / 2);
    // This legend lists the whole section, the series of cells included, so the cell panels below
    // add one of their own only when there was no fixed work.
    double legend = add_legend(out, section, texts, y, legend_lines, shown.grouped);
    // The legend stands beside the panels, so the taller of the two decides where the next part
    // begins.
    used = std::max(panels, legend);
    bool latency = false;
    // One size serves all the latency panels of the section: that of the first series with
    // latency. Other series that did not time this size have no line there.
    std::int32_t size = 4096;
    for (const Series& series : section)
      if (series.has_latency && !latency && !series.of_cells) {
        latency = true;
        size = latency_size(series);
      }
    if (latency) {
      add_text(out, margin, y + used + 20,
               std::string(program_name(program)) + ": latency of a record by percentile, per pass",
               "font-size=\"15\" font-weight=\"bold\"");
      used += 30;
      for (int p = 0; p < passes; ++p) {
        double x = margin + (p % 2) * (panel_width + panel_gap);
        double top = y + used + (p / 2) * panel_height;
        add_latency_panel(out, section, p, size, plot_of(x, top, panel_width, panel_height), texts);
      }
      used += panel_height * ((passes + 1) / 2);
    }
  }
  if (of_cells) {
    if (fixed_work) {
      add_text(out, margin, y + used + 20, std::string(program_name(program)) + cells_heading(shown),
               "font-size=\"15\" font-weight=\"bold\"");
      used += 30;
    }
    used += add_cell_panels(out, shown, program, section, texts, y + used);
    if (!fixed_work) used = std::max(used, add_legend(out, section, texts, y, legend_lines, shown.grouped));
  }
  if (!notes.coarse.empty()) {
    add_text(out, margin, y + used + 14,
             fit("Open markers, from fewer than 100 clock ticks (a log's tick is 0.01 s), off by up to a tick: " +
                     note_list(notes.coarse), 190),
             "class=\"footnote\" font-size=\"10.5\" fill=\"#444444\"");
    used += 16;
  }
  if (!notes.bound.empty()) {
    add_text(out, margin, y + used + 14,
             fit("Arrows, passes shorter than one tick, at least the rate shown: " + note_list(notes.bound), 190),
             "class=\"footnote\" font-size=\"10.5\" fill=\"#444444\"");
    used += 16;
  }
  // The heading, the parts below it and the gap before the next section.
  return 26 + used + 20;
}

// One panel of bars: a group per test of `rows`, a bar per series, its
// median, with a whisker over the range of its runs.
void add_bar_panel(std::string& out, const Shown& shown, const std::vector<Series>& section, const Plot& plot,
                   int first_row, int row_count, const std::vector<std::string>& texts,
                   std::vector<std::string>& bars) {
  bool percent = !shown.baseline_label.empty() && shown.has_baseline[static_cast<int>(Program::system)];
  // The same division serves both kinds of row: operations come out in millions per second and
  // bytes in MB/s.
  auto figure_of = [&](double rate, int r) { return percent ? percent_of_baseline_row(shown, rate, r) : rate / 1e6; };
  double largest = 0;
  // Scaled to the greatest rate of any run rather than the medians, so that the whiskers fit.
  for (const Series& series : section)
    for (int r = first_row; r < first_row + row_count; ++r) {
      double figure = figure_of(series.row[r].high, r);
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
  // Each series has a slot in every group whether it has the test or not, so a bar's place within
  // its group tells the series throughout.
  double bar = std::min(22.0, group_width * 0.8 / static_cast<double>(std::max<std::size_t>(section.size(), 1)));
  auto height_of = [&](double figure) { return (plot.bottom - plot.top) * std::min(figure / top, 1.0); };
  for (int g = 0; g < row_count; ++g) {
    int r = first_row + g;
    double centre = plot.left + group_width * (g + 0.5);
    add_text(out, centre, plot.bottom + 16, system_row_titles[r], "text-anchor=\"middle\" font-size=\"11\"");
    double start = centre - bar * static_cast<double>(section.size()) / 2;
    for (std::size_t k = 0; k < section.size(); ++k) {
      const Spread& spread = section[k].row[r];
      double figure = figure_of(spread.median, r);
      if (!known(figure)) continue;
      double x = start + bar * static_cast<double>(k);
      double height = height_of(figure);
      // Appended to the caller's string for the series, which may hold bars of another panel
      // already.
      bars[k] += "<rect x=\"" + number(x) + "\" y=\"" + number(plot.bottom - height) + "\" width=\"" +
                 number(std::max(bar - 1, 1.0)) + "\" height=\"" + number(height) + "\" fill=\"" +
                 colour_of(section[k]) + "\"><title>" +
                 xml_text(texts[k] + ", " + system_row_titles[r] + ": " + number(figure)) + "</title></rect>\n";
      // A whisker needs at least two runs with the figure; it stands in the middle of the bar as
      // drawn, after the one-unit gap is taken off.
      if (spread.count > 1) {
        double middle = x + std::max(bar - 1, 1.0) / 2;
        bars[k] += "<line class=\"range\" x1=\"" + number(middle) + "\" y1=\"" +
                   number(plot.bottom - height_of(figure_of(spread.low, r))) + "\" x2=\"" + number(middle) +
                   "\" y2=\"" + number(plot.bottom - height_of(figure_of(spread.high, r))) +
                   "\" stroke=\"#222222\" stroke-width=\"1\"/>\n";
      }
    }
  }
}

double system_section(std::string& out, const Shown& shown, double y) {
  const std::vector<Series>& section = shown.sections[static_cast<int>(Program::system)];
  bool percent = !shown.baseline_label.empty() && shown.has_baseline[static_cast<int>(Program::system)];
  add_text(out, margin, y + 16, "SYSTEM: processor and memory rates", "font-size=\"15\" font-weight=\"bold\"");
  y += 26;
  double width = 2 * panel_width + panel_gap;
  std::vector<std::string> texts = legend_texts(section);
  // Shared by the two panels, so that a series' bars of both end up in one group. They are written
  // after both frames, whose backgrounds would otherwise cover them.
  std::vector<std::string> bars(section.size());
  Plot processor = plot_of(margin, y, width, panel_height);
  std::string base = "Percent of " + isolated(fit(shown.baseline_label, 20));
  add_frame(out, processor, "Processor tests", "", percent ? base : "Million operations per second");
  add_bar_panel(out, shown, section, processor, 0, system_processor_rows, texts, bars);
  Plot memory = plot_of(margin, y + panel_height, width, panel_height);
  add_frame(out, memory, "Memory exercises", "", percent ? base : "MB/s (1 MB = 1,000,000 bytes)");
  add_bar_panel(out, shown, section, memory, system_processor_rows, system_row_count - system_processor_rows, texts,
                bars);
  for (const std::string& these : bars) out += "<g class=\"series\" data-pass=\"system\">\n" + these + "</g>\n";
  double legend = add_legend(out, section, texts, y, false, shown.grouped);
  // Two panels one above the other take 500 units; a longer legend beside them pushes the next
  // section further down.
  return 26 + std::max(2 * panel_height, legend) + 20;
}

// The convergence of the passes a run of cells ran until steady (zybench
// disk --steady): a panel per run that has them, each pass's rounds as a
// line of its IOPS in percent of its window's mean, so that passes of any
// cell share the axis; the window's rounds drawn heavier, a pass that was
// not steady dashed, its verdict its title. At most this many panels:
constexpr std::size_t most_convergence_panels = 8;

// Needs every pass to have a window_first from 1 up to its number of rounds: the window runs from
// there to the last round, and its length is the divisor of the mean.
void add_convergence_panel(std::string& out, const Run& run, const Plot& plot) {
  std::size_t most_rounds = 1;
  // Starting from 100 keeps the line of the mean on the axis even if all rounds lie to one side of
  // it.
  double lowest = 100, highest = 100;
  std::vector<std::vector<double>> percents;
  for (const SteadyRounds& pass : run.steady_rounds) {
    // The window's mean becomes 100 percent. Rates of 80, 100, 104 and 96 with a window from round
    // 2 have a mean of 100 and are drawn at 80, 100, 104 and 96 percent.
    double sum = 0;
    for (std::size_t r = pass.window_first - 1; r < pass.rates.size(); ++r) sum += pass.rates[r];
    double mean = sum / static_cast<double>(pass.rates.size() - (pass.window_first - 1));
    percents.emplace_back();
    for (double rate : pass.rates) {
      // A window with a mean of zero has nothing to be a share of, so its rounds are drawn flat at
      // 100 rather than divided by zero.
      double percent = mean > 0 ? rate / mean * 100 : 100;
      percents.back().push_back(percent);
      lowest = std::min(lowest, percent);
      highest = std::max(highest, percent);
    }
    most_rounds = std::max(most_rounds, pass.rates.size());
  }
  // The axis in whole tens of percent around the figures, at most 0 to 300.
  double bottom = std::max(0.0, std::floor(std::min(lowest, 80.0) / 10) * 10);
  // The height is a multiple of 40 so that its four steps are whole tens. Percentages from 75 to
  // 130 give 70 to 150 with a line every 20. The cap of 300 applies before the rounding up, so
  // above a bottom of 0 the top can reach 320; rounds beyond it are clamped to the edge.
  double top = bottom + 40 * std::ceil((std::min(300.0, std::max(highest, 120.0)) - bottom) / 40);
  auto y_of = [&](double percent) {
    return plot.bottom - (plot.bottom - plot.top) * (std::clamp(percent, bottom, top) - bottom) / (top - bottom);
  };
  auto x_of = [&](std::size_t round) {  // from 1
    // A single round goes to the middle, as there is no distance between rounds to divide by.
    if (most_rounds == 1) return (plot.left + plot.right) / 2;
    return plot.left + (plot.right - plot.left) * static_cast<double>(round - 1) / static_cast<double>(most_rounds - 1);
  };
  for (int k = 0; k <= 4; ++k) {
    double value = bottom + (top - bottom) * k / 4;
    add_line(out, plot.left, y_of(value), plot.right, y_of(value), "stroke=\"#dddddd\" stroke-width=\"1\"");
    add_text(out, plot.left - 5, y_of(value) + 4, tick_label(value), "text-anchor=\"end\" font-size=\"10\"");
  }
  add_line(out, plot.left, y_of(100), plot.right, y_of(100), "stroke=\"#888888\" stroke-width=\"1\"");
  // A tenth of the rounds, rounded up, so there are at most ten labels: 25 rounds are labelled 1,
  // 4, 7 and so on to 25.
  std::size_t step = std::max<std::size_t>(1, (most_rounds + 9) / 10);
  for (std::size_t round = 1; round <= most_rounds; round += step)
    add_text(out, x_of(round), plot.bottom + 16, std::to_string(round), "text-anchor=\"middle\" font-size=\"10\"");
  for (std::size_t k = 0; k < run.steady_rounds.size(); ++k) {
    const SteadyRounds& pass = run.steady_rounds[k];
    // Colours go by the pass within this run and have nothing to do with the colour its series has
    // elsewhere.
    const std::string colour = palette[k % 10];
    // Called twice: from 0 for the thin line over all rounds and from the window's first round for
    // the heavy one laid on top of it.
    auto points = [&](std::size_t from) {
      std::string list;
      for (std::size_t r = from; r < percents[k].size(); ++r)
        list += (list.empty() ? "" : " ") + number(x_of(r + 1)) + "," + number(y_of(percents[k][r]));
      return list;
    };
    // Judged by the last four letters of the pass name; the length is checked first because the
    // subtraction would wrap for a shorter one.
    bool reading = pass.pass.size() >= 4 && pass.pass.compare(pass.pass.size() - 4, 4, "read") == 0;
    std::string name = pass.cell + (reading ? " read" : " write") + ", repeat " + std::to_string(pass.repeat);
    std::string dash = pass.steady ? "" : " stroke-dasharray=\"6 3\"";
    out += "<g class=\"convergence\" data-cell=\"" + xml_text(pass.cell) + "\" data-pass=\"" + xml_text(pass.pass) +
           "\" data-steady=\"" + (pass.steady ? "true" : "false") + "\"><title>" + xml_text(name + ": " + pass.verdict) +
           "</title>\n";
    out += "<polyline fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"1.2\"" + dash + " points=\"" + points(0) +
           "\"/>\n";
    out += "<polyline class=\"window\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"3\"" + dash +
           " points=\"" + points(pass.window_first - 1) + "\"/>\n";
    out += "</g>\n";
    // Twelve names at 17 units fit beside the panel's 250. Passes after the twelfth are still
    // drawn and carry their name in their title, though not in this list.
    if (k < 12) {
      double y = plot.top + 4 + legend_row * static_cast<double>(k);
      add_line(out, legend_x, y, legend_x + 18, y, "stroke=\"" + colour + "\" stroke-width=\"3\"" + dash);
      add_text(out, legend_x + 24, y + 4, fit(name, 44), "font-size=\"11\"");
    }
  }
}

double convergence_section(std::string& out, const Shown& shown, double y) {
  std::vector<const Run*> runs;
  for (int p = 0; p < program_count; ++p)
    for (const Series& series : shown.sections[p])
      for (const Run* run : series.runs)
        if (!run->steady_rounds.empty() && std::find(runs.begin(), runs.end(), run) == runs.end() &&
            runs.size() < most_convergence_panels)
          runs.push_back(run);
  // Returns no height and draws no heading, so the caller can add the result whether or not a run
  // has such rounds.
  if (runs.empty()) return 0;
  double start = y;
  add_text(out, margin, y + 16, "Rounds until steady", "font-size=\"15\" font-weight=\"bold\"");
  y += 26;
  for (const Run* run : runs) {
    Plot plot = plot_of(margin, y, 2 * panel_width + panel_gap, panel_height);
    add_frame(out, plot, isolated(fit(run_name(*run), 60)), "Round", "IOPS, percent of the window's mean");
    add_convergence_panel(out, *run, plot);
    y += panel_height;
  }
  return y - start + 20;
}

// Start times are compared as text, which gives the order of time as long as they are written year
// first with fields of fixed width. Runs without a known time are passed over, and an empty result
// means there was none.
std::string time_span(const Shown& shown) {
  std::string first, last;
  for (const std::vector<Series>& section : shown.sections)
    for (const Series& series : section)
      for (const Run* run : series.runs) {
        if (run->started == unknown_time) continue;
        if (first.empty() || run->started_text < first) first = run->started_text;
        if (last.empty() || run->started_text > last) last = run->started_text;
      }
  if (first.empty()) return "";
  return first == last ? first : first + " to " + last;
}

}  // namespace

// The sections go into `body` first, because the height in the opening tag is known after the last
// of them has returned its own. The tag and background are then put in front.
std::string svg_element(const Shown& shown) {
  std::string body;
  double y = margin;
  std::string counts;
  std::size_t total = 0;
  for (int p = 0; p < program_count; ++p) {
    std::size_t runs = 0;
    for (const Series& series : shown.sections[p]) runs += series.runs.size();
    // A program without runs is left out of the counts, and below it gets no section either.
    if (runs == 0) continue;
    counts += (counts.empty() ? "" : ", ") + std::to_string(runs) + " " + program_name(static_cast<Program>(p));
    total += runs;
  }
  add_text(body, margin, y + 20, "Benchmark runs compared: " + (total == 0 ? std::string("none") : counts),
           "font-size=\"20\" font-weight=\"bold\"");
  std::string span = time_span(shown);
  std::string units = "Throughput in MB/s of 1,000,000 bytes; file sizes in MiB.";
  if (!shown.baseline_label.empty()) units = "Figures in percent of the median of the runs labelled " +
                                             isolated(fit(shown.baseline_label, 30)) + ".";
  // Looks over all programs at once, so that the line under the title explains bands and points
  // where some section draws them.
  bool fixed_work = false, of_cells = false;
  for (const std::vector<Series>& section : shown.sections)
    for (const Series& series : section) (series.of_cells ? of_cells : fixed_work) = true;
  if (shown.grouped && fixed_work) units += " Lines: the median of a series; bands: its least to its most.";
  if (shown.grouped && of_cells) units += " Cells over time: a point per run.";
  add_text(body, margin, y + 40, (span.empty() ? std::string() : span + ".  ") + units,
           "font-size=\"12\" fill=\"#444444\"");
  y += 56;
  for (int p = 0; p < program_count; ++p) {
    if (shown.sections[p].empty()) continue;
    Program program = static_cast<Program>(p);
    // Each section draws from the y it is given and returns its height, which is what places the
    // next one; a part that drew without counting its height would be overlapped.
    y += program == Program::system ? system_section(body, shown, y) : disk_section(body, shown, program, y);
  }
  y += convergence_section(body, shown, y);
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + number(chart_width) +
                    "\" height=\"" + number(y + margin) + "\" viewBox=\"0 0 " + number(chart_width) + " " +
                    number(y + margin) + "\" font-family=\"" + font + "\">\n";
  out += "<title>Benchmark runs compared</title>\n";
  // Written before the body, as whatever comes first lies at the back.
  out += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  return out + body + "</svg>\n";
}

// Runs ungrouped and without a baseline. The series point into `runs`, which the caller keeps
// alive for the length of this call.
std::string svg_chart(const ShownRuns& runs) { return svg_chart(shown_series(runs, GroupBy::none, "")); }

// The XML declaration is added here and not in svg_element, because a file of its own may begin
// with one while an element placed inside a page may not.
std::string svg_chart(const Shown& shown) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + svg_element(shown);
}

}  // namespace zychart
