// The store's behaviour on any backend (see store_cases.h): a document
// stored once by its hash, the list and its filters, the last run of a
// comparison key, delete, an export read back into another store, and
// labels that are markup, quotes or bidi controls kept as the text they are,
// and the side of a comparison a text names.
#include "tests/history/store_cases.h"

#include <string>
#include <vector>

#include "history/compare.h"
#include "history/store.h"
#include "tests/history/documents.h"
#include "tests/support/temp_dir.h"

namespace history_tests {
namespace {

// A fresh store for one case, closed at its end.
struct OpenStore {
  // Declared before the store, so it is destroyed after it: the store is closed while its
  // directory still exists.
  test_support::TempDir directory;
  history::Store store;
  // Filled by the location's make when its backend cannot be used here; OPEN_STORE_OR_SKIP then
  // skips the case instead of failing it.
  std::string skip_reason;
  bool opened = false;

  explicit OpenStore(const StoreLocation& location) {
    std::string where = location.make(directory.path, skip_reason);
    // An empty location leaves opened false. If no reason to skip was given with it, the macro's
    // assertion fails the case, so a location cannot drop out unnoticed.
    if (where.empty()) return;
    opened = history::open_store(store, where);
  }
  // Runs on each way out of a case, a failed assertion or a skip included, so close_store also has
  // to accept a store that was never opened.
  ~OpenStore() { history::close_store(store); }
};

// A macro and not a function, because GTEST_SKIP and ASSERT_TRUE return from the function they
// stand in, and that must be the test body. The reason to skip is checked first, since a skipped
// store is not open either. The variable takes the name given, so one test can open two stores.
#define OPEN_STORE_OR_SKIP(name)                                                 \
  OpenStore name(GetParam());                                                    \
  if (!name.skip_reason.empty()) GTEST_SKIP() << name.skip_reason;               \
  ASSERT_TRUE(name.opened) << name.store.error

// Returns the id the document has in the store, whether it was stored now or before; expect_stored
// says which of the two the caller counts on. The checks are not fatal, so a case goes on after a
// failure here.
std::int64_t add(history::Store& store, const std::string& document, bool expect_stored = true) {
  history::AddResult result;
  std::string why;
  EXPECT_TRUE(history::add_document_text(store, document, result, why)) << why << store.error;
  EXPECT_EQ(result.stored, expect_stored);
  return result.id;
}

// Keeps the order of the list, so a comparison with the result checks the order as well as which
// runs were taken.
std::vector<std::int64_t> ids_of(history::Store& store, const history::RunFilter& filter) {
  std::vector<history::RunSummary> runs;
  EXPECT_TRUE(history::list_runs(store, filter, runs)) << store.error;
  std::vector<std::int64_t> ids;
  for (const history::RunSummary& run : runs) ids.push_back(run.id);
  return ids;
}

// One read figure means one repeat. A label of nullopt makes a run without a label, which is not
// the same as an empty one.
HandRun run_of(std::optional<std::string> label, std::string host, std::string started_at, double read = 1000.0) {
  HandRun run;
  run.label = std::move(label);
  run.host = std::move(host);
  run.started_at = std::move(started_at);
  run.read_megabytes_per_second = {read};
  return run;
}

TEST_P(StoreCases, StoresADocumentOnceByItsHash) {
  OPEN_STORE_OR_SKIP(open);
  std::string document = hand_document(run_of("first", "alpha", "2027-01-02T10:00:00+00:00"));
  std::int64_t id = add(open.store, document);
  EXPECT_GT(id, 0);
  EXPECT_EQ(add(open.store, document, false), id) << "the same document again names the run stored before";
  // The same label, host and start with a read rate of 999 instead of 1000, so nothing but the
  // content of the document can tell the two apart.
  std::int64_t other = add(open.store, hand_document(run_of("first", "alpha", "2027-01-02T10:00:00+00:00", 999.0)));
  EXPECT_NE(other, id) << "a document that differs in one figure is another run";
  EXPECT_EQ(ids_of(open.store, {}), (std::vector<std::int64_t>{id, other}));

  std::string text;
  bool found = false;
  ASSERT_TRUE(history::get_document(open.store, id, text, found)) << open.store.error;
  EXPECT_TRUE(found);
  EXPECT_EQ(text, document) << "the document comes back byte for byte";

  // One cell, read and write, one repeat: bytes/s, operations/s and p99 each.
  std::vector<history::Figure> figures;
  ASSERT_TRUE(history::run_figures(open.store, id, figures)) << open.store.error;
  ASSERT_EQ(figures.size(), 6u);
  EXPECT_EQ(figures[0].key.cell, "SEQ1M Q8T1");
  EXPECT_EQ(figures[0].key.pass, "sequential_read");
  EXPECT_EQ(figures[0].key.device_model, "QEMU HARDDISK");
  EXPECT_EQ(figures[0].key.host, "alpha");
  EXPECT_EQ(figures[0].measure, "bytes_per_second");
  // A megabyte is 10^6 bytes here, so the 1000 MB/s of the hand-made run are stored as 1000.0e6
  // bytes/s.
  EXPECT_DOUBLE_EQ(figures[0].value, 1000.0e6);
}

// The filters, alone and together, on runs of two labels and two hosts on
// three days; the list runs oldest first whatever order the runs came in.
TEST_P(StoreCases, ListsTheRunsAFilterTakes) {
  OPEN_STORE_OR_SKIP(open);
  // The newest run goes in first, so the ids do not follow the dates and a list ordered by id
  // would fail the rows below.
  std::int64_t late = add(open.store, hand_document(run_of("new disk", "beta", "2027-01-03T08:00:00+00:00")));
  std::int64_t early = add(open.store, hand_document(run_of("old disk", "alpha", "2027-01-01T08:00:00+00:00")));
  // 09:00 at +01:00 is 08:00 UTC, so this run starts before the unlabelled one by an hour and a
  // half and not by half an hour.
  std::int64_t middle = add(open.store, hand_document(run_of("new disk", "alpha", "2027-01-02T09:00:00+01:00")));
  std::int64_t unlabelled = add(open.store, hand_document(run_of(std::nullopt, "alpha", "2027-01-02T09:30:00+00:00")));
  struct Row {
    const char* name;
    history::RunFilter filter;
    std::vector<std::int64_t> expected;
  };
  history::RunFilter new_disk, alpha, since_second, new_disk_on_alpha, newest_two;
  new_disk.label = "new disk";
  alpha.host = "alpha";
  // The bound is inclusive: the middle run starts exactly at this second and is expected in the
  // result.
  since_second.since_epoch = 1798876800;  // 2027-01-02T08:00:00Z, the middle run's instant
  new_disk_on_alpha.label = "new disk";
  new_disk_on_alpha.host = "alpha";
  // The limit keeps the runs at the new end, yet they are still listed oldest first: the
  // unlabelled one, then the late one.
  newest_two.limit = 2;
  const Row rows[] = {
      {"all, oldest first", {}, {early, middle, unlabelled, late}},
      {"a label", new_disk, {middle, late}},
      {"a host", alpha, {early, middle, unlabelled}},
      {"since an instant, the offset counted", since_second, {middle, unlabelled, late}},
      {"a label on a host", new_disk_on_alpha, {middle}},
      {"the newest two", newest_two, {unlabelled, late}},
  };
  for (const Row& row : rows) EXPECT_EQ(ids_of(open.store, row.filter), row.expected) << row.name;

  std::vector<history::RunSummary> runs;
  ASSERT_TRUE(history::list_runs(open.store, alpha, runs));
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].label, std::optional<std::string>("old disk"));
  EXPECT_EQ(runs[2].label, std::nullopt) << "a run without a label lists none, not an empty one";
  EXPECT_EQ(runs[0].headline, "SEQ1M Q8T1 sequential_read 1000.0 MB/s");
}

