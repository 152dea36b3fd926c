// ZYCHART on runs of cells (format 3) as users meet them: hand-made
// documents of a default run of two repeats (twice, a week apart), a server
// run with sixteen jobs and their shares, and a run with a cell it could not
// run, through the built program; each output keyed by cell, in the order
// the run ran its cells; documents whose cells disagree with their members
// skipped; and a run of fixed work in format 3 shown as in an older format.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/disk/disk_runs.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace {

using nlohmann::json;
using test_support::count_of;
using test_support::read_file;
using test_support::run_program;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;
using test_support::write_file;

const std::string fixture = std::string(ZYCHART_FIXTURE_DIR) + "/cells";
const std::vector<std::string> cell_files = {"desktop.jsonl", "server.jsonl", "skipped.jsonl"};

RunResult chart(std::vector<std::string> arguments, const std::string& directory = fixture) {
  RunOptions options;
  options.arguments = std::move(arguments);
  options.directory = directory;
  options.environment = {{"TZ", "UTC"}};
  return run_program(ZYCHART_PATH, options);
}

std::vector<std::string> with_cells(std::vector<std::string> options) {
  options.insert(options.end(), cell_files.begin(), cell_files.end());
  return options;
}

std::vector<json> documents_of(const std::string& file) {
  std::vector<json> documents;
  std::string text = read_file(fixture + "/" + file);
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    documents.push_back(json::parse(text.substr(at, end - at)));
    at = end + 1;
  }
  return documents;
}

std::string line_of(const json& document) { return document.dump() + "\n"; }

// The exit status of a tool run on a file: xmllint on a chart.
int exit_of(const std::string& tool, std::vector<std::string> arguments) {
  RunOptions options;
  options.arguments = std::move(arguments);
  return run_program(tool, options).exit_status;
}

std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// The fields of RFC 4180 records with CR LF ends.
std::vector<std::vector<std::string>> csv_records(const std::string& text) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record(1);
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted && c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
      record.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && c == ',') {
      record.emplace_back();
    } else if (!quoted && c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      records.push_back(record);
      record.assign(1, "");
    } else {
      record.back() += c;
    }
  }
  return records;
}

