/*
 * Checks a bearer token and splits a posted body into documents. A body is tried as a single JSON
 * document first and as JSON Lines only if that fails. It is taken whole or not at all: a refusal
 * comes back with no documents.
 */
#include "serve/posted_runs.h"

#include <nlohmann/json.hpp>

#include "zychart/json_run.h"
#include "zychart/run.h"

namespace serve {
namespace {

constexpr std::string_view bearer_prefix = "Bearer ";

// The result is a view into text and lives no longer than it does.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blank = " \t\r\n";
  std::size_t first = text.find_first_not_of(blank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

// A document the page could not show is refused here, not stored to be
// skipped on every page: ZYCHART's own reader decides.
bool readable(std::string_view document, std::string& reason) {
  zychart::Run run;
  return zychart::run_from_json(document, run, &reason);
}

}  // namespace

bool bearer_matches(std::string_view authorization, std::string_view token) {
  if (token.empty() || authorization.substr(0, bearer_prefix.size()) != bearer_prefix) return false;
  std::string_view given = trimmed(authorization.substr(bearer_prefix.size()));
  // A wrong length sets a bit that the loop can only add to, and the loop runs over the whole
  // token even after a mismatch, so its length does not depend on where the first difference lies.
  unsigned char difference = given.size() == token.size() ? 0 : 1;
  for (std::size_t i = 0; i < token.size(); ++i)
    difference |= static_cast<unsigned char>(token[i] ^ (i < given.size() ? given[i] : 0));
  return difference == 0;
}

PostedRuns read_posted_runs(std::string_view body) {
  PostedRuns posted;
  std::string_view whole = trimmed(body);
  if (whole.empty()) {
    posted.refusal = "the body holds no document";
    return posted;
  }
  // One document, however it is laid out over lines.
  if (nlohmann::json::accept(whole)) {
    std::string reason;
    if (!readable(whole, reason)) posted.refusal = "the document is refused: " + reason;
    else posted.documents.emplace_back(whole);
    return posted;
  }
  // Else JSON Lines: every line one document.
  std::size_t line_number = 0;
  for (std::size_t start = 0; start <= body.size();) {
    std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    std::string_view line = trimmed(body.substr(start, end - start));
    // Stepping past the break also ends the loop: for a body of 5 bytes the last line has end 5,
    // and start becomes 6.
    start = end + 1;
    // Blank lines count too, so the number in a refusal matches the body as sent.
    ++line_number;
    if (line.empty()) continue;
    std::string reason;
    if (!nlohmann::json::accept(line)) reason = "not JSON";
    else if (!readable(line, reason)) reason = "refused: " + reason;
    if (!reason.empty()) {
      // Earlier good lines are dropped, so nothing of a refused body is handed on.
      posted.documents.clear();
      posted.refusal = "line " + std::to_string(line_number) + " is " + reason;
      return posted;
    }
    posted.documents.emplace_back(line);
  }
  return posted;
}

}  // namespace serve
