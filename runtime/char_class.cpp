/*
 * Classifies characters by one table built at compile time, so the answers do not depend on the
 * locale. Each query masks the bits that classes_of returns for its character.
 */
#include "runtime/char_class.h"

#include <array>
#include <cstdint>

namespace runtime {
namespace {

enum : std::uint16_t {
  upper = 1 << 0,
  lower = 1 << 1,
  decimal = 1 << 2,
  hexadecimal = 1 << 3,
  blank = 1 << 4,
  space = 1 << 5,
  control = 1 << 6,
  punctuation = 1 << 7,
};

// Index 0 is end_of_file, index c + 1 the code c. ASCII only; codes from 128 on have no class.
constexpr std::array<std::uint16_t, 257> build_class_table() {
  std::array<std::uint16_t, 257> table{};
  for (int c = 0; c < 128; ++c) {
    std::uint16_t bits = 0;
    if (c >= '0' && c <= '9') bits |= decimal | hexadecimal;
    if (c >= 'A' && c <= 'Z') bits |= upper;
    if (c >= 'a' && c <= 'z') bits |= lower;
    if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) bits |= hexadecimal;
    if (c == ' ') bits |= blank | space;
    if (c >= '\t' && c <= '\r') bits |= space | control;
    if (c < 0x20 || c == 0x7F) bits |= control;
    // Has to come last: punctuation is what is printable, not a blank and still without a class.
    if (c > ' ' && c < 0x7F && bits == 0) bits |= punctuation;
    table[static_cast<std::size_t>(c) + 1] = bits;
  }
  return table;
}

constexpr auto class_table = build_class_table();

// Shifts by one so that end_of_file lands on index 0, which holds no class; 'A', code 65, is at
// index 66. Values outside -1 to 255 return before the table is read.
std::uint16_t classes_of(int c) {
  if (c < end_of_file || c > 255) return 0;
  return class_table[static_cast<std::size_t>(c + 1)];
}

}  // namespace

int isalnum(int c) { return (classes_of(c) & (upper | lower | decimal)) != 0; }

int isdigit(int c) { return (classes_of(c) & decimal) != 0; }

// Anything but a lower case ASCII letter comes back unchanged, end_of_file included.
int toupper(int c) { return (classes_of(c) & lower) != 0 ? c - 'a' + 'A' : c; }

}  // namespace runtime
