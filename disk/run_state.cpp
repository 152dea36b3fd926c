/*
 * Prints a run's status lines, keeps the error that ended it for the JSON document, and builds the
 * file names that start with the drive character.
 */
#include "disk/run_state.h"

#include <cstring>

#include "runtime/failure.h"
#include "runtime/streams.h"

namespace disk {

const char* failed_status_line = nullptr;
const char* failed_reason = nullptr;
char message_buffer[message_capacity];

void print_status_line(const char* text) {
  std::strncpy(message_buffer, text, message_capacity - 1);
  // strncpy adds no NUL when the text fills the whole count.
  message_buffer[message_capacity - 1] = '\0';
  runtime::printf("%s", message_buffer);
}

void print_error_line(const char* text) {
  failed_status_line = text;
  failed_reason = runtime::failure_reason();
  print_status_line(text);
  runtime::print_path_line(runtime::program_name(), runtime::failure_path(), runtime::failure_reason());
}

void build_file_name(char (&name)[file_name_capacity], unsigned char drive_character, const char* tail) {
  std::memset(name, 0, file_name_capacity);
  name[0] = static_cast<char>(drive_character);
  // The bound leaves room for the NUL, so a longer tail is cut and cannot overrun the buffer.
  std::strncat(name, tail, file_name_capacity - 1 - std::strlen(name));
}

}  // namespace disk
