// SYSTEM: the CPU and memory benchmark. It takes no arguments and runs the
// same fixed work on every run: four processor tests, a calibration that
// sizes the floating-point test, three memory exercises, then the report.
#include "command_line/options.h"
#include "command_line/usage.h"
#include "cpu/benchmark.h"
#include "cpu/document.h"
#include "cpu/memory_tests.h"
#include "cpu/processor_tests.h"
#include "cpu/report.h"
#include "cpu/threads.h"
#include "results/run_document.h"
#include "runtime/startup.h"
#include "runtime/streams.h"

namespace {

cpu::Results results;
cpu::ThreadPlan thread_plan;
cpu::ThreadedResults threaded_results;

void keep(cpu::Interval interval, double& milliseconds, std::int64_t& nanoseconds) {
  milliseconds = interval.milliseconds;
  nanoseconds = interval.nanoseconds;
}

void run_processor_tests(cpu::Results& run) {
  cpu::TestCounts& counts = run.counts;
  services::printf("Executing %li null loops instructions...\n", static_cast<long>(counts.null_loop));
  keep(cpu::time_null_loop(counts.null_loop), run.elapsed.null_loop, run.elapsed_ns.null_loop);

  services::printf("Executing %li integer adds...\n", static_cast<long>(counts.add));
  keep(cpu::time_integer_adds(counts.add), run.elapsed.integer_adds, run.elapsed_ns.integer_adds);

  services::printf("Executing %li integer multiplication...\n", static_cast<long>(counts.multiply));
  keep(cpu::time_multiplication(counts.multiply), run.elapsed.multiplication, run.elapsed_ns.multiplication);

  services::printf("Trying to determine floating point test to run, please wait...\n");
  std::int32_t calibration = cpu::calibrate_floating_point();
  services::printf("In 3 seconds %li tests were completed...\n", static_cast<long>(calibration));
  counts.floating_point = cpu::floating_point_count_after(calibration, counts.floating_point);

  services::printf("Executing %li floating point...\n", static_cast<long>(counts.floating_point));
  keep(cpu::time_floating_point(counts.floating_point), run.elapsed.floating_point,
       run.elapsed_ns.floating_point);
}

void run_memory_tests(cpu::Results& run) {
  services::printf("Begining memory exercise tests....\n");
  services::printf("Each array is %d bytes\n", static_cast<int>(sizeof cpu::first_array));
  services::printf("Initializing arrays....\n");
  cpu::prepare_arrays();
  keep(cpu::time_create_arrays(run.counts.create_repetitions), run.elapsed.create, run.elapsed_ns.create);
  keep(cpu::time_copy_array(run.counts.copy_repetitions), run.elapsed.copy, run.elapsed_ns.copy);

  services::printf("Arrays being refilled....\n");
  cpu::refill_arrays();

  services::printf("Random array data moves....\n");
  keep(cpu::time_random_moves(run.counts.move_factor * cpu::array_rows), run.elapsed.random_moves,
       run.elapsed_ns.random_moves);
}

constexpr services::ProgramUsage system_usage = {
    "SYSTEM", services::system_program, "[OPTION]... [argument]...",
    "Times a null loop, integer additions and multiplications, floating-point\n"
    "multiplications and three exercises over two 1 MB arrays of strings.",
    "Arguments after the options are ignored: the work is the same on every run.\n"
    "SYSTEM reads no input and writes no file.\n"
    "\n"
    "Exit status: 0 after a completed run, 2 after a usage error.\n",
};

}  // namespace

// Arguments after the options are ignored: the work is the same on every run.
int program_main(int argument_count, char** arguments) {
  services::take_options(system_usage, argument_count, arguments);
  bool several_threads = cpu::plan_threads(thread_plan);
  services::prepare_run_document();
  results.counts = cpu::derive_counts(cpu::base_loop_count, cpu::base_memory_count);
  if (several_threads) cpu::prepare_threads(thread_plan, results.counts);
  services::setbuf(services::standard_output, nullptr);
  services::printf("\nZY-SYS Version %s  " ZY_COPYRIGHT_NOTICE "\n\t\tCompiled: %s\n\n", services::suite_version,
                   services::build_date);
  services::printf("\nStarting CPU/System tests....\n");
  cpu::IntervalStart run_start = cpu::interval_start();
  results.run_start_time = run_start.milliseconds;
  int positional = services::options.first_positional;
  if (several_threads) {
    cpu::run_threads(threaded_results);
    cpu::Interval whole_run = cpu::interval_end(run_start);
    cpu::print_threaded_report(threaded_results, static_cast<double>(whole_run.nanoseconds) / 1e9);
    return cpu::end_of_threaded_run(threaded_results, whole_run.nanoseconds, argument_count - positional,
                                    arguments + positional);
  }

  run_processor_tests(results);
  run_memory_tests(results);
  cpu::Interval whole_run = cpu::interval_end(run_start);
  cpu::print_report(results, run_start.milliseconds + whole_run.milliseconds);
  return cpu::end_of_run(results, whole_run.nanoseconds, argument_count - positional, arguments + positional);
}
