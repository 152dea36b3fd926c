/*
 * Opens two connections to the same history database and puts each behind a mutex of its own.
 * Posted documents are parsed first, then written through the writer in a single call; listings
 * and comparison lookups go through the reader. Failures come back as false, a null pointer or a
 * failed result, with the text copied from the connection that failed.
 */
#include "serve/runs_store.h"

#include <mutex>
#include <unordered_map>

namespace serve {

struct RunsStore {
  history::Store writer, reader;
  std::mutex writing, reading;
};

RunsStore* open_runs_store(const std::string& database, std::string& reason) {
  auto* store = new RunsStore;
  // The writer first: it makes the database and its schema when they are new.
  if (history::open_store(store->writer, database) && history::open_store(store->reader, database)) return store;
  // The reader is tried only after the writer opened, so a writer error, if there is one, is the
  // cause.
  reason = !store->writer.error.empty() ? store->writer.error : store->reader.error;
  close_runs_store(store);
  return nullptr;
}

void close_runs_store(RunsStore* store) {
  history::close_store(store->writer);
  history::close_store(store->reader);
  delete store;
}

bool store_runs(RunsStore& store, const std::vector<std::string>& documents, StoredRuns& stored, bool& refused,
                std::string& reason) {
  std::vector<history::DocumentRows> rows(documents.size());
  refused = false;
  // Parsing happens before the lock is taken, so a long body does not keep other posts waiting,
  // and one bad document ends the request before the database is touched.
  for (std::size_t d = 0; d < documents.size(); ++d)
    if (!history::read_document(documents[d], rows[d], reason)) {
      refused = true;
      if (documents.size() > 1) reason = "document " + std::to_string(d + 1) + ": " + reason;
      return false;
    }
  std::vector<history::AddResult> results;
  {
    std::lock_guard<std::mutex> hold(store.writing);
    if (!history::add_documents(store.writer, rows, results)) {
      // Copied while the lock is still held, since the next post uses the same connection and its
      // error text.
      reason = store.writer.error;
      return false;
    }
  }
  for (const history::AddResult& result : results) {
    stored.ids.push_back(result.id);
    ++(result.stored ? stored.added : stored.stored_before);
  }
  return true;
}

bool for_each_run(RunsStore& store, const history::RunFilter& filter,
                  const std::function<void(const StoredRun&)>& each, std::string& reason) {
  // Held while the callback runs for each run, so the callback must not call for_each_run or
  // find_stored_side on this store: the mutex is not recursive.
  std::lock_guard<std::mutex> hold(store.reading);
  std::vector<history::RunSummary> runs;
  if (!history::list_runs(store.reader, filter, runs)) {
    reason = store.reader.error;
    return false;
  }
  // A run stored or deleted between the two readings is passed over.
  std::unordered_map<std::int64_t, std::size_t> listed;
  for (std::size_t r = 0; r < runs.size(); ++r) listed.emplace(runs[r].id, r);
  struct Walk {
    const std::vector<history::RunSummary>* runs;
    const std::unordered_map<std::int64_t, std::size_t>* listed;
    const std::function<void(const StoredRun&)>* each;
  } walk{&runs, &listed, &each};
  // Captures nothing, so its state travels through the context pointer; walk outlives the call
  // that uses it.
  auto take = [](void* context, std::int64_t id, std::string_view text) {
    const Walk& walked = *static_cast<const Walk*>(context);
    auto found = walked.listed->find(id);
    if (found != walked.listed->end()) (*walked.each)(StoredRun{(*walked.runs)[found->second], text});
    return true;
  };
  if (!history::each_document(store.reader, filter, take, &walk)) {
    reason = store.reader.error;
    return false;
  }
  return true;
}

history::SideFound find_stored_side(RunsStore& store, const std::string& text, history::Side& side,
                                    std::string& reason) {
  std::lock_guard<std::mutex> hold(store.reading);
  history::SideFound found = history::find_side(store.reader, text, text, side);
  if (found == history::SideFound::failed) reason = store.reader.error;
  return found;
}

}  // namespace serve
