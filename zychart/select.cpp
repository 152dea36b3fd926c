#include "zychart/select.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "zychart/skipped.h"

namespace zychart {
namespace {

std::size_t index_of(Program program) { return static_cast<std::size_t>(program); }

bool is_dropped(const Selection& selection, const Run& run) { return selection.dropped.count(run.order) > 0; }

// Heap order with the earliest run on top, so that it is the first to go.
bool later(const Run& a, const Run& b) { return earlier(b, a); }

// The heap holds the `count` latest runs kept and besides them the log
// blocks among them that a document stands for, which are dropped when
// shown: no run goes for a block that will not be shown.
void keep_latest(Selection& selection, LatestRuns& latest, Run&& run) {
  std::vector<Run>& heap = latest.heap;
  std::size_t count = selection.filters.last;
  if (is_dropped(selection, run)) {
    if (heap.size() >= count + latest.dropped_in_heap && !earlier(heap.front(), run)) return;
    ++latest.dropped_in_heap;
  } else {
    while (heap.size() >= count + latest.dropped_in_heap) {
      if (!earlier(heap.front(), run)) return;
      std::pop_heap(heap.begin(), heap.end(), later);
      if (is_dropped(selection, heap.back())) --latest.dropped_in_heap;
      heap.pop_back();
    }
  }
  heap.push_back(std::move(run));
  std::push_heap(heap.begin(), heap.end(), later);
}

// A run kept whole among many (all runs, or the latest of each key) holds
// the memory of its passes and no more.
Run&& without_spare_room(Run& run) {
  run.passes.shrink_to_fit();
  run.latency.shrink_to_fit();
  run.cell_order.shrink_to_fit();
  return std::move(run);
}

// --by: a block that a document stands for never takes the place of a run
// to show.
void keep_latest_of_key(Selection& selection, std::map<std::string, Run>& by_key, std::string&& key, Run&& run) {
  auto found = by_key.find(key);
  if (found == by_key.end()) {
    by_key.emplace(std::move(key), without_spare_room(run));
  } else if (earlier(found->second, run) && (!is_dropped(selection, run) || is_dropped(selection, found->second))) {
    found->second = without_spare_room(run);
  }
}

}  // namespace

std::size_t order_packed_runs(Selection& selection, Program program) {
  std::deque<StoredRun>& runs = selection.stored[index_of(program)];
  if (!selection.dropped.empty())
    runs.erase(std::remove_if(runs.begin(), runs.end(),
                              [&](const StoredRun& run) { return selection.dropped.count(run.order) > 0; }),
               runs.end());
  std::sort(runs.begin(), runs.end(), [](const StoredRun& a, const StoredRun& b) {
    return a.started != b.started ? a.started < b.started : a.order < b.order;
  });
  return runs.size();
}

void for_each_packed_run(const Selection& selection, Program program, const std::function<void(const Run&)>& each) {
  Run run;
  for (const StoredRun& stored : selection.stored[index_of(program)]) {
    unpack_run(selection.store, stored, run);
    each(run);
  }
}

bool earlier(const Run& a, const Run& b) {
  // `unknown_time` is the least 64-bit value, so runs without a start sort first and are the first
  // that --last gives up.
  if (a.started != b.started) return a.started < b.started;
  return a.order < b.order;
}

namespace {

std::string identity_text(const Run& run) {
  return std::string(program_name(run.program)) + "\n" + run.started_text + "\n" +
         std::to_string(run.file_size_bytes) + "\n" + run_mode(run);
}

bool is_document(const Run& run) { return run.seconds_decimals > 2; }

// A log holds fixed work alone: a run of cells has no block to pair with.
bool can_pair(const Run& run) { return run.program != Program::system && !run.of_cells && run.started != unknown_time; }

// A log block keeps each pass's seconds in hundredths of the report's
// milliseconds, where its document keeps nanoseconds: a pass rounds to
// hundredths either way, and the four passes of a size may part by a
// hundredth each; more than three apart, they are two runs.
constexpr int most_apart_per_size = 3;
constexpr int most_apart_in_total = most_apart_per_size * record_size_count;

// Each record size's passes in hundredths of a second, each pass rounded
// as a log keeps it, then added: the passes at the run's own load, the one
// load a log block holds.
SeenKey key_of(const Run& run) {
  SeenKey key;
  key.identity = std::hash<std::string>{}(identity_text(run));
  key.document = is_document(run);
  key.order = static_cast<std::uint32_t>(run.order);
  for (std::size_t s = 0; s < record_size_count; ++s) {
    double total = 0;
    for (int p = 0; p < passes_of(run.program); ++p) {
      int found = find_pass(run, run_cell(run, record_sizes[s], p));
      if (found < 0) continue;
      double seconds = run.passes[static_cast<std::size_t>(found)].seconds;
      if (known(seconds)) total += std::round(seconds * 100);
    }
    key.size_hundredths[s] = static_cast<std::uint16_t>(std::min(65535.0, total));
    key.total_hundredths += key.size_hundredths[s];
  }
  return key;
}

SeenRun seen_run_of(SeenRuns& seen, const Run& run) {
  if (seen.files.empty() || seen.files.back() != run.source) seen.files.push_back(run.source);
  SeenRun here;
  here.file = static_cast<std::uint32_t>(seen.files.size() - 1);
  here.line = static_cast<std::uint32_t>(run.line);
  here.started = run.started;
  here.program = static_cast<std::uint8_t>(index_of(run.program));
  return here;
}

bool same_figures(const SeenKey& a, const SeenKey& b) {
  for (std::size_t s = 0; s < record_size_count; ++s)
    if (std::abs(a.size_hundredths[s] - b.size_hundredths[s]) > most_apart_per_size) return false;
  return true;
}

bool same_identity_and_form(const SeenKey& a, const SeenKey& b) {
  return a.identity == b.identity && a.document == b.document;
}

// What `key` is sought as: a run of the same identity in the other form.
SeenKey counterpart_sought(const SeenKey& key) {
  SeenKey sought = key;
  sought.document = !key.document;
  sought.order = 0;
  return sought;
}

// The first read of the runs of the very figures sought, or the end.
template <typename Map>
typename Map::iterator first_with_figures(Map& map, const SeenKey& sought) {
  auto at = map.lower_bound(sought);
  if (at != map.end() && same_identity_and_form(at->first, sought) &&
      at->first.total_hundredths == sought.total_hundredths && at->first.size_hundredths == sought.size_hundredths)
    return at;
  return map.end();
}

// The best counterpart of `key` among the unpaired of the other form: one of
// the very same figures (`exact`), else the one nearest in total seconds
// (the lesser total first on a tie), then the first in the order of its
// figures, then the first read. Each run is sought among those of its
// identity alone and each total probed from its first entry, so that runs
// that share their start (a fleet's) are paired in time in proportion to
// their number.
Unpaired::iterator best_counterpart(Unpaired& unpaired, const SeenKey& key, bool* exact) {
  SeenKey sought = counterpart_sought(key);
  auto at = first_with_figures(unpaired, sought);
  *exact = at != unpaired.end();
  if (*exact) return at;
  sought.total_hundredths = 0;
  sought.size_hundredths = {};
  at = unpaired.lower_bound(sought);
  if (at == unpaired.end() || !same_identity_and_form(at->first, sought)) return unpaired.end();
  for (int apart = 0; apart <= most_apart_in_total; ++apart)
    for (int sign : {-1, 1}) {
      if (apart == 0 && sign > 0) continue;
      std::int64_t total = static_cast<std::int64_t>(key.total_hundredths) + sign * apart;
      if (total < 0) continue;
      sought.total_hundredths = static_cast<std::uint32_t>(total);
      for (at = unpaired.lower_bound(sought); at != unpaired.end() && same_identity_and_form(at->first, sought) &&
                                              at->first.total_hundredths == sought.total_hundredths;
           ++at)
        if (same_figures(at->first, key)) return at;
    }
  return unpaired.end();
}

// "LOG:LINE: the same run as DOCUMENT:LINE (...); " and what became of it.
void note_pair(const SeenRuns& seen, const SeenRun& log, const SeenRun& document, const std::string& outcome) {
  report_note(seen.files[log.file], log.line,
              "the same run as " + seen.files[document.file] + ":" + std::to_string(document.line) +
                  " (its log block and its document); " + outcome);
}

const char* const counted_once = "counted once, from the document";

// Whether a run kept earlier is still in the heap of --last: it holds the
// latest runs kept, so a run not earlier than its first is there.
bool in_latest(const LatestRuns& latest, std::int64_t started, std::size_t order) {
  if (latest.heap.empty()) return false;
  const Run& first = latest.heap.front();
  return first.started != started ? first.started < started : first.order <= order;
}

// A log block kept is dropped when shown, or shown again.
void set_dropped(Selection& selection, const SeenKey& log_key, const SeenRun& log, bool dropped) {
  if (dropped) {
    selection.dropped.insert(log_key.order);
  } else {
    selection.dropped.erase(log_key.order);
  }
  LatestRuns& latest = selection.latest[log.program];
  if (selection.filters.last > 0 && selection.filters.by == GroupBy::none && in_latest(latest, log.started, log_key.order)) {
    if (dropped) {
      ++latest.dropped_in_heap;
    } else {
      --latest.dropped_in_heap;
    }
  }
}

// A document and a log block of figures apart: the pair holds until a
// block of the document's very figures is read, which then takes the
// document from it.
void pair_loosely(Selection& selection, const SeenKey& document_key, const SeenRun& document, const SeenKey& log_key,
                  const SeenRun& log) {
  selection.seen.loose.emplace(document_key, LoosePair{document, log_key, log});
}

// A log block kept whose document another block took: it is sought a
// document again among the unpaired, and shown when it finds none.
void release_log(Selection& selection, const SeenKey& log_key, const SeenRun& log) {
  Unpaired& unpaired = selection.seen.unpaired;
  bool exact = false;
  auto document = best_counterpart(unpaired, log_key, &exact);
  if (document == unpaired.end()) {
    set_dropped(selection, log_key, log, false);
    unpaired.emplace(log_key, log);
    return;
  }
  if (exact) {
    selection.seen.pairs.push_back({log_key.order, log, document->second});
  } else {
    pair_loosely(selection, document->first, document->second, log_key, log);
  }
  unpaired.erase(document);
}

}  // namespace

bool first_time_seen(Selection& selection, const Run& run) {
  if (!can_pair(run)) return true;
  SeenRuns& seen = selection.seen;
  SeenKey key = key_of(run);
  SeenRun here = seen_run_of(seen, run);
  bool exact = false;
  auto other = best_counterpart(seen.unpaired, key, &exact);
  if (key.document) {
    // The block was kept: the document stands for it from now on.
    if (other == seen.unpaired.end()) {
      seen.unpaired.emplace(key, here);
    } else {
      set_dropped(selection, other->first, other->second, true);
      if (exact) {
        seen.pairs.push_back({other->first.order, other->second, here});
      } else {
        pair_loosely(selection, key, here, other->first, other->second);
      }
      seen.unpaired.erase(other);
    }
    return true;
  }
  if (exact) {
    seen.pairs.push_back({key.order, here, other->second});
    seen.unpaired.erase(other);
    return false;
  }
  auto loose = first_with_figures(seen.loose, counterpart_sought(key));
  if (loose != seen.loose.end()) {
    // This block is the document's own; the one it was paired with is free.
    seen.pairs.push_back({key.order, here, loose->second.document});
    LoosePair freed = loose->second;
    seen.loose.erase(loose);
    release_log(selection, freed.log_key, freed.log);
    return false;
  }
  if (other == seen.unpaired.end()) {
    seen.unpaired.emplace(key, here);
    return true;
  }
  // Kept, dropped from the start, in case a block of the document's very
  // figures is read later.
  selection.dropped.insert(run.order);
  pair_loosely(selection, other->first, other->second, key, here);
  seen.unpaired.erase(other);
  return true;
}

void finish_pairing(Selection& selection) {
  SeenRuns& seen = selection.seen;
  for (const auto& [document_key, pair] : seen.loose) seen.pairs.push_back({pair.log_key.order, pair.log, pair.document});
  seen.loose.clear();
  std::sort(seen.pairs.begin(), seen.pairs.end(),
            [](const PairMade& a, const PairMade& b) { return a.log_order < b.log_order; });
  for (const PairMade& pair : seen.pairs) note_pair(seen, pair.log, pair.document, counted_once);
  std::vector<PairMade>().swap(seen.pairs);
}

void note_written_again(SeenRuns& seen, const Run& run) {
  if (!can_pair(run)) return;
  SeenKey key = key_of(run);
  SeenRun here = seen_run_of(seen, run);
  bool exact = false;
  auto other = best_counterpart(seen.unpaired, key, &exact);
  if (other == seen.unpaired.end()) {
    seen.unpaired.emplace(key, here);
    return;
  }
  const SeenRun& log = key.document ? other->second : here;
  const SeenRun& document = key.document ? here : other->second;
  note_pair(seen, log, document, "written twice, once from each");
  seen.unpaired.erase(other);
}

bool passes_filters(const Filters& filters, const Run& run) {
  if (!filters.program_wanted[index_of(run.program)]) return false;
  if (filters.since != unknown_time && (run.started == unknown_time || run.started < filters.since)) return false;
  return true;
}

std::string group_key(const Run& run, GroupBy by) {
  if (by == GroupBy::host) return run.host.empty() ? run.source : run.host;
  return run_name(run);
}

void keep_run(Selection& selection, Run&& run) {
  std::size_t p = index_of(run.program);
  const Filters& filters = selection.filters;
  if (filters.by != GroupBy::none) {
    keep_latest_of_key(selection, selection.by_key[p], group_key(run, filters.by), std::move(run));
  } else if (filters.last > 0) {
    keep_latest(selection, selection.latest[p], std::move(run));
  } else if (selection.packed) {
    selection.stored[p].push_back(pack_run(selection.store, run));
  } else {
    selection.all[p].push_back(without_spare_room(run));
  }
}

RunList shown_runs(Selection& selection, Program program) {
  std::size_t p = index_of(program);
  RunList runs;
  if (selection.filters.by != GroupBy::none) {
    // A host's line is named by the host, whatever its latest run's label.
    for (auto& [key, run] : selection.by_key[p]) {
      if (selection.filters.by == GroupBy::host) run.shown_as = key;
      runs.push_back(std::move(run));
    }
    selection.by_key[p].clear();
  } else if (selection.filters.last > 0) {
    std::vector<Run>& heap = selection.latest[p].heap;
    runs.assign(std::make_move_iterator(heap.begin()), std::make_move_iterator(heap.end()));
    heap.clear();
  } else {
    runs = std::move(selection.all[p]);
  }
  if (!selection.dropped.empty())
    runs.erase(std::remove_if(runs.begin(), runs.end(),
                              [&](const Run& run) { return selection.dropped.count(run.order) > 0; }),
               runs.end());
  std::sort(runs.begin(), runs.end(), earlier);
  if (selection.filters.last > 0 && runs.size() > selection.filters.last)
    runs.erase(runs.begin(), runs.end() - static_cast<std::ptrdiff_t>(selection.filters.last));
  return runs;
}

}  // namespace zychart
