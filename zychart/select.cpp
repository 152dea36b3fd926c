#include "zychart/select.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "zychart/skipped.h"

namespace zychart {
namespace {

std::size_t index_of(Program program) { return static_cast<std::size_t>(program); }

// Heap order with the earliest run on top, so that it is the first to go.
bool later(const Run& a, const Run& b) { return earlier(b, a); }

void keep_latest(std::vector<Run>& heap, std::size_t count, Run&& run) {
  if (heap.size() == count) {
    if (!earlier(heap.front(), run)) return;
    std::pop_heap(heap.begin(), heap.end(), later);
    heap.pop_back();
  }
  heap.push_back(std::move(run));
  std::push_heap(heap.begin(), heap.end(), later);
}

}  // namespace

std::deque<StoredRun>& shown_stored_runs(Selection& selection, Program program) {
  std::deque<StoredRun>& runs = selection.stored[index_of(program)];
  if (!selection.dropped.empty())
    runs.erase(std::remove_if(runs.begin(), runs.end(),
                              [&](const StoredRun& run) { return selection.dropped.count(run.order) > 0; }),
               runs.end());
  std::sort(runs.begin(), runs.end(), [](const StoredRun& a, const StoredRun& b) {
    return a.started != b.started ? a.started < b.started : a.order < b.order;
  });
  return runs;
}

bool earlier(const Run& a, const Run& b) {
  if (a.started != b.started) return a.started < b.started;
  return a.order < b.order;
}

namespace {

std::string identity_key(const Run& run) {
  return std::string(program_name(run.program)) + "\n" + run.started_text + "\n" +
         std::to_string(run.file_size_bytes) + "\n" + run_mode(run);
}

// The seconds of each record size's passes in hundredths.
void size_hundredths(const Run& run, std::uint16_t out[record_size_count]) {
  for (int s = 0; s < record_size_count; ++s) {
    double total = 0;
    for (int p = 0; p < passes_of(run.program); ++p) {
      int found = find_pass(run, record_sizes[s], p);
      if (found >= 0) total += run.passes[static_cast<std::size_t>(found)].seconds;
    }
    out[s] = static_cast<std::uint16_t>(std::min(65535.0, std::round(total * 100)));
  }
}

// A log block keeps each pass's seconds in hundredths of the report's
// milliseconds: the four passes of a size may differ by four half hundredths,
// and rounding the sums by one more.
bool same_figures(const SeenRun& a, const SeenRun& b) {
  for (int s = 0; s < record_size_count; ++s)
    if (std::abs(a.size_hundredths[s] - b.size_hundredths[s]) > 3) return false;
  return true;
}

}  // namespace

bool first_time_seen(Selection& selection, const Run& run) {
  if (run.program == Program::system || run.started == unknown_time) return true;
  SeenRun seen;
  seen.document = run.seconds_decimals > 2;
  seen.order = static_cast<std::uint32_t>(run.order);
  seen.line = static_cast<std::uint32_t>(run.line);
  if (selection.files.empty() || selection.files.back() != run.source) selection.files.push_back(run.source);
  seen.file = static_cast<std::uint32_t>(selection.files.size() - 1);
  size_hundredths(run, seen.size_hundredths);
  std::uint64_t key = std::hash<std::string>{}(identity_key(run));
  auto [first, last] = selection.seen.equal_range(key);
  for (auto at = first; at != last; ++at) {
    SeenRun& other = at->second;
    if (other.document == seen.document || !same_figures(other, seen)) continue;
    const SeenRun& log = seen.document ? other : seen;
    const SeenRun& document = seen.document ? seen : other;
    report_note(selection.files[log.file], log.line,
                "the same run as " + selection.files[document.file] + ":" + std::to_string(document.line) +
                    " (its log block and its document); counted once, from the document");
    if (seen.document) {
      selection.dropped.insert(other.order);
      other = seen;  // the document stands for the run from now on
      return true;
    }
    return false;
  }
  selection.seen.emplace(key, seen);
  return true;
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
    std::string key = group_key(run, filters.by);
    auto found = selection.by_key[p].find(key);
    if (found == selection.by_key[p].end()) {
      selection.by_key[p].emplace(std::move(key), std::move(run));
    } else if (earlier(found->second, run)) {
      found->second = std::move(run);
    }
  } else if (filters.last > 0) {
    keep_latest(selection.latest[p], filters.last, std::move(run));
  } else if (selection.packed) {
    selection.stored[p].push_back(pack_run(selection.store, run));
  } else {
    selection.all[p].push_back(std::move(run));
  }
}

std::deque<Run> shown_runs(Selection& selection, Program program) {
  std::size_t p = index_of(program);
  std::deque<Run> runs;
  if (selection.filters.by != GroupBy::none) {
    // A host's line is named by the host, whatever its latest run's label.
    for (auto& [key, run] : selection.by_key[p]) {
      if (selection.filters.by == GroupBy::host) run.shown_as = key;
      runs.push_back(std::move(run));
    }
    selection.by_key[p].clear();
  } else if (selection.filters.last > 0) {
    runs.assign(std::make_move_iterator(selection.latest[p].begin()), std::make_move_iterator(selection.latest[p].end()));
    selection.latest[p].clear();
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
