#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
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

// A refusal's text: the cell as written and what is wrong with it.
inline constexpr std::size_t reason_capacity = 200;
using Reason = char[reason_capacity];

// A cell's canonical name fits this, "SEQ1024K Q256T64" and its end included.
inline constexpr std::size_t name_capacity = 32;
using Name = char[name_capacity];

// Everything below works in the caller's buffers and allocates nothing, so a
// benchmark program names and parses cells without the C++ runtime library;
// the std::string forms at the end are for ZYCHART and the tests.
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

// The first count characters of text (all of them when it has fewer).
inline std::string_view first(std::string_view text, std::size_t count) {
  return std::string_view(text.data(), count < text.size() ? count : text.size());
}

// "1M", "4K" or "512": the largest unit that divides the size.
inline void size_name(std::int64_t bytes, char (&name)[24]) {
  if (bytes % vocabulary::bytes_per_mebibyte == 0)
    std::snprintf(name, sizeof name, "%lldM", static_cast<long long>(bytes / vocabulary::bytes_per_mebibyte));
  else if (bytes % vocabulary::bytes_per_kibibyte == 0)
    std::snprintf(name, sizeof name, "%lldK", static_cast<long long>(bytes / vocabulary::bytes_per_kibibyte));
  else
    std::snprintf(name, sizeof name, "%lld", static_cast<long long>(bytes));
}

// The refusal: "TEXT: " and the rest, formatted.
inline bool refuse(std::string_view text, Reason& reason, const char* format, ...) __attribute__((format(printf, 3, 4)));
inline bool refuse(std::string_view text, Reason& reason, const char* format, ...) {
  int used = std::snprintf(reason, reason_capacity, "%.*s: ", static_cast<int>(text.size()), text.data());
  if (used < 0 || static_cast<std::size_t>(used) >= reason_capacity) return false;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(reason + used, reason_capacity - static_cast<std::size_t>(used), format, arguments);
  va_end(arguments);
  return false;
}

}  // namespace cell_text

