/*
 * Carries out zybench history and zybench compare on the recorded runs. The option tables point
 * into the shared `given`, so take_command_line has to run before anything reads it. The commands
 * check their arguments, open the store, do one piece of work and close it. Errors do not travel
 * back through return values: fail ends the process with status 1, and usage errors end it as
 * well, so code after such a call can rely on success. Stored text passes through shown before it
 * is listed for a reader, while exports, CSV and JSON go out unaltered.
 */
#include "zybench/history_command.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "command_line/options.h"
#include "command_line/usage.h"
#include "history/compare.h"
#include "history/store.h"
#include "runtime/startup.h"
#include "runtime/streams.h"
#include "zybench/command_line.h"
#include "zybench/history_record.h"

namespace zybench {
namespace {

// nullptr and false mean not given; run_history_command relies on this when it counts the actions
// asked for.
struct HistoryCommandOptions {
  const char* label = nullptr;
  const char* host = nullptr;
  const char* since = nullptr;
  bool export_documents = false;
  const char* import_file = nullptr;
  const char* delete_id = nullptr;
  bool csv = false;
  bool json = false;
};
// The option rows hold the addresses of its fields, so it has to live as long as they do. Both
// commands share it, compare using only csv and json.
HistoryCommandOptions given;

const command_line::OptionRow history_location_row = {
    .name = "--history", .value_name = "FILE",
    .help = "the history to read (default:\n"
            "$XDG_DATA_HOME/zybench/history.sqlite, else\n"
            "~/.local/share/zybench/history.sqlite)",
    .text = &history_options.file};

// Has to stand below history_location_row, which it copies while it is initialized.
const command_line::OptionRow history_rows[] = {
    history_location_row,
    {.name = "--label", .value_name = "LABEL", .help = "only the runs of this label", .text = &given.label},
    {.name = "--host", .value_name = "HOST", .help = "only the runs of this host", .text = &given.host},
    {.name = "--since", .value_name = "DATE",
     .help = "only the runs started at or after DATE (2027-01-03, or\n"
             "2027-01-03T09:00:00+01:00)",
     .text = &given.since},
    {.name = "--export", .value_name = nullptr,
     .help = "write the runs' documents on standard output, as JSON Lines,\n"
             "each byte for byte as --json wrote it",
     .flag = &given.export_documents},
    {.name = "--import", .value_name = "FILE",
     .help = "add the documents of FILE (JSON Lines, as --json or --export\n"
             "write them; - for standard input); one already there is\n"
             "left as it is",
     .text = &given.import_file},
    {.name = "--delete", .value_name = "ID", .help = "delete the run of this id", .text = &given.delete_id},
};

const command_line::OptionRow compare_rows[] = {
    history_location_row,
    {.name = "--csv", .value_name = nullptr, .help = "the comparison as CSV", .flag = &given.csv},
    {.name = "--json", .value_name = nullptr, .help = "the comparison as one JSON object", .flag = &given.json},
};

// The statuses named here are set in the code below: import_runs, for one, returns 1 as soon as
// one document was refused.
constexpr char history_details[] =
    "Lists the runs recorded in the history, oldest first: id, start, host,\n"
    "label and headline figure. Every zybench disk, transfer and system run is\n"
    "recorded there unless it is given --no-history. \"show ID\" gives a run and\n"
    "its figures.\n"
    "\n"
    "Exit status: 0 when done, 1 after an error (a history that cannot be read,\n"
    "a run that is not there, a document that could not be imported), 2 after a\n"
    "usage error.\n";

constexpr char compare_details[] =
    "A and B are each a run's id, a label (every run of it) or a host (every\n"
    "run on it). Every figure both sides hold, matched by the work (program,\n"
    "cell, pass, record size, depth, jobs, mode), is shown side by side: the\n"
    "median of each side's repeats, B's change against A, and whether the\n"
    "change is beyond the noise: the repeats' ranges do not overlap, or, with\n"
    "3 or more repeats on each side, Welch's t-test at 95% says so.\n"
    "\n"
    "Exit status: 0 when done, 1 after an error, 2 after a usage error.\n";

// Writes by length and leaves the result unchecked; the commands take their status from the flush
// at their end.
void print(const std::string& text) { runtime::fwrite(text.data(), 1, text.size(), runtime::standard_output); }

// Must not return: show, for example, uses its run pointer right after the test that fails on
// nullptr.
[[noreturn]] void fail(const std::string& why) {
  runtime::fprintf(runtime::standard_error, "zybench: %s\n", why.c_str());
  runtime::exit(1);
}

bool parse_id(const char* text, std::int64_t& id) { return text != nullptr && history::run_id_of(text, id); }

// Only an import passes create as true, so a list, an export or a comparison does not ask for a
// new history. The flag has to be in the store before open_store is called.
void open_or_fail(history::Store& store, bool create) {
  store.create = create;
  std::string location = history_location();
  if (location.empty()) fail("no history file: neither XDG_DATA_HOME nor HOME is set; name one with --history=FILE");
  if (!history::open_store(store, location)) fail(store.error);
}

// Runs before the store is opened, so a bad --since is a usage error even when there is no
// history, and even next to an action that makes no use of the filter.
history::RunFilter filter_of_options() {
  history::RunFilter filter;
  if (given.label != nullptr) filter.label = given.label;
  if (given.host != nullptr) filter.host = given.host;
  if (given.since != nullptr) {
    std::int64_t epoch = 0;
    if (!history::instant_of(given.since, epoch))
      command_line::usage_error("--since=%s: not a date (2027-01-03) or a time (2027-01-03T09:00:00+01:00)",
                                given.since);
    filter.since_epoch = epoch;
  }
  return filter;
}

int list(history::Store& store, const history::RunFilter& filter) {
  std::vector<history::RunSummary> runs;
  if (!history::list_runs(store, filter, runs)) fail(store.error);
  // Finding nothing is no error. The sentence ends in "matches." when a filter was set and in
  // "yet." when the history itself is empty.
  if (runs.empty()) {
    print("No run recorded" + std::string(filter.label || filter.host || filter.since_epoch ? " matches." : " yet.") +
          "\n");
    return 0;
  }
  char line[512];
  std::snprintf(line, sizeof line, "%6s  %-25s  %-12s  %-16s  %s\n", "ID", "STARTED", "HOST", "LABEL", "HEADLINE");
  print(line);
  for (const history::RunSummary& run : runs) {
    std::string label = run.label ? shown(*run.label) : "-";
    // The strings made by shown live until the call is over, which is long enough for their c_str
    // pointers.
    std::snprintf(line, sizeof line, "%6lld  %-25s  %-12s  %-16s  %s\n", static_cast<long long>(run.id),
                  shown(run.started_at).c_str(), shown(run.host).c_str(), label.c_str(), shown(run.headline).c_str());
    print(line);
  }
  return 0;
}

int show(history::Store& store, const char* id_text) {
  std::int64_t id = 0;
  if (!parse_id(id_text, id)) command_line::usage_error("show %s: a run's id is a whole number from 1", id_text);
  // The empty filter lists every run, and the id is then searched among them, so --label, --host
  // and --since do not narrow what show can find.
  history::RunFilter all;
  std::vector<history::RunSummary> runs;
  if (!history::list_runs(store, all, runs)) fail(store.error);
  // Points into runs, which must not change while run is in use.
  const history::RunSummary* run = nullptr;
  for (const history::RunSummary& candidate : runs)
    if (candidate.id == id) run = &candidate;
  if (run == nullptr) fail("no run " + std::to_string(id) + " in " + store.location);
  std::vector<history::Figure> figures;
  if (!history::run_figures(store, id, figures)) fail(store.error);
  print("Run " + std::to_string(id) + ": " + shown(run->program) + " on " + shown(run->host) + ", started " +
        shown(run->started_at) + (run->label ? ", label " + shown(*run->label) : std::string()) + "\n");
  // A run without figures still counts as shown. Leaving here also keeps front() below from being
  // called on an empty vector.
  if (figures.empty()) return print("No figures.\n"), 0;
  print("Mode " + shown(figures.front().key.mode) +
        (figures.front().key.file_system.empty() ? std::string() : ", " + shown(figures.front().key.file_system)) +
        (figures.front().key.device_model.empty() ? std::string() : ", " + shown(figures.front().key.device_model)) +
        "\n");
  // One line per figure, its repeats in order.
  std::vector<std::string> names;
  // values[k] belongs to names[k], so both grow together. Names keep the order of their first
  // appearance: figures A, B, A of 1, 2 and 3 in their unit give the lines "A 1.0 3.0" and "B
  // 2.0".
  std::vector<std::string> values;
  for (const history::Figure& figure : figures) {
    std::string name = history::figure_name(figure.key, figure.measure);
    std::size_t at = 0;
    while (at < names.size() && names[at] != name) ++at;
    if (at == names.size()) {
      names.push_back(name);
      values.emplace_back();
    }
    char value[48];
    std::snprintf(value, sizeof value, " %.1f", history::figure_in_unit(figure.measure, figure.value));
    values[at] += value;
  }
  for (std::size_t k = 0; k < names.size(); ++k) {
    char line[512];
    std::snprintf(line, sizeof line, "  %-30s%s\n", shown(names[k]).c_str(), values[k].c_str());
    print(line);
  }
  return 0;
}

// Handed to each_document for one document at a time; false tells of a short write. The text skips
// shown because an export has to keep its bytes, and the line end added makes the output JSON
// Lines.
bool export_one(void*, std::int64_t, std::string_view text) {
  return runtime::fwrite(text.data(), 1, text.size(), runtime::standard_output) == text.size() &&
         runtime::fwrite("\n", 1, 1, runtime::standard_output) == 1;
}

int export_runs(history::Store& store, const history::RunFilter& filter) {
  if (!history::each_document(store, filter, export_one, nullptr)) fail(store.error);
  // Bytes may still wait in the stream's buffer, so the export counts as done only after the
  // flush. errno is read at once, before another call can change it.
  if (runtime::fflush(runtime::standard_output) != 0) fail(std::string("standard output: ") + std::strerror(errno));
  return 0;
}

// A refused document is reported and counted and the rest still go in, whereas a failure of the
// history itself ends the process at once.
int import_runs(history::Store& store, const char* name) {
  std::FILE* file = std::strcmp(name, "-") == 0 ? stdin : std::fopen(name, "rb");
  if (file == nullptr) fail(std::string(name) + ": " + std::strerror(errno));
  long stored = 0, present = 0, refused = 0, line_number = 0;
  std::string line;
  // The 0 only lets the loop start. A last line without a line end is still handled, since EOF is
  // tested after the body. A file that does end in one yields a further empty line, which is
  // skipped below.
  for (int c = 0; c != EOF;) {
    line.clear();
    while ((c = std::fgetc(file)) != EOF && c != '\n') line += static_cast<char>(c);
    ++line_number;
    // Drops the carriage return of a file with CRLF line ends, which is no part of the document.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines are skipped after being counted, so the numbers in messages match the file.
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    history::AddResult result;
    std::string why;
    if (history::add_document_text(store, line, result, why)) {
      // Increments whichever counter the result selects; a run that was already there is no error.
      ++(result.stored ? stored : present);
      continue;
    }
    if (why.empty()) fail(store.error);  // the history failed, not the document
    ++refused;
    runtime::fprintf(runtime::standard_error, "zybench: %s:%ld: %s; not imported\n", shown(name).c_str(), line_number,
                     why.c_str());
  }
  // fgetc returns EOF both at the end and after a read error, and only ferror tells them apart. It
  // has to be asked before fclose, after which the stream is gone.
  bool read_failed = std::ferror(file) != 0;
  if (file != stdin) std::fclose(file);
  if (read_failed) fail(std::string(name) + ": could not be read to its end");
  char summary[160];
  std::snprintf(summary, sizeof summary, "Imported %ld run%s; %ld already in the history; %ld refused.\n", stored,
                stored == 1 ? "" : "s", present, refused);
  print(summary);
  return refused == 0 ? 0 : 1;
}

int delete_one(history::Store& store, const char* id_text) {
  std::int64_t id = 0;
  if (!parse_id(id_text, id)) command_line::usage_error("--delete=%s: a run's id is a whole number from 1", id_text);
  // Tells an id that is not in the history from a deletion that failed; both end with status 1,
  // but with different messages.
  bool removed = false;
  if (!history::delete_run(store, id, removed)) fail(store.error);
  if (!removed) fail("no run " + std::to_string(id) + " in " + store.location);
  print("Deleted run " + std::to_string(id) + ".\n");
  return 0;
}

// A side of a comparison: a run's id, else a label, else a host.
history::Side side_of(history::Store& store, const char* text) {
  // The caller never receives a side that was not found: a failed search and one without a match
  // both end the process.
  history::Side side;
  history::SideFound found = history::find_side(store, text, shown(text), side);
  if (found == history::SideFound::failed) fail(store.error);
  if (found == history::SideFound::none) fail(shown(text) + ": no run of that id, label or host in " + store.location);
  return side;
}

}  // namespace

int run_history_command(int argument_count, char** arguments) {
  static const command_line::ProgramUsage usage = {
      "zybench history", command_line::table_of(history_rows), false, "[OPTION]... [show ID]",
      "Lists, shows, exports, imports and deletes the runs recorded in the history.", history_details};
  // Has room for one argument more than a valid command uses, so that a surplus one is seen and
  // refused.
  char* positional[3];
  int count = take_command_line(usage, argument_count, arguments, positional, 3);
  // Each test adds 0 or 1, so "show 7 --export" makes 2 and is refused, while 0 means the plain
  // list.
  int actions = (count > 0) + given.export_documents + (given.import_file != nullptr) + (given.delete_id != nullptr);
  if (actions > 1) command_line::usage_error("show, --export, --import and --delete are one at a time");
  // strcmp is reached only when there is a first argument. "show" without an id has count 1 and is
  // refused here, so positional[1] is set when show is called.
  if (count > 0 && (std::strcmp(positional[0], "show") != 0 || count != 2))
    command_line::usage_error("'%s' is no history command: show ID, or none for the list", positional[0]);
  history::RunFilter filter = filter_of_options();
  // Before the first run there is no history, and no run to list.
  bool listing = count == 0 && actions == 0;
  struct stat file;
  // Only a missing file gets this mild answer. Any other failure of stat, or no location at all,
  // goes on to open_or_fail, which gives the error. errno is read straight after stat, as the
  // order of the tests ensures.
  if (listing && !history_location().empty() && stat(history_location().c_str(), &file) != 0 && errno == ENOENT) {
    print("No run recorded yet: there is no history at " + shown(history_location()) + ".\n");
    return 0;
  }
  history::Store store;
  open_or_fail(store, given.import_file != nullptr);
  int status;
  // At most one action is set by now, so the order of these tests does not matter. The filter
  // reaches only the export and the list.
  if (count > 0) status = show(store, positional[1]);
  else if (given.export_documents) status = export_runs(store, filter);
  else if (given.import_file != nullptr) status = import_runs(store, given.import_file);
  else if (given.delete_id != nullptr) status = delete_one(store, given.delete_id);
  else status = list(store, filter);
  history::close_store(store);
  // Output that could not be written overrides the action's own status, so a lost list does not
  // end as a success.
  if (runtime::fflush(runtime::standard_output) != 0) return 1;
  return status;
}

int run_compare_command(int argument_count, char** arguments) {
  static const command_line::ProgramUsage usage = {
      "zybench compare", command_line::table_of(compare_rows), false, "[OPTION]... A B",
      "Compares two runs, labels or hosts of the history, figure by figure.", compare_details};
  char* positional[3];
  int count = take_command_line(usage, argument_count, arguments, positional, 3);
  if (count != 2) command_line::usage_error("compare needs two runs, labels or hosts: A B");
  if (given.csv && given.json) command_line::usage_error("--csv and --json: choose one");
  history::Store store;
  open_or_fail(store, false);
  history::Side a = side_of(store, positional[0]);
  history::Side b = side_of(store, positional[1]);
  // Both sides are in memory by now, and the comparison works from them alone.
  history::close_store(store);
  std::vector<history::ComparedFigure> figures = history::compare_sides(a, b);
  if (given.csv) print(history::compare_csv(figures));
  else if (given.json) print(history::compare_json(a, b, figures));
  else {
    // The table is for a terminal: each of its lines shown as text, so that a
    // host or cell read from an imported document cannot command it.
    std::string table = history::compare_table(a, b, figures);
    // Cuts the table at its line ends, which are put back after shown. For "ab\ncd" the pieces are
    // 0 to 2 and 3 to 5, and begin then becomes 6 and ends the loop. A table that ends in a line
    // end gets no extra empty line.
    for (std::size_t begin = 0, end; begin < table.size(); begin = end + 1) {
      end = table.find('\n', begin);
      if (end == std::string::npos) end = table.size();
      print(shown(table.substr(begin, end - begin)) + "\n");
    }
  }
  return runtime::fflush(runtime::standard_output) == 0 ? 0 : 1;
}

}  // namespace zybench
