// The store's cases on SQLite's file, and what only a file has: garbage
// where the history should be is refused with SQLite's reason, and so is a
// document the reader does not know, with nothing stored.
#include <gtest/gtest.h>

#include "history/store.h"
#include "tests/history/documents.h"
#include "tests/history/store_cases.h"
#include "tests/support/temp_dir.h"

namespace history_tests {
namespace {

// The second parameter, where a location gives its reason to skip, stays unnamed: a file needs
// nothing but the directory, so these cases always run.
std::string sqlite_file(const std::string& directory, std::string&) { return directory + "/history.sqlite"; }

// Runs each StoreCases test once against this location. The lambda supplies the last part of the
// test names, so the location's name must be letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(SQLite, StoreCases, ::testing::Values(StoreLocation{"SQLite", sqlite_file}),
                         [](const ::testing::TestParamInfo<StoreLocation>& row) { return std::string(row.param.name); });

TEST(SQLiteStore, RefusesAFileThatIsNoHistory) {
  test_support::TempDir directory;
  std::string file = directory.file("history.sqlite");
  test_support::write_file(file, std::string(4096, '\x5a') + "not a database");
  history::Store store;
  EXPECT_FALSE(history::open_store(store, file));
  EXPECT_NE(store.error.find("file is not a database"), std::string::npos) << store.error;
  EXPECT_EQ(store.error.rfind(file, 0), 0u) << "the error names the file: " << store.error;
  // All 4110 bytes are compared, 4096 of filler and 14 of text, so a failed open may neither
  // truncate the file nor write a header into it.
  EXPECT_EQ(test_support::read_file(file), std::string(4096, '\x5a') + "not a database") << "the file is left as it was";
}

TEST(SQLiteStore, MakesTheDirectoriesOfANewHistory) {
  test_support::TempDir directory;
  history::Store store;
  // Neither a nor a/b exists yet, so more than one level has to be made.
  ASSERT_TRUE(history::open_store(store, directory.file("a/b/history.sqlite"))) << store.error;
  history::close_store(store);
  EXPECT_TRUE(test_support::file_exists(directory.file("a/b/history.sqlite")));
}

// What read_document refuses, and why; a refused document stores nothing.
TEST(SQLiteStore, RefusesWhatIsNoRunDocument) {
  struct Row {
    const char* name;
    std::string text;
    const char* why;
  };
  // Each row is right up to the one point it tests: the row of another format, for one, has a good
  // version and program, so only its format can be the cause.
  const Row rows[] = {
      {"not JSON", "{\"format\": ", "not JSON"},
      {"JSON of another kind", "[1, 2, 3]", "not a run document"},
      {"another format", "{\"format\": \"fio\", \"format_version\": 3, \"program\": \"ZYDISK\"}", "not a run document"},
      {"a version from the future",
       "{\"format\": \"zybench-run\", \"format_version\": 4, \"program\": \"ZYDISK\"}", "format version 4"},
      {"no program", "{\"format\": \"zybench-run\", \"format_version\": 3}", "without its program"},
  };
  test_support::TempDir directory;
  history::Store store;
  ASSERT_TRUE(history::open_store(store, directory.file("history.sqlite"))) << store.error;
  for (const Row& row : rows) {
    // Both are new for each row, so a reason left by the row before cannot pass for this one's.
    history::AddResult result;
    std::string why;
    EXPECT_FALSE(history::add_document_text(store, row.text, result, why)) << row.name;
    EXPECT_NE(why.find(row.why), std::string::npos) << row.name << ": " << why;
  }
  std::vector<history::RunSummary> runs;
  ASSERT_TRUE(history::list_runs(store, {}, runs));
  EXPECT_TRUE(runs.empty());
  history::close_store(store);
}

}  // namespace
}  // namespace history_tests
