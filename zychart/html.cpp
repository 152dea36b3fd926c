// The page: one HTML file that holds everything it shows (the chart as
// inline SVG, a few lines of script that sort the tables, no file or address
// it loads), so that it opens from a file or a mail as it is.
#include <cstdint>
#include <string>
#include <vector>

#include "run_document/vocabulary.h"
#include "zychart/output.h"
#include "zychart/series.h"
#include "zychart/text.h"

namespace zychart {
namespace {

// Builds the whole page in one string, from this fixed head to the closing tags. html_page adds
// the summary, a table of the single runs, one section for each program that has series, the chart
// and the script. The runs table reads the runs as they were loaded, while the sections read the
// series prepared in Shown. Small helpers turn plain text into table cells, so the table builders
// hand them text and not markup.
constexpr char page_start[] =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>Benchmark runs compared</title>\n<style>\n"
    "body{font-family:'DejaVu Sans',Verdana,Arial,sans-serif;margin:1.5em;color:#222;max-width:1300px}\n"
    "h1{font-size:1.5em}h2{font-size:1.2em;margin-top:1.6em}h3{font-size:1em;margin:1em 0 .3em}\n"
    "table{border-collapse:collapse;font-size:13px;margin-bottom:.5em}\n"
    "th,td{border:1px solid #ccc;padding:2px 7px;text-align:right;white-space:nowrap}\n"
    "th{background:#eef;cursor:pointer;user-select:none}th[aria-sort=ascending]::after{content:' \\25B2'}\n"
    "th[aria-sort=descending]::after{content:' \\25BC'}td.text,th.text{text-align:left}\n"
    "tr.failed td{color:#b00020}p.note{color:#444;font-size:13px}figure{margin:1em 0}div.wide{overflow-x:auto}\n"
    "</style>\n</head>\n<body>\n";

// Sorts a table by the column whose heading was clicked, by number where the
// cells hold one (a bound's ">" and a spread's "±" aside), else by text; a
// second click reverses.
constexpr char sort_script[] =
    "<script>\n"
    "(function () {\n"
    "  function key(cell) {\n"
    "    var text = cell.textContent.trim();\n"
    "    var number = parseFloat(text.replace(/^[>]/, '').replace(/,/g, ''));\n"
    "    return isNaN(number) || !/^[>]?-?[0-9.]/.test(text) ? text.toLowerCase() : number;\n"
    "  }\n"
    "  document.querySelectorAll('table.sortable th').forEach(function (heading) {\n"
    "    heading.addEventListener('click', function () {\n"
    "      var table = heading.closest('table'), body = table.tBodies[0];\n"
    "      var column = Array.prototype.indexOf.call(heading.parentNode.children, heading);\n"
    "      var up = heading.getAttribute('aria-sort') !== 'ascending';\n"
    "      table.querySelectorAll('th').forEach(function (other) { other.removeAttribute('aria-sort'); });\n"
    "      heading.setAttribute('aria-sort', up ? 'ascending' : 'descending');\n"
    "      var rows = Array.prototype.slice.call(body.rows);\n"
    "      rows.sort(function (a, b) {\n"
    "        var x = key(a.cells[column]), y = key(b.cells[column]);\n"
    "        if (typeof x !== typeof y) { x = String(x); y = String(y); }\n"
    "        return (x < y ? -1 : x > y ? 1 : 0) * (up ? 1 : -1);\n"
    "      });\n"
    "      rows.forEach(function (row) { body.appendChild(row); });\n"
    "    });\n"
    "  });\n"
    "})();\n"
    "</script>\n";

// A text cell holds what a reader set (a label, a host, a directory, a
// state): isolated, so that no bidirectional control in it reorders the row.
std::string cell(const std::string& text, bool is_text = false) {
  // A figure is only escaped, while a reader's text is isolated too and takes the class that the
  // stylesheet aligns left.
  return is_text ? "<td class=\"text\">" + html_isolated(text) + "</td>" : "<td>" + xml_text(text) + "</td>";
}

// The flag sets only the alignment here, and should agree with the one given to the cells of the
// same column. The text is escaped but not isolated, so it suits fixed headings and not names that
// a reader set.
std::string heading(const std::string& text, bool is_text = false) {
  return std::string(is_text ? "<th class=\"text\">" : "<th>") + xml_text(text) + "</th>";
}

// One row for each run, in the order of the lists. The sort script finds a row's cell by the
// position of the clicked heading, so each row must have exactly as many cells as there are
// headings, in the same order.
std::string runs_table(const ShownRuns& runs) {
  std::string out = "<h2>Runs</h2>\n<div class=\"wide\"><table class=\"sortable\" id=\"runs\">\n<thead><tr>";
  // The drive only where a run names one: zybench's runs name their directory.
  bool drives = false;
  // One disk run with a drive is enough to give the whole table the column. A system run does not
  // count, as its drive cell is left empty below.
  for (const RunList& these : runs)
    for (const Run& run : these) drives = drives || (run.program != Program::system && !run.drive.empty());
  // The Drive heading hangs on the same flag as the drive cell in the rows; changing one without
  // the other would shift every column after it. Names are compared as strings because comparing
  // the pointers would not compare the text.
  for (const char* name : {"Program", "Run", "Started", "Host", "Directory", "Drive", "Size MiB", "Mode", "State"})
    if (drives || std::string(name) != "Drive") out += heading(name, std::string(name) != "Size MiB");
  out += heading("From", true) + "</tr></thead>\n<tbody>\n";
  for (const RunList& these : runs)
    for (const Run& run : these) {
      // A system run has no file, so its size, mode and drive cells are written empty rather than
      // left out, which keeps the later cells under their headings.
      bool disk = run.program != Program::system;
      out += run.state != completed_state ? "<tr class=\"failed\">" : "<tr>";
      out += cell(program_name(run.program), true) + cell(run_name(run), true) + cell(run.started_text, true) +
             cell(run.host, true) + cell(run.directory, true) + (drives ? cell(disk ? run.drive : "", true) : "") +
             cell(disk ? std::to_string(run.file_size_bytes / vocabulary::bytes_per_mebibyte) : "") +
             cell(disk ? run_mode(run) : "", true) + cell(run.state, true) +
             cell(run.source + ":" + std::to_string(run.line), true) + "</tr>\n";
    }
  return out + "</tbody>\n</table></div>\n";
}

// A series's name, isolated, with its count of runs or its start, as its
// rows say it: a text cell.
std::string series_cell(const Series& series) {
  // Three runs give "name (3 runs)", and a single run gives its name and start. The series must
  // hold at least one run, since front() is called on its list.
  std::string after = series.runs.size() > 1 ? " (" + std::to_string(series.runs.size()) + " runs)"
                                             : " \u00b7 " + series.runs.front()->started_text;
  return "<td class=\"text\">" + html_isolated(series.name) + xml_text(after) + "</td>";
}

// A measure's title with the baseline's label in it isolated.
std::string measure_title(const Shown& shown, const Measure& measure) {
  // The label is looked for between " of " and " (", so that the same letters elsewhere in the
  // title are not taken for it. With the label "old" in a title "Rate of old (x)" the match is at
  // 4; adding 4 for " of " gives 8, where the label starts. Without a label or a match the title
  // is escaped whole.
  const std::string& label = shown.baseline_label;
  std::size_t at = label.empty() ? std::string::npos : measure.title.find(" of " + label + " (");
  if (at == std::string::npos) return xml_text(measure.title);
  at += 4;
  return xml_text(measure.title.substr(0, at)) + html_isolated(label) + xml_text(measure.title.substr(at + label.size()));
}

// A series with even one run that did not fail is not marked red.
bool all_failed(const Series& series) { return series.failed == static_cast<int>(series.runs.size()); }

// The runs of cells: a row per series, cell and direction, in the order its
// runs ran them, a column per measure.
std::string cell_table(const Shown& shown, Program program) {
  // A section can mix series of cells with series of fixed work. This table takes the first kind
  // only, so the latency columns, too, depend on those series alone.
  const std::vector<Series>& section = shown.sections[static_cast<int>(program)];
  bool latency = false;
  for (const Series& series : section) latency = latency || (series.of_cells && series.has_latency);
  std::vector<Measure> measures = disk_measures(shown, program, latency);
  std::string out = "<h3>By cell" + std::string(shown.grouped ? ", the median of the runs \u00b1 half their range" : "") +
                    "</h3>\n<div class=\"wide\"><table class=\"sortable\">\n<thead><tr>" + heading("Series", true);
  if (shown.grouped) out += heading("Runs");
  out += heading("Cell", true) + heading("Direction", true);
  // The column shows the short heading, and the full title appears when the pointer rests on it.
  for (const Measure& measure : measures) out += "<th title=\"" + xml_text(measure.title) + "\">" +
                                                 xml_text(measure.heading) + "</th>";
  // A note where a cell was not run: its reason, in a column of its own at
  // the end, so that the figures' columns stay as narrow as their figures.
  bool notes = false;
  // Decided over the whole section before the first row, because the heading and every row must
  // agree on whether the column is there.
  for (const Series& series : section) notes = notes || (series.of_cells && !series.not_run.empty());
  if (notes) out += heading("Note", true);
  out += "</tr></thead>\n<tbody>\n";
  for (const Series& series : section) {
    if (!series.of_cells) continue;
    for (const CellKind& kind : series.cell_order)
      for (model::Direction direction : directions_in_run_order) {
        // Each direction gets its row even where the cell was not run, so that the note has a row
        // to stand in.
        Cell pass = pass_of(kind, direction);
        out += all_failed(series) ? "<tr class=\"failed\">" : "<tr>";
        out += series_cell(series);
        if (shown.grouped) out += cell(std::to_string(series.runs.size()));
        out += cell(cell_name(kind), true) + cell(direction_title(direction), true);
        for (const Measure& measure : measures) {
          // A scale of 0 stands for "per record": the value is divided by the record size, so
          // 4,096,000 bytes a second in records of 4,096 bytes show as 1,000 operations a second.
          // The 1.0 keeps the division from being done in integers, which would give 0 for any
          // size above 1.
          double scale = measure.scale != 0 ? measure.scale : 1.0 / kind.record_bytes;
          out += cell(spread_text(measure.spread(series, pass), scale, measure.decimals, shown.grouped));
        }
        // The reason is kept by cell and not by direction, so it is shown only where this
        // direction has no figures. A cell that some runs of the series did complete shows its
        // figures and an empty note.
        const std::string* reason = not_run_reason(series, kind);
        if (notes) out += cell(reason != nullptr && pass_spread(series, pass).count == 0 ? "not run: " + *reason : "", true);
        out += "</tr>\n";
      }
  }
  return out + "</tbody>\n</table></div>\n";
}

// Fixed work gets a table for each measure, with passes as rows and record sizes as columns; runs
// of cells share the one table of cell_table, where the measures are the columns. A section
// holding both kinds gets both.
std::string disk_tables(const Shown& shown, Program program) {
  const std::vector<Series>& section = shown.sections[static_cast<int>(program)];
  bool latency = false, fixed_work = false, of_cells = false;
  for (const Series& series : section) {
    (series.of_cells ? of_cells : fixed_work) = true;
    // Leaves out the series of cells, whose latency cell_table looks at itself; otherwise they
    // could add latency tables here with no figures in them.
    latency = latency || (!series.of_cells && series.has_latency);
  }
  // Worked out once for the section, so that all its tables have the same columns in the same
  // order.
  std::vector<std::int32_t> sizes = section_record_sizes(section);
  std::string out;
  for (const Measure& measure : disk_measures(shown, program, latency)) {
    // Without fixed work no table is begun, which avoids tables of headings with no rows.
    if (!fixed_work) break;
    out += "<h3>" + measure_title(shown, measure) + (shown.grouped ? ", the median of the runs \u00b1 half their range" : "") +
           "</h3>\n<div class=\"wide\"><table class=\"sortable\">\n<thead><tr>" + heading("Series", true);
    if (shown.grouped) out += heading("Runs");
    out += heading("Pass", true);
    for (std::int32_t size : sizes) out += heading(std::to_string(size));
    out += "</tr></thead>\n<tbody>\n";
    for (const Series& series : section) {
      if (series.of_cells) continue;
      for (const PassRow& row : pass_rows(series)) {
        out += all_failed(series) ? "<tr class=\"failed\">" : "<tr>";
        out += series_cell(series);
        if (shown.grouped) out += cell(std::to_string(series.runs.size()));
        out += cell(row.title, true);
        for (std::int32_t size : sizes) {
          // The same rule for a scale of 0 as in cell_table, but here the record size is the
          // column's, so the scale has to be worked out for each cell.
          double scale = measure.scale != 0 ? measure.scale : 1.0 / size;
          out += cell(spread_text(measure.spread(series, row_cell(row, size)), scale, measure.decimals, shown.grouped));
        }
        out += "</tr>\n";
      }
    }
    out += "</tbody>\n</table></div>\n";
  }
  if (of_cells) out += cell_table(shown, program);
  return out;
}

// One row for each series and one column for each test.
std::string system_table(const Shown& shown) {
  const std::vector<Series>& section = shown.sections[static_cast<int>(Program::system)];
  std::string out = "<h3>Processor tests in millions of operations per second, memory exercises in MB/s</h3>\n"
                    "<div class=\"wide\"><table class=\"sortable\">\n<thead><tr>" + heading("Series", true);
  for (const char* title : system_row_titles) out += heading(title);
  out += "</tr></thead>\n<tbody>\n";
  for (const Series& series : section) {
    out += "<tr>" + series_cell(series);
    // One factor serves both kinds of column: 250,000,000 a second shows as 250.0, be it
    // operations in millions or bytes in MB.
    for (int r = 0; r < system_row_count; ++r) out += cell(spread_text(series.row[r], 1e-6, 1, shown.grouped));
    out += "</tr>\n";
  }
  return out + "</tbody>\n</table></div>\n";
}

}  // namespace

std::string html_page(const ShownRuns& runs, const Shown& shown) {
  std::string out = page_start;
  std::size_t total = 0;
  // Counts single runs, not series, so the figure agrees with the rows of the runs table.
  for (const RunList& these : runs) total += these.size();
  out += "<h1>Benchmark runs compared</h1>\n<p>" + std::to_string(total) +
         " runs. Throughput in MB/s of 1,000,000 bytes; file sizes in MiB of 1,048,576 bytes.";
  if (!shown.baseline_label.empty()) out += " Percentages are of the median of the runs labelled " +
                                            html_isolated(shown.baseline_label) + ".";
  out += " Click a column's heading to sort by it.</p>\n";
  // This text is added as markup without passing through the escaping helpers, which is why its
  // "greater than" sign is written as an entity.
  out += "<p class=\"note\">A figure marked ~ comes from fewer than 100 ticks of the clock that timed its pass "
         "(a log's tick is 0.01 s) and may be off by a tick either way; &gt; marks a pass shorter than one tick, "
         "at least the figure shown. Failed runs are in red.</p>\n";
  out += runs_table(runs);
  // The number serves both as the index into the sections and as the Program value, so the values
  // of Program must run from 0 to program_count - 1. A program with no series gets no heading.
  for (int p = 0; p < program_count; ++p) {
    if (shown.sections[p].empty()) continue;
    Program program = static_cast<Program>(p);
    out += std::string("<h2>") + program_name(program) + "</h2>\n";
    out += program == Program::system ? system_table(shown) : disk_tables(shown, program);
  }
  // The SVG goes in as markup, unescaped, so svg_element has to escape any text it draws.
  out += "<h2>Chart</h2>\n<figure>\n" + svg_element(shown) + "</figure>\n";
  // The script comes after the tables because it looks for their headings as soon as it is run;
  // placed before them it would find none, and clicks would do nothing.
  return out + sort_script + "</body>\n</html>\n";
}

}  // namespace zychart
