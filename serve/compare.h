#pragma once
// GET /compare?a=…&b=…: zybench compare's comparison of two runs (or the
// runs of two labels or hosts), figure by figure, with each change and its
// verdict, as its --json writes it.
#include <string>

#include <nlohmann/json.hpp>

namespace serve {

struct RunsStore;

// The status to answer with (200, 400 for a side that names no run, 503
// when the database fails), and the comparison or the reason as JSON.
int compare_runs(RunsStore& store, const std::string& a, const std::string& b, std::string& answer);

}  // namespace serve
