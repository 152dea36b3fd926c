// The history in PostgreSQL: the same operations as SQLite's file, for a
// fleet whose runs outgrow one file and for several services sharing one
// database. Every value is a bound parameter; each document is one
// transaction, and the hash's unique index keeps a document once however
// many services post it at the same moment.
#include <libpq-fe.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "history/store.h"

namespace history {
namespace {

// The schema, made by whichever service comes first. Two services starting
// together would race in CREATE ... IF NOT EXISTS (it is not atomic in the
// catalogue), so the making holds a lock of its own for its transaction.
constexpr long long schema_lock_key = 0x7a7962656e6368;  // "zybench"
// Sent one by one, because PQexecParams takes a single command per call, and in this order,
// because figures refers to runs and the indexes need their tables. The cascade lets remove delete
// just the row in runs. A figure holds its key twice: last_of_key searches key_text, while figures
// reads the separate columns back. IF NOT EXISTS leaves a table that is already there as it is, so
// a column added here does not reach an existing database.
constexpr const char* schema_statements[] = {
    "CREATE TABLE IF NOT EXISTS runs ("
    " id BIGSERIAL PRIMARY KEY,"
    " hash TEXT NOT NULL UNIQUE,"
    " document TEXT NOT NULL,"
    " started_at TEXT NOT NULL,"
    " started_epoch BIGINT NOT NULL,"
    " label TEXT,"
    " host TEXT NOT NULL,"
    " program TEXT NOT NULL,"
    " headline TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS figures ("
    " id BIGSERIAL PRIMARY KEY,"
    " run_id BIGINT NOT NULL REFERENCES runs (id) ON DELETE CASCADE,"
    " key_text TEXT NOT NULL,"
    " program TEXT NOT NULL, cell TEXT NOT NULL, pass TEXT NOT NULL,"
    " record_bytes BIGINT NOT NULL, queue_depth INTEGER NOT NULL, jobs INTEGER NOT NULL,"
    " mode TEXT NOT NULL, file_system TEXT NOT NULL, device_model TEXT NOT NULL, host TEXT NOT NULL,"
    " measure TEXT NOT NULL, repeat INTEGER NOT NULL, value DOUBLE PRECISION NOT NULL)",
    "CREATE INDEX IF NOT EXISTS figures_by_key ON figures (key_text, run_id)",
    "CREATE INDEX IF NOT EXISTS figures_by_run ON figures (run_id)",
    "CREATE INDEX IF NOT EXISTS runs_by_start ON runs (started_epoch, id)",
};

// Columns of one figure row, and how many rows go in one INSERT (a
// statement takes at most 65535 parameters).
constexpr int figure_columns = 15;
// With 15 columns this makes 15000 parameters; the limit would be reached after 4369 rows. Whoever
// adds columns must keep the product of the two constants below it.
constexpr std::size_t figures_per_insert = 1000;

PGconn* connection_of(Store& store) { return static_cast<PGconn*>(store.connection); }

// Copies the connection's latest message, so it has to run before PQfinish or another statement on
// that connection. The constant false lets a caller return the call itself.
bool failed(Store& store, const char* doing) {
  store.error = std::string(doing) + ": " + PQerrorMessage(connection_of(store));
  while (!store.error.empty() && (store.error.back() == '\n' || store.error.back() == ' ')) store.error.pop_back();
  return false;
}

// Runs a statement with its parameters as text (nullptr is SQL's NULL).
// True when it succeeded; `result` keeps what it returned, for the caller.
bool execute(Store& store, const char* doing, const std::string& sql, const std::vector<const char*>& values,
             PGresult** result = nullptr) {
  // Without given types the server infers each parameter's type from its place in the statement.
  // The final 0 asks for the results as text, which number_at and the strtod in figures depend on.
  PGresult* answer = PQexecParams(connection_of(store), sql.c_str(), static_cast<int>(values.size()), nullptr,
                                  values.data(), nullptr, nullptr, 0);
  // libpq reports a null result as a fatal error, so a lack of memory takes the ordinary failure
  // path, and PQclear accepts null.
  ExecStatusType status = PQresultStatus(answer);
  bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!ok) {
    store.error = std::string(doing) + ": " + PQresultErrorMessage(answer);
    while (!store.error.empty() && store.error.back() == '\n') store.error.pop_back();
  }
  // A caller that passes `result` owns the answer after success and must PQclear it. Otherwise the
  // answer is freed here, and after a failure *result has not been touched.
  if (ok && result != nullptr) *result = answer;
  else PQclear(answer);
  return ok;
}

bool execute(Store& store, const char* doing, const std::string& sql) { return execute(store, doing, sql, {}); }

// Leaves store.error alone, so the message of the statement that failed survives, and returns
// false for the caller to pass on.
bool rollback(Store& store) {
  PQclear(PQexec(connection_of(store), "ROLLBACK"));
  return false;
}

// An SQL NULL comes from libpq as an empty string and would read as 0 here, and as an empty text
// in text_at; a column that may be NULL needs PQgetisnull first, as the label in list does.
std::int64_t number_at(PGresult* result, int row, int column) {
  return std::strtoll(PQgetvalue(result, row, column), nullptr, 10);
}

std::string text_at(PGresult* result, int row, int column) {
  return std::string(PQgetvalue(result, row, column), static_cast<std::size_t>(PQgetlength(result, row, column)));
}

// 13 and 11 are the lengths of the two prefixes and must change with them; a shorter location
// simply compares unequal. SQLite's handles turns away the same two prefixes, so the two lists
// have to agree.
bool handles(std::string_view location) {
  return location.substr(0, 13) == "postgresql://" || location.substr(0, 11) == "postgres://";
}

bool open(Store& store, const std::string& location) {
  PGconn* connection = PQconnectdb(location.c_str());
  store.connection = connection;
  if (connection == nullptr) {
    store.error = "cannot connect: out of memory";
    return false;
  }
  // PQconnectdb gives an object even when no connection came about. Its message has to be copied
  // before PQfinish frees it.
  if (PQstatus(connection) != CONNECTION_OK) {
    failed(store, "cannot connect");
    PQfinish(connection);
    store.connection = nullptr;
    return false;
  }
  // The advisory lock belongs to the transaction and is let go by COMMIT or ROLLBACK, without an
  // unlock of its own. A second service waits at it until the first has finished, and then finds
  // the tables made.
  bool made = execute(store, "making the schema", "BEGIN") &&
              execute(store, "making the schema", "SELECT pg_advisory_xact_lock(" + std::to_string(schema_lock_key) + ")");
  for (const char* statement : schema_statements) made = made && execute(store, "making the schema", statement);
  made = made && execute(store, "making the schema", "COMMIT");
  if (!made) {
    rollback(store);
    PQfinish(connection);
    store.connection = nullptr;
  }
  return made;
}

void close(Store& store) {
  if (store.connection != nullptr) PQfinish(connection_of(store));
  store.connection = nullptr;
}

// Must run inside a transaction, since the figures may take several statements: 2500 of them go as
// 1000, 1000 and 500. If the last one fails, the rollback in add_all takes back the others.
bool insert_figures(Store& store, std::int64_t run_id, const std::vector<Figure>& figures) {
  std::string id = std::to_string(run_id);
  for (std::size_t first = 0; first < figures.size(); first += figures_per_insert) {
    std::size_t count = std::min(figures_per_insert, figures.size() - first);
    std::string sql =
        "INSERT INTO figures (run_id, key_text, program, cell, pass, record_bytes, queue_depth, jobs, mode,"
        " file_system, device_model, host, measure, repeat, value) VALUES ";
    // The numbers as text, kept alive until the statement has run.
    std::vector<std::string> texts;
    // Six texts are added per figure, and this reserve must cover them all. `values` points into
    // the strings, so if the vector grew and moved them, the pointers kept from earlier figures
    // would dangle. Another number column means a larger factor here.
    texts.reserve(count * 6);
    std::vector<const char*> values;
    values.reserve(count * figure_columns);
    for (std::size_t f = 0; f < count; ++f) {
      const Figure& figure = figures[first + f];
      const ComparisonKey& key = figure.key;
      sql += f == 0 ? "(" : ",(";
      // Numbers run on across the rows: the first row has $1 to $15, the second, with f = 1,
      // starts at 1 * 15 + 0 + 1 and has $16 to $30.
      for (int c = 0; c < figure_columns; ++c)
        sql += (c == 0 ? "$" : ",$") + std::to_string(f * figure_columns + static_cast<std::size_t>(c) + 1);
      sql += ")";
      texts.push_back(key_text(key));
      texts.push_back(std::to_string(key.record_bytes));
      texts.push_back(std::to_string(key.queue_depth));
      texts.push_back(std::to_string(key.jobs));
      texts.push_back(std::to_string(figure.repeat));
      char value[32];
      // 17 significant digits are enough for a double to come back from its text unchanged.
      std::snprintf(value, sizeof value, "%.17g", figure.value);
      texts.push_back(value);
      // The six texts just added, in that order: key text, record size, depth, jobs, repeat,
      // value. The list below mixes them with the key's own texts and must follow the column order
      // of the INSERT.
      const std::string* numbers = &texts[texts.size() - 6];
      for (const char* v : {id.c_str(), numbers[0].c_str(), key.program.c_str(), key.cell.c_str(), key.pass.c_str(),
                            numbers[1].c_str(), numbers[2].c_str(), numbers[3].c_str(), key.mode.c_str(),
                            key.file_system.c_str(), key.device_model.c_str(), key.host.c_str(),
                            figure.measure.c_str(), numbers[4].c_str(), numbers[5].c_str()})
        values.push_back(v);
    }
    if (!execute(store, "storing the figures", sql, values)) return false;
  }
  return true;
}

// One document inside the caller's transaction.
bool add_within(Store& store, const DocumentRows& rows, AddResult& result) {
  std::string epoch = std::to_string(rows.started_epoch);
  PGresult* answer = nullptr;
  if (!execute(store, "storing the run",
               "INSERT INTO runs (hash, document, started_at, started_epoch, label, host, program, headline)"
               " VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (hash) DO NOTHING RETURNING id",
               {rows.hash.c_str(), rows.text.c_str(), rows.started_at.c_str(), epoch.c_str(),
                rows.label ? rows.label->c_str() : nullptr, rows.host.c_str(), rows.program.c_str(),
                rows.headline.c_str()},
               &answer))
    return false;
  // RETURNING yields a row only for a run that was inserted, so no row means that the hash is
  // already there. In that case the figures are not written again, and the id is looked up below.
  result.stored = PQntuples(answer) == 1;
  if (result.stored) result.id = number_at(answer, 0, 0);
  PQclear(answer);
  if (result.stored) return insert_figures(store, result.id, rows.figures);
  // Stored before, by this service or another: its id. The row is there,
  // as the conflict was with a committed one.
  if (!execute(store, "finding the run stored before", "SELECT id FROM runs WHERE hash = $1", {rows.hash.c_str()},
               &answer))
    return false;
  bool found = PQntuples(answer) == 1;
  if (found) result.id = number_at(answer, 0, 0);
  else store.error = "the run stored before is gone";
  PQclear(answer);
  return found;
}

// Stores the whole batch or nothing. `results` must already have an element for each of the rows,
// as they are filled by index. After a false return they may hold ids that were rolled back, and
// are not to be used.
bool add_all(Store& store, const std::vector<DocumentRows>& rows, std::vector<AddResult>& results) {
  if (!execute(store, "storing the runs", "BEGIN")) return false;
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (!add_within(store, rows[i], results[i])) return rollback(store);
  return execute(store, "storing the runs", "COMMIT") || rollback(store);
}

// A batch of one through add_all; result is written only after the commit.
bool add(Store& store, const DocumentRows& rows, AddResult& result) {
  std::vector<AddResult> results(1);
  if (!add_all(store, {rows}, results)) return false;
  result = results[0];
  return true;
}

// The filter as a WHERE clause over bound parameters, and their values.
struct FilterSql {
  std::string where;
  std::string limit;
  std::vector<std::string> texts;
  // Points into `texts` of the same object, so a filled FilterSql must not be copied: the copy's
  // pointers would still lead to the first one's strings.
  std::vector<const char*> values;
};

void filter_sql(const RunFilter& filter, FilterSql& sql) {
  std::vector<std::string> conditions;
  // The parameter's number is the count of texts after adding the value, so it depends on which
  // conditions are set: with a host and a start time but no label, the host is $1 and the time $2.
  // Column and operator go into the SQL as they are and come from the fixed texts below.
  auto bind = [&](const char* column, const char* compare, const std::string& value) {
    sql.texts.push_back(value);
    conditions.push_back(std::string(column) + compare + "$" + std::to_string(sql.texts.size()));
  };
  if (filter.label) bind("label", " = ", *filter.label);
  if (filter.host) bind("host", " = ", *filter.host);
  if (filter.since_epoch) bind("started_epoch", " >= ", std::to_string(*filter.since_epoch));
  if (filter.after_id > 0) bind("id", " > ", std::to_string(filter.after_id));
  for (std::size_t c = 0; c < conditions.size(); ++c) sql.where += (c == 0 ? " WHERE " : " AND ") + conditions[c];
  if (filter.limit > 0) {
    sql.texts.push_back(std::to_string(filter.limit));
    sql.limit = " LIMIT $" + std::to_string(sql.texts.size());
  }
  // Taken once `texts` has stopped growing, because a push_back may move the strings away from
  // pointers taken before it.
  for (const std::string& text : sql.texts) sql.values.push_back(text.c_str());
}

// The chosen runs' ids, oldest first: the newest `limit` of them when there is one.
std::string chosen_runs(const FilterSql& sql, const char* columns) {
  // The inner query sorts newest first so that the limit keeps the newest runs, and the outer one
  // turns them round. With a limit of 2, runs 1, 2 and 3 in order of start come out as 2, 3.
  // `columns` becomes part of the SQL, so it has to be fixed text, as both callers pass.
  return std::string("SELECT ") + columns + " FROM (SELECT * FROM runs" + sql.where +
         " ORDER BY started_epoch DESC, id DESC" + sql.limit + ") AS chosen ORDER BY started_epoch, id";
}

// Appends to runs without clearing it. The column numbers below follow the order of the names
// given to chosen_runs.
bool list(Store& store, const RunFilter& filter, std::vector<RunSummary>& runs) {
  FilterSql sql;
  filter_sql(filter, sql);
  PGresult* answer = nullptr;
  if (!execute(store, "listing the runs",
               chosen_runs(sql, "id, started_at, started_epoch, label, host, program, headline"), sql.values, &answer))
    return false;
  for (int row = 0; row < PQntuples(answer); ++row) {
    RunSummary run;
    run.id = number_at(answer, row, 0);
    run.started_at = text_at(answer, row, 1);
    run.started_epoch = number_at(answer, row, 2);
    if (!PQgetisnull(answer, row, 3)) run.label = text_at(answer, row, 3);
    run.host = text_at(answer, row, 4);
    run.program = text_at(answer, row, 5);
    run.headline = text_at(answer, row, 6);
    runs.push_back(std::move(run));
  }
  PQclear(answer);
  return true;
}

// An unknown id is no failure: the return is true, found is false and text stays as it was. False
// means that the database could not answer.
bool document(Store& store, std::int64_t id, std::string& text, bool& found) {
  std::string run = std::to_string(id);
  PGresult* answer = nullptr;
  if (!execute(store, "reading the run", "SELECT document FROM runs WHERE id = $1", {run.c_str()}, &answer))
    return false;
  found = PQntuples(answer) == 1;
  if (found) text = text_at(answer, 0, 0);
  PQclear(answer);
  return true;
}

// The returned id shows whether there was such a run. A single statement outside BEGIN commits by
// itself, its cascaded deletes with it.
bool remove(Store& store, std::int64_t id, bool& removed) {
  std::string run = std::to_string(id);
  PGresult* answer = nullptr;
  if (!execute(store, "deleting the run", "DELETE FROM runs WHERE id = $1 RETURNING id", {run.c_str()}, &answer))
    return false;
  removed = PQntuples(answer) == 1;
  PQclear(answer);
  return true;
}

// ORDER BY id gives the figures in the order they were stored, so the first is again the one the
// headline was made from.
bool figures(Store& store, std::int64_t id, std::vector<Figure>& figures) {
  std::string run = std::to_string(id);
  PGresult* answer = nullptr;
  if (!execute(store, "reading the figures",
               "SELECT program, cell, pass, record_bytes, queue_depth, jobs, mode, file_system, device_model, host,"
               " measure, repeat, value FROM figures WHERE run_id = $1 ORDER BY id",
               {run.c_str()}, &answer))
    return false;
  for (int row = 0; row < PQntuples(answer); ++row) {
    Figure figure;
    ComparisonKey& key = figure.key;
    key.program = text_at(answer, row, 0);
    key.cell = text_at(answer, row, 1);
    key.pass = text_at(answer, row, 2);
    key.record_bytes = number_at(answer, row, 3);
    key.queue_depth = static_cast<int>(number_at(answer, row, 4));
    key.jobs = static_cast<int>(number_at(answer, row, 5));
    key.mode = text_at(answer, row, 6);
    key.file_system = text_at(answer, row, 7);
    key.device_model = text_at(answer, row, 8);
    key.host = text_at(answer, row, 9);
    figure.measure = text_at(answer, row, 10);
    figure.repeat = static_cast<int>(number_at(answer, row, 11));
    figure.value = std::strtod(PQgetvalue(answer, row, 12), nullptr);
    figures.push_back(std::move(figure));
  }
  PQclear(answer);
  return true;
}

// The newest run holding the key; unless before_id is 0, only runs earlier than that one count.
// Start and id are compared as a pair, so of runs 4 and 5 started in the same second, 4 is the
// earlier. An unknown before_id makes the comparison NULL, no row matches, and found_id becomes 0.
bool last_of_key(Store& store, const std::string& key, std::int64_t before_id, std::int64_t& found_id) {
  std::string before = std::to_string(before_id);
  PGresult* answer = nullptr;
  if (!execute(store, "finding the last run of the key",
               "SELECT r.id FROM figures f JOIN runs r ON r.id = f.run_id WHERE f.key_text = $1"
               " AND ($2::bigint = 0 OR (r.started_epoch, r.id) < (SELECT started_epoch, id FROM runs WHERE id = $2::bigint))"
               " ORDER BY r.started_epoch DESC, r.id DESC LIMIT 1",
               {key.c_str(), before.c_str()}, &answer))
    return false;
  found_id = PQntuples(answer) == 1 ? number_at(answer, 0, 0) : 0;
  PQclear(answer);
  return true;
}

// One row at a time from the server, so that a long history is never held whole.
bool each_run_document(Store& store, const RunFilter& filter,
                       bool (*take)(void* context, std::int64_t id, std::string_view text), void* context) {
  FilterSql sql;
  filter_sql(filter, sql);
  PGconn* connection = connection_of(store);
  std::string query = chosen_runs(sql, "id, document");
  if (PQsendQueryParams(connection, query.c_str(), static_cast<int>(sql.values.size()), nullptr, sql.values.data(),
                        nullptr, nullptr, 0) == 0 ||
      PQsetSingleRowMode(connection) == 0)
    return failed(store, "reading the runs");
  bool ok = true, taking = true;
  // Results have to be read until PQgetResult gives null before the connection is free for the
  // next statement. So the loop goes on after `take` has asked to stop, and merely drops the
  // remaining rows.
  while (PGresult* answer = PQgetResult(connection)) {
    ExecStatusType status = PQresultStatus(answer);
    if (status == PGRES_SINGLE_TUPLE && taking) {
      // The view points into `answer`, which is cleared at the end of this turn; `take` must copy
      // what it wants to keep. It must not run a statement on this connection either, as rows are
      // still to come.
      std::string_view text(PQgetvalue(answer, 0, 1), static_cast<std::size_t>(PQgetlength(answer, 0, 1)));
      taking = take(context, number_at(answer, 0, 0), text);
    } else if (status != PGRES_SINGLE_TUPLE && status != PGRES_TUPLES_OK) {
      store.error = std::string("reading the runs: ") + PQresultErrorMessage(answer);
      ok = false;
    }
    PQclear(answer);
  }
  return ok;
}

}  // namespace

// The store reaches the functions above through this table; their names are the same as those in
// sqlite_store.cpp, and the unnamed namespaces keep the two sets apart. Named fields must stand in
// the order in which Backend declares them.
const Backend postgresql_backend = {
    .name = "postgresql",
    .handles = handles,
    .open = open,
    .close = close,
    .add = add,
    .add_all = add_all,
    .list = list,
    .document = document,
    .remove = remove,
    .figures = figures,
    .last_of_key = last_of_key,
    .each_document = each_run_document,
};

}  // namespace history
