// The history in an SQLite file: WAL, so a run being recorded never blocks a
// reader, and a busy timeout, so runs that finish together take turns.
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "history/store.h"

namespace history {
namespace {

// How long a write waits for another process's transaction to end.
constexpr int busy_timeout_ms = 10000;
// The pause between two tries in open. 10000 / 10 allows for 1000 pauses; the time spent inside
// the tries is not counted.
constexpr int busy_retry_ms = 10;
// The layout's version, in the file's user_version.
constexpr int schema_version = 1;

// One text of several statements, which set_up runs inside a transaction. An INTEGER PRIMARY KEY
// is the rowid itself, which is why add_within can take a new run's id from
// sqlite3_last_insert_rowid. The references have no cascade, so remove deletes the figures itself.
// With the document as the last column, the others can be read without going through its overflow
// pages.
constexpr const char* schema =
    "CREATE TABLE IF NOT EXISTS runs("
    " id INTEGER PRIMARY KEY,"
    " hash TEXT NOT NULL UNIQUE,"
    " started_at TEXT NOT NULL,"
    " started_epoch INTEGER NOT NULL,"
    " label TEXT,"
    " host TEXT NOT NULL,"
    " program TEXT NOT NULL,"
    " headline TEXT NOT NULL,"
    " document TEXT NOT NULL);"
    "CREATE INDEX IF NOT EXISTS runs_by_time ON runs(started_epoch, id);"
    // Each comparison key once; a figure names its key by number, so that a
    // run's many figures do not each repeat its texts.
    "CREATE TABLE IF NOT EXISTS comparison_keys("
    " id INTEGER PRIMARY KEY,"
    " comparison_key TEXT NOT NULL UNIQUE,"
    " program TEXT NOT NULL, cell TEXT NOT NULL, pass TEXT NOT NULL,"
    " record_bytes INTEGER NOT NULL, queue_depth INTEGER NOT NULL, jobs INTEGER NOT NULL,"
    " mode TEXT NOT NULL, file_system TEXT NOT NULL, device_model TEXT NOT NULL, host TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS figures("
    " run_id INTEGER NOT NULL REFERENCES runs(id),"
    " key_id INTEGER NOT NULL REFERENCES comparison_keys(id),"
    " measure TEXT NOT NULL, repeat INTEGER NOT NULL, value REAL NOT NULL);"
    "CREATE INDEX IF NOT EXISTS figures_by_key ON figures(key_id, run_id);"
    "CREATE INDEX IF NOT EXISTS figures_by_run ON figures(run_id);";

// The runs a filter takes, oldest first: ?1 label, ?2 host, ?3 since (each
// NULL for any), ?4 the newest that many, ?5 stored after that id (0 for
// any). Without a limit the rows come straight from the index, as they are
// read, never sorted whole first.
constexpr const char* runs_where =
    " WHERE (?1 IS NULL OR label = ?1) AND (?2 IS NULL OR host = ?2) AND (?3 IS NULL OR started_epoch >= ?3)"
    " AND id > ?5";

// With a limit the inner query sorts newest first to choose and the outer one turns the choice
// round: limit 2 over starts 10, 20 and 30 takes 30 and 20 and gives 20, 30. Both forms use the
// same parameter numbers, so bind_filter serves either; ?4 occurs just in the second.
std::string filtered_runs(const RunFilter& filter) {
  if (filter.limit <= 0) return std::string(" FROM runs") + runs_where + " ORDER BY started_epoch, id";
  return std::string(" FROM (SELECT * FROM runs") + runs_where +
         " ORDER BY started_epoch DESC, id DESC LIMIT ?4) ORDER BY started_epoch, id";
}

sqlite3* database(Store& store) { return static_cast<sqlite3*>(store.connection); }

// sqlite3_errmsg tells of the latest call on the connection, so this has to come before a rollback
// or another statement replaces the message.
bool fail(Store& store, const char* doing) {
  store.error = store.location + ": " + doing + ": " + sqlite3_errmsg(database(store));
  return false;
}

// `sql` may hold several statements. sqlite3_exec stops at the first that fails, so a transaction
// begun in the same text may still be open afterwards, as set_up allows for.
bool execute(Store& store, const char* sql, const char* doing) {
  if (sqlite3_exec(database(store), sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  return fail(store, doing);
}

// One prepared statement, finalized on every way out.
struct Statement {
  // Null until prepare has filled it, which sqlite3_finalize accepts. A Statement must not be
  // copied, as both copies would finalize the same handle.
  sqlite3_stmt* handle = nullptr;
  ~Statement() { sqlite3_finalize(handle); }
};

bool prepare(Store& store, Statement& statement, const std::string& sql) {
  if (sqlite3_prepare_v2(database(store), sql.c_str(), -1, &statement.handle, nullptr) == SQLITE_OK) return true;
  return fail(store, "reading the history");
}

void bind_text(Statement& statement, int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the string may change or go before
  // the statement is stepped.
  sqlite3_bind_text(statement.handle, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void bind_optional(Statement& statement, int index, const std::optional<std::string>& text) {
  if (text) bind_text(statement, index, *text);
  else sqlite3_bind_null(statement.handle, index);
}

std::string column_text(Statement& statement, int column) {
  // The text is asked for before its length, because sqlite3_column_text may convert the value and
  // so change the byte count. NULL becomes an empty string; where the difference matters, the
  // caller checks the column's type first, as list does for the label.
  const unsigned char* text = sqlite3_column_text(statement.handle, column);
  return text != nullptr ? std::string(reinterpret_cast<const char*>(text),
                                       static_cast<std::size_t>(sqlite3_column_bytes(statement.handle, column)))
                         : std::string();
}

// A parameter that is not bound is NULL, and the filter reads NULL in ?1 to ?3 as no condition.
// after_id is bound even when it is 0, since "id > NULL" would let no run through.
void bind_filter(Statement& statement, const RunFilter& filter) {
  bind_optional(statement, 1, filter.label);
  bind_optional(statement, 2, filter.host);
  if (filter.since_epoch) sqlite3_bind_int64(statement.handle, 3, *filter.since_epoch);
  if (filter.limit > 0) sqlite3_bind_int64(statement.handle, 4, filter.limit);
  sqlite3_bind_int64(statement.handle, 5, filter.after_id);
}

// The result is ignored and store.error left alone, so the message of the real failure stays.
// False is for the caller to return.
bool rollback(Store& store) {
  sqlite3_exec(database(store), "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

// Any file; a URL of a database server is never taken for a file's name.
bool handles(std::string_view location) {
  return !location.empty() && location.rfind("postgresql://", 0) != 0 && location.rfind("postgres://", 0) != 0;
}

// The file's directory and those above it, made where missing.
void make_parent_directories(const std::string& file) {
  // The search starts at 1 so that the slash of an absolute path does not give an empty name. For
  // a/b/runs.db it makes a and then a/b; what follows the last slash is left to SQLite. The result
  // of mkdir is not looked at: a directory that is already there is the usual case, and a missing
  // one shows when the file is opened.
  for (std::size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1))
    mkdir(file.substr(0, slash).c_str(), 0755);
}

// WAL mode and the tables, made by whichever run comes first.
bool set_up(Store& store, const std::string& location) {
  int version = -1;
  // A document is some kilobytes: pages that hold one whole read faster than
  // a chain of small ones (it counts only for a new file). Read through a
  // mapping, a document is not copied once more on its way out.
  bool ready = execute(store, "PRAGMA page_size=16384", "opening the history") &&
               execute(store, "PRAGMA mmap_size=1073741824", "opening the history") &&
               execute(store, "PRAGMA journal_mode=WAL", "opening the history");
  // In WAL mode a commit without its own fsync still leaves the file whole
  // after a crash; only the last runs before a power cut can be missing.
  if (ready) ready = execute(store, "PRAGMA synchronous=NORMAL", "opening the history");
  if (ready) {
    // The block finalizes this query before the tables are made. A new file answers 0, which is
    // below schema_version and leads to the making further down; a file at 1 skips both branches.
    Statement statement;
    ready = prepare(store, statement, "PRAGMA user_version");
    if (ready && sqlite3_step(statement.handle) == SQLITE_ROW) version = sqlite3_column_int(statement.handle, 0);
    else if (ready) ready = fail(store, "opening the history");
  }
  if (ready && version > schema_version) {
    store.error = location + ": a history of a newer layout (" + std::to_string(version) +
                  ") than this zybench reads (" + std::to_string(schema_version) + ")";
    ready = false;
  }
  if (ready && version < schema_version) {
    // The tables and the version number are written in one transaction, so a crash between them
    // cannot leave a file marked with a layout it lacks. If two processes both saw version 0, the
    // second waits at BEGIN IMMEDIATE, and IF NOT EXISTS then passes over what the first has made.
    std::string create = std::string("BEGIN IMMEDIATE;") + schema + "PRAGMA user_version=" +
                         std::to_string(schema_version) + ";COMMIT";
    ready = execute(store, create.c_str(), "making the history") || rollback(store);
  }
  return ready;
}

bool open(Store& store, const std::string& location) {
  // Checked beforehand so that a reader of a missing history gets a plain message in place of
  // SQLite's general one.
  struct stat file;
  if (!store.create && stat(location.c_str(), &file) != 0) {
    store.error = location + ": no history there (no run has been recorded in it)";
    return false;
  }
  if (store.create) make_parent_directories(location);
  sqlite3* handle = nullptr;
  int status = sqlite3_open_v2(location.c_str(), &handle,
                               SQLITE_OPEN_READWRITE | (store.create ? SQLITE_OPEN_CREATE : 0), nullptr);
  // Kept before the status is looked at: SQLite normally gives a handle even when opening fails,
  // fail reads its message from it, and it has to be closed all the same.
  store.connection = handle;
  bool ready = status == SQLITE_OK;
  if (!ready) fail(store, "opening the history");
  sqlite3_busy_timeout(handle, busy_timeout_ms);
  sqlite3_extended_result_codes(handle, 1);
  // Switching a new file to WAL, and reading one another process is
  // switching, can be refused as busy without waiting for the busy timeout;
  // such a start is tried again until the timeout has passed.
  for (int waited_ms = 0; ready; waited_ms += busy_retry_ms) {
    if (set_up(store, location)) break;
    // Extended result codes are on, and the low byte of one is its primary code:
    // SQLITE_BUSY_RECOVERY is 261, and 261 & 0xff is 5, SQLITE_BUSY. Another error, or a history
    // of a newer layout, ends the loop at once.
    if ((sqlite3_errcode(handle) & 0xff) != SQLITE_BUSY || waited_ms >= busy_timeout_ms) ready = false;
    else sqlite3_sleep(busy_retry_ms);
  }
  // store.error was filled by the step that failed, so closing here does not lose the reason.
  if (!ready) {
    sqlite3_close(handle);
    store.connection = nullptr;
  }
  return ready;
}

void close(Store& store) { sqlite3_close(database(store)); }

// One document inside the caller's transaction, which a failure leaves to
// be rolled back.
bool add_within(Store& store, const DocumentRows& rows, AddResult& result) {
  // Clears what the caller's result held before, so stored and id speak for this document alone.
  result = AddResult{};
  {
    Statement insert_run;
    if (!prepare(store, insert_run,
                 "INSERT INTO runs(hash, started_at, started_epoch, label, host, program, headline, document)"
                 " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT(hash) DO NOTHING"))
      return false;
    bind_text(insert_run, 1, rows.hash);
    bind_text(insert_run, 2, rows.started_at);
    sqlite3_bind_int64(insert_run.handle, 3, rows.started_epoch);
    bind_optional(insert_run, 4, rows.label);
    bind_text(insert_run, 5, rows.host);
    bind_text(insert_run, 6, rows.program);
    bind_text(insert_run, 7, rows.headline);
    bind_text(insert_run, 8, rows.text);
    if (sqlite3_step(insert_run.handle) != SQLITE_DONE) return fail(store, "recording the run");
    // Has to be read straight after the insert: 1 for a new run, 0 when the hash was there and DO
    // NOTHING applied.
    result.stored = sqlite3_changes(database(store)) == 1;
  }
  if (!result.stored) {
    // The document is known, so its figures are there from the first time and are not added again;
    // only its id is looked up.
    Statement find;
    if (!prepare(store, find, "SELECT id FROM runs WHERE hash = ?1")) return false;
    bind_text(find, 1, rows.hash);
    if (sqlite3_step(find.handle) == SQLITE_ROW) result.id = sqlite3_column_int64(find.handle, 0);
    return true;
  }
  // Must be read before the comparison keys are inserted, as each new key row would change it.
  result.id = sqlite3_last_insert_rowid(database(store));
  Statement insert_key, find_key, insert_figure;
  if (!prepare(store, insert_key,
               "INSERT INTO comparison_keys(comparison_key, program, cell, pass, record_bytes, queue_depth, jobs,"
               " mode, file_system, device_model, host) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"
               " ON CONFLICT(comparison_key) DO NOTHING") ||
      !prepare(store, find_key, "SELECT id FROM comparison_keys WHERE comparison_key = ?1") ||
      !prepare(store, insert_figure,
               "INSERT INTO figures(run_id, key_id, measure, repeat, value) VALUES(?1, ?2, ?3, ?4, ?5)"))
    return false;
  // The keys already looked up for this document. Three repeats of a pass with three measures make
  // nine figures under one key: one insert and one lookup of the key, then nine figure rows.
  std::map<std::string, std::int64_t> key_ids;
  for (const Figure& figure : rows.figures) {
    std::string text = key_text(figure.key);
    auto known = key_ids.find(text);
    if (known == key_ids.end()) {
      // A statement that has been stepped must be reset before it takes new values; SQLite refuses
      // to bind to one still in use. Before the first step the reset does nothing.
      sqlite3_reset(insert_key.handle);
      bind_text(insert_key, 1, text);
      bind_text(insert_key, 2, figure.key.program);
      bind_text(insert_key, 3, figure.key.cell);
      bind_text(insert_key, 4, figure.key.pass);
      sqlite3_bind_int64(insert_key.handle, 5, figure.key.record_bytes);
      sqlite3_bind_int(insert_key.handle, 6, figure.key.queue_depth);
      sqlite3_bind_int(insert_key.handle, 7, figure.key.jobs);
      bind_text(insert_key, 8, figure.key.mode);
      bind_text(insert_key, 9, figure.key.file_system);
      bind_text(insert_key, 10, figure.key.device_model);
      bind_text(insert_key, 11, figure.key.host);
      if (sqlite3_step(insert_key.handle) != SQLITE_DONE) return fail(store, "recording the run");
      // The id is selected, not taken from sqlite3_last_insert_rowid: when an earlier run has
      // already stored the key, nothing is inserted, and that call would give the id of some other
      // row.
      sqlite3_reset(find_key.handle);
      bind_text(find_key, 1, text);
      if (sqlite3_step(find_key.handle) != SQLITE_ROW) return fail(store, "recording the run");
      known = key_ids.emplace(text, sqlite3_column_int64(find_key.handle, 0)).first;
    }
    sqlite3_reset(insert_figure.handle);
    sqlite3_bind_int64(insert_figure.handle, 1, result.id);
    sqlite3_bind_int64(insert_figure.handle, 2, known->second);
    bind_text(insert_figure, 3, figure.measure);
    sqlite3_bind_int(insert_figure.handle, 4, figure.repeat);
    sqlite3_bind_double(insert_figure.handle, 5, figure.value);
    if (sqlite3_step(insert_figure.handle) != SQLITE_DONE) return fail(store, "recording the run");
  }
  return true;
}

// One transaction for the batch, so one failing document undoes them all. `results` must be as
// long as `rows` beforehand. BEGIN IMMEDIATE takes the write lock at the start, so the wait for
// another writer falls here, where the busy timeout applies, and not in the middle of the work.
bool add_all(Store& store, const std::vector<DocumentRows>& rows, std::vector<AddResult>& results) {
  if (!execute(store, "BEGIN IMMEDIATE", "recording the run")) return false;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (!add_within(store, rows[i], results[i])) return rollback(store);
  return execute(store, "COMMIT", "recording the run") || rollback(store);
}

// After a false return result may already hold an id that the rollback has undone, so it counts
// only on true.
bool add(Store& store, const DocumentRows& rows, AddResult& result) {
  if (!execute(store, "BEGIN IMMEDIATE", "recording the run")) return false;
  if (!add_within(store, rows, result)) return rollback(store);
  return execute(store, "COMMIT", "recording the run") || rollback(store);
}

bool list(Store& store, const RunFilter& filter, std::vector<RunSummary>& runs) {
  Statement statement;
  if (!prepare(store, statement,
               std::string("SELECT id, started_at, started_epoch, label, host, program, headline") +
                   filtered_runs(filter)))
    return false;
  bind_filter(statement, filter);
  int status;
  // The loop ends on SQLITE_DONE when the rows are used up; another status is an error, and the
  // runs added before it stay in `runs`.
  while ((status = sqlite3_step(statement.handle)) == SQLITE_ROW) {
    RunSummary run;
    run.id = sqlite3_column_int64(statement.handle, 0);
    run.started_at = column_text(statement, 1);
    run.started_epoch = sqlite3_column_int64(statement.handle, 2);
    if (sqlite3_column_type(statement.handle, 3) != SQLITE_NULL) run.label = column_text(statement, 3);
    run.host = column_text(statement, 4);
    run.program = column_text(statement, 5);
    run.headline = column_text(statement, 6);
    runs.push_back(std::move(run));
  }
  return status == SQLITE_DONE || fail(store, "reading the history");
}

bool document(Store& store, std::int64_t id, std::string& text, bool& found) {
  Statement statement;
  if (!prepare(store, statement, "SELECT document FROM runs WHERE id = ?1")) return false;
  sqlite3_bind_int64(statement.handle, 1, id);
  int status = sqlite3_step(statement.handle);
  // Three outcomes: a row means found, SQLITE_DONE means that there is no such run, which is still
  // a success, and the rest is a failure. text is written only when found.
  found = status == SQLITE_ROW;
  if (found) text = column_text(statement, 0);
  return found || status == SQLITE_DONE || fail(store, "reading the history");
}

bool remove(Store& store, std::int64_t id, bool& removed) {
  removed = false;
  if (!execute(store, "BEGIN IMMEDIATE", "deleting the run")) return false;
  // The figures go first, because they refer to the run. `removed` is set on both turns and ends
  // with the answer for the runs table, so a run without figures still counts as removed. Rows in
  // comparison_keys stay, as other runs may use them.
  for (const char* sql : {"DELETE FROM figures WHERE run_id = ?1", "DELETE FROM runs WHERE id = ?1"}) {
    Statement statement;
    if (!prepare(store, statement, sql)) return rollback(store);
    sqlite3_bind_int64(statement.handle, 1, id);
    // fail returns false, so the rollback after || runs too, and by then the message has been
    // copied.
    if (sqlite3_step(statement.handle) != SQLITE_DONE) return fail(store, "deleting the run") || rollback(store);
    removed = sqlite3_changes(database(store)) > 0;
  }
  return execute(store, "COMMIT", "deleting the run") || rollback(store);
}

// Joins each figure with its key to give back the full ComparisonKey. Within a run the rowids rise
// in the order of storing, so the figures come back in the document's order. They are added to the
// vector without clearing it.
bool figures(Store& store, std::int64_t id, std::vector<Figure>& figures) {
  Statement statement;
  if (!prepare(store, statement,
               "SELECT k.program, k.cell, k.pass, k.record_bytes, k.queue_depth, k.jobs, k.mode, k.file_system,"
               " k.device_model, k.host, f.measure, f.repeat, f.value"
               " FROM figures f JOIN comparison_keys k ON k.id = f.key_id WHERE f.run_id = ?1 ORDER BY f.rowid"))
    return false;
  sqlite3_bind_int64(statement.handle, 1, id);
  int status;
  while ((status = sqlite3_step(statement.handle)) == SQLITE_ROW) {
    Figure figure;
    figure.key.program = column_text(statement, 0);
    figure.key.cell = column_text(statement, 1);
    figure.key.pass = column_text(statement, 2);
    figure.key.record_bytes = sqlite3_column_int64(statement.handle, 3);
    figure.key.queue_depth = sqlite3_column_int(statement.handle, 4);
    figure.key.jobs = sqlite3_column_int(statement.handle, 5);
    figure.key.mode = column_text(statement, 6);
    figure.key.file_system = column_text(statement, 7);
    figure.key.device_model = column_text(statement, 8);
    figure.key.host = column_text(statement, 9);
    figure.measure = column_text(statement, 10);
    figure.repeat = sqlite3_column_int(statement.handle, 11);
    figure.value = sqlite3_column_double(statement.handle, 12);
    figures.push_back(std::move(figure));
  }
  return status == SQLITE_DONE || fail(store, "reading the history");
}

// With before_id 0 the newest run holding the key is taken, otherwise the newest one before that
// run. Start and id are compared together, so the id decides between equal starts. An unknown
// before_id gives NULL and matches nothing.
bool last_of_key(Store& store, const std::string& key, std::int64_t before_id, std::int64_t& found_id) {
  Statement statement;
  if (!prepare(store, statement,
               "SELECT r.id FROM comparison_keys k JOIN figures f ON f.key_id = k.id JOIN runs r ON r.id = f.run_id"
               " WHERE k.comparison_key = ?1"
               " AND (?2 = 0 OR (r.started_epoch, r.id) < (SELECT started_epoch, id FROM runs WHERE id = ?2))"
               " ORDER BY r.started_epoch DESC, r.id DESC LIMIT 1"))
    return false;
  bind_text(statement, 1, key);
  sqlite3_bind_int64(statement.handle, 2, before_id);
  int status = sqlite3_step(statement.handle);
  // found_id is written only on a match, so without one the caller's own starting value remains.
  if (status == SQLITE_ROW) found_id = sqlite3_column_int64(statement.handle, 0);
  return status == SQLITE_ROW || status == SQLITE_DONE || fail(store, "reading the history");
}

bool each(Store& store, const RunFilter& filter, bool (*take)(void* context, std::int64_t id, std::string_view text),
          void* context) {
  Statement statement;
  if (!prepare(store, statement, std::string("SELECT id, document") + filtered_runs(filter))) return false;
  bind_filter(statement, filter);
  int status;
  while ((status = sqlite3_step(statement.handle)) == SQLITE_ROW) {
    // This memory belongs to SQLite and lasts until the next step, so `take` must copy what it
    // wants to keep.
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.handle, 1));
    std::size_t length = static_cast<std::size_t>(sqlite3_column_bytes(statement.handle, 1));
    // Being told to stop counts as success; the Statement's destructor then ends the query with
    // its rows unread.
    if (!take(context, sqlite3_column_int64(statement.handle, 0), std::string_view(text != nullptr ? text : "", length)))
      return true;
  }
  return status == SQLITE_DONE || fail(store, "reading the history");
}

}  // namespace

// Filled by position, so the list must keep the order of Backend's fields, which
// postgresql_store.cpp spells out by name.
const Backend sqlite_backend = {"sqlite", handles, open, close, add, add_all, list, document, remove, figures,
                                last_of_key, each};

}  // namespace history
