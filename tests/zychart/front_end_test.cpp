// zybench's documents read back by ZYCHART as users meet them: the figures
// of zybench's report found again in ZYCHART's table and CSV, in each unit
// either shows, by the one rule both fold repeats by; and the face of the
// table, chart and page: labels that hold bidirectional controls, figures
// and times wider than their columns, legends longer than their room.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::count_of;
using test_support::read_file;
using test_support::run_program;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;
using test_support::write_file;

RunResult chart(std::vector<std::string> arguments, const std::string& directory) {
  RunOptions options;
  options.arguments = std::move(arguments);
  options.directory = directory;
  options.environment = {{"TZ", "UTC"}};
  return run_program(ZYCHART_PATH, options);
}

std::vector<std::string> lines_of(const std::string& text, const std::string& end = "\n") {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t stop = text.find(end, at);
    if (stop == std::string::npos) stop = text.size();
    lines.push_back(text.substr(at, stop - at));
    at = stop + end.size();
  }
  return lines;
}

// The fields of a CSV record, a quoted field's quotes taken off.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// The rule a reader of the report expects: the median of each repeat's own
// figure, the mean of the two middle ones of an even count.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// What each figure of a pass is, from its repeats in the document: MB/s of
// 10^6 bytes, IOPS, and p50 and p99 in nanoseconds.
struct Expected {
  double megabytes = 0, iops = 0, p50_ns = 0, p99_ns = 0;
  int repeats = 0;
};
using PassKey = std::tuple<int, std::string>;  // record bytes, the document's pass name

std::map<PassKey, Expected> expected_of(const std::string& document) {
  nlohmann::json parsed = nlohmann::json::parse(document);
  std::map<PassKey, std::vector<nlohmann::json>> repeats;
  for (const nlohmann::json& pass : parsed["disk"]["passes"])
    if (!pass.contains("job")) repeats[{pass["record_bytes"].get<int>(), pass["pass"].get<std::string>()}].push_back(pass);
  std::map<PassKey, Expected> expected;
  for (const auto& [key, passes] : repeats) {
    std::vector<double> megabytes, iops, p50, p99;
    for (const nlohmann::json& pass : passes) {
      double seconds = pass["seconds"].get<double>();
      megabytes.push_back(pass["bytes"].get<double>() / seconds / 1e6);
      iops.push_back(pass["record_count"].get<double>() / seconds);
      p50.push_back(pass["latency"]["p50_ns"].get<double>());
      p99.push_back(pass["latency"]["p99_ns"].get<double>());
    }
    expected[key] = {median(megabytes), median(iops), median(p50), median(p99), static_cast<int>(passes.size())};
  }
  return expected;
}

// Within the rounding of a text of `decimals` decimals (and of the tenth of
// one for figures printed from the same double twice).
void expect_shown(double shown, double figure, int decimals, const std::string& what) {
  double half = 0.5 * std::pow(10.0, -decimals);
  EXPECT_LE(std::abs(shown - figure), half * 1.0001 + 1e-9 * std::abs(figure)) << what << ": shown " << shown
                                                                                << ", the repeats give " << figure;
}

const std::map<std::string, std::string> document_pass = {{"seq write", "sequential_write"},
                                                          {"seq read", "sequential_read"},
                                                          {"rand write", "random_write"},
                                                          {"rand read", "random_read"},
                                                          {"Sequential write", "sequential_write"},
                                                          {"Sequential read", "sequential_read"},
                                                          {"Random write", "random_write"},
                                                          {"Random read", "random_read"}};

struct RepeatCase {
  int repeats;
};

void PrintTo(const RepeatCase& row, std::ostream* out) { *out << row.repeats << " repeats"; }

class ReportReadBack : public testing::TestWithParam<RepeatCase> {};

