#include "disk/entry.h"

#include "command_line/options.h"
#include "disk/document.h"
#include "disk/report.h"
#include "disk/run_state.h"
#include "disk/sweep.h"
#include "results/run_document.h"
#include "runtime/char_class.h"
#include "runtime/date_stamp.h"
#include "runtime/key_read.h"
#include "runtime/startup.h"
#include "runtime/streams.h"
#include "transfers/drive_space.h"
#include "transfers/queued_transfers.h"

namespace disk {
namespace {

// Only the first character of argument 3 counts: "0" keeps the report on the screen.
std::int32_t report_destination_of(const char* argument) {
  if (argument == nullptr) return 0;
  return static_cast<unsigned char>(argument[0]) - 48 != 0 ? 1 : 0;
}

// A queue depth asks for direct transfers; above 1 it needs the kernel's
// submission ring, which is set up before anything is printed, timed or written.
void take_queue_depth() {
  if (services::options.queue_depth == 0) return;
  services::options.direct = true;
  run.queue_depth = services::options.queue_depth;
  if (run.queue_depth > 1 && !services::queue_open(run.queue_depth)) {
    services::fprintf(services::standard_error, "%s: io_uring is not available here (%s)\n", program->usage.name,
                      services::queue_failure());
    failed_reason = services::queue_failure();
    services::exit(end_of_run(1));
  }
}

// A --size larger than the drive can hold is refused before anything is
// written; ZYDISK's 15 MB at most are left to the write pass, as without it.
void check_free_space() {
  if (program->usage.program != services::zydt_program) return;
  char drive_name[] = "X:\\";
  drive_name[0] = static_cast<char>(run.drive_character);
  long long free = services::free_megabytes(drive_name);
  if (free >= 0 && run.size_in_megabytes > free)
    services::usage_error("--size=%d: drive %c has only %lld MB free", static_cast<int>(run.size_in_megabytes),
                          services::toupper(run.drive_character), free);
}

}  // namespace

int drive_prompt() {
  services::printf("\nEnter drive letter to test, or a number to cancel\n");
  for (;;) {
    services::printf("\x07");
    int code = services::key_read();
    if (code < 0) return -1;  // end of input: no key will ever come
    if (services::isalnum(code & 0xFF)) return code;
  }
}

int run_disk_program(const ProgramParameters& parameters, int argument_count, char** arguments) {
  program = &parameters;
  services::take_options(program->usage, argument_count, arguments);
  // The positional arguments follow the options: drive, size, destination.
  char** positional = arguments + services::options.first_positional;
  int positional_count = argument_count - services::options.first_positional;
  run.positional = positional;
  run.positional_count = positional_count;
  services::prepare_run_document();
  take_queue_depth();
  // Direct passes over a new file would time the file system's allocation of
  // its blocks, not the device: such a run writes each scratch file first.
  run.prepared = services::options.direct;
  services::setbuf(services::standard_output, nullptr);
  std::int64_t calendar_time = 0;
  services::take_time(&calendar_time);
  run.start_time = services::to_local_time(calendar_time);
  services::printf(program->banner_format, services::suite_version, services::build_date);

  int drive = positional_count >= 1 ? static_cast<unsigned char>(positional[0][0]) : drive_prompt();
  if (drive < 0) {
    print_error_line(error_reading_keyboard);
    return end_of_run(1);
  }
  run.drive_character = static_cast<unsigned char>(drive & 0xFF);
  if (services::isdigit(run.drive_character)) return end_of_run(1);  // a digit cancels the run

  run.size_in_megabytes = size_in_megabytes(*program, positional_count >= 2 ? positional[1] : nullptr);
  if (services::options.size_megabytes != 0) {
    run.size_in_megabytes = services::options.size_megabytes;  // in place of argument 2
    check_free_space();
  }
  run.report_destination = report_destination_of(positional_count >= 3 ? positional[2] : nullptr);
  print_status_line(starting_disk_tests);
  build_file_name(run.log_file_name, program->log_file_tail);
  test_sweep();
  return end_of_run(report());
}

}  // namespace disk
