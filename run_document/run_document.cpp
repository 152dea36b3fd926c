/*
 * Writes the frame around a program's results in its JSON document: the opening members, the exit
 * object and the close. The start time has to be taken before the document begins, because
 * begin_run_document copies it out of a file-wide buffer. That call leaves the outermost object
 * open, so the program can add its own members and write_run_exit its object before
 * end_run_document closes it.
 */
#include "run_document/run_document.h"

#include <cstring>

#include "run_document/machine_facts.h"
#include "runtime/clock.h"
#include "runtime/date_stamp.h"
#include "runtime/startup.h"
#include "runtime/streams.h"

namespace run_document {
namespace {

// Empty until take_document_start runs with json set, and still empty when the platform gives no
// date; begin_run_document tests the first character for both cases.
char started_at[runtime::iso_8601_capacity];

// The positional arguments as given; beside them their exact bytes when one is not UTF-8.
void write_arguments(JsonDocument& document, int count, char** arguments) {
  json_begin_array(document, "arguments");
  bool all_valid = true;
  for (int i = 0; i < count; ++i) {
    json_string(document, nullptr, arguments[i]);
    all_valid = all_valid && is_valid_utf8(arguments[i], std::strlen(arguments[i]));
  }
  json_end_array(document);
  if (all_valid) return;
  json_begin_array(document, "arguments_hex");
  // The hex list holds every argument, the valid ones too, so an index means the same argument in
  // both arrays.
  for (int i = 0; i < count; ++i) json_hex(document, nullptr, arguments[i], std::strlen(arguments[i]));
  json_end_array(document);
}

}  // namespace

void take_document_start(bool json) {
  if (!json) return;
  // Until this is on, nanosecond_read returns 0 without reading the clock, so it has to come
  // before the first exact timing.
  runtime::nanosecond_clock_on();
  runtime::iso_8601_now(started_at);
}

void move_console_for_document(bool json) {
  if (!json) return;
  runtime::setbuf(runtime::standard_error, nullptr);
  runtime::set_console(runtime::standard_error);
}

void begin_run_document(JsonDocument& document, const char* program, int format_version, const DocumentOptions& given,
                        int positional_count, char** positional, const char* front_end) {
  const MachineFacts& machine = read_machine_facts();
  json_begin_object(document, nullptr);
  json_string(document, vocabulary::key::format, vocabulary::format_name);
  json_integer(document, vocabulary::key::format_version, format_version);
  json_string(document, vocabulary::key::program, program);
  if (front_end != nullptr) json_string(document, "front_end", front_end);
  json_string(document, "suite_version", runtime::suite_version);
  json_string(document, vocabulary::key::label, given.label);
  json_string(document, vocabulary::key::started_at, started_at[0] != '\0' ? started_at : nullptr);
  json_string(document, vocabulary::key::host, machine.host);
  json_string(document, "kernel_system", machine.kernel_system);
  json_string(document, "kernel_release", machine.kernel_release);
  json_string(document, "cpu_model", machine.cpu_model);
  // Only a negative size, the mark of a fact that could not be read, becomes null; 0 would be
  // written as a number.
  if (machine.memory_bytes >= 0) json_integer(document, "memory_bytes", machine.memory_bytes);
  else json_null(document, "memory_bytes");

  json_begin_object(document, "options");
  json_boolean(document, vocabulary::key::json, given.json);
  json_boolean(document, vocabulary::key::direct, given.direct);
  json_integer(document, vocabulary::key::queue_depth, given.queue_depth > 0 ? given.queue_depth : 1);
  if (given.size_megabytes > 0) json_integer(document, vocabulary::key::size_megabytes, given.size_megabytes);
  else json_null(document, vocabulary::key::size_megabytes);
  json_string(document, vocabulary::key::label, given.label);
  write_arguments(document, positional_count, positional);
  json_end_object(document);
}

void write_run_exit(JsonDocument& document, vocabulary::ExitState state, int status, const char* status_line,
                    const char* reason) {
  json_begin_object(document, vocabulary::key::exit);
  json_string(document, vocabulary::key::state, vocabulary::exit_state_name(state));
  json_integer(document, "status", status);
  if (status_line != nullptr) {
    // "\nERROR OPENING TEST FILE...\n" is recorded as "ERROR OPENING TEST FILE...".
    char line[128];
    std::size_t used = 0;
    // Keeps at most 127 characters and the closing null; line ends are skipped without using up
    // room, and a longer text is cut.
    for (const char* at = status_line; *at != '\0' && used + 1 < sizeof line; ++at)
      if (*at != '\n') line[used++] = *at;
    line[used] = '\0';
    json_string(document, "status_line", line);
  } else {
    json_null(document, "status_line");
  }
  // An empty reason counts as none, the same as nullptr.
  json_string(document, "reason", reason != nullptr && reason[0] != '\0' ? reason : nullptr);
  json_end_object(document);
}

bool end_run_document(JsonDocument& document) {
  json_end_object(document);
  return json_write_line(document, runtime::standard_output);
}

bool end_run_document(JsonDocument& document, bool write) {
  if (write) return end_run_document(document);
  json_end_object(document);
  // Nothing is written on this path, so success means that no text was lost and that the nesting
  // is back at 0, with all that was begun also ended.
  return !document.out_of_memory && document.depth == 0;
}

}  // namespace run_document
