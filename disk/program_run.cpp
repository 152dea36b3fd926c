#include "disk/program_run.h"

#include <cerrno>
#include <cstdlib>

#include "command_line/options.h"
#include "command_line/usage.h"
#include "disk/document.h"
#include "disk/report.h"
#include "disk/run_state.h"
#include "disk/sweep.h"
#include "run_document/machine_facts.h"
#include "run_document/run_document.h"
#include "runtime/char_class.h"
#include "runtime/date_stamp.h"
#include "runtime/failure.h"
#include "runtime/key_read.h"
#include "runtime/latency_histogram.h"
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

// The run of this process; the sweep and the reporters are handed what they read.
const ProgramParameters* program = &program_table[zydisk];
RunParameters run;

// The run's pass table, a record per pass in pass order, filled by the sweep.
model::PassRecord pass_records[max_pass_records];
model::PassTable passes{pass_records, max_pass_records, 0};

// What the document records beside the passes, taken as the run is set up.
DocumentFacts document_facts;

// Every way out of a run passes here with its exit status: the error that
// ended the run, if any, and with --json the document of the run as far as it went.
int end_of_run(int status) {
  return write_document_if_asked({status, failed_status_line, failed_reason}, *program, run, passes, document_facts);
}

// The options as the document records them, once they are read.
void take_document_options() {
  document_facts.given = {command_line::options.json, command_line::options.label, disk_options.direct,
                          disk_options.queue_depth, disk_options.size_megabytes};
}

// The facts of the drive's directory, once the drive is known; read only
// for the document, so a run without --json reads nothing more.
void take_directory_facts() {
  if (!document_facts.given.json) return;
  const char* directory = runtime::drive_directory(run.drive_character);
  if (run.drive_character != 0 && directory != nullptr)
    document_facts.directory = run_document::read_directory_facts(directory, runtime::hold_directory(directory));
}

// A queue depth asks for direct transfers; above 1 it needs the kernel's
// submission ring, which is set up before anything is printed, timed or written.
void take_queue_depth() {
  run.direct = disk_options.direct || disk_options.queue_depth != 0;
  if (disk_options.queue_depth == 0) return;
  run.queue_depth = disk_options.queue_depth;
  if (run.queue_depth > 1 && !transfers::queue_open(run.queue_depth)) {
    runtime::fprintf(runtime::standard_error, "%s: io_uring is not available here (%s)\n", program->usage.name,
                     transfers::queue_failure());
    failed_reason = transfers::queue_failure();
    runtime::exit(end_of_run(1));
  }
}

// The runtime would name "/:\ZYDISK.$$$", which is no one's file: a first
// argument that is no drive letter (a path, an option with one dash) is
// named as it was given, with the way to test a directory and to find help.
void name_the_argument_that_is_no_drive() {
  if (runtime::drive_directory(run.drive_character) != nullptr || run.positional_count < 1) return;
  runtime::note_refusal(run.positional[0],
                        "not a drive letter; a directory is tested as drive X with ZY_DRIVE_X=DIR (see --help)");
}

// ZYDISK and ZYDT say which pass is running before each one starts.
void print_pass_status_line(void*, int, Pass pass) { print_status_line(pass_status_lines[pass]); }

// With --latency: one histogram per pass, taken before the sweep and kept to
// the end of the run, which reports from them; nullptr when no memory is left.
runtime::LatencyHistogram* take_latency_histograms() {
  auto* histograms =
      static_cast<runtime::LatencyHistogram*>(std::malloc(max_pass_records * sizeof(runtime::LatencyHistogram)));
  if (histograms != nullptr) return histograms;
  char path[4096] = "";
  runtime::expand_drive_name(run.test_file_name, path, sizeof path);
  runtime::note_failure(path, ENOMEM);
  return nullptr;
}

