#pragma once
#include <cstddef>

// Text from outside the program (an argument, an environment variable, a
// label) as a message line may show it: one line, nothing a terminal takes as
// a command. Header-only, so that a program that links none of the runtime
// can show its messages the same way.
namespace runtime {

// Length of the valid UTF-8 sequence at text[at] (size bytes in all), or 0.
inline std::size_t utf8_sequence_length(const char* text, std::size_t size, std::size_t at) {
  auto c = static_cast<unsigned char>(text[at]);
  if (c < 0x80) return 1;
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xBF;  // bounds of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > size) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    unsigned b = static_cast<unsigned char>(text[at + k]);
    if (k == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return 0;
  }
  return length;
}

// Whether the valid sequence at text[at] is a control character: C0, DEL or
// C1 (U+0080 to U+009F, which some terminals obey as commands).
inline bool is_control_sequence(const char* text, std::size_t at, std::size_t length) {
  auto c = static_cast<unsigned char>(text[at]);
  if (length == 1) return c < 0x20 || c == 0x7F;
  return length == 2 && c == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
}

// Copies text into out (capacity bytes, NUL included; cut short at a whole
// character when it does not fit), every byte of a control character or of
// invalid UTF-8 written as an escape: \n, \t, \r, \e, else \xHH. Printable
// ASCII and valid UTF-8 are copied as they are.
inline void escape_unprintable(const char* text, char* out, std::size_t capacity) {
  if (capacity == 0) return;
  std::size_t size = 0;
  while (text[size] != '\0') ++size;
  std::size_t used = 0;
  for (std::size_t at = 0; at < size;) {
    std::size_t length = utf8_sequence_length(text, size, at);
    if (length != 0 && !is_control_sequence(text, at, length)) {
      if (used + length >= capacity) break;
      for (std::size_t k = 0; k < length; ++k) out[used++] = text[at + k];
      at += length;
      continue;
    }
    // Every byte of the character (or the one invalid byte) escaped.
    for (std::size_t end = at + (length == 0 ? 1 : length); at < end; ++at) {
      auto c = static_cast<unsigned char>(text[at]);
      char escape[5] = {'\\', 0, 0, 0, 0};
      switch (c) {
        case '\n': escape[1] = 'n'; break;
        case '\t': escape[1] = 't'; break;
        case '\r': escape[1] = 'r'; break;
        case 0x1B: escape[1] = 'e'; break;
        default:
          escape[1] = 'x';
          escape[2] = "0123456789abcdef"[c >> 4];
          escape[3] = "0123456789abcdef"[c & 0xF];
      }
      std::size_t escape_length = escape[2] != 0 ? 4 : 2;
      if (used + escape_length >= capacity) {
        out[used] = '\0';
        return;
      }
      for (std::size_t k = 0; k < escape_length; ++k) out[used++] = escape[k];
    }
  }
  out[used] = '\0';
}

}  // namespace runtime
