#pragma once
// A run kept for the table in a few hundred bytes: the figures a run has,
// packed one after the other, and unpacked again one run at a time when the
// table is written. A table of a long history then takes a fraction of the
// memory its runs would.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zychart/run.h"

namespace zychart {

struct StoredRun {
  std::int64_t started = unknown_time;
  std::size_t order = 0;
  std::string packed;
};

StoredRun pack_run(const Run& run);

// The run as it was packed.
void unpack_run(const StoredRun& stored, Run& run);

}  // namespace zychart
