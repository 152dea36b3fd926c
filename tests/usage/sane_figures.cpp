/*
 * Looks for impossible figures in printed text, JSON lines and CSV, and gathers one string per
 * fault. Table text is split into words that keep their end column, because a figure belongs to
 * the header word ending in the same column; text_faults and report_shape share that walk through
 * for_each_table_row. JSON and CSV pick their figures by name instead, through
 * interval_rate_or_latency. Only the compiled regular expressions outlast a call. terminal_text
 * stands apart: it replays control bytes to turn terminal output into plain lines.
 */
#include "tests/usage/sane_figures.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

namespace sane_figures {
namespace {

struct Token {
  std::string text;
  std::size_t end;  // the column after its last character
};

// Columns are byte offsets and a tab counts as one: "ab  cd" gives ends 2 and 6. A blank line
// gives no tokens.
std::vector<Token> tokens_of(const std::string& line) {
  std::vector<Token> tokens;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ' || line[at] == '\t') {
      ++at;
      continue;
    }
    std::size_t end = line.find_first_of(" \t", at);
    if (end == std::string::npos) end = line.size();
    tokens.push_back({line.substr(at, end - at), end});
    at = end;
  }
  return tokens;
}

// Blank lines are kept, so a table ends at one; a final newline adds no extra line, and a CR stays
// on its line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A figure as the tables print it: digits with an optional fraction, after
// a mark of low precision ("~") or of a least value (">").
bool figure_of(const std::string& token, double& value) {
  static const std::regex figure(R"([~>]?([+-]?[0-9]+(\.[0-9]+)?))");
  std::smatch match;
  // The whole token must match, so "12%" or "1e5" is no figure. On false, value keeps what it
  // held.
  if (!std::regex_match(token, match, figure)) return false;
  // Group 1 leaves the mark out: "~12.5" gives 12.5.
  value = std::stod(match[1].str());
  return true;
}

// Only an equal end column counts, which suits right-aligned columns. The pointer is into header
// and lasts as long as that vector is unchanged.
const Token* header_above(const std::vector<Token>& header, std::size_t end) {
  for (const Token& word : header)
    if (word.end == end) return &word;
  return nullptr;
}

// The numbers of a row that stand under a word of the header, by index.
std::vector<std::size_t> aligned_figures(const std::vector<Token>& header, const std::vector<Token>& row) {
  std::vector<std::size_t> aligned;
  double value = 0;
  for (std::size_t i = 0; i < row.size(); ++i)
    if (figure_of(row[i].text, value) && header_above(header, row[i].end) != nullptr) aligned.push_back(i);
  return aligned;
}

// Walks the tables of a text: each header line and the rows under it.
template <typename OnRow>
void for_each_table_row(const std::string& text, OnRow on_row) {
  std::vector<std::string> lines = lines_of(text);
  // Any line of two words or more is tried as a header, so prose is tried too and dropped when no
  // row lines up under it. Writing h + 1 on the left keeps an empty text from wrapping the
  // unsigned size.
  for (std::size_t h = 0; h + 1 < lines.size(); ++h) {
    std::vector<Token> header = tokens_of(lines[h]);
    if (header.size() < 2) continue;
    std::size_t r = h + 1;
    for (; r < lines.size(); ++r) {
      std::vector<Token> row = tokens_of(lines[r]);
      std::vector<std::size_t> aligned = aligned_figures(header, row);
      // A row has a label or a size and a figure at least; a lone number
      // under a word is a status line, not a table.
      if (aligned.size() < 2) break;
      on_row(header, row, aligned, lines[r]);
    }
    // Continue at the line that ended the table, since it may be the next header: with a header at
    // 0 and rows 1 to 3, r is 4, h becomes 3 and the loop's step makes it 4.
    if (r > h + 1) h = r - 1;
  }
}

// A spread may rightly be zero, as when repeats agree, so text_faults passes over it. It is known
// by a header word ending in "%" or by a "±" before it.
bool is_spread(const std::vector<Token>& header, const std::vector<Token>& row, std::size_t i) {
  const Token* above = header_above(header, row[i].end);
  if (above != nullptr && above->text.ends_with("%")) return true;
  return i > 0 && row[i - 1].text == "\xC2\xB1";  // "± half the range"
}

// The exceptions come first because the suffix tests below would accept both of them.
bool interval_rate_or_latency(const std::string& name) {
  if (name.starts_with("report_")) return false;  // the fixed report's ticks
  if (name == "warmup_seconds") return false;     // a run of cells without a warm-up has one of 0 s
  return name == "seconds" || name.ends_with("_seconds") || name.ends_with("_per_second") || name.ends_with("_ns");
}

// Goes down depth first, building a path such as "program.passes[0].seconds" for the fault. Only a
// number that is a named member is tested; a null or a string under such a name passes.
void walk(const nlohmann::json& value, const std::string& where, std::vector<std::string>& faults) {
  if (value.is_object()) {
    for (const auto& [name, member] : value.items()) {
      std::string path = where + "." + name;
      if (member.is_number() && interval_rate_or_latency(name)) {
        double figure = member.get<double>();
        if (!std::isfinite(figure) || figure <= 0) faults.push_back(path + " is " + member.dump());
      }
      walk(member, path, faults);
    }
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) walk(value[i], where + "[" + std::to_string(i) + "]", faults);
  }
}

// Starts with one cell, so an empty line counts as one empty cell. Commas inside quotes belong to
// the cell: "a,b",c gives two.
std::vector<std::string> csv_cells(const std::string& line) {
  std::vector<std::string> cells(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    // A doubled quote inside quotes stands for one; it must be tested before the lone quote, which
    // would end the quoting.
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      cells.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      cells.emplace_back();
    } else if (c != '\r') {
      cells.back() += c;
    }
  }
  return cells;
}

