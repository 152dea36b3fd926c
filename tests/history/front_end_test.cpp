// The history as users meet it: the built zybench recording its runs, two
// at once into one file, a history it cannot use that costs the run nothing,
// the verdict after the report, and zybench history, compare and chart over
// the file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <sys/stat.h>

#include <cstdio>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/history/documents.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace history_tests {
namespace {

using test_support::RunResult;
using test_support::TempDir;

// A small run of the disk work: one record size, two repeats, through the
// cache, so that it is quick on any file system.
std::vector<std::string> small_disk_run(const std::string& history, std::vector<std::string> more = {}) {
  // The history option is part of the fixed list, so each run built here records into the file the
  // test names, and a caller's extra options come after it.
  std::vector<std::string> arguments = {"disk", "--cached", "--size=1", "--repeat=2", "--record-sizes=4k",
                                        "--quiet", "--history=" + history};
  arguments.insert(arguments.end(), more.begin(), more.end());
  return arguments;
}

// Runs the built program with directory as its working directory, so a relative name such as
// old.jsonl in the import test is found there. Standard output and standard error come back apart,
// and the tests depend on which of the two a text is on.
RunResult zybench(const std::string& directory, std::vector<std::string> arguments, std::string input = "") {
  test_support::RunOptions options;
  options.directory = directory;
  options.arguments = std::move(arguments);
  // Input is attached only when there is some, so this helper cannot give a run an empty standard
  // input. In this file only the --import=- call passes any.
  if (!input.empty()) {
    options.has_input = true;
    options.input = std::move(input);
  }
  return test_support::run_program(ZYBENCH_PATH, options);
}

// Splits as getline does: a final newline adds no empty line, so "a\nb\n" gives two lines, while
// an empty line in the middle is kept and counted. The tests use the size as a count of documents
// or of table rows.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Reads the whole history through the program itself, one document a line. The status check is not
// fatal, so after a failure the caller still gets whatever was printed and its own comparison
// shows it.
std::string exported(const std::string& directory, const std::string& history) {
  RunResult result = zybench(directory, {"history", "--export", "--history=" + history});
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  return result.output;
}

// Counts matches that do not overlap, since each search starts after the match before: "aa" is
// found once in "aaa". The part must not be empty, because an empty one would be found at the same
// place again without end.
int count_of(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Each run is recorded as the very document --json writes, and the report of
// the second ends with its verdict against the first; --no-history records
// nothing and says nothing of the history.
TEST(HistoryFrontEnd, RecordsEachRunAsTheDocumentItWritesAndJudgesTheNext) {
  TempDir dir;
  std::string history = dir.file("runs.sqlite");
  // With --json the document goes to standard output and the report to standard error. That is why
  // the verdicts are looked for in errors here and in output where --json is not given.
  RunResult first = zybench(dir.path, small_disk_run(history, {"--json"}));
  RunResult second = zybench(dir.path, small_disk_run(history, {"--json"}));
  ASSERT_EQ(first.exit_status, 0) << first.errors;
  ASSERT_EQ(second.exit_status, 0) << second.errors;
  // Plain concatenation is enough because each document ends with its own newline and the export
  // gives the older run first.
  EXPECT_EQ(exported(dir.path, history), first.output + second.output) << "the history holds what --json wrote";
  EXPECT_NE(first.errors.find("none of this work has run here before"), std::string::npos) << first.errors;
  EXPECT_NE(second.errors.find("Against the last run of the same work on this machine:"), std::string::npos)
      << second.errors;
  // Four passes of one record size, each against run 1.
  EXPECT_EQ(count_of(second.errors, "the noise), run 1\n"), 4) << second.errors;
  EXPECT_NE(second.errors.find("SEQ4K Q1T1 write MB/s"), std::string::npos) << second.errors;

  // small_disk_run has already put --history in, so the added option makes the contradictory pair,
  // which ends with status 2 before any work is recorded. The run that really goes without a
  // history needs its arguments written out in full below.
  RunResult unrecorded = zybench(dir.path, small_disk_run(history, {"--no-history"}));
  ASSERT_EQ(unrecorded.exit_status, 2) << "--history and --no-history together are refused";
  std::vector<std::string> without = {"disk", "--cached", "--size=1", "--repeat=1", "--record-sizes=4k", "--quiet",
                                      "--no-history"};
  RunResult quiet = zybench(dir.path, without);
  ASSERT_EQ(quiet.exit_status, 0) << quiet.errors;
  EXPECT_EQ(quiet.output.find("Against"), std::string::npos) << quiet.output;
  // Without --json the report is on standard output, so standard error has to be wholly empty: not
  // even a notice that nothing was recorded.
  EXPECT_EQ(quiet.errors, "");
  // Still the two runs from the start: neither the refused command nor the unrecorded run added a
  // line.
  EXPECT_EQ(lines_of(exported(dir.path, history)).size(), 2u);
}

// zybench system records its one document too, made whole before its report,
// and judges each of its seven tests against the run before.
TEST(HistoryFrontEnd, RecordsASystemRunAndJudgesEachTest) {
  TempDir dir;
  std::string history = dir.file("runs.sqlite");
  std::vector<RunResult> runs;
  for (int k = 0; k < 2; ++k) {
    // The options are filled in here rather than by the zybench helper, because with_fast_clock
    // has to change them before the program starts.
    test_support::RunOptions options;
    options.directory = dir.path;
    options.arguments = {"system", "--repeat=1", "--quiet", "--json", "--history=" + history};
    test_support::with_fast_clock(options);
    runs.push_back(test_support::run_program(ZYBENCH_PATH, options));
    // Fatal, so that the checks after the loop can index both runs.
    ASSERT_EQ(runs.back().exit_status, 0) << runs.back().errors;
  }
  EXPECT_EQ(exported(dir.path, history), runs[0].output + runs[1].output);
  // With --repeat=1 there is no spread to measure noise from, so each verdict says that the noise
  // is unknown. One such line for each test makes seven, all against run 1.
  EXPECT_EQ(count_of(runs[1].errors, "(one repeat: noise unknown), run 1\n"), 7) << runs[1].errors;
}

// Runs that end together each record their document whole: none lost, none
// refused by another's lock.
TEST(HistoryFrontEnd, ConcurrentRunsAllRecordTheirDocuments) {
  TempDir dir;
  std::string history = dir.file("shared.sqlite");
  constexpr int runs = 4;
  // Sized before any thread starts and never resized, so each thread can write its own element
  // without a lock.
  std::vector<RunResult> results(runs);
  std::vector<std::thread> threads;
  for (int k = 0; k < runs; ++k) {
    // k is captured by value because the loop goes on changing it; the rest is captured by
    // reference and must outlive the threads, which the joins below ensure.
    threads.emplace_back([&, k] {
      // Each run has a working directory of its own, so the history file is what the runs share.
      TempDir own(dir.path);
      // The label carries the run's number, which keeps the documents distinct, so that finding
      // one of them exactly once means something.
      results[static_cast<std::size_t>(k)] =
          zybench(own.path, small_disk_run(history, {"--json", "--label=run " + std::to_string(k)}));
    });
  }
  // All threads must be joined before the results are read and before the history is exported.
  for (std::thread& thread : threads) thread.join();
  std::string documents = exported(dir.path, history);
  for (int k = 0; k < runs; ++k) {
    const RunResult& result = results[static_cast<std::size_t>(k)];
    EXPECT_EQ(result.exit_status, 0) << k << ": " << result.errors;
    // The exit status alone would not show a lost record, since a run whose history fails still
    // exits 0. The notice on standard error is what gives it away.
    EXPECT_EQ(result.errors.find("not recorded"), std::string::npos) << k << ": " << result.errors;
    EXPECT_EQ(count_of(documents, result.output), 1) << "run " << k << "'s document is in the history once";
  }
  // The order in which the runs reach the file is not fixed, so each document is searched for
  // above instead of comparing the whole text; this count then rules out extra lines.
  EXPECT_EQ(lines_of(documents).size(), static_cast<std::size_t>(runs));
}

// A history zybench cannot use: the run still reports, writes its document
// and exits 0, with one line saying why it was not recorded.
struct Unusable {
  // Used in failure messages, turned into the test's name by row_name, and compared as text in the
  // test body to pick out the garbage row.
  const char* name;
  void (*make)(const TempDir& dir);  // makes dir/bad/history.sqlite unusable
  // A part of SQLite's own message that the notice on standard error must contain.
  const char* reason;
};

// GoogleTest finds this through the namespace of Unusable, so it has to stay beside the type.
// Without it a parameter would be printed as raw bytes, pointers included.
void PrintTo(const Unusable& row, std::ostream* out) { *out << row.name; }

// A fixed pattern and not random bytes, so that each run of the test sees the same file: the first
// values are 7, 138 and, as 269 % 251, 18. It does not begin with the header text of an SQLite
// file.
const std::string garbage = [] {
  std::string bytes;
  for (int k = 0; k < 8192; ++k) bytes += static_cast<char>((k * 131 + 7) % 251);
  return bytes;
}();

// Each row starts from an empty temporary directory and makes "bad" itself, in one row as a plain
// file, so the rows do not depend on one another or on their order.
const Unusable unusable[] = {
    {"garbage bytes",
     [](const TempDir& dir) {
       ::mkdir(dir.file("bad").c_str(), 0755);
       test_support::write_file(dir.file("bad/history.sqlite"), garbage);
     },
     "file is not a database"},
    {"a file where its directory should be", [](const TempDir& dir) { test_support::write_file(dir.file("bad"), "x"); },
     "unable to open database file"},
    {"a database of another layout under the same version",
     [](const TempDir& dir) {
       ::mkdir(dir.file("bad").c_str(), 0755);
       // This file is a valid database and opens without complaint; the failure comes only when a
       // table that zybench needs is not there. It is closed again so that its content is on disk
       // before the program starts.
       sqlite3* database = nullptr;
       sqlite3_open(dir.file("bad/history.sqlite").c_str(), &database);
       sqlite3_exec(database, "PRAGMA user_version=1; CREATE TABLE runs(x)", nullptr, nullptr, nullptr);
       sqlite3_close(database);
     },
     "no such table"},
    {"a directory where the file should be",
     [](const TempDir& dir) {
       ::mkdir(dir.file("bad").c_str(), 0755);
       ::mkdir(dir.file("bad/history.sqlite").c_str(), 0755);
     },
     "unable to open database file"},
};

class UnusableHistory : public ::testing::TestWithParam<Unusable> {};

TEST_P(UnusableHistory, CostsTheRunNothingButOneLine) {
  const Unusable& row = GetParam();
  TempDir dir;
  row.make(dir);
  std::string history = dir.file("bad/history.sqlite");
  RunResult result = zybench(dir.path, small_disk_run(history, {"--json"}));
  EXPECT_EQ(result.exit_status, 0) << row.name << ": " << result.errors;
  // The last argument turns exceptions off: text that is not JSON gives a discarded value, which
  // the next check reports together with the output.
  nlohmann::json document = nlohmann::json::parse(result.output, nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << row.name << ": " << result.output;
  EXPECT_EQ(document["exit"]["state"], "completed") << row.name;
  EXPECT_NE(result.errors.find("MB/s"), std::string::npos) << row.name << ": the report is there: " << result.errors;
  std::string line = "zybench: the run was not recorded in the history: " + history;
  EXPECT_EQ(count_of(result.errors, line), 1) << row.name << ": " << result.errors;
  EXPECT_NE(result.errors.find(row.reason), std::string::npos) << row.name << ": " << result.errors;
  // Counts the program's message prefix anywhere on standard error, so a second complaint of any
  // kind would make it two.
  EXPECT_EQ(count_of(result.errors, "zybench: "), 1) << row.name << ": one line and no other: " << result.errors;
  // The row is chosen by its name, so a new name in the table must be changed here too, or this
  // check silently stops running.
  if (std::string(row.name) == "garbage bytes") {
    EXPECT_EQ(test_support::read_file(history), garbage) << "the damaged file is left as it was";
  }
}

// GoogleTest takes only letters, digits and underscores in a test name, so "garbage bytes" becomes
// garbage_bytes. Two rows must not come out the same. The cast is needed because isalnum is
// undefined for a negative char.
std::string row_name(const ::testing::TestParamInfo<Unusable>& info) {
  std::string name;
  for (const char* c = info.param.name; *c != '\0'; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, UnusableHistory, ::testing::ValuesIn(unusable), row_name);

// --baseline compares with a chosen run, by label or id; one that is not
// there is one line, the run goes on.
TEST(HistoryFrontEnd, ComparesWithTheBaselineNamed) {
  TempDir dir;
  std::string history = dir.file("runs.sqlite");
  // In a new file these two runs get the ids 1 and 2, and the expectations below name them by
  // those numbers.
  ASSERT_EQ(zybench(dir.path, small_disk_run(history, {"--label=base"})).exit_status, 0);
  ASSERT_EQ(zybench(dir.path, small_disk_run(history)).exit_status, 0);
  RunResult by_label = zybench(dir.path, small_disk_run(history, {"--baseline=base"}));
  ASSERT_EQ(by_label.exit_status, 0) << by_label.errors;
  EXPECT_NE(by_label.output.find("Against run 1 (label \"base\"), "), std::string::npos) << by_label.output;
  // The verdict lines end right after the noise here, without a run at the end, since the heading
  // has already named the one run they are all compared with.
  EXPECT_EQ(count_of(by_label.output, "the noise)\n"), 4) << by_label.output;
  // By now run 3 is the latest of the same work, so a heading that names run 2 shows that the
  // option was followed and not the default.
  RunResult by_id = zybench(dir.path, small_disk_run(history, {"--baseline=2"}));
  EXPECT_NE(by_id.output.find("Against run 2, "), std::string::npos) << by_id.output;
  RunResult missing = zybench(dir.path, small_disk_run(history, {"--baseline=nothing such"}));
  EXPECT_EQ(missing.exit_status, 0) << missing.errors;
  // The whole of standard error is compared, so the missing baseline may cost this one line and
  // nothing else.
  EXPECT_EQ(missing.errors, "zybench: --baseline=nothing such: no run of that id or label in " + history + "\n");
  // A baseline has to be looked up in a history, so the two options contradict each other: a usage
  // error with status 2, unlike a baseline that is merely not found.
  RunResult refused = zybench(dir.path, {"disk", "--no-history", "--baseline=base"});
  EXPECT_EQ(refused.exit_status, 2) << refused.errors;
}

// Hand-made documents through zybench history: import, list and its
// filters, labels shown as text, show, delete, export; then compare and chart.
TEST(HistoryFrontEnd, HistoryCompareAndChartReadTheFile) {
  TempDir dir;
  // This holds the whole option, where the other tests keep the bare path; the calls that need the
  // path spell it out again with dir.file.
  std::string history = "--history=" + dir.file("runs.sqlite");
  HandRun old_disk, new_disk, markup;
  old_disk.label = "old disk";
  old_disk.started_at = "2027-01-01T08:00:00+00:00";
  old_disk.read_megabytes_per_second = {1000, 1010, 990};
  new_disk.label = "new disk";
  // The host carries the terminal sequence that clears the screen, so a listing that printed it
  // raw would act on the user's terminal.
  new_disk.host = "beta\x1b[2J";
  new_disk.started_at = "2027-01-02T08:00:00+00:00";
  new_disk.read_megabytes_per_second = {1200, 1210, 1190};
  // Here the label has a closing script tag and U+202E, which makes the text after it display from
  // right to left.
  markup.label = "</script>\u202Eevil";
  markup.started_at = "2027-01-03T08:00:00+00:00";
  // The three good documents take the ids 1 to 3 in this order. The fourth line is valid JSON of
  // another format, so it tests the refusal of a document and not of broken syntax.
  std::string documents = hand_document(old_disk) + "\n" + hand_document(new_disk) + "\n" + hand_document(markup) +
                          "\n" + "{\"format\": \"other\"}\n";
  test_support::write_file(dir.file("old.jsonl"), documents);
  RunResult before_any = zybench(dir.path, {"history", history});
  EXPECT_EQ(before_any.exit_status, 0) << "no history yet is no error for the list: " << before_any.errors;
  // rfind with position 0 can match only at the very start, so this asks whether the output begins
  // with that text.
  EXPECT_EQ(before_any.output.rfind("No run recorded yet", 0), 0u) << before_any.output;
  EXPECT_FALSE(test_support::file_exists(dir.file("runs.sqlite"))) << "the list makes no history";

  RunResult imported = zybench(dir.path, {"history", "--import", "old.jsonl", history});
  EXPECT_EQ(imported.exit_status, 1) << "a refused line fails the import, after the rest";
  EXPECT_EQ(imported.output, "Imported 3 runs; 0 already in the history; 1 refused.\n");
  EXPECT_NE(imported.errors.find("old.jsonl:4: not a run document"), std::string::npos) << imported.errors;
  // A dash reads the documents from standard input. One that is already stored counts as known and
  // not as refused, so the status stays 0.
  RunResult again = zybench(dir.path, {"history", "--import=-", history}, hand_document(old_disk) + "\n");
  EXPECT_EQ(again.exit_status, 0) << again.errors;
  EXPECT_EQ(again.output, "Imported 0 runs; 1 already in the history; 0 refused.\n");

  struct Row {
    std::vector<std::string> filter;
    std::vector<std::string> labels;  // as the list shows them, oldest first
  };
  // Filters take the text as stored, raw escape included, while the list shows it escaped. A bare
  // date in --since also takes the run started at 08:00 on that very day.
  const Row rows[] = {
      {{}, {"old disk", "new disk", "</script>\\u{202e}evil"}},
      {{"--label=new disk"}, {"new disk"}},
      {{"--host=alpha"}, {"old disk", "</script>\\u{202e}evil"}},
      {{"--host=beta\x1b[2J"}, {"new disk"}},
      {{"--since=2027-01-02"}, {"new disk", "</script>\\u{202e}evil"}},
  };
  for (const Row& row : rows) {
    std::vector<std::string> arguments = {"history", history};
    arguments.insert(arguments.end(), row.filter.begin(), row.filter.end());
    RunResult listed = zybench(dir.path, arguments);
    ASSERT_EQ(listed.exit_status, 0) << listed.errors;
    std::vector<std::string> lines = lines_of(listed.output);
    // One line more than the runs, for the heading, which is why the labels are looked for from
    // line k + 1.
    ASSERT_EQ(lines.size(), row.labels.size() + 1) << listed.output;
    for (std::size_t k = 0; k < row.labels.size(); ++k)
      EXPECT_NE(lines[k + 1].find(row.labels[k]), std::string::npos) << lines[k + 1];
    EXPECT_EQ(listed.output.find("\u202E"), std::string::npos) << "no bidi control reaches the terminal";
    EXPECT_EQ(listed.output.find('\x1b'), std::string::npos) << "nor an escape";
  }
  RunResult shown = zybench(dir.path, {"history", "show", "2", history});
  EXPECT_EQ(shown.exit_status, 0) << shown.errors;
  // The figures stand in the order of the repeats and not sorted: 1200, 1210, 1190.
  EXPECT_NE(shown.output.find("  SEQ1M Q8T1 read MB/s           1200.0 1210.0 1190.0\n"), std::string::npos)
      << "each repeat's figure: " << shown.output;

  // One side is named by its label and the other by its host, again with the stored text and its
  // raw escape.
  RunResult table = zybench(dir.path, {"compare", "old disk", "beta\x1b[2J", history});
  ASSERT_EQ(table.exit_status, 0) << table.errors;
  EXPECT_NE(table.output.find("SEQ1M Q8T1 read MB/s"), std::string::npos) << table.output;
  // The repeats lie around 1000 and around 1200, and 200 over 1000 is 20%, well outside their
  // spread of 10 either way.
  EXPECT_NE(table.output.find("+20%  beyond the noise"), std::string::npos) << table.output;
  EXPECT_NE(table.output.find("host beta\\e[2J"), std::string::npos) << table.output;
  EXPECT_EQ(table.output.find('\x1b'), std::string::npos) << "no escape reaches the terminal";
  RunResult as_json = zybench(dir.path, {"compare", "1", "2", "--json", history});
  nlohmann::json compared = nlohmann::json::parse(as_json.output, nullptr, false);
  ASSERT_FALSE(compared.is_discarded()) << as_json.output;
  EXPECT_EQ(compared["figures"].size(), 6u) << "read and write: MB/s, IOPS and p99 each";
  EXPECT_EQ(compared["figures"][0]["verdict"], "beyond the noise");
  RunResult as_csv = zybench(dir.path, {"compare", "1", "2", "--csv", history});
  // The same six figures as in the JSON, one a line, under a heading line.
  EXPECT_EQ(lines_of(as_csv.output).size(), 7u) << as_csv.output;
  RunResult nobody = zybench(dir.path, {"compare", "1", "nobody", history});
  EXPECT_EQ(nobody.exit_status, 1);
  EXPECT_NE(nobody.errors.find("nobody: no run of that id, label or host"), std::string::npos) << nobody.errors;

  // The chart of a history of this zybench's own runs.
  std::string own = dir.file("own.sqlite");
  ASSERT_EQ(zybench(dir.path, small_disk_run(own, {"--label=charted run"})).exit_status, 0);
  RunResult chart = zybench(dir.path, {"chart", "--history=" + own});
  EXPECT_EQ(chart.exit_status, 0) << chart.errors;
  EXPECT_NE(chart.output.find("charted run"), std::string::npos) << chart.output;
  // Unlike the list, which exits 0 when there is no history yet, a chart without a history to draw
  // is a failure.
  EXPECT_EQ(zybench(dir.path, {"chart", "--history=" + dir.file("none/such/x")}).exit_status, 1);

  // Deleting comes last because the checks above depend on run 2 being there.
  RunResult deleted = zybench(dir.path, {"history", "--delete=2", history});
  EXPECT_EQ(deleted.output, "Deleted run 2.\n") << deleted.errors;
  EXPECT_EQ(zybench(dir.path, {"history", "--delete=2", history}).exit_status, 1) << "no run 2 any more";
  // hand_document gives the same text for the same run each time, so what is left can be compared
  // byte for byte: documents 1 and 3, each with its newline.
  EXPECT_EQ(exported(dir.path, dir.file("runs.sqlite")), hand_document(old_disk) + "\n" + hand_document(markup) + "\n");
}

}  // namespace
}  // namespace history_tests
