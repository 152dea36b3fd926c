/*
 * Turns the page's query into choices, and the stored runs into an HTML page that watches for
 * newer ones. runs_page expects choices that read_page_query accepted: it maps them again with the
 * same helpers but ignores their results. Documents pass through the JSON reader and the filters
 * into one selection, which yields the runs of each program, then the series and the HTML. The
 * script goes in last, because it carries the highest id handed over.
 */
#include "serve/page.h"

#include <algorithm>

#include "zychart/json_run.h"
#include "zychart/output.h"
#include "zychart/select.h"
#include "zychart/series.h"

namespace serve {
namespace {

// How often an open page asks for runs stored after it was made.
constexpr int refresh_seconds = 10;

// An empty name is valid and means no grouping; an unknown one leaves group as it was.
bool group_of(const std::string& name, zychart::GroupBy& group) {
  if (name.empty()) group = zychart::GroupBy::none;
  else if (name == "label") group = zychart::GroupBy::label;
  else if (name == "host") group = zychart::GroupBy::host;
  else return false;
  return true;
}

bool program_of(const std::string& name, zychart::Filters& filters) {
  if (name.empty()) return true;
  // Every program is switched off before the match, so one name leaves one program on and an
  // unknown name leaves none.
  for (int p = 0; p < zychart::program_count; ++p) filters.program_wanted[p] = false;
  for (int p = 0; p < zychart::program_count; ++p)
    if (name == zychart::program_name(static_cast<zychart::Program>(p))) {
      filters.program_wanted[p] = true;
      return true;
    }
  return false;
}

// The script asks for runs after the newest the page holds and reloads the
// page once one is there; a server that cannot be reached is asked again.
std::string live_script(std::int64_t newest_id) {
  // The next wait starts only after an answer or a failure, so requests never overlap. An error
  // status counts as an empty list, and the first request goes out after 10000 ms.
  return "<script>\n(function () {\n"
         "  var newest = " + std::to_string(newest_id) + ";\n"
         "  function ask() {\n"
         "    fetch('runs?after=' + newest + '&limit=1', {cache: 'no-store'})\n"
         "      .then(function (answer) { return answer.ok ? answer.json() : []; })\n"
         "      .then(function (runs) { if (runs.length > 0) location.reload(); else later(); }, later);\n"
         "  }\n"
         "  function later() { setTimeout(ask, " + std::to_string(refresh_seconds * 1000) + "); }\n"
         "  document.body.setAttribute('data-live', 'watching');\n"
         "  later();\n"
         "})();\n</script>\n";
}

}  // namespace

bool read_page_query(const Query& query, PageChoices& choices, std::string& reason) {
  // A name given twice keeps its later value, since equal keys come in insertion order; after is
  // let through without effect.
  for (const auto& [name, value] : query) {
    if (name == "group") choices.group = value;
    else if (name == "by") choices.by = value;
    else if (name == "baseline") choices.baseline = value;
    else if (name == "program") choices.program = value;
    else if (name == "last") {
      std::size_t count = 0;
      for (char c : value) count = c >= '0' && c <= '9' && count < 100000000 ? count * 10 + (c - '0') : 0;
      // Zero marks a refusal, so an empty value is turned down just as last=0 is.
      if (count == 0) {
        reason = "last is a count of runs from 1";
        return false;
      }
      choices.last = count;
    } else if (name != "after") {
      reason = "the page takes group, by, baseline, last and program, not '" + name + "'";
      return false;
    }
  }
  // Both are scratch: only whether the names convert matters here.
  zychart::GroupBy group;
  zychart::Filters filters;
  if (!group_of(choices.group, group) || !group_of(choices.by, group)) {
    reason = "group and by are label or host";
    return false;
  }
  if (!program_of(choices.program, filters)) {
    reason = "program is ZYDISK, ZYDT or SYSTEM";
    return false;
  }
  return true;
}

std::string runs_page(const PageChoices& choices, const std::function<void(const EachDocument&)>& documents) {
  zychart::Selection selection;
  group_of(choices.by, selection.filters.by);
  group_of(choices.group, selection.filters.group);
  program_of(choices.program, selection.filters);
  selection.filters.last = choices.last;
  std::size_t order = 0;
  std::string reason;
  std::int64_t newest_id = 0;
  documents([&](std::int64_t id, std::string_view document) {
    // Counted before the document is read, so that one passed over still moves the mark. With ids
    // 7 and 8 and 8 unreadable, a mark of 7 would have the script find 8 and reload again and
    // again.
    newest_id = std::max(newest_id, id);
    zychart::Run run;
    // Every document posted was read so before it was stored; one from a
    // history imported otherwise is passed over.
    if (!zychart::run_from_json(document, run, &reason)) return;
    run.source = "run";  // the page's "From" column: run:ID, as /runs names it
    run.line = static_cast<std::size_t>(id);
    run.order = order++;
    if (zychart::passes_filters(selection.filters, run) && zychart::first_time_seen(selection, run))
      zychart::keep_run(selection, std::move(run));
  });
  zychart::ShownRuns runs;
  for (int p = 0; p < zychart::program_count; ++p)
    runs[p] = zychart::shown_runs(selection, static_cast<zychart::Program>(p));
  zychart::Shown shown = zychart::shown_series(runs, selection.filters.group, choices.baseline);
  std::string page = zychart::html_page(runs, shown);
  // The last closing tag is the page's own end; without one the script is appended.
  std::size_t end = page.rfind("</body>");
  page.insert(end == std::string::npos ? page.size() : end, live_script(newest_id));
  return page;
}

}  // namespace serve
