#pragma once
// A run from one line of a JSON Lines history written by the programs' --json.
#include <string>
#include <string_view>

#include "zychart/run.h"

namespace zychart {

// Fills `run` from the document on `line`; on failure returns false and says
// why in `reason` (the line is then skipped).
bool run_from_json(std::string_view line, Run& run, std::string* reason);

}  // namespace zychart