// The last run of a key before a run: a run of another cell or another host
// holds none of the key, and "before" is by the runs' start.
TEST_P(StoreCases, FindsTheLastRunOfAComparisonKey) {
  OPEN_STORE_OR_SKIP(open);
  std::int64_t first = add(open.store, hand_document(run_of(std::nullopt, "alpha", "2027-01-01T08:00:00+00:00")));
  HandRun other_cell = run_of(std::nullopt, "alpha", "2027-01-01T09:00:00+00:00");
  // With its only cell replaced, this run shares the host but no comparison key with the others.
  other_cell.cells = {"RND4K Q32T1"};
  add(open.store, hand_document(other_cell));
  add(open.store, hand_document(run_of(std::nullopt, "beta", "2027-01-01T10:00:00+00:00")));
  std::int64_t third = add(open.store, hand_document(run_of(std::nullopt, "alpha", "2027-01-02T08:00:00+00:00")));
  // Imported late, started between the two.
  std::int64_t imported = add(open.store, hand_document(run_of(std::nullopt, "alpha", "2027-01-01T12:00:00+00:00")));

  std::vector<history::Figure> figures;
  ASSERT_TRUE(history::run_figures(open.store, third, figures));
  // A reference into figures, so the vector must stay as it is while the rows are checked.
  const history::ComparisonKey& key = figures[0].key;
  struct Row {
    const char* name;
    std::int64_t before;
    std::int64_t expected;
  };
  // A before of 0 sets no bound, and a result of 0 means that no run was found; ids start above 0,
  // so neither can be mistaken for a run.
  const Row rows[] = {
      {"before none: the newest", 0, third},
      {"before the newest: the one started before it", third, imported},
      {"before that: the first", imported, first},
      {"before the first: none", first, 0},
  };
  for (const Row& row : rows) {
    // Starts at a value that is neither an id nor the answer for none, so a call that leaves it
    // untouched fails the row.
    std::int64_t found = -1;
    ASSERT_TRUE(history::last_run_of_key(open.store, key, row.before, found)) << open.store.error;
    EXPECT_EQ(found, row.expected) << row.name;
  }
}

