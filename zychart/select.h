#pragma once
// Which runs are shown: the filters of the command line, and for the table and
// the chart the order they are shown in.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zychart/run.h"
#include "zychart/stored_run.h"

namespace zychart {

enum class GroupBy { none, label, host };

struct Filters {
  bool program_wanted[program_count] = {true, true, true};
  std::int64_t since = unknown_time;  // unknown_time: no limit
  std::size_t last = 0;               // 0: all runs
  GroupBy by = GroupBy::none;     // --by: the latest run of each key
  GroupBy group = GroupBy::none;  // --group: the runs of each key as one series
};

// --program and --since: whether a run read is considered at all.
bool passes_filters(const Filters& filters, const Run& run);

// The key of --by: the label (or, without one, the name the run is shown by),
// or the host (or, without one, the file it came from).
std::string group_key(const Run& run, GroupBy by);

// Runs kept for showing. With --by only the latest run of each key and
// program; with --last only the N latest of each program, so that memory
// stays with what is shown.
// A run seen before, to know it again when a log block and a document hold
// the same run.
struct SeenRun {
  std::uint32_t file = 0;
  std::uint32_t line = 0;
  std::uint32_t order = 0;
  bool document = false;
  // Each record size's seconds in hundredths, held in 16 bits (655.35 s and
  // longer alike): a long history's runs are kept in a few bytes each.
  std::uint16_t size_hundredths[record_size_count] = {};
};

struct Selection {
  Filters filters;
  std::vector<std::string> files;                                // names of the files seen runs came from
  std::unordered_multimap<std::uint64_t, SeenRun> seen;          // by a hash of program, start, size and mode
  std::unordered_set<std::size_t> dropped;                       // orders of runs found again in a document
  std::deque<Run> all[program_count];                            // no --by, no --last
  bool packed = false;                                           // for the table alone: runs kept packed
  std::deque<StoredRun> stored[program_count];                   // packed, no --by, no --last
  RunStore store;                                                // what the packed runs hold
  std::vector<Run> latest[program_count];                        // --last: a heap, earliest first out
  std::map<std::string, Run> by_key[program_count];              // --by
};

// False when the run is one already kept (a log block of a run whose
// document was read, or the other way round), with a note on standard error.
bool first_time_seen(Selection& selection, const Run& run);

void keep_run(Selection& selection, Run&& run);

// The runs kept, of each program, in the order shown: by start time, then as read.
std::deque<Run> shown_runs(Selection& selection, Program program);

bool earlier(const Run& a, const Run& b);

// The packed runs of a program, in the order shown.
std::deque<StoredRun>& shown_stored_runs(Selection& selection, Program program);

}  // namespace zychart
