#pragma once
// What `zybench serve` is started with: where it listens, the token a
// poster must present and the database it keeps the runs in.
#include <string>
#include <string_view>

namespace serve {

// The loopback unless the user names another address: a service for a
// fleet is put in front of the network by choice, behind a reverse proxy
// that holds the TLS.
inline constexpr const char* default_host = "127.0.0.1";
inline constexpr int default_port = 8642;

struct ListenAddress {
  std::string host;
  int port = 0;  // 0: any free port, told on standard error at start
};

// "PORT", "HOST:PORT", "[IPV6]:PORT" or ":PORT"; false with the reason.
bool parse_listen_address(std::string_view text, ListenAddress& address, std::string& reason);

// The token: the file's first line without its line end and surrounding
// white space. False with the reason when it cannot be read, is empty or
// holds characters a header cannot carry.
bool read_token_file(const std::string& path, std::string& token, std::string& reason);

}  // namespace serve