// A field of record k by its column's name in the header, record 0.
std::string field_of(const std::vector<std::vector<std::string>>& records, std::size_t k, const std::string& name) {
  auto at = std::find(records[0].begin(), records[0].end(), name);
  EXPECT_NE(at, records[0].end()) << name;
  std::size_t column = static_cast<std::size_t>(at - records[0].begin());
  return at == records[0].end() || column >= records[k].size() ? std::string() : records[k][column];
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// The MB/s a document gives each cell and pass: the median of its repeats'
// own, from the passes of all jobs together (a job's share is no pass).
std::map<std::string, double> megabytes_of(const json& document) {
  std::map<std::string, std::vector<double>> repeats;
  for (const json& pass : document["disk"]["passes"])
    if (!pass.contains("job"))
      repeats[pass["cell"].get<std::string>() + "|" + pass["pass"].get<std::string>()].push_back(
          pass["bytes"].get<double>() / pass["seconds"].get<double>() / 1e6);
  std::map<std::string, double> figures;
  for (const auto& [key, values] : repeats) figures[key] = median(values);
  return figures;
}

// The table of the three runs is pinned, and is the same whether its runs
// are kept packed (the table alone) or whole (with --last); the CSV has a row
// per cell and direction of each run in the order the run ran its cells,
// read then write, each figure the one its repeats give, a cell not run with
// its reason and no figures.
TEST(ZychartCells, TableAndCsvHaveARowPerCellAndDirectionInRunOrder) {
  RunResult table = chart(with_cells({}));
  EXPECT_EQ(table.exit_status, 0) << table.errors;
  EXPECT_EQ(table.errors, "");
  EXPECT_EQ(table.output, read_file(fixture + "/expected_table.txt"));
  EXPECT_EQ(chart(with_cells({"--last=100"})).output, table.output);
  // A baseline of cells compares a cell with the same cell alone: the small
  // run's SEQ1M Q8T1 stands for no other load.
  RunResult percent = chart(with_cells({"--baseline=small"}));
  EXPECT_NE(percent.output.find("SEQ1M Q8T1     Read        3029.9     2889    800.0   3200.0            145\n"),
            std::string::npos)
      << percent.output;
  EXPECT_NE(percent.output.find("SEQ1M Q1T1     Read        1817.8     1734    300.0   1200.0              -\n"),
            std::string::npos)
      << percent.output;

  RunResult csv = chart(with_cells({"--csv"}));
  EXPECT_EQ(csv.exit_status, 0) << csv.errors;
  std::vector<std::vector<std::string>> records = csv_records(csv.output);
  ASSERT_FALSE(records.empty());
  const std::vector<std::string>& names = records[0];
  // Each run's rows in the order they are read, by label and start.
  std::vector<json> runs;
  for (const std::string& file : cell_files)
    for (const json& document : documents_of(file)) runs.push_back(document);
  std::size_t row = 1;
  for (const json& run : runs) {
    std::string what = run["label"].get<std::string>() + " " + run["started_at"].get<std::string>();
    std::map<std::string, double> figures = megabytes_of(run);
    std::map<std::string, std::string> not_run;
    for (const json& cell : run["disk"]["skipped"]) not_run[cell["cell"]] = cell["reason"];
    for (const json& listed : run["disk"]["cells"]) {
      std::string cell = listed.get<std::string>();
      std::string pattern = cell.rfind("SEQ", 0) == 0 ? "sequential_" : "random_";
      for (const char* direction : {"read", "write"}) {
        ASSERT_LT(row, records.size()) << what;
        ASSERT_EQ(records[row].size(), names.size()) << what;
        auto field = [&](const char* name) { return field_of(records, row, name); };
        EXPECT_EQ(field("label"), run["label"].get<std::string>()) << what;
        EXPECT_EQ(field("cell") + " " + field("direction") + " " + field("pass"),
                  cell + " " + direction + " " + pattern + direction)
            << what;
        if (not_run.count(cell) > 0) {
          EXPECT_EQ(field("not_run"), not_run[cell]) << what << " " << cell;
          EXPECT_EQ(field("megabytes_per_second") + field("seconds"), "") << what << " " << cell;
          ++row;
          continue;
        }
        EXPECT_EQ(field("not_run"), "") << what << " " << cell;
        EXPECT_NEAR(std::stod(field("megabytes_per_second")), figures.at(cell + "|" + pattern + direction),
                    0.0005)
            << what << " " << cell << " " << direction;
        ++row;
      }
    }
  }
  EXPECT_EQ(row, records.size()) << csv.output;
}

// The SVG chart and the page a panel per cell, in the order the runs ran
// them: each run's read and write as bars, or with runs grouped each series'
// runs as a line for reads and one for writes over time; a cell not run says
// so with its reason. Beside runs of fixed work, those keep their panels.
TEST(ZychartCells, ChartAndPageHaveAPanelPerCell) {
  const std::vector<std::string> cells = {"SEQ1M Q8T1",   "SEQ1M Q1T1",    "RND4K Q32T1",  "RND4K Q1T1",
                                          "RND4K Q32T16", "SEQ128K Q32T1", "RND4K Q256T64"};
  // The runs that hold each cell: the two default runs, the server's, the small one's.
  const std::map<std::string, int> runs_of = {{"SEQ1M Q8T1", 4},   {"SEQ1M Q1T1", 3},    {"RND4K Q32T1", 3},
                                              {"RND4K Q1T1", 3},   {"RND4K Q32T16", 1},  {"SEQ128K Q32T1", 1},
                                              {"RND4K Q256T64", 0}};
  const std::map<std::string, int> series_of = {{"SEQ1M Q8T1", 3},   {"SEQ1M Q1T1", 2},    {"RND4K Q32T1", 2},
                                                {"RND4K Q1T1", 2},   {"RND4K Q32T16", 1},  {"SEQ128K Q32T1", 1},
                                                {"RND4K Q256T64", 0}};
  TempDir dir;
  for (bool grouped : {false, true}) {
    std::string what = grouped ? "grouped" : "each run";
    std::vector<std::string> options = {"--svg=" + dir.file("chart.svg"), "--html=" + dir.file("page.html")};
    if (grouped) options.push_back("--group=label");
    RunResult result = chart(with_cells(options));
    ASSERT_EQ(result.exit_status, 0) << what << ": " << result.errors;
    std::string svg = read_file(dir.file("chart.svg"));
    EXPECT_EQ(exit_of("xmllint", {"--noout", dir.file("chart.svg")}), 0) << what;
    // The panels' titles in order.
    std::size_t at = 0;
    for (const std::string& cell : cells) {
      std::size_t title = svg.find("font-weight=\"bold\">" + cell + "</text>", at);
      ASSERT_NE(title, std::string::npos) << what << ": " << cell << " after the panel before it";
      at = title;
      std::string drawn = "<g class=\"cell-series\" data-cell=\"" + cell + "\"";
      // Bars: a group per run; lines: one per series and direction.
      EXPECT_EQ(count_of(svg, drawn + (grouped ? " data-direction=" : ">")),
                grouped ? 2 * series_of.at(cell) : runs_of.at(cell))
          << what << ": " << cell;
    }
    EXPECT_EQ(count_of(svg, "</title></rect>"), grouped ? 0 : 2 * (4 + 3 + 3 + 3 + 1 + 1)) << what;  // a bar per run and direction
    EXPECT_EQ(count_of(svg, "<g class=\"series\""), 0) << what << ": no record-size panel without fixed work";
    if (!grouped) {
      // The first run's bars of a cell: its read on the left, its write on the
      // right, each titled with its own figures.
      std::size_t group = svg.find("<g class=\"cell-series\" data-cell=\"RND4K Q1T1\">");
      ASSERT_NE(group, std::string::npos);
      std::string bars = svg.substr(group, svg.find("</g>", group) - group);
      std::smatch read, write;
      ASSERT_TRUE(std::regex_search(bars, read, std::regex("<rect x=\"([0-9.]+)\"[^>]*><title>[^<]*RND4K Q1T1 Read: "
                                                           "70.7 MB/s, 17260 IOPS</title>")))
          << bars;
      ASSERT_TRUE(std::regex_search(bars, write, std::regex("<rect x=\"([0-9.]+)\"[^>]*><title>[^<]*RND4K Q1T1 Write: "
                                                            "202.0 MB/s, 49309 IOPS</title>")))
          << bars;
      EXPECT_LT(std::stod(read[1]), std::stod(write[1])) << bars;
    }
    EXPECT_NE(svg.find("class=\"not-run\" font-size=\"10\" fill=\"#444444\">\u2068small\u2069: not run, 256 x 64"),
              std::string::npos)
        << what;
    std::string page = read_file(dir.file("page.html"));
    EXPECT_EQ(count_of(page, "<td class=\"text\"><bdi>SEQ1M Q8T1</bdi></td><td class=\"text\"><bdi>Read</bdi></td>"),
              grouped ? 3 : 4)
        << what;
    EXPECT_EQ(count_of(page, "<bdi>not run: 256 x 64 records"), 2) << what;
    EXPECT_NE(page.find("<svg "), std::string::npos) << what;
  }

  // Beside runs of fixed work: their panels as they are alone, then the cells'.
  const std::string fixed_history = std::string(ZYCHART_FIXTURE_DIR) + "/runs.jsonl";
  RunResult fixed = chart({"--svg=" + dir.file("fixed.svg"), fixed_history});
  RunResult both = chart(with_cells({"--svg=" + dir.file("both.svg"), fixed_history}));
  std::string fixed_svg = read_file(dir.file("fixed.svg")), both_svg = read_file(dir.file("both.svg"));
  EXPECT_GT(count_of(fixed_svg, "<g class=\"series\""), 0);
  EXPECT_EQ(count_of(both_svg, "<g class=\"series\""), count_of(fixed_svg, "<g class=\"series\""));
  EXPECT_EQ(count_of(both_svg, "<g class=\"latency-series\""), count_of(fixed_svg, "<g class=\"latency-series\""));
  EXPECT_EQ(count_of(both_svg, "<g class=\"cell-series\""), 4 + 3 + 3 + 3 + 1 + 1);
  EXPECT_LT(both_svg.find("ZYDISK: throughput by record size"), both_svg.find("ZYDISK: throughput per cell"));

  // A label's runs of fixed work and of cells grouped: a series each, one
  // in the blocks by record size, the other by cell.
  std::string history = read_file(fixed_history);
  json fixed_run = json::parse(history.substr(0, history.find('\n')));
  fixed_run["label"] = "nvme";
  write_file(dir.file("fixed.jsonl"), line_of(fixed_run));
  RunResult grouped = chart(with_cells({"--group=label", dir.file("fixed.jsonl")}));
  EXPECT_EQ(grouped.exit_status, 0) << grouped.errors;
  EXPECT_EQ(count_of(grouped.output, "\nnvme     1  2026-12-20 22:10:05 "), 4 * 2) << grouped.output;  // MB/s and IOPS
  EXPECT_EQ(count_of(grouped.output, "\nnvme       2  2027-01-02 10:00:00 "), 4 * 2) << grouped.output;
}

struct BadCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> edits;  // of the first default run's text
  std::string reason;
};

