#include "serve/compare.h"

#include <string>
#include <vector>

#include "history/compare.h"
#include "serve/runs_store.h"

namespace serve {
namespace {

bool whole_number(const std::string& text, std::int64_t& id) {
  if (text.empty() || text.size() > 18) return false;
  id = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    id = id * 10 + (c - '0');
  }
  return id > 0;
}

// A side as zybench compare reads one: a run's id, else the runs of a
// label, else those of a host. The status to answer with.
int side_of(RunsStore& store, const std::string& text, history::Side& side, std::string& reason) {
  std::int64_t id = 0;
  if (whole_number(text, id)) {
    history::RunFilter from_id;
    from_id.after_id = id - 1;
    std::vector<history::RunSummary> runs;
    if (!list_stored_runs(store, from_id, runs, reason)) return 503;
    for (const history::RunSummary& run : runs)
      if (run.id == id) side.runs.push_back(run);
    side.name = "run " + text;
  }
  for (bool by_label : {true, false}) {
    if (!side.runs.empty()) break;
    history::RunFilter filter;
    (by_label ? filter.label : filter.host) = text;
    if (!list_stored_runs(store, filter, side.runs, reason)) return 503;
    side.name = (by_label ? "label " : "host ") + text;
  }
  if (side.runs.empty()) {
    reason = "'" + text + "' is no run's id, label or host";
    return 400;
  }
  for (const history::RunSummary& run : side.runs) {
    std::vector<history::Figure> figures;
    if (!stored_figures(store, run.id, figures, reason)) return 503;
    side.figures.insert(side.figures.end(), figures.begin(), figures.end());
  }
  return 200;
}

}  // namespace

int compare_runs(RunsStore& store, const std::string& a, const std::string& b, std::string& answer) {
  history::Side sides[2];
  std::string reason;
  int status = side_of(store, a, sides[0], reason);
  if (status == 200) status = side_of(store, b, sides[1], reason);
  if (status != 200) {
    answer = nlohmann::json{{"error", reason}}.dump() + "\n";
    return status;
  }
  answer = history::compare_json(sides[0], sides[1], history::compare_sides(sides[0], sides[1]));
  return 200;
}

}  // namespace serve
