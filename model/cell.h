#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "run_document/vocabulary.h"

// A cell: one kind of disk pass, named as people write it ("SEQ1M Q8T1",
// "RND4K Q32T1"): a pattern and a record size, then the queue depth (Q) and
// the number of jobs (T). The name leaves the direction out, since a named
// cell is run both ways: a parsed cell is read, and its runner makes the
// write of the pair. Header-only, so that ZYCHART names cells as the
// programs do without linking them.
namespace model {

enum class Pattern { sequential, random };
enum class Direction { read, write };

struct Cell {
  Pattern pattern = Pattern::sequential;
  Direction direction = Direction::read;
  std::int32_t record_bytes = vocabulary::bytes_per_mebibyte;
  int queue_depth = 1;
  int jobs = 1;
};

// The loads zybench can run: as many transfers in flight as its ring holds,
// as many jobs as it starts threads.
inline constexpr int most_queue_depth = 256;
inline constexpr int most_jobs = 64;

// The named sets of cells, each as a list parse_cell_list reads.
struct Profile {
  const char* name;
  const char* cells;
};
inline constexpr Profile profiles[] = {
    {"desktop", "SEQ1M Q8T1,SEQ1M Q1T1,RND4K Q32T1,RND4K Q1T1"},
    {"server", "SEQ1M Q8T1,SEQ1M Q1T1,RND4K Q32T1,RND4K Q1T1,RND4K Q32T16,SEQ128K Q32T1"},
    {"sequential", "SEQ1M Q1T1,SEQ1M Q8T1,SEQ1M Q32T1"},
};

namespace cell_text {

inline char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_space(char c) { return c == ' ' || c == '\t'; }

// Whether text starts with word, in any case.
inline bool starts_with(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (upper(text[i]) != word[i]) return false;
  }
  return true;
}

// The digits at the front of text, taken off it; a value beyond a billion is
// held at a billion and one, which is beyond every limit and cannot overflow.
inline bool take_number(std::string_view& text, std::int64_t& value) {
  constexpr std::int64_t beyond_every_limit = 1000000001;
  std::size_t digits = 0;
  value = 0;
  while (digits < text.size() && is_digit(text[digits])) {
    value = value * 10 + (text[digits] - '0');
    if (value > beyond_every_limit) value = beyond_every_limit;
    ++digits;
  }
  text.remove_prefix(digits);
  return digits > 0;
}

inline std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// "1M", "4K" or "512": the largest unit that divides the size.
inline std::string size_name(std::int64_t bytes) {
  if (bytes % vocabulary::bytes_per_mebibyte == 0) return std::to_string(bytes / vocabulary::bytes_per_mebibyte) + "M";
  if (bytes % vocabulary::bytes_per_kibibyte == 0) return std::to_string(bytes / vocabulary::bytes_per_kibibyte) + "K";
  return std::to_string(bytes);
}

inline bool refuse(std::string_view text, const std::string& why, std::string& reason) {
  reason = std::string(text) + ": " + why;
  return false;
}

}  // namespace cell_text

// The canonical name: "SEQ1M Q8T1", "RND4K Q32T1", "RND512 Q1T1".
inline std::string cell_name(const Cell& cell) {
  return std::string(cell.pattern == Pattern::sequential ? "SEQ" : "RND") + cell_text::size_name(cell.record_bytes) +
         " Q" + std::to_string(cell.queue_depth) + "T" + std::to_string(cell.jobs);
}

// Whether two cells name the same pattern, size and load.
inline bool same_cell(const Cell& a, const Cell& b) {
  return a.pattern == b.pattern && a.record_bytes == b.record_bytes && a.queue_depth == b.queue_depth &&
         a.jobs == b.jobs;
}

