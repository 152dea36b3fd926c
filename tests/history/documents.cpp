/*
 * Turns the few values a test sets into a complete JSON run document, with every other field
 * constant, so two documents differ only where their HandRuns do.
 */
#include "tests/history/documents.h"

#include <nlohmann/json.hpp>

namespace history_tests {

std::string hand_document(const HandRun& run) {
  // Starting from an explicit array keeps "passes" an empty list, not null, when there are no
  // cells or read rates.
  nlohmann::json passes = nlohmann::json::array();
  int repeat = 0;
  for (double read : run.read_megabytes_per_second) {
    ++repeat;
    for (const std::string& cell : run.cells) {
      bool random = cell.rfind("RND", 0) == 0;
      int record_bytes = random ? 4096 : 1048576;
      for (bool writing : {false, true}) {
        // Megabytes are decimal: 1000.0 gives 1e9 bytes per second, about 953.7 operations at
        // 1048576 bytes each. The write rate is the same in every repeat.
        double rate = (writing ? run.write_megabytes_per_second : read) * 1e6;
        passes.push_back({{"record_bytes", record_bytes},
                          {"pass", std::string(random ? "random_" : "sequential_") + (writing ? "write" : "read")},
                          {"bytes_per_second", rate},
                          {"operations_per_second", rate / record_bytes},
                          {"repeat", repeat},
                          {"cell", cell},
                          {"queue_depth", 8},
                          {"jobs", 1},
                          {"time_based", true},
                          {"latency", {{"p99_ns", 250000}}}});
      }
    }
  }
  // A missing label is written as null, so the key is present either way.
  nlohmann::json document = {
      {"format", "zybench-run"},
      {"format_version", 3},
      {"program", "ZYDISK"},
      {"front_end", "zybench"},
      {"label", run.label ? nlohmann::json(*run.label) : nlohmann::json(nullptr)},
      {"started_at", run.started_at},
      {"host", run.host},
      {"exit", {{"state", "completed"}, {"status", 0}}},
      {"disk",
       {{"file_system", "ext4"}, {"device_model", "QEMU HARDDISK"}, {"direct", true}, {"workload", "cells"},
        {"passes", passes}}},
      {"system", nullptr}};
  // Keys come out sorted by name, not in the order above.
  return document.dump();
}

}  // namespace history_tests
