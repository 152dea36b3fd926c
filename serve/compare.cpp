/*
 * Looks up two stored sides by the text given for each and answers with their comparison as JSON,
 * or with an error object and status 400 or 503.
 */
#include "serve/compare.h"

#include <string>
#include <vector>

#include "history/compare.h"
#include "serve/runs_store.h"

namespace serve {
namespace {

// A side as zybench compare reads one. The status to answer with.
int side_of(RunsStore& store, const std::string& text, history::Side& side, std::string& reason) {
  history::SideFound found = find_stored_side(store, text, side, reason);
  if (found == history::SideFound::failed) return 503;
  if (found == history::SideFound::none) {
    reason = "'" + text + "' is no run's id, label or host";
    return 400;
  }
  return 200;
}

}  // namespace

int compare_runs(RunsStore& store, const std::string& a, const std::string& b, std::string& answer) {
  history::Side sides[2];
  std::string reason;
  int status = side_of(store, a, sides[0], reason);
  // The second side is read only once the first was found, so with two unknown names the reason
  // speaks of the first.
  if (status == 200) status = side_of(store, b, sides[1], reason);
  if (status != 200) {
    answer = nlohmann::json{{"error", reason}}.dump() + "\n";
    return status;
  }
  answer = history::compare_json(sides[0], sides[1], history::compare_sides(sides[0], sides[1]));
  return 200;
}

}  // namespace serve