// The canonical name: "SEQ1M Q8T1", "RND4K Q32T1", "RND512 Q1T1".
inline void cell_name(const Cell& cell, Name& name) {
  char size[24];
  cell_text::size_name(cell.record_bytes, size);
  std::snprintf(name, name_capacity, "%s%s Q%dT%d", cell.pattern == Pattern::sequential ? "SEQ" : "RND", size,
                cell.queue_depth, cell.jobs);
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
inline bool parse_cell(std::string_view text, Cell& cell, Reason& reason) {
  using namespace cell_text;
  std::string_view rest = trimmed(text);
  if (rest.empty()) {
    std::snprintf(reason, reason_capacity, "an empty cell; a cell is written as SEQ1M Q8T1");
    return false;
  }
  const std::string_view name = rest;
  Cell parsed;
  if (starts_with(rest, "SEQ")) {
    parsed.pattern = Pattern::sequential;
  } else if (starts_with(rest, "RND")) {
    parsed.pattern = Pattern::random;
  } else {
    return refuse(name, reason, "a cell starts with SEQ or RND, as SEQ1M Q8T1 or RND4K Q32T1");
  }
  rest.remove_prefix(3);

  const std::string_view size_start = rest;
  std::int64_t size = 0;
  if (!take_number(rest, size)) {
    std::string_view pattern = first(name, 3);
    return refuse(name, reason, "no record size after %.*s, as SEQ1M or RND4K", static_cast<int>(pattern.size()),
                  pattern.data());
  }
  if (!rest.empty() && upper(rest.front()) == 'K') {
    size *= vocabulary::bytes_per_kibibyte;
    rest.remove_prefix(1);
  } else if (!rest.empty() && upper(rest.front()) == 'M') {
    size *= vocabulary::bytes_per_mebibyte;
    rest.remove_prefix(1);
  } else if (!rest.empty() && !is_space(rest.front()) && rest.front() != '-') {
    return refuse(name, reason, "a record size is in bytes, K or M, as 4K or 1M");
  }
  const std::string_view size_text = first(size_start, size_start.size() - rest.size());
  const int size_length = static_cast<int>(size_text.size());
  if (size < vocabulary::smallest_record_bytes) {
    return refuse(name, reason, "%.*s is below 512 bytes, the smallest record size", size_length, size_text.data());
  }
  if (size > vocabulary::largest_record_bytes) {
    return refuse(name, reason, "%.*s is beyond 1M, the largest record size", size_length, size_text.data());
  }
  if ((size & (size - 1)) != 0) return refuse(name, reason, "%.*s is not a power of two", size_length, size_text.data());
  parsed.record_bytes = static_cast<std::int32_t>(size);

  const std::size_t before_separator = rest.size();
  if (!rest.empty() && rest.front() == '-') {
    rest.remove_prefix(1);
  } else {
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
  }
  if (rest.size() == before_separator) {
    return refuse(name, reason, "no queue depth and jobs after the record size, as SEQ1M Q8T1");
  }
  const char* load_form = "the load is written Q, the queue depth, then T, the jobs, as Q8T1";
  std::int64_t depth = 0;
  std::int64_t jobs = 0;
  if (rest.empty() || upper(rest.front()) != 'Q') return refuse(name, reason, "%s", load_form);
  rest.remove_prefix(1);
  if (!take_number(rest, depth) || rest.empty() || upper(rest.front()) != 'T') return refuse(name, reason, "%s", load_form);
  rest.remove_prefix(1);
  if (!take_number(rest, jobs) || !rest.empty()) return refuse(name, reason, "%s", load_form);
  if (depth < 1 || depth > most_queue_depth) {
    return refuse(name, reason, "queue depth %lld is not 1 to %d", static_cast<long long>(depth), most_queue_depth);
  }
  if (jobs < 1 || jobs > most_jobs) {
    return refuse(name, reason, "%lld jobs is not 1 to %d", static_cast<long long>(jobs), most_jobs);
  }
  parsed.queue_depth = static_cast<int>(depth);
  parsed.jobs = static_cast<int>(jobs);
  cell = parsed;
  return true;
}

// Cells separated by commas, "SEQ1M Q8T1,RND4K-Q32T1"; each item may have
// spaces around it. A list with a bad cell, an empty item, a cell named
// twice or more cells than capacity is refused whole, and cells is left as
// it was. count is how many there are.
inline bool parse_cell_list(std::string_view text, Cell* cells, int capacity, int& count, Reason& reason) {
  int parsed = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::size_t end = comma == std::string_view::npos ? text.size() : comma;
    const std::string_view item = cell_text::trimmed(std::string_view(text.data() + start, end - start));
    if (item.empty()) {
      std::snprintf(reason, reason_capacity, "cell %d of \"%.*s\" is empty; cells are separated by single commas",
                    parsed + 1, static_cast<int>(text.size()), text.data());
      return false;
    }
    Cell cell;
    if (!parse_cell(item, cell, reason)) return false;
    for (int k = 0; k < parsed; ++k) {
      if (same_cell(cells[k], cell)) {
        Name name;
        cell_name(cell, name);
        return cell_text::refuse(item, reason, "%s is named twice", name);
      }
    }
    if (parsed == capacity) {
      std::snprintf(reason, reason_capacity, "more than %d cells; a list holds at most %d", capacity, capacity);
      return false;
    }
    cells[parsed++] = cell;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  count = parsed;
  return true;
}

// The cells of the profile of that name, in its order; an unknown name is
// refused with the names there are.
inline bool profile_cells(std::string_view name, Cell* cells, int capacity, int& count, Reason& reason) {
  for (const Profile& profile : profiles) {
    if (name == profile.name) return parse_cell_list(profile.cells, cells, capacity, count, reason);
  }
  int used = std::snprintf(reason, reason_capacity, "no profile \"%.*s\"; the profiles are",
                           static_cast<int>(name.size()), name.data());
  const char* separator = " ";
  for (const Profile& profile : profiles) {
    if (used < 0 || static_cast<std::size_t>(used) >= reason_capacity) break;
    used += std::snprintf(reason + used, reason_capacity - static_cast<std::size_t>(used), "%s%s", separator,
                          profile.name);
    separator = ", ";
  }
  return false;
}

// The same as std::string and std::vector.

inline std::string cell_name(const Cell& cell) {
  Name name;
  cell_name(cell, name);
  return name;
}

inline bool parse_cell(std::string_view text, Cell& cell, std::string& reason) {
  Reason why;
  if (parse_cell(text, cell, why)) return true;
  reason = why;
  return false;
}

// Any number of cells: each list is at most as long as its text.
inline bool parse_cell_list(std::string_view text, std::vector<Cell>& cells, std::string& reason) {
  std::vector<Cell> parsed(text.size() / 2 + 1);
  int count = 0;
  Reason why;
  if (!parse_cell_list(text, parsed.data(), static_cast<int>(parsed.size()), count, why)) {
    reason = why;
    return false;
  }
  parsed.resize(static_cast<std::size_t>(count));
  cells = std::move(parsed);
  return true;
}

inline bool profile_cells(std::string_view name, std::vector<Cell>& cells, std::string& reason) {
  for (const Profile& profile : profiles) {
    if (name == profile.name) return parse_cell_list(profile.cells, cells, reason);
  }
  std::vector<Cell> none(1);
  int count = 0;
  Reason why;
  profile_cells(name, none.data(), 1, count, why);
  reason = why;
  return false;
}

}  // namespace model