// zybench's report, its document through ZYCHART's CSV and table: each
// figure of each pass and record size in every unit shown is the one the
// rule makes of the repeats the document holds.
TEST_P(ReportReadBack, TheReportsFiguresInTheTableAndCsv) {
  const RepeatCase& row = GetParam();
  TempDir dir;
  RunOptions options;
  options.directory = dir.path;
  options.arguments = {"disk", "--repeat=" + std::to_string(row.repeats), "--record-sizes=4k,16k", "--size=1",
                       "--json", "."};
  RunResult run = run_program(ZYBENCH_PATH, options);
  if (run.exit_status != 0) {
    // A file system without direct I/O (tmpfs): the same through the cache.
    options.arguments.insert(options.arguments.begin() + 1, "--cached");
    run = run_program(ZYBENCH_PATH, options);
  }
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  std::map<PassKey, Expected> expected = expected_of(run.output);
  ASSERT_EQ(expected.size(), 8u) << run.output;

  // The report's table: pass, record B, MB/s, spread, IOPS, p50, p99, p99.9.
  static const std::regex report_row(
      R"(^(seq write|seq read|rand write|rand read) +(\d+) +([0-9.]+) +\S+ +(\d+) +([0-9.]+) +([0-9.]+) +[0-9.]+.*$)");
  int report_rows = 0;
  for (const std::string& line : lines_of(run.errors)) {
    std::smatch match;
    if (!std::regex_match(line, match, report_row)) continue;
    ++report_rows;
    const Expected& figures = expected[{std::stoi(match[2]), document_pass.at(match[1])}];
    EXPECT_EQ(figures.repeats, row.repeats) << line;
    expect_shown(std::stod(match[3]), figures.megabytes, 2, "report MB/s: " + line);
    expect_shown(std::stod(match[4]), figures.iops, 0, "report IOPS: " + line);
    expect_shown(std::stod(match[5]), figures.p50_ns / 1e3, 1, "report p50 us: " + line);
    expect_shown(std::stod(match[6]), figures.p99_ns / 1e3, 1, "report p99 us: " + line);
  }
  EXPECT_EQ(report_rows, 8) << run.errors;

  write_file(dir.file("runs.jsonl"), run.output);
  RunResult csv = chart({"--csv", "runs.jsonl"}, dir.path);
  EXPECT_EQ(csv.exit_status, 0) << csv.errors;
  std::vector<std::string> records = lines_of(csv.output, "\r\n");
  ASSERT_EQ(records.size(), 1u + 8u) << csv.output;
  std::vector<std::string> names = fields_of(records[0]);
  auto column = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  for (std::size_t k = 1; k < records.size(); ++k) {
    std::vector<std::string> fields = fields_of(records[k]);
    ASSERT_EQ(fields.size(), names.size()) << records[k];
    const Expected& figures = expected[{std::stoi(fields[column("record_bytes")]), fields[column("pass")]}];
    EXPECT_EQ(fields[column("repeats")], std::to_string(row.repeats)) << records[k];
    expect_shown(std::stod(fields[column("megabytes_per_second")]), figures.megabytes, 3, "CSV MB/s: " + records[k]);
    expect_shown(std::stod(fields[column("operations_per_second")]), figures.iops, 1, "CSV IOPS: " + records[k]);
    expect_shown(std::stod(fields[column("p50_ns")]), figures.p50_ns, 0, "CSV p50: " + records[k]);
    expect_shown(std::stod(fields[column("p99_ns")]), figures.p99_ns, 0, "CSV p99: " + records[k]);
  }

  // The table: a block per measure, a row per pass, the 4096 and 16384 byte
  // columns last.
  RunResult table = chart({"runs.jsonl"}, dir.path);
  EXPECT_EQ(table.exit_status, 0) << table.errors;
  static const std::regex table_row(R"(^.*  (Sequential write|Sequential read|Random write|Random read) +([0-9.]+) +([0-9.]+)$)");
  const std::vector<std::tuple<std::string, int, double Expected::*, double>> blocks = {
      {"MB/s", 1, &Expected::megabytes, 1}, {"IOPS", 0, &Expected::iops, 1},
      {"p50 latency", 1, &Expected::p50_ns, 1e-3}, {"p99 latency", 1, &Expected::p99_ns, 1e-3}};
  std::string block;
  int table_cells = 0;
  for (const std::string& line : lines_of(table.output)) {
    if (line.rfind("ZYDISK, ", 0) == 0) block = line.substr(8);
    std::smatch match;
    if (!std::regex_match(line, match, table_row)) continue;
    for (const auto& [title, decimals, member, scale] : blocks) {
      if (block.rfind(title, 0) != 0) continue;
      for (int size : {4096, 16384}) {
        const Expected& figures = expected[{size, document_pass.at(match[1])}];
        expect_shown(std::stod(match[size == 4096 ? 2 : 3]), figures.*member * scale, decimals,
                     "table " + title + " at " + std::to_string(size) + ": " + line);
        ++table_cells;
      }
    }
  }
  EXPECT_EQ(table_cells, 4 * 4 * 2) << table.output;
}

