// Where the service listens: the loopback unless an address is named, and
// what --listen refuses.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "serve/settings.h"

namespace serve_tests {
namespace {

// Each row pairs a --listen text with the verdict, host and port expected of
// serve::parse_listen_address, and one parameterised test runs it through the parser without
// opening a socket.
struct ListenRow {
  const char* given;
  bool accepted;
  const char* host;
  int port;
};

// GoogleTest finds this through the row's namespace and prints the text instead of the struct's
// raw bytes.
void PrintTo(const ListenRow& row, std::ostream* out) { *out << "--listen=" << row.given; }

class ListenAddress : public ::testing::TestWithParam<ListenRow> {};

TEST_P(ListenAddress, IsTheLoopbackUnlessNamed) {
  const ListenRow& row = GetParam();
  serve::ListenAddress address;
  std::string reason;
  EXPECT_EQ(serve::parse_listen_address(row.given, address, reason), row.accepted) << row.given << ": " << reason;
  // A refused row's host and port are fillers, so what the parser left in address goes unchecked.
  if (!row.accepted) return;
  EXPECT_EQ(address.host, row.host) << row.given;
  EXPECT_EQ(address.port, row.port) << row.given;
}

// 65535 and 65536 stand on either side of the largest port. Tests are named by index, as in row_0,
// because the texts hold colons and dots, which a test name may not.
INSTANTIATE_TEST_SUITE_P(
    Rows, ListenAddress,
    ::testing::Values(ListenRow{"8642", true, "127.0.0.1", 8642}, ListenRow{":0", true, "127.0.0.1", 0},
                      ListenRow{"0.0.0.0:80", true, "0.0.0.0", 80}, ListenRow{"[::1]:8080", true, "::1", 8080},
                      ListenRow{"bench.example.net:65535", true, "bench.example.net", 65535},
                      ListenRow{"::1:80", false, "", 0}, ListenRow{"[::1]", false, "", 0},
                      ListenRow{"host:65536", false, "", 0}, ListenRow{"host:", false, "", 0},
                      ListenRow{"host:http", false, "", 0}, ListenRow{"", false, "", 0}),
    [](const ::testing::TestParamInfo<ListenRow>& row) { return "row_" + std::to_string(row.index); });

}  // namespace
}  // namespace serve_tests
