#pragma once
// Input that cannot be read is skipped with one line on standard error naming
// the file and line; the rest is still read, and the exit status says so.
#include <cstddef>
#include <string>

namespace zychart {

// "ZYCHART: FILE:LINE: reason" (no line number when `line` is 0).
void report_skipped(const std::string& file, std::size_t line, const std::string& reason);

// "ZYCHART: FILE:LINE: note": something read that is worth a word, with no
// effect on the exit status.
void report_note(const std::string& file, std::size_t line, const std::string& note);

// Whether anything was skipped so far.
bool anything_skipped();

}  // namespace zychart
