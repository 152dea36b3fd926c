/*
 * Runs each operation of the history on whichever database backend took the store's location.
 * open_store picks the backend through backend_for and keeps it in the Store; the later calls go
 * through that pointer and fail until it is set. A failed call returns false, with its reason in
 * store.error, except that add_document_text gives the reason for unreadable text in `why`. The
 * list of added backends is shared by the whole process and has no lock here.
 */
#include "history/store.h"

#include <cstdlib>
#include <vector>

namespace history {
namespace {

// Every backend built in; a location goes to the first that handles it, and
// SQLite, last, takes any file.
const Backend* const backends[] = {&sqlite_backend};
// Those a program adds, looked at first: PostgreSQL's where it is linked.
std::vector<const Backend*> added_backends;

bool not_open(Store& store) {
  if (store.backend != nullptr) return false;
  store.error = "the history is not open";
  return true;
}

}  // namespace

// An empty field still writes its separator, so a value cannot slide into its neighbour's place:
// cell "x" with an empty pass gives "x", separator, separator, while the reverse gives separator,
// "x", separator. The host comes last and needs none. Changing the order or the separator changes
// every key, and keys already stored would no longer match.
std::string key_text(const ComparisonKey& key) {
  // A unit separator cannot occur in any of the fields (the documents' texts
  // escape control characters), so distinct keys never join alike.
  std::string text;
  const char separator = '\x1f';
  for (const std::string* part : {&key.program, &key.cell, &key.pass}) text += *part + separator;
  text += std::to_string(key.record_bytes) + separator + std::to_string(key.queue_depth) + separator +
          std::to_string(key.jobs) + separator;
  for (const std::string* part : {&key.mode, &key.file_system, &key.device_model}) text += *part + separator;
  text += key.host;
  return text;
}

// Keeps the address, not a copy, so the backend must outlive every later lookup and every store
// opened with it.
void add_backend(const Backend& backend) { added_backends.push_back(&backend); }

const Backend* backend_for(std::string_view location) {
  for (const Backend* backend : added_backends)
    if (backend->handles(location)) return backend;
  for (const Backend* backend : backends)
    if (backend->handles(location)) return backend;
  return nullptr;
}

bool open_store(Store& store, const std::string& location) {
  // Closing first releases the connection of a store that is opened again. If the new location
  // then fails, the store is left closed, not on its old history.
  close_store(store);
  const Backend* backend = backend_for(location);
  if (backend == nullptr) {
    store.error = location + ": no database of this kind is built into this program";
    return false;
  }
  store.location = location;
  if (!backend->open(store, location)) return false;
  // Set only once open has succeeded. After a failed open, close_store does not call the backend,
  // so the backend's open must itself release what it had acquired.
  store.backend = backend;
  return true;
}

// Clearing both pointers makes a second close harmless and lets not_open refuse later operations.
// The error text and location stay readable.
void close_store(Store& store) {
  if (store.backend != nullptr) store.backend->close(store);
  store.backend = nullptr;
  store.connection = nullptr;
}

bool add_document(Store& store, const DocumentRows& rows, AddResult& result) {
  if (not_open(store)) return false;
  return store.backend->add(store, rows, result);
}

bool add_document_text(Store& store, std::string_view text, AddResult& result, std::string& why) {
  DocumentRows rows;
  if (!read_document(text, rows, why)) return false;
  // Emptied so that a false return with text in `why` can only mean a refused document.
  why.clear();
  return add_document(store, rows, result);
}

bool add_documents(Store& store, const std::vector<DocumentRows>& rows, std::vector<AddResult>& results) {
  if (not_open(store)) return false;
  // Sized before the call so that the backend can fill the results by index.
  results.assign(rows.size(), AddResult{});
  return store.backend->add_all(store, rows, results);
}

bool list_runs(Store& store, const RunFilter& filter, std::vector<RunSummary>& runs) {
  if (not_open(store)) return false;
  runs.clear();
  return store.backend->list(store, filter, runs);
}

bool get_document(Store& store, std::int64_t id, std::string& text, bool& found) {
  if (not_open(store)) return false;
  return store.backend->document(store, id, text, found);
}

bool delete_run(Store& store, std::int64_t id, bool& removed) {
  if (not_open(store)) return false;
  return store.backend->remove(store, id, removed);
}

bool run_figures(Store& store, std::int64_t id, std::vector<Figure>& figures) {
  if (not_open(store)) return false;
  figures.clear();
  return store.backend->figures(store, id, figures);
}

bool last_run_of_key(Store& store, const ComparisonKey& key, std::int64_t before_id, std::int64_t& found_id) {
  if (not_open(store)) return false;
  found_id = 0;
  return store.backend->last_of_key(store, key_text(key), before_id, found_id);
}

bool each_document(Store& store, const RunFilter& filter,
                   bool (*take)(void* context, std::int64_t id, std::string_view text), void* context) {
  if (not_open(store)) return false;
  return store.backend->each_document(store, filter, take, context);
}

std::string default_history_file() {
  const char* data_home = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is passed over in favour of HOME; "/data" gives
  // "/data/zybench/history.sqlite".
  if (data_home != nullptr && data_home[0] == '/') return std::string(data_home) + "/zybench/history.sqlite";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/share/zybench/history.sqlite";
  return "";
}

}  // namespace history