// A document whose cells disagree with its members, or that lacks what a run
// of cells holds, is skipped with its reason as any damaged document is; the
// documents around it are still read.
TEST(ZychartCells, DocumentsWhoseCellsDisagreeAreSkipped) {
  const std::string first_pass =
      R"({"record_bytes":1048576,"pass":"sequential_read","record_count":14305,"bytes":14999879680,)";
  const std::vector<BadCase> cases = {
      {"a pass named for another load",
       {{R"("cell":"SEQ1M Q8T1","queue_depth":8)", R"("cell":"SEQ1M Q1T1","queue_depth":8)"}},
       "a pass named \"SEQ1M Q1T1\" whose record_bytes, pass, queue_depth and jobs make SEQ1M Q8T1"},
      {"a pass named for another pattern",
       {{first_pass, R"({"record_bytes":1048576,"pass":"random_read","record_count":14305,"bytes":14999879680,)"}},
       "a pass named \"SEQ1M Q8T1\" whose record_bytes, pass, queue_depth and jobs make RND1M Q8T1"},
      {"a pass of fixed work in a run of cells",
       {{R"("jobs":1,"time_based":true)", R"("jobs":1,"time_based":false)"}},
       "the SEQ1M Q8T1 pass sequential_read is not time-based in a run of cells"},
      {"a pass without its cell", {{R"("cell":"SEQ1M Q8T1",)", ""}},
       "a pass without its cell, queue_depth, jobs and time_based"},
      {"a run of cells with a load of its own", {{R"("queue_depth":null)", R"("queue_depth":8)"}},
       "its run of cells names a queue depth or jobs of its own"},
      {"no workload", {{R"("workload":"cells",)", ""}}, "its \"disk\" has no workload of cells or fixed work"},
      {"no time per pass", {{R"("seconds_per_pass":5,)", ""}},
       "its run of cells lacks the seconds of a pass or of the warm-up"},
      {"a listed cell that is no cell", {{R"("cells":["SEQ1M Q8T1",)", R"("cells":["SEQ1M Q8",)"}},
       "a bad cell in its list of cells (SEQ1M Q8: the load is written Q, the queue depth, then T, the jobs, as Q8T1)"},
      {"a cell not run without its reason", {{R"("skipped":[])", R"("skipped":[{"cell":"RND4K Q32T1"}])"}},
       "a cell not run without its cell and reason"},
      {"a pass listed twice",
       {{first_pass, first_pass + R"("seconds":1,"bytes_per_second":1,"repeat":1,"cell":"SEQ1M Q8T1","queue_depth":8,)"
                                  R"("jobs":1,"time_based":true},)" + first_pass}},
       "the pass sequential_read of SEQ1M Q8T1 is listed twice"},
  };
  std::string text = read_file(fixture + "/desktop.jsonl");
  std::string first = text.substr(0, text.find('\n') + 1), second = text.substr(first.size());
  TempDir dir;
  for (const BadCase& row : cases) {
    std::string edited = first;
    for (const auto& [from, to] : row.edits) {
      std::size_t at = edited.find(from);
      ASSERT_NE(at, std::string::npos) << row.name << ": " << from;
      edited.replace(at, from.size(), to);
    }
    write_file(dir.file("runs.jsonl"), second + edited + second);
    RunResult result = chart({"runs.jsonl"}, dir.path);
    EXPECT_EQ(result.exit_status, 1) << row.name;
    EXPECT_EQ(result.errors, "ZYCHART: runs.jsonl:2: " + row.reason + "; skipped\n") << row.name;
    EXPECT_EQ(count_of(result.output, "SEQ1M Q8T1"), 2 * 2) << row.name << "\n" << result.output;
  }
}

