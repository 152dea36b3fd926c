#include "zychart/output.h"
namespace zychart {
std::string svg_chart(const ShownRuns&) { return "<svg/>"; }
}
