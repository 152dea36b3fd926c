#pragma once
// Which runs are shown: the filters of the command line, and for the table and
// the chart the order they are shown in.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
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

// A disk run read, to know it again when a log block and a document hold
// the same run. Runs are found by what both forms hold: the program, the
// start as its clock showed it, the file size and the mode, then each record
// size's seconds in hundredths (a log keeps no more).
struct SeenKey {
  std::uint64_t identity = 0;  // a hash of program, start, size and mode
  bool document = false;
  std::uint32_t total_hundredths = 0;  // of all record sizes: pairs are sought by it first
  // Held in 16 bits (655.35 s and longer alike): a long history's runs are
  // kept in a few bytes each.
  std::array<std::uint16_t, record_size_count> size_hundredths = {};
  std::uint32_t order = 0;
  auto operator<=>(const SeenKey&) const = default;
};
struct SeenRun {
  std::uint32_t file = 0;  // in SeenRuns::files
  std::uint32_t line = 0;
  std::int64_t started = unknown_time;
  std::uint8_t program = 0;
};
using Unpaired = std::map<SeenKey, SeenRun>;

// A document paired with a log block of figures apart from its own, until
// a block of its very figures is read.
struct LoosePair {
  SeenRun document;
  SeenKey log_key;
  SeenRun log;
};

struct PairMade {
  std::uint32_t log_order = 0;
  SeenRun log, document;
};

// A document and a log block pair at most once: each run waits unpaired, in
// the order pairs are sought in, until its other form is read. The pairs
// are noted when everything is read, in the order of the log blocks, as a
// loose pair may still part.
struct SeenRuns {
  std::vector<std::string> files;  // names of the files seen runs came from
  Unpaired unpaired;
  std::map<SeenKey, LoosePair> loose;  // by the document's key
  std::vector<PairMade> pairs;         // the pairs of the very same figures
};

// Runs kept for showing. With --by only the latest run of each key and
// program; with --last only the N latest of each program, so that memory
// stays with what is shown.
struct LatestRuns {
  std::vector<Run> heap;  // earliest first out
  std::size_t dropped_in_heap = 0;  // log blocks held that a later document stands for
};

struct Selection {
  Filters filters;
  SeenRuns seen;
  std::unordered_set<std::size_t> dropped;                       // orders of log blocks found again in a document
  RunList all[program_count];                                    // no --by, no --last
  bool packed = false;                                           // for the table alone: runs kept packed
  std::deque<StoredRun> stored[program_count];                   // packed, no --by, no --last
  RunStore store;                                                // what the packed runs hold
  LatestRuns latest[program_count];                              // --last
  std::map<std::string, Run> by_key[program_count];              // --by
};

// False when the run is one already kept (a log block of a run whose
// document was read). A log block kept before its document is read is
// dropped when shown.
bool first_time_seen(Selection& selection, const Run& run);

// When everything is read: a note on standard error for each pair, in the
// order the log blocks were read.
void finish_pairing(Selection& selection);

// For CSV written as read: a note on standard error when the run is one
// already written in its other form (each form pairs at most once).
void note_written_again(SeenRuns& seen, const Run& run);

void keep_run(Selection& selection, Run&& run);

// The runs kept, of each program, in the order shown: by start time, then as read.
RunList shown_runs(Selection& selection, Program program);

bool earlier(const Run& a, const Run& b);

// The runs of a program kept packed, once everything is read: the log
// blocks a document stands for dropped, the rest put in the order shown.
// Returns how many are left.
std::size_t order_packed_runs(Selection& selection, Program program);

// Those runs in that order, each unpacked in turn into the one Run handed
// to `each`: the table of a long history holds a single run whole.
void for_each_packed_run(const Selection& selection, Program program, const std::function<void(const Run&)>& each);

}  // namespace zychart
