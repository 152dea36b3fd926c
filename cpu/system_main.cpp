// SYSTEM: the CPU and memory benchmark. It takes no arguments and runs the
// same fixed work on every run: four processor tests, a calibration that
// sizes the floating-point test, three memory exercises, then the report.
#include "cpu/benchmark.h"
#include "cpu/memory_tests.h"
#include "cpu/processor_tests.h"
#include "cpu/report.h"
#include "services/startup.h"
#include "services/streams.h"
#include "services/options.h"
#include "services/usage.h"

namespace {

cpu::Results results;

void run_processor_tests(cpu::Results& run) {
  cpu::TestCounts& counts = run.counts;
  services::printf("Executing %li null loops instructions...\n", static_cast<long>(counts.null_loop));
  run.elapsed.null_loop = cpu::time_null_loop(counts.null_loop);

  services::printf("Executing %li integer adds...\n", static_cast<long>(counts.add));
  run.elapsed.integer_adds = cpu::time_integer_adds(counts.add);

  services::printf("Executing %li integer multiplication...\n", static_cast<long>(counts.multiply));
  run.elapsed.multiplication = cpu::time_multiplication(counts.multiply);

  services::printf("Trying to determine floating point test to run, please wait...\n");
  std::int32_t calibration = cpu::calibrate_floating_point();
  services::printf("In 3 seconds %li tests were completed...\n", static_cast<long>(calibration));
  counts.floating_point = cpu::floating_point_count_after(calibration, counts.floating_point);

  services::printf("Executing %li floating point...\n", static_cast<long>(counts.floating_point));
  run.elapsed.floating_point = cpu::time_floating_point(counts.floating_point);
}

void run_memory_tests(cpu::Results& run) {
  services::printf("Begining memory exercise tests....\n");
  services::printf("Each array is %d bytes\n", static_cast<int>(sizeof cpu::first_array));
  services::printf("Initializing arrays....\n");
  cpu::prepare_arrays();
  run.elapsed.create = cpu::time_create_arrays(run.counts.create_repetitions);
  run.elapsed.copy = cpu::time_copy_array(run.counts.copy_repetitions);

  services::printf("Arrays being refilled....\n");
  cpu::refill_arrays();

  services::printf("Random array data moves....\n");
  run.elapsed.random_moves = cpu::time_random_moves(run.counts.move_factor * cpu::array_rows);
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
  services::setbuf(services::standard_output, nullptr);
  results.counts = cpu::derive_counts(cpu::base_loop_count, cpu::base_memory_count);
  services::printf("\nZY-SYS Version %s  " ZY_COPYRIGHT_NOTICE "\n\t\tCompiled: %s\n\n", services::suite_version,
                   services::build_date);
  services::printf("\nStarting CPU/System tests....\n");
  results.run_start_time = cpu::clock_ms();

  run_processor_tests(results);
  run_memory_tests(results);
  cpu::print_report(results, cpu::clock_ms());
  return 0;
}