// The sweep of the run's parameters; an error ends the run here, after its
// status line and reason, with the passes completed before it in the document.
int sweep_and_report() {
  SweepPlan plan;
  build_file_name(run.test_file_name, run.drive_character, program->test_file_tail);
  plan.test_file_name = run.test_file_name;
  plan.size_in_megabytes = run.size_in_megabytes;
  plan.passes_per_record_size = program->passes_per_record_size;
  plan.direct = run.direct;
  plan.queue_depth = run.queue_depth;
  plan.prepared = run.prepared;
  plan.hooks.pass_starting = print_pass_status_line;
  if (run.timing_records) {
    plan.latency = take_latency_histograms();
    if (plan.latency == nullptr) {
      print_error_line(error_allocating_memory);
      return end_of_run(1);
    }
  }
  plan.table = &passes;
  plan.shared.program = program->usage.name;
  plan.shared.queue_depth = run.queue_depth;
  SweepResults results = run_sweep(plan);
  for (int k = 0; k < passes.count; ++k) model::take_percentiles(pass_records[k]);
  if (results.failed_status_line != nullptr) {
    if (results.failed_status_line == error_opening_test_file) name_the_argument_that_is_no_drive();
    print_error_line(results.failed_status_line);
    return end_of_run(1);
  }
  return end_of_run(report(*program, run, passes));
}

// A --size larger than the drive can hold is refused before anything is
// written; ZYDISK's 15 MB at most are left to the write pass, as without it.
void check_free_space() {
  if (!program->refuses_size_beyond_free_space) return;
  const char* directory = runtime::drive_directory(run.drive_character);
  long long free = directory != nullptr ? transfers::free_megabytes(runtime::hold_directory(directory)) : -1;
  if (free >= 0 && run.size_in_megabytes > free)
    command_line::usage_error("--size=%d: drive %c has only %lld MB free", static_cast<int>(run.size_in_megabytes),
                              runtime::toupper(run.drive_character), free);
}

}  // namespace

int drive_prompt() {
  runtime::printf("\nEnter drive letter to test, or a number to cancel\n");
  for (;;) {
    runtime::printf("\x07");
    int code = runtime::key_read();
    if (code < 0) return -1;  // end of input: no key will ever come
    if (runtime::isalnum(code & 0xFF)) return code;
  }
}

int run_disk_program(const ProgramParameters& parameters, int argument_count, char** arguments) {
  program = &parameters;
  command_line::take_options(program->usage, argument_count, arguments);
  // The positional arguments follow the options: drive, size, destination.
  char** positional = arguments + command_line::options.first_positional;
  int positional_count = argument_count - command_line::options.first_positional;
  run.positional = positional;
  run.positional_count = positional_count;
  take_document_options();
  run_document::take_document_start(command_line::options.json);
  run_document::move_console_for_document(command_line::options.json);
  take_queue_depth();
  // Direct passes over a new file would time the file system's allocation of
  // its blocks, not the device: such a run writes each scratch file first.
  run.prepared = run.direct;
  run.timing_records = disk_options.latency;
  runtime::setbuf(runtime::standard_output, nullptr);
  std::int64_t calendar_time = 0;
  runtime::take_time(&calendar_time);
  run.start_time = runtime::to_local_time(calendar_time);
  runtime::printf(program->banner_format, runtime::suite_version, runtime::build_date);

  int drive = positional_count >= 1 ? static_cast<unsigned char>(positional[0][0]) : drive_prompt();
  if (drive < 0) {
    print_error_line(error_reading_keyboard);
    return end_of_run(1);
  }
  run.drive_character = static_cast<unsigned char>(drive & 0xFF);
  take_directory_facts();
  if (runtime::isdigit(run.drive_character)) return end_of_run(1);  // a digit cancels the run

  run.size_in_megabytes = size_in_megabytes(*program, positional_count >= 2 ? positional[1] : nullptr);
  if (disk_options.size_megabytes != 0) {
    run.size_in_megabytes = disk_options.size_megabytes;  // in place of argument 2
    check_free_space();
  }
  run.report_destination = report_destination_of(positional_count >= 3 ? positional[2] : nullptr);
  print_status_line(starting_disk_tests);
  build_file_name(run.log_file_name, run.drive_character, program->log_file_tail);
  return sweep_and_report();
}

}  // namespace disk