INSTANTIATE_TEST_SUITE_P(Repeats, ReportReadBack, testing::Values(RepeatCase{2}, RepeatCase{3}),
                         [](const testing::TestParamInfo<RepeatCase>& row) {
                           return std::to_string(row.param.repeats) + "_repeats";
                         });

// The first document of the fixture's history with each edit made.
std::string edited_document(const std::vector<std::pair<std::string, std::string>>& edits) {
  std::string runs = read_file(std::string(ZYCHART_FIXTURE_DIR) + "/runs.jsonl");
  std::string document = runs.substr(0, runs.find('\n') + 1);
  for (const auto& [from, to] : edits) {
    std::size_t at = document.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) document.replace(at, from.size(), to);
  }
  return document;
}

std::size_t characters(const std::string& text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// Every block of the table lines up: each row as wide as its heading, so that
// no figure, time or size runs into the column beside it.
TEST(ZychartFace, NoTextRunsIntoTheNextColumn) {
  TempDir dir;
  // A pass of a nanosecond: 5,242,880,000 MB/s and 10,240,000,000,000 IOPS at 512
  // bytes; a start past the year 9999.
  write_file(dir.file("runs.jsonl"),
             edited_document({{"\"seconds\":0.018304117", "\"seconds\":0.000000001"},
                              {"2026-12-20T22:10:05+01:00", "+10000-01-01T00:00:00Z"}}) +
                 edited_document({{"\"label\":\"disk A\"", "\"label\":\"disk B\""}}));
  RunResult table = chart({"runs.jsonl"}, dir.path);
  EXPECT_EQ(table.exit_status, 0) << table.errors;
  EXPECT_NE(table.output.find("10000-01-01 00:00:00  "), std::string::npos) << table.output;
  EXPECT_NE(table.output.find(" 5242880000.0~ "), std::string::npos) << table.output;
  EXPECT_NE(table.output.find(" 10240000000000~ "), std::string::npos) << table.output;
  std::size_t heading = 0;
  int rows = 0;
  for (const std::string& line : lines_of(table.output)) {
    if (line.rfind("RUN ", 0) == 0) heading = characters(line);
    if (line.rfind("disk ", 0) != 0) continue;
    EXPECT_EQ(characters(line), heading) << line;
    ++rows;
  }
  EXPECT_EQ(rows, 2 * 4 * 2) << table.output;  // two runs, four passes, MB/s and IOPS
}

// The depth of isolation from `start` on: -1 where an end closes one opened
// before `start`, else the depth at `end`.
int isolate_depth(const std::string& text, std::size_t start, std::size_t end) {
  int depth = 0;
  for (std::size_t at = start; at < end; ++at) {
    if (text.compare(at, 3, "\u2066") == 0 || text.compare(at, 3, "\u2067") == 0 || text.compare(at, 3, "\u2068") == 0)
      ++depth;
    if (text.compare(at, 3, "\u2069") == 0 && --depth < 0) return -1;
  }
  return depth;
}

// Where the isolate that opens at `start` ends, or npos.
std::size_t isolate_end(const std::string& text, std::size_t start) {
  for (std::size_t at = start + 3; at < text.size(); ++at)
    if (text.compare(at, 3, "\u2069") == 0 && isolate_depth(text, start, at + 3) == 0) return at + 3;
  return std::string::npos;
}

// A label that overrides the direction of what follows it, closes an isolate
// it did not open and opens one it does not close: in the SVG legend and
// every HTML cell it stands in an isolate of its own, which nothing in it
// can end early or leave open.
TEST(ZychartFace, LabelsWithBidirectionalControlsAreIsolated) {
  TempDir dir;
  const std::string label = "\u202Eevil\u2069 \u2067right";
  write_file(dir.file("runs.jsonl"),
             edited_document({{"\"label\":\"disk A\",\"started", "\"label\":\"" + label + "\",\"started"}}));
  RunResult result = chart({"--svg=chart.svg", "--html=page.html", "--baseline=" + label, "runs.jsonl"}, dir.path);
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  std::string svg = read_file(dir.file("chart.svg"));
  std::string html = read_file(dir.file("page.html"));
  int seen = 0;
  for (const std::string* text : {&svg, &html}) {
    bool page = text == &html;
    for (std::size_t at = text->find("evil"); at != std::string::npos; at = text->find("evil", at + 1), ++seen) {
      // The isolate around it: "<bdi>" in the page (outside the chart), U+2068 in the chart.
      std::size_t svg_start = text->rfind("\u2068\u202E", at);
      std::size_t bdi_start = text->rfind("<bdi>", at);
      bool in_bdi = page && bdi_start != std::string::npos && (svg_start == std::string::npos || bdi_start > svg_start);
      std::size_t start = in_bdi ? bdi_start + 5 : svg_start;
      ASSERT_NE(start, std::string::npos) << (page ? "page" : "chart") << ": " << text->substr(at - 200, 300);
      // The label's direction ends where its isolate does: after all of it.
      std::size_t end = in_bdi ? text->find("</bdi>", at) : isolate_end(*text, start);
      ASSERT_NE(end, std::string::npos) << "an isolate left open: " << text->substr(start, 40);
      EXPECT_LE(at - start, in_bdi ? 3u : 6u) << text->substr(start, end - start);
      // It holds the label and nothing after it but the ends of its isolates.
      std::size_t after = text->find("right", at) + 5;
      ASSERT_LE(after, end) << text->substr(start, end - start);
      for (std::size_t k = after; k < (in_bdi ? end : end - 3); k += 3)
        EXPECT_EQ(text->compare(k, 3, "\u2069"), 0) << text->substr(start, end - start + 20);
      EXPECT_EQ(isolate_depth(*text, start, end), 0) << text->substr(start, end - start);
    }
  }
  // The legend, the axes, the title of each line and the page's cells and headings.
  EXPECT_GE(seen, 10);
  EXPECT_EQ(count_of(html, "<td class=\"text\"><bdi>"), count_of(html, "<td class=\"text\">")) << html;
}

// The legend beside the panels: a description in lines that fit its room
// (some 300 units, 30 of the widest letters at its size), whole where it is
// of a common length, a label of any length cut after a few lines, each
// piece of it isolated on its line.
TEST(ZychartFace, LegendsWrapToTheirRoom) {
  TempDir dir;
  write_file(dir.file("runs.jsonl"),
             edited_document({{"\"label\":\"disk A\"", "\"label\":\"\u202E" + std::string(200, 'W') + "\""}}) +
                 edited_document({{"\"label\":\"disk A\"", "\"label\":\"deep\""},
                                  {"\"direct\":false,\"queue_depth\":1,\"passes\"",
                                   "\"direct\":true,\"queue_depth\":32,\"jobs\":8,\"prepared\":true,\"passes\""}}));
  RunResult result = chart({"--svg=chart.svg", "runs.jsonl"}, dir.path);
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  std::string svg = read_file(dir.file("chart.svg"));
  static const std::regex entry("<g class=\"legend-entry\">\n(?:<[^t][^\n]*\n)*((?:<text[^\n]*\n)+)</g>");
  static const std::regex line("<text[^>]*>([^<]*)</text>");
  std::vector<std::vector<std::string>> entries;
  for (std::sregex_iterator at(svg.begin(), svg.end(), entry), end; at != end; ++at) {
    std::string texts = (*at)[1].str();
    entries.emplace_back();
    for (std::sregex_iterator in(texts.begin(), texts.end(), line); in != end; ++in) entries.back().push_back((*in)[1]);
  }
  ASSERT_EQ(entries.size(), 2u) << svg;
  ASSERT_GE(entries[0].size(), 2u) << svg;
  EXPECT_LE(entries[0].size(), 4u) << svg;
  // Each line of the cut label in an isolate of its own, closed on the line.
  for (const std::string& text : entries[0]) {
    EXPECT_LE(static_cast<std::size_t>(std::count(text.begin(), text.end(), 'W')), 30u) << text;
    EXPECT_EQ(text.rfind("\u2068", 0), 0u) << text;
    EXPECT_EQ(isolate_depth(text, 0, text.size()), 0) << text;
  }
  std::string deep;
  for (const std::string& text : entries[1]) deep += text + " ";
  EXPECT_NE(deep.find("direct, queue depth 32, 8 jobs, prepared"), std::string::npos) << deep;
  EXPECT_EQ(deep.find('~'), std::string::npos) << deep;
}

}  // namespace
