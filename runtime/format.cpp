#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/stream_internal.h"

namespace runtime {
namespace {

// Large enough for every line the programs print; a longer text is cut.
constexpr std::size_t working_buffer_size = 4096;

struct Output {
  char* text;
  std::size_t capacity;
  std::size_t length = 0;  // characters formatted, even past the capacity
};

void append(Output& out, const char* text, std::size_t count) {
  if (out.length < out.capacity) {
    std::size_t room = out.capacity - out.length;
    std::memcpy(out.text + out.length, text, count < room ? count : room);
  }
  out.length += count;
}

// Formats one conversion with the C library's formatter into the output.
// A conversion longer than the piece (a long %s) is formatted again in memory
// of its own size, so that no text is cut short.
template <typename Value>
void append_conversion(Output& out, const char* conversion_text, Value value) {
  char piece[512];
  int made = std::snprintf(piece, sizeof piece, conversion_text, value);
  if (made <= 0) return;
  auto length = static_cast<std::size_t>(made);
  if (length < sizeof piece) {
    append(out, piece, length);
    return;
  }
  auto* whole = static_cast<char*>(std::malloc(length + 1));
  if (whole == nullptr) {
    append(out, piece, sizeof piece - 1);
    return;
  }
  std::snprintf(whole, length + 1, conversion_text, value);
  append(out, whole, length);
  std::free(whole);
}

// The conversions the programs use: %s %c %d %i %u %x %f %e %g with flags,
// width, precision and the h, l, ll, L, z length modifiers; %% too.
void format_into(Output& out, const char* format, va_list arguments) {
  for (const char* at = format; *at != '\0';) {
    if (*at != '%') {
      const char* plain_end = std::strchr(at, '%');
      std::size_t count = plain_end != nullptr ? static_cast<std::size_t>(plain_end - at) : std::strlen(at);
      append(out, at, count);
      at += count;
      continue;
    }
    char conversion_text[32];
    std::size_t used = 0;
    conversion_text[used++] = *at++;
    while (*at != '\0' && std::strchr("-+ #0123456789.hlLzjt", *at) != nullptr && used < sizeof conversion_text - 2)
      conversion_text[used++] = *at++;
    char conversion = *at;
    if (conversion == '\0') break;
    ++at;
    conversion_text[used++] = conversion;
    conversion_text[used] = '\0';
    bool is_long = std::strstr(conversion_text, "l") != nullptr;
    bool is_long_long = std::strstr(conversion_text, "ll") != nullptr;
    bool is_long_double = std::strchr(conversion_text, 'L') != nullptr;
    bool is_size = std::strchr(conversion_text, 'z') != nullptr;
    switch (conversion) {
      case '%': append(out, "%", 1); break;
      case 's': {
        const char* text = va_arg(arguments, const char*);
        append_conversion(out, conversion_text, text != nullptr ? text : "");  // no text prints nothing
        break;
      }
      case 'c': append_conversion(out, conversion_text, va_arg(arguments, int)); break;
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
        if (is_size) append_conversion(out, conversion_text, va_arg(arguments, std::size_t));
        else if (is_long_long) append_conversion(out, conversion_text, va_arg(arguments, long long));
        else if (is_long) append_conversion(out, conversion_text, va_arg(arguments, long));
        else append_conversion(out, conversion_text, va_arg(arguments, int));
        break;
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
        if (is_long_double) append_conversion(out, conversion_text, va_arg(arguments, long double));
        else append_conversion(out, conversion_text, va_arg(arguments, double));
        break;
      default: append(out, conversion_text, used); break;
    }
  }
}

int print_to(Stream* stream, const char* format, va_list arguments) {
  char working[working_buffer_size];
  Output out{working, sizeof working};
  format_into(out, format, arguments);
  std::size_t count = out.length < out.capacity ? out.length : out.capacity;
  if (!put_bytes(stream, working, count)) return -1;
  return static_cast<int>(out.length);
}

Stream* console_stream = nullptr;  // nullptr: standard output

}  // namespace

Stream* console() { return console_stream != nullptr ? console_stream : standard_output; }

void set_console(Stream* stream) { console_stream = stream; }

int printf(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  int result = print_to(console(), format, arguments);
  va_end(arguments);
  return result;
}

int fprintf(Stream* stream, const char* format, ...) {
  if (stream == nullptr) return -1;
  va_list arguments;
  va_start(arguments, format);
  int result = print_to(stream, format, arguments);
  va_end(arguments);
  return result;
}

}  // namespace runtime
