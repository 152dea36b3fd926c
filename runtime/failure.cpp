/*
 * Keeps the last failure's path and reason, and the program's name, in one static set that the
 * whole program shares. The two note functions overwrite both texts, and the accessors return
 * pointers into the same storage, so a text obtained earlier changes with the next failure.
 */
#include "runtime/failure.h"

#include <cstring>

#include "runtime/printable.h"
#include "runtime/streams.h"

namespace runtime {
namespace {

constexpr std::size_t text_capacity = 4096;  // a full path and its NUL

char path_text[text_capacity];
char reason_text[256];
const char* name = "";

void keep(char* into, std::size_t capacity, const char* text) {
  std::strncpy(into, text != nullptr ? text : "", capacity - 1);
  // strncpy writes no NUL when the text fills the space, so the last byte is set here.
  into[capacity - 1] = '\0';
}

}  // namespace

void note_failure(const char* path, int error_number) {
  keep(path_text, sizeof path_text, path);
  keep(reason_text, sizeof reason_text, std::strerror(error_number));
}

void note_refusal(const char* path, const char* reason) {
  keep(path_text, sizeof path_text, path);
  keep(reason_text, sizeof reason_text, reason);
}

const char* failure_path() { return path_text; }

const char* failure_reason() { return reason_text; }

void set_program_name(const char* invoked_as) {
  if (invoked_as == nullptr) return;
  const char* slash = std::strrchr(invoked_as, '/');
  // Only a pointer into the caller's string is kept, so that string must outlive its use;
  // "/usr/bin/tool" gives "tool".
  name = slash != nullptr ? slash + 1 : invoked_as;
}

const char* program_name() { return name; }

void print_path_line(const char* program, const char* path, const char* text) {
  static char shown[4 * text_capacity];  // every byte an escape of four
  escape_unprintable(path, shown, sizeof shown);
  fprintf(standard_error, "%s: %s: %s\n", program, shown, text);
}

}  // namespace runtime
