/*
 * Writes notes about input to standard error and remembers, in one flag for the whole process that
 * is set and not cleared here, whether any of them was a skip.
 */
#include "zychart/skipped.h"

#include <cstdio>

#include "zychart/text.h"

namespace zychart {
namespace {

bool skipped = false;

}  // namespace

void report_note(const std::string& file, std::size_t line, const std::string& note) {
  std::string where = printable(file);
  if (line > 0) where += ":" + std::to_string(line);
  std::fprintf(stderr, "ZYCHART: %s: %s\n", where.c_str(), note.c_str());
}

void report_skipped(const std::string& file, std::size_t line, const std::string& reason) {
  skipped = true;
  report_note(file, line, reason);
}

bool anything_skipped() { return skipped; }

}  // namespace zychart
