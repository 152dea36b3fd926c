#include "zychart/skipped.h"

#include <cstdio>

#include "zychart/text.h"

namespace zychart {
namespace {

bool skipped = false;

}  // namespace

void report_skipped(const std::string& file, std::size_t line, const std::string& reason) {
  skipped = true;
  std::string where = printable(file);
  if (line > 0) where += ":" + std::to_string(line);
  std::fprintf(stderr, "ZYCHART: %s: %s\n", where.c_str(), reason.c_str());
}

bool anything_skipped() { return skipped; }

}  // namespace zychart
