/*
 * Turns the text of the listen option and the token file into checked settings. Both readers
 * return false with a reason at the first fault, and the caller should use the outputs only after
 * true, as they may be partly written by then.
 */
#include "serve/settings.h"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace serve {
namespace {

bool parse_port(std::string_view text, int& port) {
  // Five digits at most keep the value within 99999, so the sum cannot overflow; 70000 gets
  // through the loop and fails the range check at the end.
  if (text.empty() || text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  port = value;
  return value <= 65535;
}

}  // namespace

bool parse_listen_address(std::string_view text, ListenAddress& address, std::string& reason) {
  std::string_view host = default_host, port = text;
  if (!text.empty() && text.front() == '[') {
    std::size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      reason = "an IPv6 address is written [ADDRESS]:PORT";
      return false;
    }
    // For "[::1]:80" the bracket closes at 4, giving host "::1" and port "80".
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else if (std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    // A first colon that is not also the last means several, as in "::1", where host and port
    // cannot be told apart.
    if (text.find(':') != colon) {
      reason = "an IPv6 address is written [ADDRESS]:PORT";
      return false;
    }
    if (colon > 0) host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  if (host.empty() || !parse_port(port, address.port)) {
    reason = "--listen is ADDRESS:PORT with a port from 0 to 65535";
    return false;
  }
  address.host = std::string(host);
  return true;
}

bool read_token_file(const std::string& path, std::string& token, std::string& reason) {
  std::ifstream file(path);
  if (!file) {
    reason = path + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  std::getline(file, line);
  // The carriage return is trimmed too, because getline leaves it on a line ending in CRLF.
  std::size_t first = line.find_first_not_of(" \t\r");
  std::size_t last = line.find_last_not_of(" \t\r");
  token = first == std::string::npos ? "" : line.substr(first, last - first + 1);
  if (token.empty()) {
    reason = path + ": the first line holds no token";
    return false;
  }
  for (unsigned char c : token)
    if (c < 0x21 || c > 0x7e) {
      reason = path + ": a token is printable ASCII without spaces";
      return false;
    }
  return true;
}

}  // namespace serve
