// ZYCHART as users meet it: the built program on a fixture of logs and JSON
// Lines written from real runs (with torn, foreign and newer blocks among
// them), on damaged and hostile files, and its chart through real XML and
// SVG tools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::read_file;
using test_support::run_program;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;
using test_support::write_file;
using test_support::count_of;

// ZYCHART_FIXTURE_DIR is a string literal set by the build. The path is also the default working
// directory of chart(), so tests can pass bare file names and the expected messages can name files
// the same way.
const std::string fixture = ZYCHART_FIXTURE_DIR;
// The order is part of the expectations: with_fixture() puts the files on the command line in this
// order, and CutFilesSayWhatTheyLose joins them in it. Reordering them would change what
// expected_table.txt and expected_skipped.txt are compared with.
const std::vector<std::string> fixture_files = {"ZYDISK.LOG", "ZYDT.LOG", "runs.jsonl"};
// Real runs of this machine's programs: "disk A" three times and once more
// failing at a file-size limit, "disk B" three times (the last with
// --latency), "base" twice (its host renamed beta), "both" with --latency in
// the history and in ZYDISK.LOG, a cached 1 MB run in the log alone, and
// ZYDT and SYSTEM runs of "disk A" and "base".
const std::string real = fixture + "/real";
// As with the fixture, with_real() passes these in this order and the expected files in real/ were
// taken with it.
const std::vector<std::string> real_files = {"runs.jsonl", "ZYDISK.LOG"};

// Log date stamps are local clock times: the fixture's order holds in UTC.
RunResult chart(std::vector<std::string> arguments, const std::string& directory = fixture) {
  // Tests that set up their own files pass a TempDir path as the directory, so relative names, in
  // arguments and in messages alike, refer to that directory.
  RunOptions options;
  options.arguments = std::move(arguments);
  options.directory = directory;
  options.environment = {{"TZ", "UTC"}};
  return run_program(ZYCHART_PATH, options);
}

// A shell line in the fixture directory, with ZYCHART as "$0".
RunResult in_shell(const std::string& script) {
  // With sh -c, the operand after the script becomes $0. Scripts write it quoted, so a path with
  // blanks still works, and can then use redirections, limits and links that run_program alone
  // does not set up here.
  RunOptions options;
  options.arguments = {"-c", script, ZYCHART_PATH};
  options.directory = fixture;
  options.environment = {{"TZ", "UTC"}};
  return run_program("sh", options);
}

// The options come first and the files after them, so a test's own list holds only what differs.
// The vector is taken by value and extended in place, leaving the caller's test case unchanged.
std::vector<std::string> with_fixture(std::vector<std::string> options) {
  options.insert(options.end(), fixture_files.begin(), fixture_files.end());
  return options;
}

// "NAME@START" of each run in the table ("NAME (RUNS)@FIRST START" of each
// series), in the order shown: the rows of the first pass in the MB/s
// blocks, and every row of SYSTEM's first block.
std::vector<std::string> rows_of(const std::string& table) {
  // Group 1 is the name, matched as short as possible, group 2 the optional run count and group 3
  // the start. "disk A   4  2026-12-21 03:44:47 ..." gives "disk A (4)@2026-12-21 03:44:47". A
  // name that ends in a blank and digits would have those digits taken as the count, so labels
  // checked through this helper must not end that way. A row whose start is "unknown" does not
  // match and is not listed.
  static const std::regex row(R"(^(.*?)(?: +(\d+))? +(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) .*$)");
  std::vector<std::string> rows;
  std::string block;
  std::size_t at = 0;
  bool block_start = true;
  while (at < table.size()) {
    // On a last line with no newline, end is npos: substr then takes the rest of the text, and the
    // next statement moves at to the end so that the loop stops.
    std::size_t end = table.find('\n', at);
    std::string line = table.substr(at, end - at);
    at = end == std::string::npos ? table.size() : end + 1;
    if (line.empty()) {
      block_start = true;
      continue;
    }
    // The first line after a blank one is the block's heading. It decides below how the block's
    // rows are counted, and it is kept until the next blank line.
    if (block_start) block = line;
    block_start = false;
    // A run has a row for each of its passes and appears again in the IOPS and latency blocks.
    // Taking just the "Sequential write" rows of the MB/s blocks lists it once. SYSTEM's block has
    // no passes, so there each dated row counts; the prefix test leaves out blocks with other
    // headings.
    bool counted = block.find(", MB/s (") != std::string::npos ? line.find("  Sequential write") != std::string::npos
                                                                : block.rfind("SYSTEM: ", 0) == 0;
    std::smatch match;
    if (counted && std::regex_match(line, match, row))
      rows.push_back(match[1].str() + (match[2].matched ? " (" + match[2].str() + ")" : "") + "@" + match[3].str());
  }
  return rows;
}

// The first element is the program and the rest its arguments, so the command must not be empty.
// Output and errors are dropped, since callers only ask whether the tool accepted the file.
int exit_of(const std::vector<std::string>& command) {
  RunOptions options;
  options.arguments.assign(command.begin() + 1, command.end());
  return run_program(command[0], options).exit_status;
}

// Every line on standard error is one of ZYCHART's own.
void expect_own_lines(const std::string& errors, const std::string& what) {
  // An ASSERT in a helper returns from the helper alone: after an unended line the calling test
  // goes on with its next check. The text in `what` tells which input the failure belongs to.
  std::size_t at = 0;
  while (at < errors.size()) {
    std::size_t end = errors.find('\n', at);
    ASSERT_NE(end, std::string::npos) << what << ": unended line";
    EXPECT_EQ(errors.compare(at, 9, "ZYCHART: "), 0) << what << ": " << errors.substr(at, end - at);
    at = end + 1;
  }
}

// Standard error against a pattern for the whole of it. A pattern that ends
// in `own_lines`, any number of ZYCHART's skipped-lines, has that part
// matched a line at a time: thousands of lines in one repeated group recurse
// the regex engine past the stack of a sanitizer build. The head before it
// holds no line end but its own lines'.
bool errors_match(const std::string& errors, const std::string& pattern, const std::string& own_lines) {
  if (pattern.size() < own_lines.size() || pattern.compare(pattern.size() - own_lines.size(), own_lines.size(), own_lines) != 0)
    return std::regex_match(errors, std::regex(pattern));
  const std::string head = pattern.substr(0, pattern.size() - own_lines.size());
  std::size_t at = 0;
  for (auto lines = std::count(head.begin(), head.end(), '\n'); lines > 0; --lines) {
    at = errors.find('\n', at);
    if (at == std::string::npos) return false;
    ++at;
  }
  if (!std::regex_match(errors.substr(0, at), std::regex(head))) return false;
  static const std::regex own_line("ZYCHART: input:[0-9]+: [^\n]*; (block )?skipped");
  int count = 0;
  for (; at < errors.size(); ++count) {
    std::size_t end = errors.find('\n', at);
    if (end == std::string::npos || !std::regex_match(errors.substr(at, end - at), own_line)) return false;
    at = end + 1;
  }
  return count > 0;
}

// The first document of the fixture's history, with `from` replaced by `to`.
std::string edited_document(const std::string& from, const std::string& to) {
  // Only the first occurrence is replaced, and the document keeps its newline, so results can be
  // joined into a history. If `from` does not occur, the document comes back unchanged and without
  // complaint. Two empty strings give the plain document: find("") returns 0 and nothing is
  // exchanged for nothing.
  std::string runs = read_file(fixture + "/runs.jsonl");
  std::string document = runs.substr(0, runs.find('\n') + 1);
  std::size_t at = document.find(from);
  if (at != std::string::npos) document.replace(at, from.size(), to);
  return document;
}

// The document padded with blanks before its closing brace to `length`
// bytes before its line end.
std::string padded_document(std::size_t length, const std::string& line_end) {
  std::string document = edited_document("", "");
  // The newline goes first, so that the closing brace is the last character and the blanks can be
  // inserted just before it, where JSON allows them. `length` must be at least the document's own
  // length: the subtraction is unsigned and would wrap to a huge count.
  document.pop_back();
  document.insert(document.size() - 1, std::string(length - document.size(), ' '));
  return document + line_end;
}

TEST(ZychartFixture, TableCsvAndSkippedLinesAreExact) {
  // Exit status 1 goes with a complete table: the fixture holds lines that are skipped, and
  // skipping is reported on standard error without holding back the runs that were read.
  RunResult table = chart(with_fixture({}));
  EXPECT_EQ(table.exit_status, 1);
  EXPECT_EQ(table.output, read_file(fixture + "/expected_table.txt"));
  EXPECT_EQ(table.errors, read_file(fixture + "/expected_skipped.txt"));

  RunResult csv = chart(with_fixture({"--csv"}));
  EXPECT_EQ(csv.exit_status, 1);
  EXPECT_EQ(csv.output, read_file(fixture + "/expected.csv"));
  // The messages come from reading, so the form of the output must not change them.
  EXPECT_EQ(csv.errors, table.errors);
}

TEST(ZychartFixture, CleanInputExitsZero) {
  RunResult result = chart({"--program=SYSTEM", "runs.jsonl"});
  // The skipped lines are skipped whatever the filter: exit 1. Without them, 0.
  EXPECT_EQ(result.exit_status, 1);
  TempDir dir;
  std::string clean;
  std::string runs = read_file(fixture + "/runs.jsonl");
  std::size_t at = 0;
  // Lines are numbered from 1, as in ZYCHART's messages, and 3, 5 and 6 are the ones left out. The
  // history must end in a newline: at npos, end + 1 would wrap to 0 and the scan would start over.
  for (int line = 1; at < runs.size(); ++line) {
    std::size_t end = runs.find('\n', at);
    if (line != 3 && line != 5 && line != 6) clean += runs.substr(at, end + 1 - at);
    at = end + 1;
  }
  write_file(dir.file("clean.jsonl"), clean);
  RunResult ok = chart({"clean.jsonl"}, dir.path);
  EXPECT_EQ(ok.exit_status, 0) << ok.errors;
  EXPECT_EQ(ok.errors, "");
  // The same six runs are found in the history with its bad lines still in it, in the tests of
  // standard input and of unreadable files below, so skipping a line costs no other run.
  EXPECT_EQ(rows_of(ok.output).size(), 6u);
}

// One selection and what it leaves, shared by the fixture's filter test and the grouping test on
// the real runs. `options` holds the options alone, as the files are added by the test, and `rows`
// is in the form rows_of() returns, in the order of the table.
struct FilterCase {
  const char* name;
  std::vector<std::string> options;
  std::vector<std::string> rows;
};