TEST_P(StoreCases, DeletesARunWithItsFigures) {
  OPEN_STORE_OR_SKIP(open);
  std::int64_t kept = add(open.store, hand_document(run_of("a", "alpha", "2027-01-01T08:00:00+00:00")));
  // Kept in a variable because the same text is added once more at the end of the case.
  std::string deleted_document = hand_document(run_of("b", "alpha", "2027-01-02T08:00:00+00:00"));
  std::int64_t deleted = add(open.store, deleted_document);
  bool removed = false;
  ASSERT_TRUE(history::delete_run(open.store, deleted, removed)) << open.store.error;
  EXPECT_TRUE(removed);
  EXPECT_EQ(ids_of(open.store, {}), std::vector<std::int64_t>{kept});
  std::vector<history::Figure> figures;
  ASSERT_TRUE(history::run_figures(open.store, deleted, figures));
  EXPECT_TRUE(figures.empty()) << "the deleted run's figures are gone with it";
  std::vector<history::Figure> first_figures;
  ASSERT_TRUE(history::run_figures(open.store, kept, first_figures));
  std::int64_t found = 0;
  ASSERT_TRUE(history::last_run_of_key(open.store, first_figures[0].key, 0, found));
  EXPECT_EQ(found, kept) << "the deleted run is no longer the last of its key";
  std::string text;
  // Starts as true, so the check below passes only if get_document itself sets it to false.
  bool found_document = true;
  ASSERT_TRUE(history::get_document(open.store, deleted, text, found_document));
  EXPECT_FALSE(found_document);
  // removed is still true from the first deletion, so the second call has to write false for the
  // next check to hold.
  ASSERT_TRUE(history::delete_run(open.store, deleted, removed));
  EXPECT_FALSE(removed) << "deleting it again removes nothing";
  // The hash must be free again after the deletion, or this would count as a document already
  // stored. Whether the old id comes back is left open.
  EXPECT_GT(add(open.store, deleted_document), 0) << "a deleted document can be added again";
}