// A cell is shown named as people write it, whatever case or hyphen the
// document gives; what a document holds (its label, a cell's reason) reaches
// each output escaped for it.
TEST(ZychartCells, CellTextsAreNamedAsWrittenAndEscaped) {
  json run = documents_of("skipped.jsonl")[0];
  run["label"] = "<b>L</b>&\"x\"";
  run["disk"]["cells"] = {"seq1m-q8t1", "rnd4k q256t64"};
  for (json& pass : run["disk"]["passes"]) pass["cell"] = "Seq1M-Q8T1";
  run["disk"]["skipped"][0]["cell"] = "RND4K-Q256T64";
  run["disk"]["skipped"][0]["reason"] = "<i>too</i> many, \"in flight\"\x1b[2J";
  TempDir dir;
  write_file(dir.file("runs.jsonl"), line_of(run));
  RunResult table = chart({"--svg=chart.svg", "--html=page.html", "runs.jsonl"}, dir.path);
  ASSERT_EQ(table.exit_status, 0) << table.errors;
  EXPECT_EQ(count_of(table.output, "  SEQ1M Q8T1     "), 2) << table.output;
  EXPECT_EQ(count_of(table.output, "  RND4K Q256T64  "), 2) << table.output;
  EXPECT_EQ(table.output.find('\x1b'), std::string::npos) << table.output;
  std::string svg = read_file(dir.file("chart.svg")), page = read_file(dir.file("page.html"));
  EXPECT_EQ(exit_of("xmllint", {"--noout", dir.file("chart.svg")}), 0);
  for (const char* raw : {"<b>", "<i>", "\x1b"}) {
    EXPECT_EQ(svg.find(raw), std::string::npos) << raw << " in the chart";
    EXPECT_EQ(page.find(raw), std::string::npos) << raw << " in the page";
  }
  EXPECT_NE(svg.find("&lt;i&gt;too&lt;/i&gt; many, &quot;in flight&quot;"), std::string::npos) << svg;
  EXPECT_NE(page.find("not run: &lt;i&gt;too&lt;/i&gt; many, &quot;in flight&quot;"), std::string::npos);
  std::vector<std::vector<std::string>> records = csv_records(chart({"--csv", "runs.jsonl"}, dir.path).output);
  ASSERT_EQ(records.size(), 1u + 4u);
  EXPECT_EQ(records[1][1], "<b>L</b>&\"x\"");
  EXPECT_EQ(records[4].back(), "<i>too</i> many, \"in flight\"\xEF\xBF\xBD[2J");
}