TEST(ZychartFixture, FiltersChooseTheRunsShown) {
  const std::vector<FilterCase> cases = {
      {"by label: the latest run of each label or name (a log block's is its file and line)",
       {"--by=label"},
       {"gamma:/srv/bench@2026-12-19 12:00:00", "disk A@2026-12-20 22:10:05", "ZYDISK.LOG:2@2026-12-20 23:49:42",
        "ZYDISK.LOG:22@2026-12-20 23:49:43", "ZYDISK.LOG:71@2026-12-20 23:59:59", "disk B@2026-12-21 08:30:00",
        "ZYDT.LOG:2@2026-12-20 23:49:44", "ZYDT.LOG:17@2026-12-20 23:49:44",
        "after \"the\" update, 2nd@2026-12-20 23:55:12", "alpha@2026-12-20 22:11:40",
        "cpu <B> & co@2026-12-21 00:02:09"}},
      {"by host: one line per host, named by the host",
       {"--by=host"},
       {"gamma@2026-12-19 12:00:00", "ZYDISK.LOG@2026-12-20 23:59:59", "alpha@2026-12-21 08:30:00",
        "ZYDT.LOG@2026-12-20 23:49:44", "beta@2026-12-20 23:55:12", "alpha@2026-12-20 22:11:40",
        "beta@2026-12-21 00:02:09"}},
      {"last: the latest of each program, by time not by file order",
       {"--last", "1"},
       {"disk B@2026-12-21 08:30:00", "after \"the\" update, 2nd@2026-12-20 23:55:12",
        "cpu <B> & co@2026-12-21 00:02:09"}},
      {"since with an offset, programs named in any case",
       {"--since=2026-12-21T00:30+01:00", "--program=zydisk", "--program=System"},
       {"ZYDISK.LOG:2@2026-12-20 23:49:42", "ZYDISK.LOG:22@2026-12-20 23:49:43", "ZYDISK.LOG:71@2026-12-20 23:59:59",
        "disk B@2026-12-21 08:30:00", "cpu <B> & co@2026-12-21 00:02:09"}},
      {"since a date, with by and last together",
       {"--since=2026-12-21", "--by=label", "--last=5"},
       {"disk B@2026-12-21 08:30:00", "cpu <B> & co@2026-12-21 00:02:09"}},
      {"by with last: the two latest names of each program, of six, three and exactly two",
       {"--by=label", "--last=2"},
       {"ZYDISK.LOG:71@2026-12-20 23:59:59", "disk B@2026-12-21 08:30:00", "ZYDT.LOG:17@2026-12-20 23:49:44",
        "after \"the\" update, 2nd@2026-12-20 23:55:12", "alpha@2026-12-20 22:11:40",
        "cpu <B> & co@2026-12-21 00:02:09"}},
  };
  for (const FilterCase& row : cases) {
    RunResult result = chart(with_fixture(row.options));
    EXPECT_EQ(result.exit_status, 1) << row.name;
    EXPECT_EQ(rows_of(result.output), row.rows) << row.name << "\n" << result.output;
  }
}

TEST(ZychartFixture, CsvOfSelectedRunsFollowsTheTable) {
  // --by=host reduces ZYDT's runs to one for the log file and one for beta. The CSV must hold just
  // these two, in the order in which the table lists them.
  RunResult result = chart(with_fixture({"--csv", "--by=host", "--program=ZYDT"}));
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < result.output.size()) {
    std::size_t end = result.output.find("\r\n", at);
    // A record that does not end in CR LF stops the test here. Without this, end + 2 would wrap
    // round to the start of the text.
    ASSERT_NE(end, std::string::npos);
    lines.push_back(result.output.substr(at, end - at));
    at = end + 2;
  }
  // Header, then 12 rows of the log's 30 MB run (named by its file), then 12 of beta's.
  ASSERT_EQ(lines.size(), 25u);
  // 31457280 is 30 times 1048576, the run's size in bytes. A log block knows no label, host or
  // directory, so those fields are empty, while its description is quoted because it holds a
  // comma.
  EXPECT_EQ(lines[1].rfind("ZYDT,ZYDT.LOG,,,2026-12-20T23:49:44,C,,31457280,\"direct, queue depth 4\",", 0), 0u)
      << lines[1];
  // Index 13 is the first row after the header and the log's 12 rows. The label has both quotes
  // and a comma, so it is enclosed in quotes and each quote inside is doubled.
  EXPECT_EQ(lines[13].rfind("ZYDT,beta,\"after \"\"the\"\" update, 2nd\",beta,", 0), 0u) << lines[13];
}

// The fields of RFC 4180 records with CR LF ends.
std::vector<std::vector<std::string>> csv_records(const std::string& text) {
  // Parsing starts with one record of one empty field, and characters are appended to the last
  // field of the last record. Empty text therefore still gives one record, which is why the caller
  // asks for more than one.
  std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      // Inside quotes, a doubled quote stands for one quote and a single one ends the quoted part;
      // commas and line ends are plain data there. The text "b ""c""" is read as b "c".
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        records.back().back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        records.back().back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      records.back().emplace_back();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      // A new record is opened only when more text follows, so the CR LF at the very end does not
      // add an empty record that would fail the field count.
      if (i + 1 < text.size()) records.emplace_back(1);
    } else {
      records.back().back() += c;
    }
  }
  return records;
}

