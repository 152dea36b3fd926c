#pragma once
#include <optional>
#include <string>
#include <vector>

// Run documents made by hand for the history's tests: a zybench disk run of
// cells, one read and one write pass per cell and repeat.
namespace history_tests {

struct HandRun {
  std::optional<std::string> label;
  std::string host = "alpha";
  std::string started_at = "2027-01-02T10:00:00+00:00";
  std::vector<std::string> cells = {"SEQ1M Q8T1"};
  std::vector<double> read_megabytes_per_second = {1000.0};  // one per repeat
  double write_megabytes_per_second = 500.0;
};

// The document, on one line as --json writes it.
std::string hand_document(const HandRun& run);

}  // namespace history_tests