// The callback for each_document: context is the caller's vector of strings, and the text is
// copied into it because a string_view owns nothing. Returning true asks for the next document.
bool collect(void* context, std::int64_t, std::string_view text) {
  static_cast<std::vector<std::string>*>(context)->emplace_back(text);
  return true;
}

// An export read into a fresh store gives the same runs and documents, and
// reading it a second time stores nothing more.
TEST_P(StoreCases, AnExportReadBackIsTheSameHistory) {
  OPEN_STORE_OR_SKIP(from);
  add(from.store, hand_document(run_of("a", "alpha", "2027-01-01T08:00:00+00:00")));
  add(from.store, hand_document(run_of(std::nullopt, "beta", "2027-01-02T08:00:00+00:00", 950.5)));
  add(from.store, hand_document(run_of("c", "alpha", "2027-01-03T08:00:00+00:00", 1020.25)));
  std::vector<std::string> exported;
  ASSERT_TRUE(history::each_document(from.store, {}, collect, &exported)) << from.store.error;
  ASSERT_EQ(exported.size(), 3u);

  // A second store of the same kind in a directory of its own, empty until the export is read into
  // it.
  OPEN_STORE_OR_SKIP(into);
  // The first round must store each document and the second must find each one already there,
  // which the last argument of add checks.
  for (int round = 0; round < 2; ++round)
    for (const std::string& document : exported) add(into.store, document, round == 0);
  std::vector<std::string> again;
  ASSERT_TRUE(history::each_document(into.store, {}, collect, &again));
  // Compares the order too, so the copy has to export the documents as the source did.
  EXPECT_EQ(again, exported);
  std::vector<history::RunSummary> from_runs, into_runs;
  ASSERT_TRUE(history::list_runs(from.store, {}, from_runs));
  ASSERT_TRUE(history::list_runs(into.store, {}, into_runs));
  ASSERT_EQ(into_runs.size(), from_runs.size());
  // Ids are left out of the comparison, since each store gives out its own.
  for (std::size_t i = 0; i < from_runs.size(); ++i) {
    EXPECT_EQ(into_runs[i].label, from_runs[i].label) << i;
    EXPECT_EQ(into_runs[i].headline, from_runs[i].headline) << i;
    EXPECT_EQ(into_runs[i].started_epoch, from_runs[i].started_epoch) << i;
  }
}

// Labels are data: quotes, a closing script tag, SQL, bidi controls and
// wildcards come back as written and a filter finds each alone.
TEST_P(StoreCases, KeepsLabelsAsTheTextTheyAre) {
  OPEN_STORE_OR_SKIP(open);
  // Each label would do harm or go astray if it were pasted into a query, a page or a pattern
  // instead of being passed as data.
  const std::string labels[] = {
      "it's \"quoted\"",
      "</script><script>alert(1)</script>",
      "x'); DROP TABLE runs; --",
      "\u202Eevil\u202C \u2066isolate\u2069",
      "%_ like wildcards",
  };
  std::vector<std::int64_t> ids;
  int day = 1;
  for (const std::string& label : labels) {
    // A day for each label keeps the starts apart and in order. The single 0 before the number
    // holds for up to nine labels.
    std::string started = "2027-01-0" + std::to_string(day++) + "T08:00:00+00:00";
    ids.push_back(add(open.store, hand_document(run_of(label, "alpha", started))));
  }
  for (std::size_t i = 0; i < std::size(labels); ++i) {
    history::RunFilter filter;
    filter.label = labels[i];
    std::vector<history::RunSummary> runs;
    ASSERT_TRUE(history::list_runs(open.store, filter, runs)) << open.store.error;
    // Exactly one: a label read as a pattern could take others along, and one altered in storage
    // would not be found at all.
    ASSERT_EQ(runs.size(), 1u) << ::testing::PrintToString(labels[i]);
    EXPECT_EQ(runs[0].id, ids[i]);
    EXPECT_EQ(runs[0].label, std::optional<std::string>(labels[i]));
  }
  // Goes through the table once more after the label with DROP TABLE has been both stored and used
  // in a filter.
  EXPECT_EQ(ids_of(open.store, {}).size(), std::size(labels)) << "no label changed the store's tables";
}

