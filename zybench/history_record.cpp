/*
 * Turns a run's document into verdict lines against earlier runs, then adds that document to the
 * history. compare_with_history comes first: it opens the store, reads the document into rows and
 * compares them either with one chosen baseline or, key by key, with the last run of the same
 * work. The store stays open in the caller's RunHistory until record_in_history writes the
 * document and closes it. A failure on the way puts its reason in not_recorded, which
 * record_in_history prints at the end. The options live in one global that the option rows point
 * into.
 */
#include "zybench/history_record.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "command_line/usage.h"
#include "history/compare.h"
#include "history/verdict.h"
#include "runtime/printable.h"
#include "runtime/streams.h"

namespace zybench {

// The option rows below hold the addresses of its fields, so parsing the command line fills it in
// directly. A nullptr in file or baseline means that the option was not given.
HistoryOptions history_options;

const command_line::OptionRow history_file_row = {
    .name = "--history", .value_name = "FILE",
    .help = "record the run in the history FILE (default:\n"
            "$XDG_DATA_HOME/zybench/history.sqlite, else\n"
            "~/.local/share/zybench/history.sqlite)",
    .text = &history_options.file};
const command_line::OptionRow no_history_row = {
    .name = "--no-history", .value_name = nullptr,
    .help = "neither record the run nor compare it with earlier runs",
    .flag = &history_options.off};
const command_line::OptionRow baseline_row = {
    .name = "--baseline", .value_name = "LABEL|ID",
    .help = "compare with the run of that id in the history, or the last\n"
            "run of that label (default: the last run of each cell on\n"
            "this machine); a change is beyond the noise when the repeats'\n"
            "ranges do not overlap, or, with 3 or more repeats on each\n"
            "side, when Welch's t-test at 95% says so",
    .text = &history_options.baseline};

namespace {

// The comparison functions return only text, so a read failure travels through here:
// compare_with_history clears it before the comparison and checks it afterwards.
std::string unreadable_reason;  // set when the verdict could not read the history

// The figure a verdict line reads for a key: its MB/s, else its rate.
bool is_main_measure(const history::Figure& figure, const std::vector<history::Figure>& all) {
  if (figure.measure == "bytes_per_second") return true;
  if (figure.measure != "operations_per_second") return false;
  // A rate counts only when no figure of the same key has bytes_per_second. A key with both
  // measures thus keeps its MB/s alone, and a key with just operations_per_second keeps that.
  std::string key = history::key_text(figure.key);
  for (const history::Figure& other : all)
    if (other.measure == "bytes_per_second" && history::key_text(other.key) == key) return false;
  return true;
}

std::vector<history::Figure> main_figures(const std::vector<history::Figure>& all) {
  std::vector<history::Figure> kept;
  for (const history::Figure& figure : all)
    if (is_main_measure(figure, all)) kept.push_back(figure);
  return kept;
}

// An against_id of 0 leaves the run number off the line, for a comparison whose heading already
// names the run.
std::string verdict_line(const history::ComparedFigure& figure, std::int64_t against_id) {
  std::string name = history::figure_name(figure.key, figure.measure);
  std::string verdict = history::verdict_text(figure.verdict);
  char line[256];
  if (against_id > 0)
    std::snprintf(line, sizeof line, "  %-30s %s, run %lld\n", name.c_str(), verdict.c_str(),
                  static_cast<long long>(against_id));
  else
    std::snprintf(line, sizeof line, "  %-30s %s\n", name.c_str(), verdict.c_str());
  return line;
}

// The run of --baseline: the id, else the newest run of the label.
bool find_baseline(history::Store& store, const char* baseline, history::RunSummary& found, std::string& why) {
  history::RunFilter filter;
  std::vector<history::RunSummary> runs;
  std::int64_t id = 0;
  // Text that reads as an id is tried as one first, over the unfiltered list. When no run has that
  // id it falls through to the label search, so a run labelled "42" can still be found as long as
  // no run has id 42.
  if (history::run_id_of(baseline, id)) {
    if (!history::list_runs(store, filter, runs)) return why = store.error, false;
    for (const history::RunSummary& run : runs)
      if (run.id == id) return found = run, true;
  }
  filter.label = baseline;
  if (!history::list_runs(store, filter, runs)) return why = store.error, false;
  if (runs.empty()) {
    why = std::string("--baseline=") + baseline + ": no run of that id or label in " + store.location;
    return false;
  }
  // Taking the last element as the newest relies on list_runs giving the oldest run first.
  found = runs.back();
  return true;
}

// A history that cannot be read is not written either: the run then says so
// once, as it would for one that cannot be opened.
std::string unreadable(history::Store& store) {
  unreadable_reason = store.error;
  return "";
}

std::string against_baseline(history::Store& store, const history::DocumentRows& rows) {
  history::RunSummary baseline;
  std::string why;
  // A baseline that names no run costs only the comparison: the message goes out at once and
  // unreadable_reason stays empty, so the run itself is still recorded.
  if (!find_baseline(store, history_options.baseline, baseline, why)) {
    runtime::fprintf(runtime::standard_error, "zybench: %s\n", why.c_str());
    return "";
  }
  // Only this run's side is narrowed to its main figures; the baseline's side receives all that
  // run_figures reads for it.
  history::Side earlier{"", {baseline}, {}}, later{"", {}, main_figures(rows.figures)};
  if (!history::run_figures(store, baseline.id, earlier.figures)) {
    return unreadable(store);
  }
  // The label and the start time come out of the stored history, so both pass through shown()
  // before they reach the terminal.
  std::string text = "Against run " + std::to_string(baseline.id) +
                     (baseline.label ? " (label \"" + shown(*baseline.label) + "\")" : std::string()) + ", " +
                     shown(baseline.started_at) + ":\n";
  std::vector<history::ComparedFigure> compared = history::compare_sides(earlier, later);
  if (compared.empty()) return text + "  no figure in common\n";
  for (const history::ComparedFigure& figure : compared) text += verdict_line(figure, 0);
  return text;
}

// Each key looks up its own last run, so lines next to each other may name different runs. A read
// failure at any key drops the lines gathered so far.
std::string against_last_runs(history::Store& store, const history::DocumentRows& rows) {
  std::string text;
  std::map<std::int64_t, std::vector<history::Figure>> earlier_runs;
  std::map<std::string, bool> done;
  std::vector<history::Figure> figures = main_figures(rows.figures);
  for (const history::Figure& figure : figures) {
    std::string key = history::key_text(figure.key);
    // Looking up a new key inserts it as false, so the first figure of a key goes on and later
    // ones with that key are skipped.
    if (done[key]) continue;
    done[key] = true;
    std::int64_t last = 0;
    if (!history::last_run_of_key(store, figure.key, 0, last)) return unreadable(store);
    if (last == 0) continue;
    // Figures are read once per earlier run: if twelve keys all last ran in run 7, its figures are
    // fetched for the first and reused for the other eleven.
    auto cached = earlier_runs.find(last);
    if (cached == earlier_runs.end()) {
      cached = earlier_runs.emplace(last, std::vector<history::Figure>{}).first;
      if (!history::run_figures(store, last, cached->second)) return unreadable(store);
    }
    // Both sides are cut down to this one key, because the cached run may hold other work whose
    // last run is a different one.
    history::Side earlier{"", {}, {}}, later{"", {}, {}};
    for (const history::Figure& old : cached->second)
      if (old.measure == figure.measure && history::key_text(old.key) == key) earlier.figures.push_back(old);
    for (const history::Figure& now : figures)
      if (history::key_text(now.key) == key) later.figures.push_back(now);
    for (const history::ComparedFigure& compared : history::compare_sides(earlier, later))
      text += verdict_line(compared, last);
  }
  if (text.empty()) return "Against earlier runs on this machine: none of this work has run here before.\n";
  return "Against the last run of the same work on this machine:\n" + text;
}

}  // namespace

// The bidi overrides, embeddings and isolates are escaped too, so that a
// label cannot turn the rest of its line around.
std::string shown(const std::string& text) {
  std::string plain;
  // escape_unprintable reads a C string and would stop at a NUL inside the text, so each NUL is
  // spelled out as the four characters \x00 beforehand.
  for (char c : text) plain += c == '\0' ? std::string("\\x00") : std::string(1, c);
  // Room for four characters per byte, the length of an escape such as \x00, and the terminator: 3
  // bytes get 13.
  std::vector<char> escaped(plain.size() * 4 + 1);
  runtime::escape_unprintable(plain.c_str(), escaped.data(), escaped.size());
  std::string out;
  for (const char* at = escaped.data(); *at != '\0'; ++at) {
    auto first = static_cast<unsigned char>(at[0]);
    if (first == 0xE2 && at[1] != '\0' && at[2] != '\0') {
      unsigned code = ((first & 0x0Fu) << 12) | ((static_cast<unsigned char>(at[1]) & 0x3Fu) << 6) |
                      (static_cast<unsigned char>(at[2]) & 0x3Fu);
      if ((code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) || code == 0x200E ||
          code == 0x200F) {
        char escape[16];
        std::snprintf(escape, sizeof escape, "\\u{%04x}", code);
        out += escape;
        // Two here and one from the loop step past the three bytes of the sequence.
        at += 2;
        continue;
      }
    }
    if (first == 0xD8 && static_cast<unsigned char>(at[1]) == 0x9C) {  // U+061C, the Arabic letter mark
      out += "\\u{061c}";
      ++at;
      continue;
    }
    out += *at;
  }
  return out;
}

void check_history_options() {
  if (history_options.off && history_options.baseline != nullptr)
    command_line::usage_error("--baseline=%s: compares with the history, which --no-history leaves out",
                              history_options.baseline);
  if (history_options.off && history_options.file != nullptr)
    command_line::usage_error("--history=%s and --no-history: choose one", history_options.file);
}

bool history_on() { return !history_options.off; }

std::string history_location() {
  if (history_options.file != nullptr) return history_options.file;
  return history::default_history_file();
}

std::string compare_with_history(const std::string& document, RunHistory& run_history) {
  if (!history_on() || run_history.left_out) return "";
  std::string location = history_location();
  if (location.empty()) {
    run_history.not_recorded = "no history file: neither XDG_DATA_HOME nor HOME is set";
    return "";
  }
  if (document.empty()) {
    run_history.not_recorded = "its document was lost";
    return "";
  }
  if (!history::open_store(run_history.store, location)) {
    run_history.not_recorded = run_history.store.error;
    return "";
  }
  // From here on the store has to be closed by someone: below when reading fails, otherwise by
  // record_in_history, which goes by this flag.
  run_history.open = true;
  history::DocumentRows rows;
  std::string why;
  // A document that cannot be read into rows gives no verdict, but the store stays open, so
  // record_in_history still tries to add it and reports the reason if that fails.
  if (!history::read_document(document, rows, why)) return "";
  unreadable_reason.clear();
  std::string lines = history_options.baseline != nullptr ? against_baseline(run_history.store, rows)
                                                          : against_last_runs(run_history.store, rows);
  // Clearing open after the close keeps record_in_history from writing to the closed store or
  // closing it again; it then only prints the reason.
  if (!unreadable_reason.empty()) {
    run_history.not_recorded = unreadable_reason;
    history::close_store(run_history.store);
    run_history.open = false;
  }
  return lines;
}

void record_in_history(const std::string& document, RunHistory& run_history) {
  if (!history_on() || run_history.left_out) return;
  if (run_history.open) {
    history::AddResult result;
    std::string why;
    // An empty why means that the failure lies with the store, whose own error is then the one to
    // report.
    if (!history::add_document_text(run_history.store, document, result, why))
      run_history.not_recorded = why.empty() ? run_history.store.error : why;
    history::close_store(run_history.store);
    run_history.open = false;
  }
  if (!run_history.not_recorded.empty())
    runtime::fprintf(runtime::standard_error, "zybench: the run was not recorded in the history: %s\n",
                     run_history.not_recorded.c_str());
}

}  // namespace zybench
