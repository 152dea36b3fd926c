#pragma once
// The service's side of the history store: two connections to the one
// database, one that writes the posts and one that reads for the pages and
// the lists, each taken by one request at a time, so that a page made from
// a long history never holds a post back.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "history/compare.h"
#include "history/store.h"

namespace serve {

struct RunsStore;

// The database named by --database: a file for SQLite, or a postgresql://
// URL. Nullptr with the reason when it cannot be opened.
RunsStore* open_runs_store(const std::string& database, std::string& reason);
void close_runs_store(RunsStore* store);

// The documents of one request, read by the history's reader and stored in
// one transaction: all, or none when one fails. A document stored before
// (the same bytes) is counted, not stored again.
struct StoredRuns {
  std::vector<std::int64_t> ids;  // each posted document's run, in order
  int added = 0;
  int stored_before = 0;
};
// False with the reason; `refused` tells a document the history does not
// take (the poster's fault) from a database that failed.
bool store_runs(RunsStore& store, const std::vector<std::string>& documents, StoredRuns& stored, bool& refused,
                std::string& reason);

// The runs the filter keeps, oldest first, each with its document.
struct StoredRun {
  history::RunSummary summary;
  std::string_view document;
};
bool for_each_run(RunsStore& store, const history::RunFilter& filter,
                  const std::function<void(const StoredRun&)>& each, std::string& reason);

// A side of a comparison as history::find_side finds one, read on the
// reading connection.
history::SideFound find_stored_side(RunsStore& store, const std::string& text, history::Side& side,
                                    std::string& reason);

}  // namespace serve
