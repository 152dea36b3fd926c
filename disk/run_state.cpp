#include "disk/run_state.h"

#include <cstring>

#include "disk/document.h"
#include "runtime/failure.h"
#include "runtime/startup.h"
#include "runtime/streams.h"

namespace disk {

const ProgramParameters* program = &program_table[zydisk];
RunParameters run;
PassRecord pass_table[max_pass_records];
int pass_record_counter = 0;
std::int64_t pass_nanoseconds[max_pass_records];
const char* failed_status_line = nullptr;
const char* failed_reason = nullptr;
char message_buffer[message_capacity];

void print_status_line(const char* text) {
  std::strncpy(message_buffer, text, message_capacity - 1);
  message_buffer[message_capacity - 1] = '\0';
  if (run.status_line_hook != nullptr) run.status_line_hook(message_buffer);
  else services::printf("%s", message_buffer);
}

void print_error_line(const char* text) {
  failed_status_line = text;
  failed_reason = services::failure_reason();
  print_status_line(text);
  services::print_path_line(program->usage.name, services::failure_path(), services::failure_reason());
}

void fail(const char* status_text) {
  print_error_line(status_text);
  services::exit(run.failed_run_hook != nullptr ? run.failed_run_hook(1) : end_of_run(1));
}

void build_file_name(char (&name)[file_name_capacity], const char* tail) {
  std::memset(name, 0, file_name_capacity);
  name[0] = static_cast<char>(run.drive_character);
  std::strncat(name, tail, file_name_capacity - 1 - std::strlen(name));
}

}  // namespace disk
