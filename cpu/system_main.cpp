// SYSTEM: the CPU and memory benchmark. It takes no arguments and runs the
// same fixed work on every run: four processor tests, a calibration that
// sizes the floating-point test, three memory exercises, then the report.
#include "command_line/options.h"
#include "command_line/usage.h"
#include "cpu/benchmark.h"
#include "cpu/document.h"
#include "cpu/one_thread.h"
#include "cpu/report.h"
#include "cpu/threads.h"
#include "run_document/run_document.h"
#include "runtime/startup.h"
#include "runtime/streams.h"

namespace {

cpu::Results results;
cpu::ThreadPlan thread_plan;
cpu::ThreadedResults threaded_results;

const command_line::ProgramUsage system_usage = {
    "SYSTEM", cpu::system_option_rows, true, "[OPTION]... [argument]...",
    "Times a null loop, integer additions and multiplications, floating-point\n"
    "multiplications and three exercises over two 1 MB arrays of strings.",
    "Arguments after the options are ignored: the work is the same on every run.\n"
    "SYSTEM reads no input and writes no file.\n"
    "\n"
    "Exit status: 0 after a completed run, 1 when the output was lost, 2 after a\n"
    "usage error.\n",
};

}  // namespace

// Arguments after the options are ignored: the work is the same on every run.
int program_main(int argument_count, char** arguments) {
  command_line::take_options(system_usage, argument_count, arguments);
  bool several_threads = cpu::plan_threads(thread_plan);
  run_document::take_document_start(command_line::options.json);
  run_document::move_console_for_document(command_line::options.json);
  results.counts = cpu::derive_counts(cpu::base_loop_count, cpu::base_memory_count);
  if (several_threads) cpu::prepare_threads(thread_plan, results.counts);
  runtime::setbuf(runtime::standard_output, nullptr);
  runtime::printf("\nZY-SYS Version %s  " ZY_COPYRIGHT_NOTICE "\n\t\tCompiled: %s\n\n", runtime::suite_version,
                  runtime::build_date);
  runtime::printf("\nStarting CPU/System tests....\n");
  cpu::IntervalStart run_start = cpu::interval_start();
  results.run_start_time = run_start.milliseconds;
  int positional = command_line::options.first_positional;
  if (several_threads) {
    cpu::run_threads(threaded_results);
    cpu::Interval whole_run = cpu::interval_end(run_start);
    cpu::print_threaded_report(threaded_results, static_cast<double>(whole_run.nanoseconds) / 1e9);
    return cpu::end_of_threaded_run(threaded_results, whole_run.nanoseconds, argument_count - positional,
                                    arguments + positional);
  }

  cpu::run_one_thread(results);
  cpu::Interval whole_run = cpu::interval_end(run_start);
  cpu::print_report(results, run_start.milliseconds + whole_run.milliseconds);
  return cpu::end_of_run(results, whole_run.nanoseconds, argument_count - positional, arguments + positional);
}
