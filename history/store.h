#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The history: every run's whole document, stored once by its hash, and one
// row per figure keyed by what makes two figures comparable. The store is
// plain data and a backend, a row of functions over one kind of database
// (SQLite in a file; PostgreSQL at a postgresql:// URL), so each operation
// below is one function whichever holds the runs. Every document is added in
// one transaction, and every value reaches the database as a bound parameter.
namespace history {

// What makes two figures comparable: the same work (program, cell or pass,
// record size, depth, jobs, mode) on the same kind of place (file system,
// device model) on the same host. The text fields are empty where a document
// has nothing for them (a SYSTEM row has no cell, no device).
struct ComparisonKey {
  std::string program;       // ZYDISK, ZYDT or SYSTEM: the work
  std::string cell;          // "SEQ1M Q8T1"; empty for a SYSTEM row
  std::string pass;          // "sequential_read", ..., or a SYSTEM row's name
  std::int64_t record_bytes = 0;
  int queue_depth = 0;
  int jobs = 0;
  std::string mode;          // "direct timed", "cached fixed", ..., "threads 4"
  std::string file_system;
  std::string device_model;
  std::string host;
};

// The key as one text, the same for equal keys: what the rows are indexed
// and compared by.
std::string key_text(const ComparisonKey& key);

// One figure of one repeat of a run.
struct Figure {
  ComparisonKey key;
  std::string measure;       // "bytes_per_second", "operations_per_second", "p99_ns"
  int repeat = 1;
  double value = 0.0;
};

// A document as the store keeps it: its text and what is read from it once.
struct DocumentRows {
  std::string text;          // the whole document, as written
  std::string hash;          // SHA-256 of the text, lowercase hexadecimal
  std::string started_at;    // as the document has it
  std::int64_t started_epoch = 0;  // the same instant in seconds since 1970 (UTC)
  std::optional<std::string> label;
  std::string host;
  std::string program;
  std::string headline;      // the run in a few words: "SEQ1M Q8T1 read 3182.9 MB/s"
  std::vector<Figure> figures;
};

// Reads a run document (zybench-run, format 1 to 3) into the rows the store
// keeps. False, with why in `why`, for text that is not JSON or not a run
// document of a format this reader knows; nothing is stored then.
bool read_document(std::string_view text, DocumentRows& rows, std::string& why);

// A run as it is listed.
struct RunSummary {
  std::int64_t id = 0;
  std::string started_at;
  std::int64_t started_epoch = 0;
  std::optional<std::string> label;
  std::string host;
  std::string program;
  std::string headline;
};

// Which runs a list, an export or a chart takes; an empty field takes all.
struct RunFilter {
  std::optional<std::string> label;
  std::optional<std::string> host;
  std::optional<std::int64_t> since_epoch;  // runs started at or after
  std::int64_t limit = 0;                   // 0: no limit; else the newest that many
  std::int64_t after_id = 0;                // runs stored after this one (what a page has not shown)
};

struct AddResult {
  std::int64_t id = 0;       // the run's id, new or the one stored before
  bool stored = false;       // false: the same document was there already
};

struct Store;

// One kind of database. Each function reports a failure by returning false
// with the reason in store.error; none throws and none prints.
struct Backend {
  const char* name;                                    // "sqlite", "postgresql"
  bool (*handles)(std::string_view location);          // whether the location is this backend's
  bool (*open)(Store& store, const std::string& location);
  void (*close)(Store& store);
  bool (*add)(Store& store, const DocumentRows& rows, AddResult& result);
  // Several documents in one transaction: all stored, or none when one
  // fails (a service's request of many runs). results[i] is rows[i]'s.
  bool (*add_all)(Store& store, const std::vector<DocumentRows>& rows, std::vector<AddResult>& results);
  bool (*list)(Store& store, const RunFilter& filter, std::vector<RunSummary>& runs);  // oldest first
  bool (*document)(Store& store, std::int64_t id, std::string& text, bool& found);
  bool (*remove)(Store& store, std::int64_t id, bool& removed);
  bool (*figures)(Store& store, std::int64_t id, std::vector<Figure>& figures);
  // The newest run before `before_id` (0: before none, i.e. the newest of
  // all) that holds a figure of the key; found_id 0 when there is none.
  bool (*last_of_key)(Store& store, const std::string& key_text, std::int64_t before_id, std::int64_t& found_id);
  // Hands each chosen document to `take`, oldest first, without holding them
  // all; stops when `take` returns false.
  bool (*each_document)(Store& store, const RunFilter& filter,
                        bool (*take)(void* context, std::int64_t id, std::string_view text), void* context);
};

struct Store {
  const Backend* backend = nullptr;  // nullptr: not open
  void* connection = nullptr;        // the backend's own handle
  std::string location;              // the file or URL it was opened at
  bool create = true;                // false: a history that is not there is an error, not made
  std::string error;                 // the last failure, for the user
};

extern const Backend sqlite_backend;
// PostgreSQL's row, in the library history_postgresql (on libpq): only a
// program that links it and adds it (zybench serve) opens postgresql://
// URLs, so zybench itself loads no database client beyond SQLite.
extern const Backend postgresql_backend;

// Makes a backend the program links known to backend_for and open_store,
// ahead of those built in. Called at start-up, before any store is opened.
void add_backend(const Backend& backend);

// The backend of a location: PostgreSQL's for a postgresql:// URL when it is
// built in, else SQLite's for a file.
const Backend* backend_for(std::string_view location);

// Opens or creates the history at a file or URL; false with store.error.
bool open_store(Store& store, const std::string& location);
void close_store(Store& store);

// Adds a document read by read_document in one transaction. The same text
// added again is no error and stores nothing: result.stored is false and
// result.id the first one's.
bool add_document(Store& store, const DocumentRows& rows, AddResult& result);
// read_document, then add_document; `why` tells a document refused from a
// store that failed (store.error).
bool add_document_text(Store& store, std::string_view text, AddResult& result, std::string& why);
// Documents read by read_document, in one transaction.
bool add_documents(Store& store, const std::vector<DocumentRows>& rows, std::vector<AddResult>& results);

bool list_runs(Store& store, const RunFilter& filter, std::vector<RunSummary>& runs);
bool get_document(Store& store, std::int64_t id, std::string& text, bool& found);
bool delete_run(Store& store, std::int64_t id, bool& removed);
bool run_figures(Store& store, std::int64_t id, std::vector<Figure>& figures);
bool last_run_of_key(Store& store, const ComparisonKey& key, std::int64_t before_id, std::int64_t& found_id);
bool each_document(Store& store, const RunFilter& filter,
                   bool (*take)(void* context, std::int64_t id, std::string_view text), void* context);

// "2027-01-03", "2027-01-03T09:06:12+00:00" or "...Z" as seconds since 1970
// (a date alone is its midnight UTC); false for anything else.
bool instant_of(std::string_view text, std::int64_t& epoch);

// The history's file when no --history is given: $XDG_DATA_HOME/zybench/
// history.sqlite, else ~/.local/share/zybench/history.sqlite; empty when
// neither variable is set. The directory is not made here.
std::string default_history_file();

}  // namespace history
