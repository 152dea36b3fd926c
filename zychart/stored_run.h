#pragma once
// A run kept for the table in a hundred bytes or so: the figures a run
// has, packed one after the other, and unpacked again one run at a time when
// the table is written. A table of a long history then takes a fraction of
// the memory its runs would.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "zychart/run.h"

namespace zychart {

struct StoredRun {
  std::int64_t started = unknown_time;
  std::size_t order = 0;
  const char* packed = nullptr;  // in a block of its RunStore
};

// Where packed runs live: blocks that never move, so that a run costs its
// bytes and no allocation of its own, and the texts that repeat from run to
// run (the file, host, directory, label, ...) held once and named by number.
struct RunStore {
  std::vector<std::unique_ptr<char[]>> blocks;
  std::size_t block_used = 0, block_size = 0;
  std::deque<std::string> texts;  // a deque, so that the views below stay put
  std::unordered_map<std::string_view, std::uint32_t> text_numbers;
  std::string scratch;  // the run being packed
};

StoredRun pack_run(RunStore& store, const Run& run);

// The run as it was packed.
void unpack_run(const RunStore& store, const StoredRun& stored, Run& run);

}  // namespace zychart