TEST(ZychartFixture, CsvFieldsWithCommasAndQuotesStayOneField) {
  TempDir dir;
  // The directory is the JSON spelling of /srv/a,b "c", a value with both characters that force
  // quoting in CSV. It must come back from csv_records() exactly as it was before either encoding.
  write_file(dir.file("runs.jsonl"),
             edited_document(R"("directory":"/srv/bench")", R"("directory":"/srv/a,b \"c\"")"));
  // Streamed as read, in the table's order, and the fixture's own.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--csv", "runs.jsonl"}, dir.path}, {{"--csv", "--last=1", "runs.jsonl"}, dir.path}, {with_fixture({"--csv"}), fixture}};
  for (const auto& [options, directory] : cases) {
    RunResult result = chart(options, directory);
    std::vector<std::vector<std::string>> records = csv_records(result.output);
    ASSERT_GT(records.size(), 1u) << options[1];
    // The header's field count is the measure: a comma left unquoted in any record would split a
    // field and make that record longer.
    for (const std::vector<std::string>& record : records)
      ASSERT_EQ(record.size(), records[0].size()) << options[1] << ": " << record[0];
    if (directory == dir.path) {
      // One ZYDISK run gives 24 rows, 4 passes at 6 record sizes, and the header makes 25. Field 6
      // is the directory. The fixture's case is left out because its runs have other directories.
      ASSERT_EQ(records.size(), 25u) << options[1];
      EXPECT_EQ(records[1][6], "/srv/a,b \"c\"") << options[1];
    }
  }
}

// The programs' own documents and logs of the same runs, read back together.
TEST(ZychartRealRuns, DocumentsAndLogsOfTheSameRunsReadBack) {
  TempDir dir;
  RunOptions options;
  options.directory = dir.path;
  options.environment = {{"TZ", "UTC"}};  // the clock ZYCHART reads the logs' stamps in
  options.arguments = {"--direct", "--json", "--label=disk A", "C", "1", "1"};
  RunResult disk = run_program(ZYDISK_PATH, options);
  if (disk.exit_status != 0) GTEST_SKIP() << "no direct I/O in " << dir.path << ": " << disk.errors;
  options.arguments = {"--json", "C", "1", "1"};
  RunResult transfer = run_program(ZYDT_PATH, options);
  ASSERT_EQ(transfer.exit_status, 0) << transfer.errors;
  write_file(dir.file("runs.jsonl"), disk.output + transfer.output);

  // Each log block is the same run as a document: counted once, from the
  // document, with a note that leaves the exit status alone.
  RunResult table = chart({"runs.jsonl", "ZYDISK.LOG", "ZYDT.LOG"}, dir.path);
  EXPECT_EQ(table.exit_status, 0) << table.errors;
  EXPECT_EQ(table.errors,
            "ZYCHART: ZYDISK.LOG:2: the same run as runs.jsonl:1 (its log block and its document); counted once, "
            "from the document\n"
            "ZYCHART: ZYDT.LOG:2: the same run as runs.jsonl:2 (its log block and its document); counted once, "
            "from the document\n");
  std::vector<std::string> rows = rows_of(table.output);
  ASSERT_EQ(rows.size(), 2u) << table.output;
  EXPECT_EQ(rows[0].substr(0, 7), "disk A@");
  EXPECT_EQ(rows[1].substr(0, 3), "vm:");
  EXPECT_EQ(test_support::count_of(table.output, "  direct, prepared  "), 4 * 2) << table.output;  // MB/s and IOPS

  // The log first: the document still stands for the run.
  RunResult reversed = chart({"ZYDT.LOG", "ZYDISK.LOG", "runs.jsonl"}, dir.path);
  EXPECT_EQ(rows_of(reversed.output), rows);
  EXPECT_EQ(reversed.exit_status, 0) << reversed.errors;

  // CSV as read keeps every run it reads, each with its source, and says
  // which it wrote twice.
  RunResult csv = chart({"--csv", "runs.jsonl", "ZYDISK.LOG", "ZYDT.LOG"}, dir.path);
  EXPECT_EQ(test_support::count_of(csv.output, "\r\nZYDISK,disk A,disk A,"), 24);
  EXPECT_EQ(test_support::count_of(csv.output, "\r\nZYDISK,ZYDISK.LOG:2,,,"), 24);
  EXPECT_EQ(test_support::count_of(csv.output, "\r\nZYDT,ZYDT.LOG:2,,,"), 12);
  EXPECT_EQ(test_support::count_of(csv.output, "\r\nZYDT,"), 24);
  EXPECT_EQ(csv.exit_status, 0) << csv.errors;
  EXPECT_EQ(csv.errors,
            "ZYCHART: ZYDISK.LOG:2: the same run as runs.jsonl:1 (its log block and its document); written twice, "
            "once from each\n"
            "ZYCHART: ZYDT.LOG:2: the same run as runs.jsonl:2 (its log block and its document); written twice, "
            "once from each\n");
}

// A real cached run's passes take what the machine's load gives them, and a
// document's nanosecond seconds and its log block's hundredths of the
// millisecond clock can round apart near half a hundredth. The pairing tests
// set every pass to figures that round alike, a millisecond in the document
// and "0.00" in the log, and change only the figures they mean to.
std::string with_steady_passes(const std::string& document) {
  std::size_t begin = document.find("\"passes\":[");
  std::size_t end = document.find("],\"totals\"", begin);
  if (begin == std::string::npos || end == std::string::npos) return document;
  std::string passes = document.substr(begin, end - begin);
  passes = std::regex_replace(passes, std::regex("\"seconds\":[0-9.e+-]+"), "\"seconds\":0.001000000");
  return document.substr(0, begin) + passes + document.substr(end);
}

std::string log_with_steady_passes(const std::string& log) {
  static const std::regex pass_row("(Sequential Writes:|Sequential Reads: |Random Writes:    |Random Reads:     )[ 0-9.]+");
  static const std::regex figure("[0-9]+\\.[0-9][0-9]");
  std::string steady;
  std::size_t copied = 0;
  for (std::sregex_iterator row(log.begin(), log.end(), pass_row), none; row != none; ++row) {
    std::size_t at = static_cast<std::size_t>(row->position());
    steady += log.substr(copied, at - copied);
    std::string text = row->str();
    // Each figure as "0.00" in the columns it had.
    for (std::sregex_iterator found(text.begin(), text.end(), figure); found != none; ++found) {
      std::size_t length = static_cast<std::size_t>(found->length());
      text.replace(static_cast<std::size_t>(found->position()), length, std::string(length - 4, ' ') + "0.00");
    }
    steady += text;
    copied = at + static_cast<std::size_t>(row->length());
  }
  return steady + log.substr(copied);
}

// Cached runs of one second, one with --json and the next without, a run
// of the second before them, and a run of that second again: their log
// blocks are alike to the hundredth, and the one document pairs with one
// of them only, whichever is read first. --last keeps the runs it shows
// when a document stands for a block it holds.
TEST(ZychartRealRuns, ADocumentPairsWithOneLogBlockOfItsSecond) {
  TempDir dir;
  auto run_at = [&](const char* seconds, bool json) {
    RunOptions options;
    options.directory = dir.path;
    options.environment = {{"TZ", "UTC"}, {"LD_PRELOAD", FAKE_TIME_PATH}, {"ZY_TEST_TIME", seconds}};
    options.arguments = {"C", "1", "1"};
    if (json) options.arguments.insert(options.arguments.begin(), "--json");
    RunResult run = run_program(ZYDISK_PATH, options);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    return run.output;
  };
  run_at("1798761599", false);  // 2026-12-31 23:59:59
  write_file(dir.file("runs.jsonl"), with_steady_passes(run_at("1798761600", true)));
  run_at("1798761600", false);
  write_file(dir.file("ZYDISK.LOG"), log_with_steady_passes(read_file(dir.file("ZYDISK.LOG"))));
  auto rows_read = [&](std::vector<std::string> arguments, const std::string& outcome) {
    RunResult table = chart(arguments, dir.path);
    EXPECT_EQ(table.exit_status, 0) << table.errors;
    EXPECT_EQ(count_of(table.errors, "(its log block and its document); " + outcome + "\n"), 1) << table.errors;
    // "log" for a run shown from its log block, "doc" from its document.
    std::string shown;
    for (const std::string& row : rows_of(table.output))
      shown += (row.rfind("ZYDISK.LOG:", 0) == 0 ? "log " : "doc ") + row.substr(row.size() - 8) + "  ";
    return shown;
  };
  const std::string once = "counted once, from the document";
  EXPECT_EQ(rows_read({"runs.jsonl", "ZYDISK.LOG"}, once), "log 23:59:59  doc 00:00:00  log 00:00:00  ");
  EXPECT_EQ(rows_read({"ZYDISK.LOG", "runs.jsonl"}, once), "log 23:59:59  log 00:00:00  doc 00:00:00  ");
  EXPECT_EQ(rows_read({"--last=3", "ZYDISK.LOG", "runs.jsonl"}, once), "log 23:59:59  log 00:00:00  doc 00:00:00  ");
  EXPECT_EQ(rows_read({"--last=2", "ZYDISK.LOG", "runs.jsonl"}, once), "log 00:00:00  doc 00:00:00  ");

  // CSV as read: every block and the document, with a word for the pair.
  for (const std::vector<std::string>& files :
       {std::vector<std::string>{"runs.jsonl", "ZYDISK.LOG"}, std::vector<std::string>{"ZYDISK.LOG", "runs.jsonl"}}) {
    std::vector<std::string> arguments = {"--csv"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    RunResult csv = chart(arguments, dir.path);
    EXPECT_EQ(csv.exit_status, 0) << csv.errors;
    EXPECT_EQ(count_of(csv.output, "\r\nZYDISK,"), 4 * 24) << files[0];
    EXPECT_EQ(count_of(csv.errors, "(its log block and its document); written twice, once from each\n"), 1)
        << csv.errors;
  }

  // The document's own block after one two hundredths off at its first
  // pass: the document pairs with the block of its very figures.
  std::string log = read_file(dir.file("ZYDISK.LOG"));
  std::size_t second = log.find("\r\nDISK I/O", log.find("DISK I/O") + 1);
  std::string own = log.substr(second, log.find("\r\nDISK I/O", second + 1) - second);
  std::string off = own;
  std::size_t figure = off.find("Sequential Writes: ") + 19;
  char changed[16];
  std::snprintf(changed, sizeof changed, "%8.2f", std::stod(off.substr(figure, 8)) + 0.02);
  off.replace(figure, 8, changed);
  write_file(dir.file("two.LOG"), off + own);
  std::string own_line = std::to_string(count_of(off, "\n") + 2);
  for (const std::vector<std::string>& files :
       {std::vector<std::string>{"runs.jsonl", "two.LOG"}, std::vector<std::string>{"two.LOG", "runs.jsonl"}}) {
    RunResult table = chart(files, dir.path);
    EXPECT_EQ(table.errors, "ZYCHART: two.LOG:" + own_line +
                                ": the same run as runs.jsonl:1 (its log block and its document); counted once, from "
                                "the document\n");
    EXPECT_EQ(rows_of(table.output).size(), 2u) << table.output;
  }
}

// A fleet's runs started in the same second: one run's document under a
// label of each host's own, and its log block, each pair given its own
// figure a hundredth from the next. Read in either order, each block pairs
// with its own document, and every selection keeps the runs it should.
TEST(ZychartFleet, RunsOfOneSecondEachPairWithTheirOwn) {
  TempDir dir;
  RunOptions options;
  options.directory = dir.path;
  options.environment = {{"TZ", "UTC"}};
  options.arguments = {"--json", "--label=host-000", "C", "1", "1"};
  RunResult run = run_program(ZYDISK_PATH, options);
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  run.output = with_steady_passes(run.output);
  std::string log = log_with_steady_passes(read_file(dir.file("ZYDISK.LOG")));
  std::size_t figure = log.find("Sequential Writes: ") + 19;
  const std::string seconds = "\"seconds\":";
  std::size_t document_figure = run.output.find(seconds) + seconds.size();
  std::size_t document_figure_end = run.output.find(',', document_figure);
  constexpr int hosts = 240;
  std::string documents, blocks;
  std::vector<std::string> block_lines(hosts);
  std::size_t line = 0;
  for (int host = hosts - 1; host >= 0; --host) {  // the log in the other order
    char text[16];
    std::snprintf(text, sizeof text, "%8.2f", host * 0.01);
    std::string block = log;
    block.replace(figure, 8, text);
    block_lines[host] = std::to_string(line + 2);
    line += count_of(block, "\n");
    blocks += block;
  }
  for (int host = 0; host < hosts; ++host) {
    char label[32], text[32];
    std::snprintf(label, sizeof label, "host-%03d", host);
    std::snprintf(text, sizeof text, "%.9f", host * 0.01);
    std::string document = run.output;
    document.replace(document_figure, document_figure_end - document_figure, text);
    for (std::size_t at = document.find("host-000"); at != std::string::npos; at = document.find("host-000", at + 1))
      document.replace(at, 8, label);
    documents += document;
  }
  write_file(dir.file("runs.jsonl"), documents);
  write_file(dir.file("fleet.LOG"), blocks);
  struct Case {
    std::vector<std::string> options;
    std::size_t rows;
  };
  const std::vector<Case> cases = {
      {{}, hosts}, {{"--last=10"}, 10}, {{"--by=label"}, hosts}, {{"--group=label"}, hosts}, {{"--by=host"}, 1}};
  for (const Case& row : cases)
    for (bool documents_first : {true, false}) {
      std::vector<std::string> arguments = row.options;
      for (const char* file : documents_first ? std::vector<const char*>{"runs.jsonl", "fleet.LOG"}
                                              : std::vector<const char*>{"fleet.LOG", "runs.jsonl"})
        arguments.push_back(file);
      RunResult table = chart(arguments, dir.path);
      std::string what = testing::PrintToString(arguments);
      EXPECT_EQ(table.exit_status, 0) << what << table.errors;
      std::vector<std::string> rows = rows_of(table.output);
      EXPECT_EQ(rows.size(), row.rows) << what;
      for (const std::string& shown : rows) EXPECT_EQ(shown.rfind("fleet.LOG", 0), std::string::npos) << what;
      EXPECT_EQ(count_of(table.errors, "counted once, from the document\n"), hosts) << what;
      int paired_with_their_own = 0;
      for (int host = 0; host < hosts; ++host)
        paired_with_their_own += count_of(table.errors, "ZYCHART: fleet.LOG:" + block_lines[host] +
                                                            ": the same run as runs.jsonl:" + std::to_string(host + 1) +
                                                            " ") == 1;
      EXPECT_EQ(paired_with_their_own, hosts) << what;
    }
}

// A log block and a document are one run only when their mode is the same:
// a document edited to say direct, or direct at another queue depth, or of
// another file size, with the same second and figures, is a run of its own.
TEST(ZychartRealRuns, ARunOfAnotherModeInTheSameSecondIsAnotherRun) {
  TempDir dir;
  RunOptions options;
  options.directory = dir.path;
  options.environment = {{"TZ", "UTC"}};
  options.arguments = {"--json", "--size=1", "--label=cached", "C", "1", "1"};
  RunResult disk = run_program(ZYDISK_PATH, options);
  ASSERT_EQ(disk.exit_status, 0) << disk.errors;
  struct Row {
    const char* name;
    std::string from, to;
    std::size_t runs;
  };
  const std::string cached = "\"file_size_bytes\":1048576,\"direct\":false,\"queue_depth\":1,\"passes\"";
  const Row rows[] = {
      {"as run: one run", cached, cached, 1},
      {"direct", cached, "\"file_size_bytes\":1048576,\"direct\":true,\"queue_depth\":1,\"passes\"", 2},
      {"direct at depth 4", cached, "\"file_size_bytes\":1048576,\"direct\":true,\"queue_depth\":4,\"passes\"", 2},
      {"another size", cached, "\"file_size_bytes\":2097152,\"direct\":false,\"queue_depth\":1,\"passes\"", 2},
  };
  for (const Row& row : rows) {
    std::string document = disk.output;
    std::size_t at = document.find(row.from);
    ASSERT_NE(at, std::string::npos) << document;
    write_file(dir.file("runs.jsonl"), document.replace(at, row.from.size(), row.to));
    RunResult table = chart({"runs.jsonl", "ZYDISK.LOG"}, dir.path);
    EXPECT_EQ(table.exit_status, 0) << row.name << ": " << table.errors;
    EXPECT_EQ(rows_of(table.output).size(), row.runs) << row.name << "\n" << table.output;
    EXPECT_EQ(table.errors.find("the same run as") != std::string::npos, row.runs == 1) << row.name << ": "
                                                                                         << table.errors;
  }
}

// zybench's documents: no drive, repeats within a run, jobs together, and
// record sizes beyond the disk programs' six, each shown in a column of its own.
TEST(ZychartRealRuns, FrontEndDocumentsReadBack) {
  TempDir dir;
  RunOptions options;
  options.directory = dir.path;
  options.arguments = {"disk", "--cached", "--size=2", "--repeat=2", "--jobs=2", "--record-sizes=4k,1m",
                       "--quiet", "--json", "--label=front end", "."};
  RunResult run = run_program(ZYBENCH_PATH, options);
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  write_file(dir.file("runs.jsonl"), run.output);
  RunResult table = chart({"runs.jsonl"}, dir.path);
  EXPECT_EQ(table.exit_status, 0) << table.errors;
  EXPECT_EQ(table.errors, "");
  EXPECT_EQ(rows_of(table.output).size(), 1u) << table.output;
  EXPECT_EQ(count_of(table.output, "     4096  1048576\n"), 4) << table.output;  // each block's columns
  // A zybench run names its directory, not a drive: no empty column for one.
  EXPECT_EQ(table.output.find("DRIVE"), std::string::npos) << table.output;
  // The chart draws both sizes on each pass's line, the page has their columns.
  RunResult drawn = chart({"--svg=chart.svg", "--html=page.html", "runs.jsonl"}, dir.path);
  EXPECT_EQ(drawn.exit_status, 0) << drawn.errors;
  std::string svg = read_file(dir.file("chart.svg"));
  EXPECT_EQ(count_of(svg, ">1048576</text>"), 4) << svg;
  static const std::regex two_points("<path d=\"M[0-9.]+ [0-9.]+L[0-9.]+ [0-9.]+\" fill=\"none\"");
  EXPECT_EQ(std::distance(std::sregex_iterator(svg.begin(), svg.end(), two_points), std::sregex_iterator()), 4)
      << svg;  // a line of two points per pass
  std::string page = read_file(dir.file("page.html"));
  EXPECT_EQ(count_of(page, "<th>1048576</th>"), 4) << page;
  EXPECT_EQ(page.find(">Drive<"), std::string::npos) << page;
  // MB/s, IOPS, p50 and p99 of each pass: the front end times every record.
  EXPECT_EQ(count_of(table.output, "  cached, 2 jobs  "), 4 * 4) << table.output;
  RunResult csv = chart({"--csv", "runs.jsonl"}, dir.path);
  // A row per pass and record size, each the median of its two repeats.
  EXPECT_EQ(count_of(csv.output, ",4096,"), 4) << csv.output;
  EXPECT_EQ(count_of(csv.output, ",1048576,"), 4) << csv.output;
  EXPECT_EQ(count_of(csv.output, ",2,exact,"), 8) << csv.output;
  EXPECT_EQ(count_of(csv.output, "\r\n"), 1 + 8) << csv.output;
}

// The expected counts of elements in the SVG. They are written as sums in the cases so that each
// term can be traced to a program: runs times passes for ZYDISK and ZYDT, and runs alone for
// SYSTEM.
struct ChartCase {
  const char* name;
  std::vector<std::string> options;
  int series;   // a line per run and pass, a set of bars per SYSTEM run
  int legend;   // an entry per run
};

TEST(ZychartChart, IsWellFormedAndRendersWithItsSeries) {
  // The fixture holds 6 ZYDISK runs of 4 passes, 3 ZYDT runs of 2 and 2 SYSTEM runs, so 24 + 6 + 2
  // = 32 series but only 11 legend entries. --by=label changes neither, since each of these runs
  // has a name of its own. A date with no runs must still give a chart that parses and renders.
  const std::vector<ChartCase> cases = {
      {"every run", {}, 6 * 4 + 3 * 2 + 2, 6 + 3 + 2},
      {"by label, a log block's name its own", {"--by=label"}, 6 * 4 + 3 * 2 + 2, 6 + 3 + 2},
      {"disk runs only", {"--program=ZYDT"}, 3 * 2, 3},
      {"nothing to show", {"--since=2030-01-01"}, 0, 0},
  };
  TempDir dir;
  for (const ChartCase& row : cases) {
    std::string svg = dir.file("chart.svg");
    std::string png = dir.file("chart.png");
    std::vector<std::string> options = row.options;
    options.push_back("--svg=" + svg);
    RunResult result = chart(with_fixture(options));
    EXPECT_EQ(result.exit_status, 1) << row.name;
    std::string text = read_file(svg);
    EXPECT_EQ(test_support::count_of(text, "<g class=\"series\""), row.series) << row.name;
    EXPECT_EQ(test_support::count_of(text, "<g class=\"legend-entry\">"), row.legend) << row.name;
    EXPECT_EQ(exit_of({"xmllint", "--noout", svg}), 0) << row.name;
    EXPECT_EQ(exit_of({"rsvg-convert", "--format=png", "--output=" + png, svg}), 0) << row.name;
    // The eight bytes are the PNG signature. Together with the exit status they show that an image
    // was really produced from the SVG.
    EXPECT_EQ(read_file(png).substr(0, 8), "\x89PNG\r\n\x1a\n") << row.name;
  }
}

// The counterpart of with_fixture() for the recorded runs; callers must also pass `real` as the
// directory, as the names are relative.
std::vector<std::string> with_real(std::vector<std::string> options) {
  options.insert(options.end(), real_files.begin(), real_files.end());
  return options;
}

TEST(ZychartSeries, GroupedTableAndCsvWithABaselineAreExact) {
  RunResult table = chart(with_real({"--group=label", "--baseline=base"}), real);
  // These inputs give notes but no skipped lines, so the status is 0 although standard error is
  // not empty. The notes are compared as exactly as the table.
  EXPECT_EQ(table.exit_status, 0) << table.errors;
  EXPECT_EQ(table.output, read_file(real + "/expected_group_table.txt"));
  EXPECT_EQ(table.errors, read_file(real + "/expected_notes.txt"));
  RunResult csv = chart(with_real({"--csv", "--group=label", "--baseline=base"}), real);
  EXPECT_EQ(csv.exit_status, 0) << csv.errors;
  EXPECT_EQ(csv.output, read_file(real + "/expected_group.csv"));
  EXPECT_EQ(csv.errors, table.errors);

  // The table alone keeps its runs packed; with a chart it keeps them whole:
  // the same table either way.
  TempDir dir;
  RunResult packed = chart(with_real({}), real);
  RunResult whole = chart(with_real({"--svg=" + dir.file("chart.svg")}), real);
  EXPECT_EQ(packed.output, whole.output);
  // Two equal outputs could both lack the latency figures. Finding their heading shows that they
  // were part of the comparison.
  EXPECT_NE(packed.output.find("p99 latency"), std::string::npos);

  RunResult missing = chart(with_real({"--baseline=nobody"}), real);
  // Whether a label exists is known only after the runs have been read, so this is a failure with
  // status 1 and not a usage error with status 2.
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_NE(missing.errors.find("ZYCHART: --baseline: no run shown is labelled 'nobody'\n"), std::string::npos)
      << missing.errors;
}

// `content` is the whole input file. `shown` guards against both forms agreeing on the same wrong
// text, which comparing them with each other would not reveal.
struct PackedCase {
  const char* name;
  std::string content;
  std::string shown;  // a text of the table that only the run as read gives
};

// The table of all runs keeps each run packed, its figures and texts in
// their shortest exact form; the table of runs kept whole (--last) must be
// the same, byte for byte, where a figure or text takes the longer form.
TEST(ZychartTable, PackedRunsShowAsTheyWereRead) {
  std::string distinct_labels;
  for (int n = 0; n < 1100; ++n)
    distinct_labels += edited_document("\"label\":\"disk A\"", "\"label\":\"run " + std::to_string(n) + "\"");
  const std::vector<PackedCase> cases = {
      {"a pass of 1.5 ns, no whole number of nanoseconds",
       edited_document("\"seconds\":0.018304117", "\"seconds\":1.5e-9"), "write 3495253333.3~ "},
      {"a label longer than the texts shared between runs",
       edited_document("\"label\":\"disk A\"", "\"label\":\"" + std::string(300, 'x') + "y\""),
       std::string(29, 'x') + "~  2026-12-20 22:10:05"},
      {"more distinct labels than texts shared", distinct_labels, "\nrun 1099 "},
      {"a start at a leap second", edited_document("2026-12-20T22:10:05+01:00", "2026-12-31T23:59:60Z"),
       "2026-12-31 23:59:60"},
      {"a start without seconds", edited_document("2026-12-20T22:10:05+01:00", "2026-12-20T22:10-03:30"),
       "2026-12-20 22:10:00"},
      {"a start past the year 9999", edited_document("2026-12-20T22:10:05+01:00", "+10000-01-01T00:00:00Z"),
       "10000-01-01 00:00:"},
      {"a log block whose date stamp was lost",
       "\r\nDISK I/O results for 2 MB file on drive \x1b   -   \x07\x1b[2J\r\n" +
           read_file(fixture + "/ZYDT.LOG").substr(78),
       "unknown"},
  };
  TempDir dir;
  for (const PackedCase& row : cases) {
    write_file(dir.file("input"), row.content);
    RunResult packed = chart({"input"}, dir.path);
    RunResult whole = chart({"--last=1000000", "input"}, dir.path);
    EXPECT_EQ(packed.output, whole.output) << row.name;
    EXPECT_NE(packed.output.find(row.shown), std::string::npos) << row.name << "\n" << packed.output.substr(0, 2000);
  }
}

// Every selection combined with grouping: the series each leaves, by name
// and first start.
TEST(ZychartSeries, SelectionsCombineWithGroups) {
  // Selection comes first and grouping after it, so the counts are of the runs that are left.
  // Grouped by label the 11 ZYDISK runs split into 4 + 3 + 2 + 1 + 1, and by host into 8 + 2 + 1.
  // After --last=3 or --by=host each series has a single run, and its start is that of the run
  // that remains, not of the first one in the history.
  const std::vector<FilterCase> cases = {
      {"group by label",
       {"--group=label", "--program=ZYDISK"},
       {"disk A (4)@2026-12-21 03:44:47", "disk B (3)@2026-12-21 03:44:48", "base (2)@2026-12-21 03:44:48",
        "both (1)@2026-12-21 03:44:48", "ZYDISK.LOG:20 (1)@2026-12-21 03:44:48"}},
      {"group by host: a log has none, its file stands for it",
       {"--group=host", "--program=ZYDISK"},
       {"vm (8)@2026-12-21 03:44:47", "beta (2)@2026-12-21 03:44:48", "ZYDISK.LOG (1)@2026-12-21 03:44:48"}},
      {"group with last: the three latest runs, the failed one among them",
       {"--group=label", "--last=3", "--program=ZYDISK"},
       {"both (1)@2026-12-21 03:44:48", "disk A (1)@2026-12-21 03:44:48", "ZYDISK.LOG:20 (1)@2026-12-21 03:44:48"}},
      {"group with since",
       {"--group=label", "--since=2026-12-21T03:44:48Z", "--program=ZYDT"},
       {"disk A (1)@2026-12-21 03:44:48", "base (1)@2026-12-21 03:44:49"}},
      {"group with by: the latest of each host, then their labels",
       {"--group=label", "--by=host", "--program=ZYDISK"},
       {"beta (1)@2026-12-21 03:44:48", "vm (1)@2026-12-21 03:44:48", "ZYDISK.LOG (1)@2026-12-21 03:44:48"}},
      {"group and a baseline with a program that has none",
       {"--group=host", "--baseline=base", "--program=SYSTEM"},
       {"vm (1)@2026-12-21 03:44:49"}},
  };
  for (const FilterCase& row : cases) {
    RunResult result = chart(with_real(row.options), real);
    EXPECT_EQ(rows_of(result.output), row.rows) << row.name << "\n" << result.output;
  }
}

// The colour of the legend entry whose text starts with `name`, in the order
// the sections draw them.
std::vector<std::string> legend_colours(const std::string& svg, const std::string& name) {
  static const std::regex entry("<g class=\"legend-entry\">\n(?:<rect[^\n]*fill-opacity[^\n]*\n)?(?:<line[^\n]*stroke=\"(#[0-9a-f]{6})\"[^\n]*\n<[^\n]*\n)?"
                                "(?:<rect[^\n]*fill=\"(#[0-9a-f]{6})\"[^\n]*\n)?<text[^>]*>([^<]*)</text>");
  std::vector<std::string> colours;
  for (std::sregex_iterator at(svg.begin(), svg.end(), entry), end; at != end; ++at)
    if ((*at)[3].str().rfind("\u2068" + name + "\u2069", 0) == 0) colours.push_back((*at)[1].matched ? (*at)[1].str() : (*at)[2].str());
  return colours;
}

// Counts of each kind of element for one way of grouping. `bands` are the spreads of series with
// several runs, `latency` the lines of runs timed record by record, and `bounds` the marks for
// figures that the log gives as 0.00.
struct SeriesChartCase {
  const char* name;
  std::vector<std::string> options;
  int series, bands, latency, legend, bounds;
  std::vector<std::string> legend_texts;  // that the chart holds
};

TEST(ZychartSeries, ChartDrawsEachSeriesWithItsBandInOneColour) {
  const std::vector<SeriesChartCase> cases = {
      {"each run its own line",
       {},
       11 * 4 + 2 * 2 + 1, 0, 2 * 4, 11 + 2 + 1, 4 * 6 - 2,
       {"\u2068disk A\u2069 \u00b7 2026-12-21 03:44:47 \u00b7 2 MiB, cached</text>",
        "\u2068disk A\u2069 \u00b7 2026-12-21 03:44:47 \u00b7 2 MiB, cached #2</text>",
        "\u2068disk A\u2069 \u00b7 2026-12-21 03:44:47 \u00b7 2 MiB, cached #3</text>",
        "\u2068disk A\u2069 \u00b7 2026-12-21 03:44:48 \u00b7 2 MiB, cached \u00b7 failed</text>", "Runs (11)"}},
      {"series by label, bands where a label has runs",
       {"--group=label"},
       5 * 4 + 2 * 2 + 1, 3 * 4, 2 * 4, 5 + 2 + 1, 4 * 6 - 2,
       {"\u2068disk A\u2069 (4 runs) \u00b7 2 MiB, cached \u00b7 1 failed</text>",
        "\u2068disk B\u2069 (3 runs) \u00b7 2 MiB, cached</text>", "\u2068base\u2069 (2 runs) \u00b7 2 MiB, cached</text>",
        "Series (5, of 11 runs)"}},
      {"series by host against a baseline",
       {"--group=host", "--baseline=base"},
       3 * 4 + 2 * 2 + 1, 2 * 4, 1 * 4, 3 + 2 + 1, 4 * 6 - 2,
       {"\u2068vm\u2069 (8 runs) \u00b7 2 MiB, cached \u00b7 1 failed</text>",
        "\u2068ZYDISK.LOG\u2069 \u00b7 2026-12-21 03:44:48 \u00b7 1 MiB", "Percent of \u2068base\u2069 (log scale)"}},
  };
  TempDir dir;
  for (const SeriesChartCase& row : cases) {
    std::string svg_file = dir.file("chart.svg");
    std::vector<std::string> options = row.options;
    options.push_back("--svg=" + svg_file);
    RunResult result = chart(with_real(options), real);
    EXPECT_EQ(result.exit_status, 0) << row.name << "\n" << result.errors;
    std::string svg = read_file(svg_file);
    EXPECT_EQ(exit_of({"xmllint", "--noout", svg_file}), 0) << row.name;
    EXPECT_EQ(count_of(svg, "<g class=\"series\""), row.series) << row.name;
    EXPECT_EQ(count_of(svg, "<path class=\"band\""), row.bands) << row.name;
    EXPECT_EQ(count_of(svg, "<g class=\"latency-series\""), row.latency) << row.name;
    EXPECT_EQ(count_of(svg, "<g class=\"legend-entry\">"), row.legend) << row.name;
    EXPECT_EQ(count_of(svg, "<path class=\"bound\""), row.bounds) << row.name;  // the 1 MB log run's 0.00 passes
    EXPECT_EQ(count_of(svg, "class=\"footnote\""), 2) << row.name;
    for (const std::string& text : row.legend_texts) EXPECT_NE(svg.find(text), std::string::npos) << row.name << ": " << text;
  }
  // A label keeps its colour in every section; another label has another.
  chart(with_real({"--group=label", "--svg=" + dir.file("chart.svg")}), real);
  std::string svg = read_file(dir.file("chart.svg"));
  std::vector<std::string> disk_a = legend_colours(svg, "disk A");
  std::vector<std::string> base = legend_colours(svg, "base");
  ASSERT_EQ(disk_a.size(), 3u) << svg;  // ZYDISK, ZYDT, SYSTEM
  ASSERT_EQ(base.size(), 2u);
  EXPECT_EQ(disk_a[1], disk_a[0]);
  EXPECT_EQ(disk_a[2], disk_a[0]);
  EXPECT_EQ(base[1], base[0]);
  EXPECT_NE(base[0], disk_a[0]);
}

// The lines of `text` that hold `part`.
std::vector<std::string> lines_with(const std::string& text, const std::string& part) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = std::min(text.find('\n', at), text.size());
    std::string line = text.substr(at, end - at);
    if (line.find(part) != std::string::npos) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// A latency panel draws a pass's points as its document holds them, the
// minimum left out: p50, p90, p99, p99.9, p99.99 and the maximum, each at
// its place on the scale of nines (p90 one step from p0, each later point
// one more). Latencies that double at each point rise by equal steps.
TEST(ZychartSeries, LatencyPanelDrawsEachPercentileOfTheDocument) {
  TempDir dir;
  write_file(dir.file("runs.jsonl"),
             "{\"format\":\"zybench-run\",\"format_version\":1,\"program\":\"ZYDISK\","
             "\"started_at\":\"2026-12-20T21:55:44Z\",\"label\":\"l\",\"host\":\"h\",\"disk\":{\"drive\":\"C\","
             "\"directory\":\"/d\",\"file_size_bytes\":1048576,\"direct\":false,\"queue_depth\":1,\"passes\":["
             "{\"record_bytes\":512,\"pass\":\"sequential_write\",\"seconds\":1.0,\"bytes\":1048576,"
             "\"bytes_per_second\":1048576,\"latency\":{\"min_ns\":1000,\"p50_ns\":2000,\"p90_ns\":4000,"
             "\"p99_ns\":8000,\"p99_9_ns\":16000,\"p99_99_ns\":32000,\"max_ns\":64000}}]},"
             "\"exit\":{\"state\":\"completed\"}}\n");
  RunResult result = chart({"--svg=" + dir.file("chart.svg"), dir.file("runs.jsonl")});
  ASSERT_EQ(result.exit_status, 0) << result.errors;
  std::string svg = read_file(dir.file("chart.svg"));
  std::size_t group = svg.find("<g class=\"latency-series\"");
  ASSERT_NE(group, std::string::npos);
  std::smatch line;
  std::string rest = svg.substr(group);
  ASSERT_TRUE(
      std::regex_search(rest, line,
                        std::regex("<path d=\"([^\"]*)\" fill=\"none\" stroke=\"[^\"]*\" stroke-width=\"1.8\"")));
  std::vector<double> x, y;
  const std::string points = line[1].str();
  std::regex point("[ML]([-0-9.]+) ([-0-9.]+)");
  for (std::sregex_iterator at(points.begin(), points.end(), point), end; at != end; ++at) {
    x.push_back(std::stod((*at)[1].str()));
    y.push_back(std::stod((*at)[2].str()));
  }
  ASSERT_EQ(x.size(), 6u) << points;
  double across = x[2] - x[1], up = y[0] - y[1];
  EXPECT_GT(across, 0) << points;
  EXPECT_GT(up, 0) << points;
  EXPECT_GT(x[1] - x[0], 0) << points;
  EXPECT_LT(x[1] - x[0], across) << points;  // p50 is less than a step from p0
  for (std::size_t k = 0; k + 1 < x.size(); ++k) {
    if (k >= 1) {
      EXPECT_NEAR(x[k + 1] - x[k], across, 0.2) << points;
    }
    EXPECT_NEAR(y[k] - y[k + 1], up, 0.2) << points;  // higher up: twice the latency
  }
}

// A pass is a cell: its kind, record size, queue depth and jobs. The runs of
// one label at three loads (depth 1, depth 32, two jobs) grouped: a row and a
// line per load, each with its own runs' figures, named by the load; a
// baseline compares cell with cell where it has several loads, and stands
// for every load where it has one.
TEST(ZychartSeries, RunsOfOtherLoadsAreCellsOfTheirOwn) {
  const std::string mode = R"("direct":false,"queue_depth":1,"passes")";
  const std::string first_seconds = R"("seconds":0.018304117)";  // the 512-byte sequential write: 286.4 MB/s
  const std::string half_seconds = R"("seconds":0.009152058)";   // 572.9 MB/s
  auto at_load = [&](const std::string& label, const std::string& load, bool faster) {
    std::string document = edited_document(mode, R"("direct":true,)" + load + R"(,"passes")");
    document.replace(document.find("\"label\":\"disk A\""), 16, "\"label\":\"" + label + "\"");
    if (faster) document.replace(document.find(first_seconds), first_seconds.size(), half_seconds);
    return document;
  };
  const std::string depth_32 = R"("queue_depth":32)", depth_1 = R"("queue_depth":1)";
  TempDir dir;
  write_file(dir.file("runs.jsonl"), at_load("disk A", depth_32, true) + at_load("disk A", depth_1, false) +
                                         at_load("disk A", depth_1 + R"(,"jobs":2)", false) +
                                         at_load("base", depth_1, false) + at_load("base", depth_32, false) +
                                         at_load("one", depth_1, false));
  RunResult table = chart({"--group=label", "--baseline=base", "runs.jsonl"}, dir.path);
  EXPECT_EQ(table.exit_status, 0) << table.errors;
  // The 512-byte sequential write of each series and load in the blocks of
  // MB/s and of the percent of base: each load its own run's figure, not the
  // median of all; in percent, the cells base has, and none of the load it lacks.
  const std::vector<std::string> expected = {
      "disk A|Q1T1|286.4", "disk A|Q1T2|286.4", "disk A|Q32T1|572.9", "base|Q1T1|286.4", "base|Q32T1|286.4",
      "disk A|Q1T1|100",   "disk A|Q1T2|-",     "disk A|Q32T1|200",   "base|Q1T1|100",   "base|Q32T1|100"};
  auto first_figures = [](const std::string& output) {
    static const std::regex row(R"(^(\S+(?: \S+)?) +\d+ .* Sequential write (Q\d+T\d+) +(\S+) .*$)");
    std::vector<std::string> figures;
    for (const std::string& line : lines_with(output, "Sequential write Q")) {
      std::smatch match;
      if (std::regex_match(line, match, row))
        figures.push_back(match[1].str() + "|" + match[2].str() + "|" + match[3].str());
    }
    return figures;
  };
  std::vector<std::string> figures = first_figures(table.output);
  ASSERT_EQ(figures.size(), 3u * 5) << table.output;
  figures.erase(figures.begin() + 5, figures.begin() + 10);  // the IOPS block
  EXPECT_EQ(figures, expected) << table.output;
  // A baseline of one load stands for every load.
  figures = first_figures(chart({"--group=label", "--baseline=one", "runs.jsonl"}, dir.path).output);
  ASSERT_EQ(figures.size(), 3u * 5);
  EXPECT_EQ(std::vector<std::string>(figures.begin() + 10, figures.begin() + 13),
            (std::vector<std::string>{"disk A|Q1T1|100", "disk A|Q1T2|100", "disk A|Q32T1|200"}));
  // Each run its own series: one load each, the rows as they always were.
  RunResult runs = chart({"runs.jsonl"}, dir.path);
  EXPECT_EQ(runs.output.find(" Q1T1"), std::string::npos) << runs.output;
  EXPECT_EQ(count_of(runs.output, "  direct, queue depth 32  Sequential write  "), 2 * 2) << runs.output;

  // The chart: a line per load and pass, named by its load; the page: a row.
  RunResult drawn = chart({"--group=label", "--svg=chart.svg", "--html=page.html", "runs.jsonl"}, dir.path);
  EXPECT_EQ(drawn.exit_status, 0) << drawn.errors;
  std::string svg = read_file(dir.file("chart.svg"));
  EXPECT_EQ(exit_of({"xmllint", "--noout", dir.file("chart.svg")}), 0);
  EXPECT_EQ(count_of(svg, "<g class=\"series\""), (3 + 2 + 1) * 4) << svg;
  EXPECT_EQ(count_of(svg, "<g class=\"legend-entry\">"), 3);
  EXPECT_EQ(count_of(svg, "class=\"load\""), (3 + 2) * 4);
  EXPECT_EQ(count_of(svg, ", Random read Q32T1</title>"), 2);
  EXPECT_EQ(count_of(svg, ">Q32T1</text>"), 2 * 4);
  std::string page = read_file(dir.file("page.html"));
  EXPECT_EQ(count_of(page, "<td class=\"text\"><bdi>Random read Q1T2</bdi></td>"), 2) << page;  // MB/s and IOPS
}

// The page as a reader meets it in a browser: headless Chromium opens it from
// the file, a probe records every error and clicks a heading, and a
// screenshot shows more than a blank page does.
TEST(ZychartPage, OpensInChromiumSortsByAClickAndIsNotBlank) {
  TempDir dir;
  std::string page_file = dir.file("page.html");
  RunResult result = chart(with_real({"--group=label", "--baseline=base", "--html=" + page_file}), real);
  ASSERT_EQ(result.exit_status, 0) << result.errors;
  // The checks of the text need no browser, so they come before the skip and also run on machines
  // without Chromium.
  std::string page = read_file(page_file);
  for (const char* fetch : {"src=", "href=", "url(", "@import", "<link", "<iframe"})
    EXPECT_EQ(page.find(fetch), std::string::npos) << fetch;  // nothing to load: it works from a file alone
  EXPECT_EQ(count_of(page, "<table class=\"sortable\""), 1 + 5 + 3 + 1);  // runs, ZYDISK with latency, ZYDT, SYSTEM
  EXPECT_EQ(count_of(page, "<svg "), 1);
  if (!test_support::on_path("chromium")) GTEST_SKIP() << "no chromium on the PATH";

  // The probe goes into a copy; the page itself stays as ZYCHART wrote it and is the one used for
  // the screenshot.
  std::string probe = page;
  // The first script goes directly behind <head>, 6 characters long, so that its handlers are in
  // place before the page's own scripts run. Inserted later it would miss errors raised while they
  // load.
  probe.insert(probe.find("<head>") + 6,
               "<script>var probeErrors = [];"
               "window.addEventListener('error', function (e) { probeErrors.push(String(e.message)); });"
               "var pageConsoleError = console.error;"
               "console.error = function () { probeErrors.push(Array.prototype.join.call(arguments, ' ')); };"
               "</script>");
  // The second script goes before the last </body>, when the table and the page's scripts are
  // already there. It clicks the heading of the second column twice, compares the names before and
  // after without regard to case, and puts its findings in a <pre> element, since the dumped
  // document is the way results get out of the browser.
  probe.insert(probe.rfind("</body>"),
               "<script>(function () {"
               "  var table = document.getElementById('runs'), heading = table.tHead.rows[0].cells[1];"
               "  function names() { return Array.prototype.map.call(table.tBodies[0].rows,"
               "    function (row) { return row.cells[1].textContent; }); }"
               "  function ordered(list, up) { for (var i = 1; i < list.length; ++i) {"
               "    var a = list[i - 1].toLowerCase(), b = list[i].toLowerCase();"
               "    if (up ? a > b : a < b) return false; } return true; }"
               "  var before = names(); heading.click(); var up = names(), sorted = heading.getAttribute('aria-sort');"
               "  heading.click(); var down = names();"
               "  var report = ['errors=' + probeErrors.length, 'moved=' + (up.join() !== before.join()),"
               "    'ascending=' + ordered(up, true) + ':' + sorted,"
               "    'descending=' + ordered(down, false), 'first=' + up[0], 'last=' + up[up.length - 1]];"
               "  var out = document.createElement('pre'); out.id = 'probe';"
               "  out.textContent = '[' + report.join('|') + ']'; document.body.appendChild(out);"
               "})();</script>");
  write_file(dir.file("probe.html"), probe);
  write_file(dir.file("blank.html"), "<!DOCTYPE html><html><body></body></html>");

  auto chromium = [&](std::vector<std::string> arguments) {
    RunOptions options;
    // The profile and HOME lie in the temporary directory, so a user's own settings play no part
    // and nothing is left behind there. The fixed window size gives both screenshots the same
    // area, without which their file sizes could not be compared.
    options.arguments = {"--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                         "--disable-component-update", "--disable-sync", "--user-data-dir=" + dir.file("profile"),
                         "--window-size=1300,1800"};
    if (geteuid() == 0) options.arguments.push_back("--no-sandbox");  // Chromium's sandbox refuses root
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.environment = {{"HOME", dir.path}};
    options.directory = dir.path;
    return run_program("chromium", options);
  };
  // --dump-dom prints the document as it stands after scripts have run, so the element added by
  // the probe is in it.
  RunResult dom = chromium({"--dump-dom", "file://" + dir.file("probe.html")});
  ASSERT_EQ(dom.exit_status, 0) << dom.errors;
  std::size_t at = dom.output.find("<pre id=\"probe\">[");
  ASSERT_NE(at, std::string::npos) << dom.output.substr(0, 2000);
  // 17 is the length of the tag and the opening bracket. The report runs to the first closing
  // bracket after it, so the reported names must not contain one.
  std::string report = dom.output.substr(at + 17, dom.output.find(']', at) - at - 17);
  // Ascending order without regard to case is base, both, disk A, disk B, ZYDISK.LOG:20, which
  // gives the first and last names here. "moved" shows that the click changed the order and that
  // the table was not sorted from the start.
  EXPECT_EQ(report, "errors=0|moved=true|ascending=true:ascending|descending=true|first=base|last=ZYDISK.LOG:20");

  RunResult shot = chromium({"--screenshot=" + dir.file("page.png"), "file://" + page_file});
  RunResult blank = chromium({"--screenshot=" + dir.file("blank.png"), "file://" + dir.file("blank.html")});
  ASSERT_EQ(shot.exit_status, 0) << shot.errors;
  std::string png = read_file(dir.file("page.png"));
  std::string blank_png = read_file(dir.file("blank.png"));
  ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // An empty file would make the comparison below pass for any page, as ten times zero is zero.
  ASSERT_FALSE(blank_png.empty()) << blank.errors;
  // Text, tables and lines compress far worse than an empty white page.
  EXPECT_GT(png.size(), 10 * blank_png.size()) << png.size() << " against " << blank_png.size();
}

// `error` is the middle of the message; the loop adds the program's name in front and the hint at
// --help behind, so the full text is compared and nothing else may be printed.
struct UsageCase {
  std::vector<std::string> arguments;
  const char* error;
};

TEST(ZychartCommandLine, UsageErrorsExitTwoAndReadNothing) {
  // runs.jsonl exists in the fixture and can be read, so the option is the only thing wrong.
  // 2026-02-30 has the right form but is no day of the calendar, which shows that the date is
  // checked and not just its pattern. "--last" and "--html" stand last on the line, with no
  // argument left to serve as their value.
  const std::vector<UsageCase> cases = {
      {{}, "no file to read"},
      {{"--last=0", "runs.jsonl"}, "--last is a count of runs from 1 to 999999999, not '0'"},
      {{"--last=-3", "runs.jsonl"}, "--last is a count of runs from 1 to 999999999, not '-3'"},
      {{"--last"}, "option '--last' needs a value"},
      {{"--by=disk", "runs.jsonl"}, "--by is label or host, not 'disk'"},
      {{"--program=fio", "runs.jsonl"}, "--program is ZYDISK, ZYDT or SYSTEM, not 'fio'"},
      {{"--since=20.12.2026", "runs.jsonl"},
       "--since is a date such as 2026-12-20 or 2026-12-20T21:55, not '20.12.2026'"},
      {{"--since=2026-02-30", "runs.jsonl"},
       "--since is a date such as 2026-12-20 or 2026-12-20T21:55, not '2026-02-30'"},
      {{"--svg=", "runs.jsonl"}, "--svg needs a file name"},
      {{"--html=", "runs.jsonl"}, "--html needs a file name"},
      {{"--html"}, "option '--html' needs a value"},
      {{"--group=disk", "runs.jsonl"}, "--group is label or host, not 'disk'"},
      {{"--baseline=", "runs.jsonl"}, "--baseline needs a label"},
      {{"--csv=yes", "runs.jsonl"}, "option '--csv' takes no value"},
      {{"-x", "runs.jsonl"}, "unknown option '-x'"},
  };
  for (const UsageCase& row : cases) {
    RunResult result = chart(row.arguments);
    EXPECT_EQ(result.exit_status, 2) << row.error;
    // Empty output, together with an error text that mentions none of the history's skipped lines,
    // shows that the command line was refused before the file was read.
    EXPECT_EQ(result.output, "") << row.error;
    EXPECT_EQ(result.errors, std::string("ZYCHART: ") + row.error + " (see --help)\n");
  }
}

TEST(ZychartCommandLine, HelpVersionAndFilesAfterTheEndOfOptions) {
  RunResult help = chart({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.output.rfind("Usage: ZYCHART [OPTION]... FILE...\n", 0), 0u);
  RunResult version = chart({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.output, "ZYCHART 1.00\n");
  // As the benchmark programs: help or version that is lost is a failure.
  const std::vector<std::pair<std::string, std::string>> lost = {
      {"\"$0\" --help > /dev/full", "No space left on device"},
      {"\"$0\" --version > /dev/full", "No space left on device"},
      {"\"$0\" --help >&-", "Bad file descriptor"},
      {"\"$0\" --version >&-", "Bad file descriptor"},
  };
  for (const auto& [script, reason] : lost) {
    RunResult result = in_shell(script);
    EXPECT_EQ(result.exit_status, 1) << script;
    EXPECT_EQ(result.errors, "ZYCHART: standard output: cannot be written: " + reason + "\n") << script;
  }

  // An option's value may be the next argument, the last one included.
  for (const std::vector<std::string>& option :
       std::vector<std::vector<std::string>>{{"--last", "1"}, {"--by", "host"}, {"--baseline", "disk A"}}) {
    RunResult joined = chart(with_fixture({option[0] + "=" + option[1]}));
    std::vector<std::string> arguments = fixture_files;
    arguments.insert(arguments.end(), option.begin(), option.end());
    RunResult last = chart(arguments);
    EXPECT_NE(joined.exit_status, 2) << option[0] << ": " << joined.errors;
    EXPECT_EQ(last.exit_status, joined.exit_status) << option[0] << ": " << last.errors;
    EXPECT_EQ(last.output, joined.output) << option[0] << ": " << last.errors;
  }

  TempDir dir;
  write_file(dir.file("--csv"), read_file(fixture + "/ZYDT.LOG"));
  RunResult file = chart({"--", "--csv"}, dir.path);
  EXPECT_EQ(rows_of(file.output).size(), 2u) << file.output;
  RunResult piped = in_shell("\"$0\" - < runs.jsonl");
  EXPECT_EQ(rows_of(piped.output).size(), 6u) << piped.output;
}

TEST(ZychartBadInput, UnreadableFilesAreReportedAndTheRestIsRead) {
  TempDir dir;
  // The working directory is the temporary one, so missing.jsonl does not exist there and the
  // history needs its full path. A directory can be opened but not read, so its message differs
  // from the missing file's and carries a line number. Neither may keep the third argument from
  // being read.
  RunResult result = chart({"missing.jsonl", fixture, fixture + "/runs.jsonl"}, dir.path);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_NE(result.errors.find("ZYCHART: missing.jsonl: cannot be opened: No such file or directory\n"),
            std::string::npos);
  EXPECT_NE(result.errors.find("ZYCHART: " + fixture + ":1: cannot be read: Is a directory\n"), std::string::npos)
      << result.errors;
  EXPECT_EQ(rows_of(result.output).size(), 6u);
}

TEST(ZychartBadInput, OutputThatCannotBeWrittenFails) {
  TempDir dir;
  // Only the end of the path and the reason are looked for, because the temporary directory's name
  // changes from run to run.
  RunResult svg = chart({"--svg=" + dir.file("no/such/chart.svg"), "ZYDT.LOG"});
  EXPECT_EQ(svg.exit_status, 1);
  EXPECT_NE(svg.errors.find("chart.svg: cannot be written: No such file or directory"), std::string::npos);
  // The messages about skipped blocks still come, and before the failed write. As skipping alone
  // gives status 1 too, the last line of the text is what proves that the lost output was noticed.
  RunResult full = in_shell("\"$0\" --csv ZYDISK.LOG > /dev/full");
  EXPECT_EQ(full.exit_status, 1);
  EXPECT_EQ(full.errors, "ZYCHART: ZYDISK.LOG:19: neither a report block nor a JSON document; skipped\n"
                         "ZYCHART: ZYDISK.LOG:41: report block cut short where line 52 starts the next one; skipped\n"
                         "ZYCHART: ZYDISK.LOG:63: line not understood in the report block of line 52 (a newer "
                         "version's, or damaged); block skipped\n"
                         "ZYCHART: standard output: cannot be written: No space left on device\n");
}

// `errors` is a regular expression that must match all of standard error, so parentheses in
// messages are escaped and an empty pattern allows no message at all. `rows` counts what rows_of()
// finds, which leaves out runs with no start time.
struct HostileCase {
  std::string name;
  std::string content;
  int exit_status;
  std::string errors;  // a pattern for the whole of standard error
  int rows;            // runs in the table
};

// Binary, a line at and over the length limit, nesting deep enough to
// exhaust a recursive parser, wrong types, a pass listed twice, labels that
// would break XML: each with its exit status and message, a chart that
// parses and only ZYCHART's own lines on standard error.
TEST(ZychartBadInput, DamagedAndHostileFilesNeverCrashIt) {
  std::mt19937 generator(1994);
  std::string binary(3 << 20, '\0');
  for (char& byte : binary) byte = static_cast<char>(generator());
  std::string first_pass = R"({"record_bytes":512,"pass":"sequential_write",)";
  const std::string own_lines = "(ZYCHART: input:[0-9]+: [^\n]*; (block )?skipped\n)+";
  const std::vector<HostileCase> cases = {
      {"binary", binary, 1, "ZYCHART: input:1: neither a report block nor a JSON document; skipped\n" + own_lines, 0},
      {"binary lines", binary + "\n{" + binary + "\n", 1, own_lines, 0},
      {"one long line", std::string(5 << 20, 'x'), 1, "ZYCHART: input:1: line longer than 1048576 bytes; skipped\n", 0},
      {"a document of 2,000,000 bytes, then one that is read",
       padded_document(2000000, "\n") + edited_document("", ""), 1,
       "ZYCHART: input:1: line longer than 1048576 bytes; skipped\n", 1},
      {"a document of 1,048,577 bytes with no line end", padded_document(1048577, ""), 1,
       "ZYCHART: input:1: line longer than 1048576 bytes; skipped\n", 0},
      {"a document of 1,048,577 bytes", padded_document(1048577, "\r\n"), 1,
       "ZYCHART: input:1: line longer than 1048576 bytes; skipped\n", 0},
      {"a document of 1,048,576 bytes and CR LF", padded_document(1048576, "\r\n"), 0, "", 1},
      {"a document of 1,048,576 bytes with no line end", padded_document(1048576, ""), 0, "", 1},
      {"deep nesting", "{\"a\":" + std::string(1000000, '[') + "\n" + std::string(900000, '{') + "\n", 1,
       "ZYCHART: input:1: not valid JSON \\(cut short or damaged\\); skipped\n"
       "ZYCHART: input:2: not valid JSON \\(cut short or damaged\\); skipped\n",
       0},
      {"wrong types",
       "{\"format\":\"zybench-run\",\"format_version\":1,\"program\":\"ZYDISK\","
       "\"started_at\":\"2026-12-20T21:55:44+00:00\",\"disk\":{\"passes\":7}}\n"
       "{\"format\":\"zybench-run\",\"format_version\":1.5}\n[1,2]\n\"text\"\n{}\n",
       1,
       "ZYCHART: input:1: its \"disk\" lacks the drive, directory, file size, direct, queue depth or passes; skipped\n"
       "ZYCHART: input:2: not a zybench-run document; skipped\n"
       "ZYCHART: input:3: neither a report block nor a JSON document; skipped\n"
       "ZYCHART: input:5: not a zybench-run document; skipped\n",
       0},
      // A run ended while it wrote its document, the next run's appended to the same line.
      {"two documents cut short, a whole one glued after them",
       edited_document("", "").substr(0, 300) + edited_document("", "").substr(0, 900) + edited_document("", ""), 1,
       "ZYCHART: input:1: a document cut short where the next one starts on its line; skipped\n"
       "ZYCHART: input:1: a document cut short where the next one starts on its line; skipped\n",
       1},
      {"a pass listed twice", edited_document(first_pass, first_pass + R"("seconds":1,"bytes":1,"bytes_per_second":1},)" + first_pass), 1,
       "ZYCHART: input:1: the pass sequential_write at 512 bytes is listed twice; skipped\n", 0},
      {"a SYSTEM test listed twice",
       R"({"format":"zybench-run","format_version":1,"program":"SYSTEM","started_at":"2026-12-20T21:55:44Z",)"
           R"("system":{"rows":[{"name":"null_loop","seconds":1,"operations_per_second":1,"bytes_per_second":null},)"
           R"({"name":"null_loop","seconds":1,"operations_per_second":1,"bytes_per_second":null}]}})"
           "\n",
       1, "ZYCHART: input:1: the SYSTEM test null_loop is listed twice; skipped\n", 0},
      {"a label and directory XML and CSV must escape",
       edited_document("\"label\":\"disk A\",\"started",
                       "\"label\":\"<b>&amp; ]]> \xEF\xBF\xBE\xEF\xBF\xBF\\u0001\",\"started"),
       0, "", 1},
      {"control characters",
       "\r\nDISK I/O results for 2 MB file on drive \x1b   -   \x07\x1b[2J\r\n" +
           read_file(fixture + "/ZYDT.LOG").substr(78),
       1, "ZYCHART: input:[0-9]+: report block cut short at the end of the file; skipped\n",
       1},  // and the block whose stamp was lost, with no start time
  };
  TempDir dir;
  for (const HostileCase& row : cases) {
    write_file(dir.file("input"), row.content);
    RunResult result = chart({"--svg=chart.svg", "input"}, dir.path);
    ASSERT_EQ(result.signal, 0) << row.name;
    EXPECT_EQ(result.exit_status, row.exit_status) << row.name;
    EXPECT_TRUE(errors_match(result.errors, row.errors, own_lines)) << row.name << "\n" << result.errors;
    EXPECT_EQ(static_cast<int>(rows_of(result.output).size()), row.rows) << row.name << "\n" << result.output;
    EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << row.name;
    EXPECT_EQ(exit_of({"xmllint", "--noout", dir.file("chart.svg")}), 0) << row.name;
  }
}

// "Fewer than 100 ticks" at its edge: a log's pass of 1.00 s is exact, one of
// 0.99 s is marked, in the table and in the CSV's precision.
TEST(ZychartTable, AFigureOfFewerThan100TicksIsMarkedAndOf100IsNot) {
  std::string log = read_file(fixture + "/ZYDT.LOG");
  std::string block = log.substr(0, log.find("=====\r\n") + 7);
  for (auto [from, to] : {std::pair<std::string, std::string>{"Sequential Writes:     0.12      0.05",
                                                              "Sequential Writes:     1.00      0.99"},
                          {"Total Time(secs.):     0.16      0.07", "Total Time(secs.):     1.04      1.01"}}) {
    ASSERT_NE(block.find(from), std::string::npos) << block;
    block.replace(block.find(from), from.size(), to);
  }
  TempDir dir;
  write_file(dir.file("ZYDT.LOG"), block);
  RunResult table = chart({"ZYDT.LOG"}, dir.path);
  EXPECT_EQ(table.exit_status, 0) << table.errors;
  // 20 MiB in 1.00 s and in 0.99 s.
  EXPECT_NE(table.output.find("  Sequential write     21.0    21.2~   524.3~"), std::string::npos) << table.output;
  RunResult csv = chart({"--csv", "ZYDT.LOG"}, dir.path);
  EXPECT_NE(csv.output.find(",512,sequential_write,1.00,20971520,20.972,40960.0,1,exact,"), std::string::npos)
      << csv.output;
  EXPECT_NE(csv.output.find(",1024,sequential_write,0.99,20971520,21.183,20686.9,1,coarse,"), std::string::npos)
      << csv.output;
}

// Every figure in the unit its output names, from the same source: a log's
// 20 and 30 MiB files in MiB in the table, the page's run table and the
// chart's legend, and 20 MiB written in 0.12 s as 174.8 MB/s of 10^6 bytes
// in the table and on the page.
TEST(ZychartOutput, EveryFigureInTheUnitItsOutputNames) {
  TempDir dir;
  RunResult table = chart({"--svg=" + dir.file("chart.svg"), "--html=" + dir.file("page.html"), "ZYDT.LOG"});
  std::string svg = read_file(dir.file("chart.svg")), page = read_file(dir.file("page.html"));
  EXPECT_EQ(rows_of(table.output).size(), 2u) << table.output;
  for (const char* size : {"20", "30"}) {
    EXPECT_NE(table.output.find(std::string("  C            ") + size + "  "), std::string::npos) << size;
    EXPECT_NE(page.find(std::string("<td>") + size + "</td>"), std::string::npos) << size;
    EXPECT_NE(svg.find(std::string(" \u00b7 ") + size + " MiB, "), std::string::npos) << size;
  }
  EXPECT_NE(table.output.find("Sequential write   174.8~"), std::string::npos) << table.output;
  EXPECT_NE(page.find("<td>174.8~</td>"), std::string::npos);
}

// Every text a user sets (label, host, directory) reaches every output
// escaped for it: the table on a terminal gets no control character, the CSV
// the exact text in one field, the SVG and the HTML page (its tables, its
// headings, its baseline note) no markup of the user's, whether the text
// names a run or a series of runs.
TEST(ZychartOutput, EveryTextAUserSetsIsEscapedInEveryOutput) {
  const std::string label = "<i>L & \"q\" 'a'</i>,x", host = "<u>H&</u>\x1b]0;t\x07",
                    directory = "/srv/<s>D</s>,\"c\"";
  // Each member of the fixture's first document, and the same texts as JSON writes them.
  const std::pair<std::string, std::string> edits[] = {
      {R"("label":"disk A")", R"("label":"<i>L & \"q\" 'a'</i>,x")"},
      {R"("host":"alpha")", R"("host":"<u>H&</u>\u001b]0;t\u0007")"},
      {R"("directory":"/srv/bench")", R"("directory":"/srv/<s>D</s>,\"c\"")"},
  };
  std::string document = edited_document("", "");
  for (const auto& [from, to] : edits)
    for (std::size_t at = document.find(from); at != std::string::npos; at = document.find(from, at + to.size()))
      document.replace(at, from.size(), to);
  TempDir dir;
  write_file(dir.file("runs.jsonl"), document);
  const char* const markup[] = {"<i>", "</i>", "<u>", "</u>", "<s>", "</s>", "\x1b", "\x07"};

  for (const char* grouping : {"--group=label", "--group=host"}) {
    RunResult table = chart({grouping, "runs.jsonl"}, dir.path);
    ASSERT_EQ(table.exit_status, 0) << table.errors;
    EXPECT_NE(table.output.find(grouping == std::string("--group=host") ? "<u>H&</u>" : "<i>L & \"q\""),
              std::string::npos)
        << table.output;
    EXPECT_EQ(table.output.find_first_of("\x07\x1b"), std::string::npos) << table.output;
  }

  // The CSV has each text in one field, a control character as U+FFFD.
  RunResult csv = chart({"--csv", "runs.jsonl"}, dir.path);
  std::vector<std::vector<std::string>> records = csv_records(csv.output);
  ASSERT_GE(records.size(), 2u) << csv.output;
  const std::string replaced = "\xEF\xBF\xBD";
  for (const std::string& text : {label, "<u>H&</u>" + replaced + "]0;t" + replaced, directory})
    EXPECT_NE(std::find(records[1].begin(), records[1].end(), text), records[1].end())
        << text << "\n" << csv.output.substr(0, csv.output.find("\r\n", csv.output.find("\r\n") + 2));

  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{}, {"--group=host"}, {"--baseline=" + label}}) {
    std::string what = options.empty() ? "each run" : options[0];
    std::vector<std::string> arguments = options;
    arguments.insert(arguments.end(), {"--svg=chart.svg", "--html=page.html", "runs.jsonl"});
    RunResult result = chart(arguments, dir.path);
    ASSERT_EQ(result.exit_status, 0) << what << ": " << result.errors;
    std::string svg = read_file(dir.file("chart.svg")), page = read_file(dir.file("page.html"));
    EXPECT_EQ(exit_of({"xmllint", "--noout", dir.file("chart.svg")}), 0) << what;
    for (const char* raw : markup) {
      EXPECT_EQ(svg.find(raw), std::string::npos) << what << ": " << raw << " in the chart";
      EXPECT_EQ(page.find(raw), std::string::npos) << what << ": " << raw << " in the page";
    }
    EXPECT_NE(page.find("&lt;u&gt;H&amp;&lt;/u&gt;"), std::string::npos) << what << ": the host, escaped";
    EXPECT_NE(page.find("/srv/&lt;s&gt;D&lt;/s&gt;,&quot;c&quot;"), std::string::npos) << what << ": the directory";
    EXPECT_NE(svg.find(what == "--group=host" ? "&lt;u&gt;H&amp;" : "&lt;i&gt;L &amp;"), std::string::npos)
        << what << ": the series, escaped";
  }
}

// Cut at every few bytes: whatever is lost is said, and nothing else is.
TEST(ZychartBadInput, CutFilesSayWhatTheyLose) {
  TempDir dir;
  std::string all;
  for (const std::string& name : fixture_files) all += read_file(fixture + "/" + name);
  // The cuts are at 1, 998, 1995 and so on through the three files joined into one, so they fall
  // at changing places within log blocks and JSON lines and also leave whole files out.
  for (std::size_t cut = 1; cut < all.size(); cut += 997) {
    write_file(dir.file("input"), all.substr(0, cut));
    RunResult result = chart({"--svg=chart.svg", "input"}, dir.path);
    ASSERT_EQ(result.signal, 0) << "cut at " << cut;
    EXPECT_FALSE(result.errors.empty()) << "cut at " << cut;  // the fixture has skipped lines from the start
    EXPECT_EQ(result.exit_status, 1) << "cut at " << cut;
    expect_own_lines(result.errors, "cut at " + std::to_string(cut));
    EXPECT_EQ(exit_of({"xmllint", "--noout", dir.file("chart.svg")}), 0) << "cut at " << cut;
  }
}

// `errors` is compared exactly, unlike the pattern in HostileCase. A script may change the
// directory, since each case gets a fresh one.
struct OutputCase {
  const char* name;
  std::string script;   // run in the directory holding runs.jsonl and an older chart.svg
  int exit_status;
  std::string errors;
};

// An output that is one of the inputs is refused before anything is read or
// written; a chart that cannot be written whole leaves the older one.
TEST(ZychartOutput, NeverOverwritesAnInputNorLeavesAPartialChart) {
  // In the first case runs.jsonl is not an input, as it was taken for --svg's value, so only its
  // content can give it away. The hard link, standard input and appended output are inputs under
  // another name or none, so comparing names would not find them. Under the size limit the system
  // sends SIGXFSZ, which kills by default; the expected message and status 1 require the program
  // to outlive it.
  const std::vector<OutputCase> cases = {
      {"the chart's value the next argument, a history", "\"$0\" --svg runs.jsonl other.jsonl", 2,
       "ZYCHART: the output file 'runs.jsonl' holds something other than a chart or page (see --help)\n"},
      {"the chart one of the histories read", "\"$0\" --svg runs.jsonl other.jsonl runs.jsonl", 2,
       "ZYCHART: the output file 'runs.jsonl' is one of the files to read (see --help)\n"},
      {"the chart a hard link to a history", "ln runs.jsonl link.svg && \"$0\" --svg=link.svg runs.jsonl", 2,
       "ZYCHART: the output file 'link.svg' is one of the files to read (see --help)\n"},
      {"the chart standard input", "\"$0\" --svg=runs.jsonl - < runs.jsonl", 2,
       "ZYCHART: the output file 'runs.jsonl' is one of the files to read (see --help)\n"},
      {"standard output appended to a history", "\"$0\" --csv runs.jsonl >> runs.jsonl", 2,
       "ZYCHART: standard output is one of the files to read (see --help)\n"},
      {"a file-size limit under the chart's size", "ulimit -f 1 && \"$0\" --svg=chart.svg runs.jsonl", 1,
       "ZYCHART: chart.svg: cannot be written: File too large\n"},
      {"a chart written whole", "\"$0\" --svg=chart.svg runs.jsonl", 0, ""},
  };
  const std::string history = edited_document("", "");
  for (const OutputCase& row : cases) {
    TempDir dir;
    write_file(dir.file("runs.jsonl"), history);
    write_file(dir.file("other.jsonl"), history);
    // The older file begins as an XML document does, so it passes for a chart that may be
    // replaced. Other content would be refused like the history in the first case.
    write_file(dir.file("chart.svg"), "<?xml older chart");
    RunOptions options;
    // The script is run here and not through in_shell(), whose directory is the fixture: these
    // scripts create and write files beside their inputs.
    options.arguments = {"-c", row.script, ZYCHART_PATH};
    options.directory = dir.path;
    RunResult result = run_program("sh", options);
    EXPECT_EQ(result.exit_status, row.exit_status) << row.name;
    EXPECT_EQ(result.errors, row.errors) << row.name;
    // The history is checked in each case, including those where it was named as the chart or had
    // output appended to it.
    EXPECT_EQ(read_file(dir.file("runs.jsonl")), history) << row.name;
    std::string chart_file = read_file(dir.file("chart.svg"));
    if (row.exit_status == 0) {
      // The old and the new chart both begin with "<?xml ", so the word after it is what shows
      // that the file was replaced.
      EXPECT_EQ(chart_file.rfind("<?xml version", 0), 0u) << row.name;
    } else {
      EXPECT_EQ(chart_file, "<?xml older chart") << row.name;
    }
    // No temporary file is left beside the chart.
    std::string listing = test_support::list_directory(dir.path);
    // link.svg is there only in the hard link case. Any further name, such as a temporary file
    // from the failed write, makes the listing differ from both.
    EXPECT_TRUE(listing == "chart.svg\nother.jsonl\nruns.jsonl\n" ||
                listing == "chart.svg\nlink.svg\nother.jsonl\nruns.jsonl\n")
        << row.name << "\n" << listing;
  }
}

}  // namespace
