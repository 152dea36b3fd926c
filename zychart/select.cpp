#include "zychart/select.h"

#include <algorithm>
#include <utility>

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

bool earlier(const Run& a, const Run& b) {
  if (a.started != b.started) return a.started < b.started;
  return a.order < b.order;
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
  } else {
    selection.all[p].push_back(std::move(run));
  }
}

std::vector<Run> shown_runs(Selection& selection, Program program) {
  std::size_t p = index_of(program);
  std::vector<Run> runs;
  if (selection.filters.by != GroupBy::none) {
    // A host's line is named by the host, whatever its latest run's label.
    for (auto& [key, run] : selection.by_key[p]) {
      if (selection.filters.by == GroupBy::host) run.shown_as = key;
      runs.push_back(std::move(run));
    }
    selection.by_key[p].clear();
  } else if (selection.filters.last > 0) {
    runs = std::move(selection.latest[p]);
  } else {
    runs = std::move(selection.all[p]);
  }
  std::sort(runs.begin(), runs.end(), earlier);
  if (selection.filters.last > 0 && runs.size() > selection.filters.last)
    runs.erase(runs.begin(), runs.end() - static_cast<std::ptrdiff_t>(selection.filters.last));
  return runs;
}

}  // namespace zychart
