// ZYCHART: the runs of the suite's programs, from their JSON Lines histories
// and their disk logs, as a comparison table, CSV or an SVG chart.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "command_line/options.h"
#include "zychart/input.h"
#include "zychart/output.h"
#include "zychart/output_file.h"
#include "zychart/select.h"
#include "zychart/series.h"
#include "zychart/skipped.h"
#include "zychart/text.h"

namespace zychart {
namespace {

// Parses the command line, reads runs from the named files one after another and writes them as a
// table or CSV, with an SVG or HTML file on request. main calls parse_options first; the option
// callbacks it triggers store their values in the shared chart_options, which run_chart then only
// reads. run_chart chooses between three paths: CSV rows written while reading, runs kept packed
// for the plain table, or runs kept in full and arranged into lists and series. The exit status
// joins skipped input and failed writes.
constexpr int exit_completed = 0;
constexpr int exit_skipped = 1;
constexpr int exit_usage = 2;

struct Options {
  bool csv = false;
  std::string svg_file;
  bool svg = false;
  std::string html_file;
  bool html = false;
  std::string baseline;
  Filters filters;
  bool any_program = false;
  std::vector<std::string> files;
};

// The message may carry text typed by the user, so it passes through printable before it reaches
// the terminal. Returning the status lets a caller report and leave in one statement.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "ZYCHART: %s (see --help)\n", printable(message).c_str());
  return exit_usage;
}

bool parse_count(std::string_view text, std::size_t* count) {
  // Nine digits at most keep the value at or below 999999999, so the multiplication below cannot
  // overflow even a 32-bit size_t.
  if (text.empty() || text.size() > 9) return false;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  *count = value;
  // Zero is refused because filters.last == 0 means no limit in run_chart. Leading zeros are
  // accepted: "007" gives 7, while "000" is refused.
  return value > 0;
}

bool parse_program(std::string_view text, Filters& filters) {
  std::string upper;
  // Only ASCII letters are raised, whatever the locale, so "zydt" matches "ZYDT"; the whole name
  // has to match, not a beginning of it.
  for (char c : text) upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  for (int p = 0; p < program_count; ++p) {
    if (upper == program_name(static_cast<Program>(p))) {
      filters.program_wanted[p] = true;
      return true;
    }
  }
  return false;
}

// Standard output flushed; false, with the reason on standard error, when
// it could not be written (a full disk, a closed descriptor).
bool finish_output() {
  // fflush reports only the failure of the last flush; ferror also catches an earlier write that
  // failed, which the callers here do not check one by one.
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  std::fprintf(stderr, "ZYCHART: standard output: cannot be written: %s\n", std::strerror(errno));
  return false;
}

// The callbacks below receive only the value and the reason buffer, so they need this shared
// object to store into. chart_rows also holds the address of its csv member.
Options chart_options;

// The reason of a refused value, "--by is label or host, not 'x'".
bool refuse(char (&reason)[256], const char* text, const char* value) {
  // The text is a format that takes exactly one string. Messages that don't quote the value end in
  // %s and are given "", and a long value is cut to the 256 bytes of the buffer.
  std::snprintf(reason, sizeof reason, text, value);
  return false;
}

bool take_svg(const char* value, char (&reason)[256]) {
  if (value[0] == '\0') return refuse(reason, "--svg needs a file name%s", "");
  chart_options.svg = true;
  chart_options.svg_file = value;
  return true;
}

bool take_html(const char* value, char (&reason)[256]) {
  if (value[0] == '\0') return refuse(reason, "--html needs a file name%s", "");
  chart_options.html = true;
  chart_options.html_file = value;
  return true;
}

// On a refused value *group_by is left untouched. GroupBy::none cannot be asked for by name;
// run_chart takes it to mean that the option was not given.
bool take_group_by(const char* value, GroupBy* group_by) {
  if (std::strcmp(value, "label") != 0 && std::strcmp(value, "host") != 0) return false;
  *group_by = std::strcmp(value, "label") == 0 ? GroupBy::label : GroupBy::host;
  return true;
}

bool take_group(const char* value, char (&reason)[256]) {
  return take_group_by(value, &chart_options.filters.group) || refuse(reason, "--group is label or host, not '%s'", value);
}

bool take_by(const char* value, char (&reason)[256]) {
  return take_group_by(value, &chart_options.filters.by) || refuse(reason, "--by is label or host, not '%s'", value);
}

bool take_baseline(const char* value, char (&reason)[256]) {
  if (value[0] == '\0') return refuse(reason, "--baseline needs a label%s", "");
  chart_options.baseline = value;
  return true;
}

// The first --program leaves only the programs named; each adds one.
bool take_program(const char* value, char (&reason)[256]) {
  // Only the first use clears the flags: "--program zydt --program system" leaves both programs
  // wanted, where clearing each time would leave only the last.
  if (!chart_options.any_program)
    for (bool& wanted : chart_options.filters.program_wanted) wanted = false;
  chart_options.any_program = true;
  return parse_program(value, chart_options.filters) ||
         refuse(reason, "--program is ZYDISK, ZYDT or SYSTEM, not '%s'", value);
}

bool take_since(const char* value, char (&reason)[256]) {
  return parse_since(value, &chart_options.filters.since) ||
         refuse(reason, "--since is a date such as 2026-12-20 or 2026-12-20T21:55, not '%s'", value);
}

bool take_last(const char* value, char (&reason)[256]) {
  return parse_count(value, &chart_options.filters.last) ||
         refuse(reason, "--last is a count of runs from 1 to 999999999, not '%s'", value);
}

// Each row either points to a flag to set or names a function that takes the value, which returns
// false with a reason to refuse it.
const command_line::OptionRow chart_rows[] = {
    {.name = "--csv", .value_name = nullptr,
     .help = "CSV instead of the table: a row per run, record size and\n"
             "pass (per cell and direction for a run of cells, per test\n"
             "for SYSTEM), in the order read",
     .flag = &chart_options.csv},
    {.name = "--svg", .value_name = "FILE", .help = "also write a chart of the runs to FILE", .take = take_svg},
    {.name = "--html", .value_name = "FILE", .help = "also write one page with the tables and the chart to FILE",
     .take = take_html},
    {.name = "--group", .value_name = "label|host",
     .help = "the runs of each label or host as one series: the median\n"
             "and the range from the least to the most",
     .take = take_group},
    {.name = "--baseline", .value_name = "LABEL",
     .help = "also show every figure in percent of the median of the\n"
             "runs labelled LABEL",
     .take = take_baseline},
    {.name = "--program", .value_name = "NAME",
     .help = "only runs of ZYDISK, ZYDT or SYSTEM (may be repeated)", .take = take_program},
    {.name = "--since", .value_name = "DATE",
     .help = "only runs started at or after DATE (2026-12-20 or\n"
             "2026-12-20T21:55, local time unless an offset is given)",
     .take = take_since},
    {.name = "--last", .value_name = "N", .help = "only the N latest runs of each program", .take = take_last},
    {.name = "--by", .value_name = "label|host", .help = "only the latest run of each label or host", .take = take_by},
};

const command_line::ProgramUsage chart_usage = {
    "ZYCHART", command_line::table_of(chart_rows), false, "[OPTION]... FILE...",
    "Compare runs of ZYDISK, ZYDT and SYSTEM read from JSON Lines files written\n"
    "with --json and from ZYDISK.LOG and ZYDT.LOG, in any mix (\"-\" is standard\n"
    "input). Prints a table of the runs by program, a row per run and pass,\n"
    "ordered by start time.",
    "Throughput is in MB/s of 1,000,000 bytes. Exit status: 0 when everything was\n"
    "read, 1 when something was skipped (each reported on standard error with its\n"
    "file and line) or the output could not be written, 2 for a usage error.\n",
};

// The name zybench hands over as argv[0] when it runs this program.
constexpr char front_end_chart_name[] = "zybench chart";

// The result of fwrite is not looked at here; finish_output finds a failure afterwards through the
// stream's error state.
void write_to_stdout(const char* text, std::size_t length) { std::fwrite(text, 1, length, stdout); }

// Returns -1 when the run goes on, else the exit status.
int parse_options(int argc, char** argv, Options& options) {
  // There can be no more positional arguments than argc, so this array is large enough for them
  // all.
  std::vector<char*> files(static_cast<std::size_t>(argc));
  command_line::ParseResult parsed = command_line::parse_options(chart_usage, argc, argv, files.data(), argc, true);
  if (!parsed.accepted) return usage_error(parsed.reason);
  // Help and version are answered before the files are checked, so they work with no file named.
  if (command_line::options.help) {
    // Run as "zybench chart", the help gives the command the user typed.
    command_line::ProgramUsage shown = chart_usage;
    if (std::strcmp(argv[0], front_end_chart_name) == 0) shown.name = front_end_chart_name;
    command_line::write_help(shown, write_to_stdout);
    return finish_output() ? exit_completed : exit_skipped;
  }
  if (command_line::options.version) {
    std::printf("ZYCHART %s\n", ZY_SUITE_VERSION);
    return finish_output() ? exit_completed : exit_skipped;
  }
  // Only the first positional_count entries were filled; the rest are null pointers, from which no
  // string may be built.
  options.files.assign(files.begin(), files.begin() + parsed.positional_count);
  if (options.files.empty()) return usage_error("no file to read");
  // Writing over a file being read would lose the history it holds.
  std::vector<std::string> outputs = {""};
  // Entry 0, the empty name, stands for standard output, so the files to write start at 1. With
  // --html alone its file is entry 1, with --svg as well it is entry 2.
  if (options.svg) outputs.push_back(options.svg_file);
  if (options.html) outputs.push_back(options.html_file);
  int same = output_among_inputs(outputs, options.files);
  if (same == 0) return usage_error("standard output is one of the files to read");
  for (std::size_t o = 1; o < outputs.size(); ++o) {
    if (static_cast<std::size_t>(same) == o)
      return usage_error("the output file '" + outputs[o] + "' is one of the files to read");
    if (holds_other_than_a_chart(outputs[o]))
      return usage_error("the output file '" + outputs[o] + "' holds something other than a chart or page");
  }
  return -1;
}

// Every file in turn, each run either written at once (streamed CSV) or kept.
void read_all(const Options& options, Selection* selection, bool stream_csv) {
  std::size_t order = 0;
  Run run;
  SeenRuns written;  // streamed CSV: the runs written, to tell one written again
  for (const std::string& name : options.files) {
    InputFile input;
    if (!open_input(input, name)) continue;
    while (next_run(input, run, order)) {
      // Counted before the filters and across all files, so a run's number depends only on its
      // place in the input, not on the options.
      ++order;
      if (!passes_filters(options.filters, run)) continue;
      if (stream_csv) {
        // The row is written whatever this call finds, unlike the kept path, where first_time_seen
        // decides whether a run is stored.
        note_written_again(written, run);
        write_csv_rows(stdout, run);
      } else if (first_time_seen(*selection, run)) {
        // The move comes last because the checks above still read the run; afterwards its content
        // is unspecified until next_run fills it again.
        keep_run(*selection, std::move(run));
      }
    }
  }
  if (!stream_csv) finish_pairing(*selection);
}

int run_chart(const Options& options) {
  // The buffer is static because stdout goes on using it after this function returns, up to the
  // end of the program. setvbuf has to come before any output, which holds since parse_options
  // prints to stdout only when the program then ends.
  static char output_buffer[1 << 16];
  std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
  const Filters& filters = options.filters;
  // Rows can go out at once only if no run depends on another: the latest runs, groups, a baseline
  // and the charts all need the whole input first. --program and --since don't prevent it, as they
  // judge each run alone.
  bool stream_csv = options.csv && !options.svg && !options.html && filters.last == 0 &&
                    filters.by == GroupBy::none && filters.group == GroupBy::none && options.baseline.empty();
  // Written before read_all, which already writes rows when streaming.
  if (options.csv) write_csv_header(stdout);
  Selection selection;
  selection.filters = filters;
  // The table alone, each run its own series: runs are kept packed and
  // written one at a time, so that a long history fits in little memory.
  bool series_kept = options.svg || options.html || filters.group != GroupBy::none || !options.baseline.empty();
  // Set before read_all, which stores runs into the selection. "--last 5" alone is neither packed
  // nor a series: its runs are kept in full and shown as a table with an empty Shown.
  selection.packed = !options.csv && !series_kept && filters.by == GroupBy::none && filters.last == 0;
  read_all(options, &selection, stream_csv);
  bool written = true;
  if (selection.packed) {
    write_table(stdout, selection);
  } else if (!stream_csv) {
    ShownRuns runs;
    for (int p = 0; p < program_count; ++p) runs[p] = shown_runs(selection, static_cast<Program>(p));
    Shown shown = series_kept ? shown_series(runs, filters.group, options.baseline) : Shown{};
    // One program with the baseline label is enough; the notice appears only when none of the
    // three has it.
    if (!options.baseline.empty() && !(shown.has_baseline[0] || shown.has_baseline[1] || shown.has_baseline[2]))
      report_skipped("--baseline", 0, "no run shown is labelled '" + printable(options.baseline) + "'");
    if (options.csv) {
      for (const RunList& these : runs)
        for (const Run& run : these)
          write_csv_rows(stdout, run, filters.group == GroupBy::none ? run_name(run) : group_key(run, filters.group),
                         &shown);
    } else {
      write_table(stdout, runs, shown);
    }
    if (options.svg) written = replace_file(options.svg_file, svg_chart(shown));
    // The call stands left of && so that the page is still written when the chart failed, while
    // that earlier failure is kept in the result.
    if (options.html) written = replace_file(options.html_file, html_page(runs, shown)) && written;
  }
  // The explicit flush lets a full disk change the exit status; a failure in the flush at program
  // exit would go unnoticed.
  if (!finish_output()) written = false;
  return anything_skipped() || !written ? exit_skipped : exit_completed;
}

}  // namespace
}  // namespace zychart

int main(int argc, char** argv) {
  // A file-size limit then makes a write fail with a reason, not end the run
  // with a temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  // The object passed has to be chart_options itself, since the callbacks store there whatever
  // reference parse_options is given. Status 0 also ends the program here, after help or version;
  // only -1 goes on.
  int status = zychart::parse_options(argc, argv, zychart::chart_options);
  if (status >= 0) return status;
  return zychart::run_chart(zychart::chart_options);
}
