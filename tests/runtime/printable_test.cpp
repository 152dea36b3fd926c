// What a message line may show of a text from outside: each rule at its
// edge, the last character it takes and the first it does not.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "runtime/printable.h"

namespace {

struct Edge {
  const char* name;
  const char* text;
  const char* shown;
};
void PrintTo(const Edge& row, std::ostream* out) { *out << row.name; }

class PrintableEdges : public ::testing::TestWithParam<Edge> {};

TEST_P(PrintableEdges, ShowsWhatATerminalCannotObeyAndEscapesTheRest) {
  const Edge& row = GetParam();
  char shown[64];
  runtime::escape_unprintable(row.text, shown, sizeof shown);
  EXPECT_STREQ(shown, row.shown) << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PrintableEdges,
    ::testing::Values(
        // C0 ends at U+001F, DEL is one more; blank and tilde are printable.
        Edge{"c0_first_and_last", "\x01|\x1f| |~", "\\x01|\\x1f| |~"}, Edge{"delete", "~\x7f", "~\\x7f"},
        Edge{"named_escapes", "\n\t\r\x1b", "\\n\\t\\r\\e"},
        // C1 is U+0080 to U+009F; U+00A0 is the first character after it.
        Edge{"c1_first_and_last", "\xc2\x80|\xc2\x9f", "\\xc2\\x80|\\xc2\\x9f"},
        Edge{"after_c1", "\xc2\xa0|\xc3\xa9", "\xc2\xa0|\xc3\xa9"},
        // UTF-8 at the bounds of its lead and second bytes.
        Edge{"overlong_lead", "\xc1\xbf", "\\xc1\\xbf"}, Edge{"last_two_byte_lead", "\xdf\xbf", "\xdf\xbf"},
        Edge{"three_bytes_overlong_and_first", "\xe0\x9f\xbf|\xe0\xa0\x80", "\\xe0\\x9f\\xbf|\xe0\xa0\x80"},
        Edge{"last_before_surrogates", "\xed\x9f\xbf|\xed\xa0\x80", "\xed\x9f\xbf|\\xed\\xa0\\x80"},
        Edge{"last_code_point", "\xf4\x8f\xbf\xbf|\xf4\x90\x80\x80",
             "\xf4\x8f\xbf\xbf|\\xf4\\x90\\x80\\x80"},
        Edge{"cut_at_the_end", "ok\xe2\x82", "ok\\xe2\\x82"}),
    [](const ::testing::TestParamInfo<Edge>& row) { return std::string(row.param.name); });

}  // namespace
