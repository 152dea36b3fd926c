#pragma once
// What a POST of runs carries, read before anything is stored: the bearer
// token of its Authorization header and the documents of its body.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace serve {

// Whether the Authorization header is "Bearer TOKEN" with the server's own
// token. Compared in a time that does not depend on where they differ.
bool bearer_matches(std::string_view authorization, std::string_view token);

// The documents of a body: one document, or JSON Lines (one a line, empty
// lines allowed). Each is the text of the document as posted, without its
// line end or surrounding white space, so that a run posted from its --json
// output is stored by the same bytes the history records.
struct PostedRuns {
  std::vector<std::string> documents;
  std::string refusal;  // empty when every document was read
};

// Every document must be one JSON object that the page can show (a
// zybench-run document of a format version this build reads); the first
// that is not refuses the whole body, with its line and the reason.
PostedRuns read_posted_runs(std::string_view body);

}  // namespace serve