// A side is the run of an id, else a label's runs, else a host's: a number
// that is no run's id may still be a label, an id wins over a label and a
// label over a host.
TEST_P(StoreCases, FindsTheSideATextNames) {
  OPEN_STORE_OR_SKIP(open);
  std::int64_t first = add(open.store, hand_document(run_of("999999", "alpha", "2027-01-01T08:00:00+00:00")));
  std::string first_id = std::to_string(first);
  // This label is the first run's id as text, which sets an id against a label; the fourth run's
  // label "alpha" does the same for a label against the first run's host.
  std::int64_t second = add(open.store, hand_document(run_of(first_id, "beta", "2027-01-02T08:00:00+00:00")));
  std::int64_t third = add(open.store, hand_document(run_of("new disk", "beta", "2027-01-03T08:00:00+00:00")));
  std::int64_t fourth = add(open.store, hand_document(run_of("alpha", "gamma", "2027-01-04T08:00:00+00:00")));
  struct Row {
    std::string text;
    history::SideFound found;
    std::string name;
    std::vector<std::int64_t> runs;
  };
  // The text "alpha" gives only the fourth run, by label, though the first has that host. "00"
  // before an id is read as the number, and the name then shows the plain id. "0" is neither an
  // id, a label nor a host here.
  const Row rows[] = {
      {first_id, history::SideFound::found, "run " + first_id, {first}},
      {"00" + first_id, history::SideFound::found, "run " + first_id, {first}},
      {"999999", history::SideFound::found, "label <999999>", {first}},
      {"new disk", history::SideFound::found, "label <new disk>", {third}},
      {"beta", history::SideFound::found, "host <beta>", {second, third}},
      {"alpha", history::SideFound::found, "label <alpha>", {fourth}},
      {"gamma", history::SideFound::found, "host <gamma>", {fourth}},
      {"0", history::SideFound::none, "", {}},
      {"nobody", history::SideFound::none, "", {}},
  };
  for (const Row& row : rows) {
    history::Side side;
    // The third argument is the text as it is to be shown. The angle brackets make it differ from
    // the text searched for, so the names in the rows prove which of the two was used.
    history::SideFound found = history::find_side(open.store, row.text, "<" + row.text + ">", side);
    EXPECT_EQ(found, row.found) << row.text << ": " << open.store.error;
    if (found != history::SideFound::found) continue;
    EXPECT_EQ(side.name, row.name) << row.text;
    std::vector<std::int64_t> ids;
    std::size_t figures = 0;
    // Counts the figures run by run, independently of find_side. For "beta" that is two runs with
    // six figures each, so the side must hold 12.
    for (const history::RunSummary& run : side.runs) {
      ids.push_back(run.id);
      std::vector<history::Figure> own;
      ASSERT_TRUE(history::run_figures(open.store, run.id, own)) << open.store.error;
      figures += own.size();
    }
    EXPECT_EQ(ids, row.runs) << row.text;
    EXPECT_EQ(side.figures.size(), figures) << row.text << ": every figure of each run";
    // Without this, a side and its runs that both had no figures would pass the comparison above
    // as 0 against 0.
    EXPECT_GT(figures, 0u) << row.text;
  }
}

}  // namespace
}  // namespace history_tests
