#pragma once
#include <string>
#include <string_view>

// SHA-256 of some bytes as 64 lowercase hexadecimal digits: the name by which
// the history stores a document once.
namespace history {

std::string sha256_hex(std::string_view bytes);

}  // namespace history
