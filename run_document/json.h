#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/streams.h"

// A JSON document built in memory and written out whole, on one line. Every
// member takes its key; inside an array the key is nullptr. Strings from the
// system need not be UTF-8: each byte that is not part of valid UTF-8 is
// written as U+FFFD, and a sibling member "<key>_hex" keeps the exact bytes.
namespace run_document {

inline constexpr int json_max_depth = 8;

struct JsonDocument {
  char* text = nullptr;
  std::size_t length = 0;
  std::size_t capacity = 0;
  bool out_of_memory = false;           // a document that lost text is never written
  int depth = 0;
  bool has_element[json_max_depth] = {};  // per open container: a comma before the next
};

// True when the bytes are well-formed UTF-8: no overlong forms, no surrogates,
// nothing above U+10FFFF, no sequence cut short.
bool is_valid_utf8(const char* bytes, std::size_t count);

// Appends the bytes as the inside of a JSON string: \" \\ \b \f \n \r \t,
// \u00XX for the other control characters, U+FFFD for each byte that is not
// part of valid UTF-8. Returns whether the bytes were valid UTF-8.
bool json_escape(JsonDocument& document, const char* bytes, std::size_t count);

void json_begin_object(JsonDocument& document, const char* key);
void json_end_object(JsonDocument& document);
void json_begin_array(JsonDocument& document, const char* key);
void json_end_array(JsonDocument& document);

// nullptr text writes null. Text that is not UTF-8 also gets "<key>_hex".
void json_string(JsonDocument& document, const char* key, const char* text);
// The bytes as lowercase hexadecimal digits, two per byte.
void json_hex(JsonDocument& document, const char* key, const char* bytes, std::size_t count);
void json_integer(JsonDocument& document, const char* key, std::int64_t value);
void json_boolean(JsonDocument& document, const char* key, bool value);
void json_null(JsonDocument& document, const char* key);
// Exact seconds of a nanosecond count, with nine decimals.
void json_seconds(JsonDocument& document, const char* key, std::int64_t nanoseconds);
// A fixed number of decimals; infinity and NaN have no JSON form and are null.
void json_decimal(JsonDocument& document, const char* key, double value, int decimals);

// Writes the document and its line end to the stream in one piece and flushes
// it, a terminating signal held meanwhile, then releases its text. False when
// text was lost or the write failed.
bool json_write_line(JsonDocument& document, runtime::Stream* stream);
// Releases the document's text unwritten.
void json_release(JsonDocument& document);

}  // namespace run_document
