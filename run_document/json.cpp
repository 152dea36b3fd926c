/*
 * Builds one JSON document as text in a growing heap buffer and writes it out as a single line.
 * Each value starts with begin_element, which places the comma and the key, and its text then goes
 * through append, where the buffer grows. A failure is not returned by the call that meets it: it
 * sets out_of_memory, which turns later appends into no-ops and makes json_write_line refuse the
 * document. Containers are opened and closed in pairs, as depth has to be back at 0 for the line
 * to be written.
 */
#include "run_document/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/termination.h"

namespace run_document {
namespace {

// The bytes must not lie in document.text itself, which realloc may move. Capacity doubles from
// 4096 and counts the final NUL: 5000 bytes into an empty document need 5001, so 8192 are
// allocated.
void append(JsonDocument& document, const char* bytes, std::size_t count) {
  if (document.out_of_memory) return;
  if (document.length + count + 1 > document.capacity) {
    std::size_t capacity = document.capacity == 0 ? 4096 : document.capacity;
    while (document.length + count + 1 > capacity) capacity *= 2;
    auto* grown = static_cast<char*>(std::realloc(document.text, capacity));
    // The old block is still owned by document.text here, and json_write_line or json_release
    // frees it.
    if (grown == nullptr) {
      document.out_of_memory = true;
      return;
    }
    document.text = grown;
    document.capacity = capacity;
  }
  std::memcpy(document.text + document.length, bytes, count);
  document.length += count;
  // The NUL is not counted in length, so the next append overwrites it.
  document.text[document.length] = '\0';
}

void append_text(JsonDocument& document, const char* text) { append(document, text, std::strlen(text)); }

// The length of the well-formed UTF-8 sequence at the start of the bytes, or
// 0 when they do not start one (the ranges of RFC 3629's table).
std::size_t sequence_length(const unsigned char* at, std::size_t left) {
  unsigned char lead = at[0];
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only start overlong forms; all
  // of them end in the last branch.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;        // no overlong forms
    else if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    else if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  // The length is tested first, so that at[1] is not read past the end: E2 82 with two bytes left
  // needs three and gives 0.
  if (left < length || at[1] < low || at[1] > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (at[i] < 0x80 || at[i] > 0xBF) return 0;
  return length;
}

// The key with its colon, and the comma that separates it from the element before.
void begin_element(JsonDocument& document, const char* key) {
  // The root has no container around it, so it gets no comma and leaves no mark.
  if (document.depth > 0) {
    if (document.has_element[document.depth - 1]) append(document, ",", 1);
    document.has_element[document.depth - 1] = true;
  }
  if (key == nullptr) return;
  append(document, "\"", 1);
  json_escape(document, key, std::strlen(key));
  append(document, "\":", 2);
}

// The parent is marked by begin_element before depth grows; the new level then starts unmarked, so
// its first element gets no comma. The depth test keeps the index into has_element at 7 or less.
void open_container(JsonDocument& document, const char* key, const char* bracket) {
  begin_element(document, key);
  append_text(document, bracket);
  if (document.depth == json_max_depth) {
    document.out_of_memory = true;  // deeper than any document of the suite: never written
    return;
  }
  document.has_element[document.depth++] = false;
}

// The parent's mark stays set, so whatever follows the closed container gets its comma.
void close_container(JsonDocument& document, const char* bracket) {
  if (document.depth > 0) --document.depth;
  append_text(document, bracket);
}

void append_formatted(JsonDocument& document, const char* format, auto... values) {
  char piece[512];  // wide enough for any double with a few decimals
  // snprintf returns the length the whole text needs, so 512 or more means it was cut. Such a
  // number counts as lost text, not as a shorter number.
  int made = std::snprintf(piece, sizeof piece, format, values...);
  if (made > 0 && static_cast<std::size_t>(made) < sizeof piece) append(document, piece, static_cast<std::size_t>(made));
  else document.out_of_memory = true;
}

}  // namespace

bool is_valid_utf8(const char* bytes, std::size_t count) {
  auto* at = reinterpret_cast<const unsigned char*>(bytes);
  for (std::size_t i = 0; i < count;) {
    std::size_t length = sequence_length(at + i, count - i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

// Goes on after a bad byte: 'a', 0xFF, 'b' becomes a, U+FFFD, b, and the result is false. The
// result tells nothing about memory, which out_of_memory records.
bool json_escape(JsonDocument& document, const char* bytes, std::size_t count) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  auto* at = reinterpret_cast<const unsigned char*>(bytes);
  bool valid = true;
  for (std::size_t i = 0; i < count;) {
    unsigned char byte = at[i];
    std::size_t length = sequence_length(at + i, count - i);
    if (length == 0) {
      append(document, "\xEF\xBF\xBD", 3);  // U+FFFD for this one byte; the next may start a sequence
      valid = false;
      i += 1;
      continue;
    }
    if (length > 1) {
      append(document, bytes + i, length);
    } else if (byte == '"' || byte == '\\') {
      char escaped[2] = {'\\', static_cast<char>(byte)};
      append(document, escaped, 2);
    } else if (byte < 0x20) {
      const char* named = byte == '\n' ? "\\n" : byte == '\t' ? "\\t" : byte == '\r' ? "\\r" : byte == '\b' ? "\\b"
                          : byte == '\f' ? "\\f" : nullptr;
      if (named != nullptr) {
        append(document, named, 2);
      } else {
        char escaped[6] = {'\\', 'u', '0', '0', hex_digits[byte >> 4], hex_digits[byte & 0xF]};
        append(document, escaped, 6);
      }
    } else {
      append(document, bytes + i, 1);
    }
    i += length;
  }
  return valid;
}

void json_begin_object(JsonDocument& document, const char* key) { open_container(document, key, "{"); }
void json_end_object(JsonDocument& document) { close_container(document, "}"); }
void json_begin_array(JsonDocument& document, const char* key) { open_container(document, key, "["); }
void json_end_array(JsonDocument& document) { close_container(document, "]"); }

void json_string(JsonDocument& document, const char* key, const char* text) {
  if (text == nullptr) {
    json_null(document, key);
    return;
  }
  std::size_t count = std::strlen(text);
  begin_element(document, key);
  append(document, "\"", 1);
  bool valid = json_escape(document, text, count);
  append(document, "\"", 1);
  // An element of an array has no key to derive the sibling's name from, so its exact bytes are
  // not kept.
  if (valid || key == nullptr) return;
  // Room for a key of 59 characters, "_hex" and the NUL; a longer key would lose its suffix.
  char hex_key[64];
  std::snprintf(hex_key, sizeof hex_key, "%s_hex", key);
  json_hex(document, hex_key, text, count);
}

void json_hex(JsonDocument& document, const char* key, const char* bytes, std::size_t count) {
  static constexpr char hex_digits[] = "0123456789abcdef";
  begin_element(document, key);
  append(document, "\"", 1);
  for (std::size_t i = 0; i < count; ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and index before the digits.
    auto byte = static_cast<unsigned char>(bytes[i]);
    char pair[2] = {hex_digits[byte >> 4], hex_digits[byte & 0xF]};
    append(document, pair, 2);
  }
  append(document, "\"", 1);
}

void json_integer(JsonDocument& document, const char* key, std::int64_t value) {
  begin_element(document, key);
  append_formatted(document, "%lld", static_cast<long long>(value));
}

void json_boolean(JsonDocument& document, const char* key, bool value) {
  begin_element(document, key);
  append_text(document, value ? "true" : "false");
}

void json_null(JsonDocument& document, const char* key) {
  begin_element(document, key);
  append_text(document, "null");
}

// The sign is printed apart from the digits, since the whole seconds of -500000000 are 0 and would
// lose it; the result is -0.500000000. Integer arithmetic keeps every nanosecond, which a double
// could not for large counts.
void json_seconds(JsonDocument& document, const char* key, std::int64_t nanoseconds) {
  begin_element(document, key);
  const char* sign = nanoseconds < 0 ? "-" : "";
  auto magnitude = static_cast<unsigned long long>(nanoseconds);
  // Negated as unsigned, because the lowest int64 value has no positive counterpart in its own
  // type.
  if (nanoseconds < 0) magnitude = 0ull - magnitude;
  append_formatted(document, "%s%llu.%09llu", sign, magnitude / 1000000000u, magnitude % 1000000000u);
}

void json_decimal(JsonDocument& document, const char* key, double value, int decimals) {
  // Tested before begin_element, as json_null writes the comma and the key itself.
  if (!std::isfinite(value)) {
    json_null(document, key);
    return;
  }
  begin_element(document, key);
  append_formatted(document, "%.*f", decimals, value);
}

// A signal that comes once the line has begun waits until it is written
// whole and flushed, so that a history the line is appended to never holds
// half a document with the next run's glued to it.
void json_release(JsonDocument& document) {
  std::free(document.text);
  // With the fields reset, a second release does nothing and the document can be filled again.
  document = JsonDocument{};
}

bool json_write_line(JsonDocument& document, runtime::Stream* stream) {
  // The line end goes in before the test below, so that running out of memory here also stops the
  // write.
  append(document, "\n", 1);
  bool written = !document.out_of_memory && document.depth == 0;
  if (written) {
    runtime::hold_termination();
    written = runtime::fwrite(document.text, 1, document.length, stream) == document.length;
    // fflush stands first so that it runs even after a short fwrite; either failure makes the
    // result false.
    written = runtime::fflush(stream) == 0 && written;
    runtime::release_termination();
  }
  // The text is freed whether or not it was written, so a failed document cannot be tried again.
  std::free(document.text);
  document = JsonDocument{};
  return written;
}

}  // namespace run_document