// zybench's fixed work in format 3 names each pass's cell: it is shown, as a
// table, a CSV and a chart, as the same run written in an older format is;
// the CSV names each row's cell either way.
TEST(ZychartCells, FixedWorkOfFormatThreeShowsAsAnOlderFormat) {
  std::string history = read_file(std::string(ZYCHART_FIXTURE_DIR) + "/runs.jsonl");
  json older = json::parse(history.substr(0, history.find('\n')));
  ASSERT_EQ(older["format_version"], 1);
  json v3 = older;
  v3["format_version"] = 3;
  json& disk = v3["disk"];
  disk["workload"] = "fixed";
  disk["profile"] = "zydisk";
  disk["seconds_per_pass"] = nullptr;
  disk["warmup_seconds"] = nullptr;
  disk["skipped"] = json::array();
  disk["cells"] = json::array();
  for (json& pass : disk["passes"]) {
    int bytes = pass["record_bytes"];
    std::string size = bytes % 1024 == 0 ? std::to_string(bytes / 1024) + "K" : std::to_string(bytes);
    pass["cell"] = (pass["pass"].get<std::string>().rfind("sequential", 0) == 0 ? "SEQ" : "RND") + size + " Q1T1";
    pass["queue_depth"] = 1;
    pass["jobs"] = 1;
    pass["time_based"] = false;
  }
  TempDir dir;
  write_file(dir.file("older.jsonl"), line_of(older));
  write_file(dir.file("v3.jsonl"), line_of(v3));
  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{{}, {"--group=label"}}) {
    RunResult one = chart(joined(options, {"--svg=one.svg", "older.jsonl"}), dir.path);
    RunResult three = chart(joined(options, {"--svg=three.svg", "v3.jsonl"}), dir.path);
    EXPECT_EQ(three.exit_status, 0) << three.errors;
    EXPECT_EQ(three.output, one.output);
    EXPECT_EQ(read_file(dir.file("three.svg")), read_file(dir.file("one.svg")));
  }
  std::string one = chart({"--csv", "older.jsonl"}, dir.path).output;
  std::string three = chart({"--csv", "v3.jsonl"}, dir.path).output;
  EXPECT_EQ(three, one);
  EXPECT_EQ(count_of(three, ",SEQ512 Q1T1,write,\r\n"), 1) << three;
  EXPECT_EQ(count_of(three, ",RND16K Q1T1,read,\r\n"), 1) << three;
}

}  // namespace
// A real run of zybench's default cells, small and short, read back: each of
// the four cells read and written, in the table, the CSV (with the figures
// of its document) and the chart.
// The default cells need direct I/O (their queues), so the run is made on a
// file system with a device behind it, wherever the temporary directory is.
TEST(ZychartCells, ARealRunOfTheDefaultCellsReadsBack) {
  std::string parent = disk_runs::disk_backed_parent();
  if (parent.empty()) GTEST_SKIP() << "no file system with a device here";
  TempDir dir(parent);
  RunOptions options;
  options.directory = dir.path;
  options.arguments = {"disk", "--size=16", "--time=0.2", "--warmup=0", "--repeat=1", "--json", "."};
  RunResult run = run_program(ZYBENCH_PATH, options);
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  write_file(dir.file("runs.jsonl"), run.output);
  RunResult table = chart({"--svg=chart.svg", "runs.jsonl"}, dir.path);
  EXPECT_EQ(table.exit_status, 0) << table.errors;
  EXPECT_EQ(table.errors, "");
  const std::vector<std::string> cells = {"SEQ1M Q8T1", "SEQ1M Q1T1", "RND4K Q32T1", "RND4K Q1T1"};
  std::string svg = read_file(dir.file("chart.svg"));
  EXPECT_EQ(exit_of("xmllint", {"--noout", dir.file("chart.svg")}), 0);
  std::size_t row = 0, panel = 0;
  for (const std::string& cell : cells)
    for (const char* direction : {"  Read ", "  Write "}) {
      row = table.output.find("  " + cell + " ", row);
      ASSERT_NE(row, std::string::npos) << cell << direction << "\n" << table.output;
      EXPECT_LT(table.output.find(direction, row), table.output.find('\n', row)) << cell << direction;
      row = table.output.find('\n', row);
      panel = svg.find("font-weight=\"bold\">" + cell + "</text>", panel);
      EXPECT_NE(panel, std::string::npos) << cell;
    }
  EXPECT_EQ(count_of(svg, "<g class=\"cell-series\""), 4);

  std::vector<std::vector<std::string>> records = csv_records(chart({"--csv", "runs.jsonl"}, dir.path).output);
  ASSERT_EQ(records.size(), 1u + 8u);
  std::map<std::string, double> figures = megabytes_of(json::parse(run.output));
  for (std::size_t k = 1; k < records.size(); ++k) {
    std::string cell = field_of(records, k, "cell"), pass = field_of(records, k, "pass");
    EXPECT_EQ(cell, cells[(k - 1) / 2]);
    EXPECT_NEAR(std::stod(field_of(records, k, "megabytes_per_second")), figures.at(cell + "|" + pass), 0.0005)
        << cell << " " << pass;
  }
}