std::vector<std::string> infinite_or_nan(const std::string& text) {
  // The characters around the word keep "info" and "nanoseconds" from matching.
  static const std::regex word(R"((^|[^A-Za-z0-9_])[-+]?(inf|infinity|nan)([^A-Za-z0-9_]|$))", std::regex::icase);
  std::vector<std::string> faults;
  for (const std::string& line : lines_of(text))
    if (std::regex_search(line, word)) faults.push_back("inf or nan: " + line);
  return faults;
}

}  // namespace

std::vector<std::string> text_faults(const std::string& text) {
  std::vector<std::string> faults = infinite_or_nan(text);
  // The zero must follow a blank, a parenthesis or the line's start, or the tail of "10.0 MB/s"
  // would match.
  static const std::regex zero_rate(R"((^|[\s(])[~>]?0+(\.0+)?\s*(MB/s|MiB/s|IOPS|operations/s|us|µs)(\s|$|[,;)]))");
  for (const std::string& line : lines_of(text))
    if (std::regex_search(line, zero_rate)) faults.push_back("a zero rate: " + line);
  for_each_table_row(text, [&](const std::vector<Token>& header, const std::vector<Token>& row,
                               const std::vector<std::size_t>& aligned, const std::string& line) {
    for (std::size_t i : aligned) {
      double value = 0;
      // The result needs no test: aligned holds only indexes that figure_of accepted.
      figure_of(row[i].text, value);
      if (value <= 0 && !is_spread(header, row, i))
        faults.push_back("a zero figure under \"" + header_above(header, row[i].end)->text + "\": " + line);
    }
  });
  return faults;
}

std::vector<std::string> document_faults(const std::string& text) {
  std::vector<std::string> faults;
  for (const std::string& line : lines_of(text)) {
    // A document must begin in the first column and fit on one line; other lines are passed over.
    if (!line.starts_with("{")) continue;
    // With exceptions off, a failed parse comes back as a discarded value, so the lines after it
    // are still checked.
    nlohmann::json document = nlohmann::json::parse(line, nullptr, false);
    if (document.is_discarded()) {
      faults.push_back("a document that does not parse: " + line.substr(0, 200));
      continue;
    }
    walk(document, std::string(document.value("program", "document")), faults);
  }
  return faults;
}

std::vector<std::string> csv_faults(const std::string& text) {
  std::vector<std::string> faults = infinite_or_nan(text);
  std::vector<std::string> lines = lines_of(text);
  if (lines.empty()) return {"an empty CSV table"};
  std::vector<std::string> header = csv_cells(lines[0]);
  for (std::size_t l = 1; l < lines.size(); ++l) {
    std::vector<std::string> cells = csv_cells(lines[l]);
    // A row of another length is one fault and goes no further, as its cells could not be matched
    // to header by index.
    if (cells.size() != header.size()) {
      faults.push_back("a row of " + std::to_string(cells.size()) + " cells under " + std::to_string(header.size()) +
                       ": " + lines[l]);
      continue;
    }
    for (std::size_t c = 0; c < cells.size(); ++c) {
      if (cells[c].empty() || !interval_rate_or_latency(header[c])) continue;
      char* end = nullptr;
      double value = std::strtod(cells[c].c_str(), &end);
      // strtod stops at the first character it cannot use, so "12ms" leaves end short of the
      // terminator. It also accepts "inf", hence the test for a finite value.
      if (*end != '\0' || !std::isfinite(value) || value <= 0)
        faults.push_back(header[c] + " is " + cells[c] + ": " + lines[l]);
    }
  }
  return faults;
}

std::string report_shape(const std::string& text) {
  std::string shape;
  for_each_table_row(text, [&](const std::vector<Token>&, const std::vector<Token>& row,
                               const std::vector<std::size_t>& aligned, const std::string&) {
    std::string label;
    // The label is every word before the first aligned figure; front() is valid because the walk
    // passes on rows with two aligned figures or more.
    for (std::size_t i = 0; i < aligned.front(); ++i) label += (label.empty() ? "" : " ") + row[i].text;
    shape += label + ": " + std::to_string(aligned.size()) + " figures\n";
  });
  return shape;
}

// Keeps cursor at or below line.size(): "busy\r\x1b[Kdone" shows "done", while "abc\rX" without
// the erase shows "Xbc".
std::string terminal_text(const std::string& written) {
  std::string shown;
  std::string line;
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < written.size(); ++i) {
    char c = written[i];
    if (c == '\n') {
      shown += line + "\n";
      line.clear();
      cursor = 0;
    } else if (c == '\r') {
      cursor = 0;
    } else if (c == '\x1b' && i + 1 < written.size() && written[i + 1] == '[') {
      std::size_t end = i + 2;  // past the parameters to the final byte
      while (end < written.size() && written[end] >= 0x20 && written[end] <= 0x3f) ++end;
      // A sequence cut off by the end of the bytes is dropped, and the line so far is kept.
      if (end == written.size()) break;
      if (written[end] == 'K') line.resize(cursor);
      i = end;
    } else {
      if (cursor < line.size()) line[cursor] = c;
      else line += c;
      ++cursor;
    }
  }
  return shown + line;
}

std::string joined(const std::vector<std::string>& faults) {
  std::string text;
  for (const std::string& fault : faults) text += fault + "\n";
  return text;
}

}  // namespace sane_figures