// One cell, "SEQ1M Q8T1" or "SEQ1M-Q8T1" in any case: SEQ or RND, a record
// size in bytes, K or M (a power of two from 512 B to 1 MiB), then one hyphen
// or spaces, then Q and the depth, T and the jobs. On refusal, cell is left
// as it was and reason names the text and what is wrong with it.
inline bool parse_cell(std::string_view text, Cell& cell, std::string& reason) {
  using namespace cell_text;
  std::string_view rest = trimmed(text);
  if (rest.empty()) {
    reason = "an empty cell; a cell is written as SEQ1M Q8T1";
    return false;
  }
  const std::string_view name = rest;
  Cell parsed;
  if (starts_with(rest, "SEQ")) {
    parsed.pattern = Pattern::sequential;
  } else if (starts_with(rest, "RND")) {
    parsed.pattern = Pattern::random;
  } else {
    return refuse(name, "a cell starts with SEQ or RND, as SEQ1M Q8T1 or RND4K Q32T1", reason);
  }
  rest.remove_prefix(3);

  const std::string_view size_start = rest;
  std::int64_t size = 0;
  if (!take_number(rest, size)) {
    return refuse(name, "no record size after " + std::string(name.substr(0, 3)) + ", as SEQ1M or RND4K", reason);
  }
  if (!rest.empty() && upper(rest.front()) == 'K') {
    size *= vocabulary::bytes_per_kibibyte;
    rest.remove_prefix(1);
  } else if (!rest.empty() && upper(rest.front()) == 'M') {
    size *= vocabulary::bytes_per_mebibyte;
    rest.remove_prefix(1);
  } else if (!rest.empty() && !is_space(rest.front()) && rest.front() != '-') {
    return refuse(name, "a record size is in bytes, K or M, as 4K or 1M", reason);
  }
  const std::string size_text(size_start.substr(0, size_start.size() - rest.size()));
  if (size < vocabulary::smallest_record_bytes) {
    return refuse(name, size_text + " is below 512 bytes, the smallest record size", reason);
  }
  if (size > vocabulary::largest_record_bytes) {
    return refuse(name, size_text + " is beyond 1M, the largest record size", reason);
  }
  if ((size & (size - 1)) != 0) return refuse(name, size_text + " is not a power of two", reason);
  parsed.record_bytes = static_cast<std::int32_t>(size);

  const std::size_t before_separator = rest.size();
  if (!rest.empty() && rest.front() == '-') {
    rest.remove_prefix(1);
  } else {
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
  }
  if (rest.size() == before_separator) {
    return refuse(name, "no queue depth and jobs after the record size, as SEQ1M Q8T1", reason);
  }
  const char* load_form = "the load is written Q, the queue depth, then T, the jobs, as Q8T1";
  std::int64_t depth = 0;
  std::int64_t jobs = 0;
  if (rest.empty() || upper(rest.front()) != 'Q') return refuse(name, load_form, reason);
  rest.remove_prefix(1);
  if (!take_number(rest, depth) || rest.empty() || upper(rest.front()) != 'T') return refuse(name, load_form, reason);
  rest.remove_prefix(1);
  if (!take_number(rest, jobs) || !rest.empty()) return refuse(name, load_form, reason);
  if (depth < 1 || depth > most_queue_depth) {
    return refuse(name, "queue depth " + std::to_string(depth) + " is not 1 to " + std::to_string(most_queue_depth),
                  reason);
  }
  if (jobs < 1 || jobs > most_jobs) {
    return refuse(name, std::to_string(jobs) + " jobs is not 1 to " + std::to_string(most_jobs), reason);
  }
  parsed.queue_depth = static_cast<int>(depth);
  parsed.jobs = static_cast<int>(jobs);
  cell = parsed;
  return true;
}

// Cells separated by commas, "SEQ1M Q8T1,RND4K-Q32T1"; each item may have
// spaces around it. A list with a bad cell, an empty item or a cell named
// twice is refused whole, and cells is left as it was.
inline bool parse_cell_list(std::string_view text, std::vector<Cell>& cells, std::string& reason) {
  std::vector<Cell> parsed;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view item = cell_text::trimmed(
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (item.empty()) {
      reason = "cell " + std::to_string(parsed.size() + 1) + " of \"" + std::string(text) +
               "\" is empty; cells are separated by single commas";
      return false;
    }
    Cell cell;
    if (!parse_cell(item, cell, reason)) return false;
    for (const Cell& earlier : parsed) {
      if (same_cell(earlier, cell)) {
        reason = std::string(item) + ": " + cell_name(cell) + " is named twice";
        return false;
      }
    }
    parsed.push_back(cell);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  cells = std::move(parsed);
  return true;
}

// The cells of the profile of that name, in its order; an unknown name is
// refused with the names there are.
inline bool profile_cells(std::string_view name, std::vector<Cell>& cells, std::string& reason) {
  std::string known;
  for (const Profile& profile : profiles) {
    if (name == profile.name) return parse_cell_list(profile.cells, cells, reason);
    known += (known.empty() ? "" : ", ") + std::string(profile.name);
  }
  reason = "no profile \"" + std::string(name) + "\"; the profiles are " + known;
  return false;
}

}  // namespace model