namespace {

// A pass's rounds as zybench --steady writes them: each round's IOPS.
json steady_pass(const char* cell, const char* pass, const std::vector<double>& rates, int window_first, bool steady) {
  json rounds = json::array();
  for (double rate : rates) rounds.push_back({{"record_count", 1}, {"seconds", 1.0}, {"operations_per_second", rate}});
  return {{"cell", cell}, {"pass", pass}, {"repeat", 1}, {"rounds", rounds}, {"window_first_round", window_first},
          {"window_rounds", 5}, {"operations_per_second", rates.back()}, {"range_percent", 1.0},
          {"slope_percent", 0.0}, {"steady", steady}, {"verdict", steady ? "steady after 9 s" : "not steady after 6 rounds"}};
}

// The <polyline> point lists of a chart's convergence groups, in order.
std::vector<std::vector<std::string>> convergence_lines(const std::string& chart) {
  static const std::regex group(R"re(<g class="convergence"[^>]*data-steady="(true|false)"[\s\S]*?</g>)re");
  static const std::regex line(R"re(points="([^"]*)")re");
  std::vector<std::vector<std::string>> groups;
  for (std::sregex_iterator at(chart.begin(), chart.end(), group), end; at != end; ++at) {
    std::vector<std::string> lines = {(*at)[1].str()};
    const std::string text = (*at)[0].str();
    for (std::sregex_iterator point(text.begin(), text.end(), line); point != end; ++point)
      lines.push_back((*point)[1].str());
    groups.push_back(lines);
  }
  return groups;
}

}  // namespace

// A run of --steady: the chart and the page draw each pass's rounds, the
// whole line and the window's heavier, a pass not steady dashed; a pass
// whose rounds are not all figures is left out; a run without rounds has no
// convergence plot.
TEST(ZychartCells, RoundsUntilSteadyAreAConvergencePlot) {
  TempDir dir;
  json document = documents_of("desktop.jsonl").front();
  write_file(dir.file("plain.jsonl"), line_of(document));
  json bad = steady_pass("RND4K Q1T1", "random_read", {1, 2, 3, 4, 5}, 1, true);
  bad["rounds"][2]["operations_per_second"] = "fast";
  document["disk"]["steady"] = {
      {"window", 5}, {"range_limit_percent", 20.0}, {"slope_limit_percent", 10.0}, {"most_rounds", 25},
      {"passes",
       {steady_pass("SEQ1M Q8T1", "sequential_read", {2000, 1500, 1000, 1010, 990, 1000, 1005, 995, 1000}, 5, true),
        steady_pass("SEQ1M Q8T1", "sequential_write", {900, 1300, 700, 1200, 800, 1100}, 2, false), bad}}};
  write_file(dir.file("steady.jsonl"), line_of(document));

  RunResult run = chart({"--svg=steady.svg", "--html=steady.html", "steady.jsonl"}, dir.path);
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  for (const char* file : {"steady.svg", "steady.html"}) {
    const std::string text = read_file(dir.file(file));
    const auto groups = convergence_lines(text);
    ASSERT_EQ(groups.size(), 2u) << file;
    EXPECT_EQ(groups[0][0], "true");
    EXPECT_EQ(groups[1][0], "false");
    // Every round, then the window's.
    EXPECT_EQ(count_of(groups[0][1], ",") , 9) << groups[0][1];
    EXPECT_EQ(count_of(groups[0][2], ","), 5) << groups[0][2];
    EXPECT_EQ(count_of(groups[1][1], ","), 6) << groups[1][1];
    EXPECT_EQ(count_of(groups[1][2], ","), 5) << groups[1][2];
    EXPECT_EQ(count_of(text, "stroke-dasharray=\"6 3\""), 3) << file << ": the not steady pass's two lines and its legend";
    EXPECT_NE(text.find("SEQ1M Q8T1 read, repeat 1: steady after 9 s"), std::string::npos) << file;
  }
  if (test_support::on_path("xmllint")) {
    EXPECT_EQ(exit_of("xmllint", {"--noout", dir.file("steady.svg")}), 0);
  }

  ASSERT_EQ(chart({"--svg=plain.svg", "plain.jsonl"}, dir.path).exit_status, 0);
  EXPECT_EQ(read_file(dir.file("plain.svg")).find("convergence"), std::string::npos);
}
