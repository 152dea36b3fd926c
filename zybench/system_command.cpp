#include "zybench/system_command.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "command_line/options.h"
#include "command_line/usage.h"
#include "cpu/benchmark.h"
#include "cpu/document.h"
#include "cpu/one_thread.h"
#include "cpu/report.h"
#include "cpu/threads.h"
#include "results/run_document.h"
#include "runtime/startup.h"
#include "runtime/streams.h"
#include "zybench/command_line.h"
#include "zybench/report.h"

namespace zybench {
namespace {

constexpr int default_repeats = 3;

cpu::Results results;
cpu::ReportRow rows[most_repeats][cpu::report_row_count];

// With --threads, --pin or --array-size: the run on threads of its own, and
// each thread's rate in each test and repeat, for the spread across threads.
cpu::ThreadPlan thread_plan;
cpu::ThreadedResults threaded;
double thread_rates[cpu::timed_test_count][cpu::most_threads][most_repeats];

double median_of(double* values, int count) {
  std::sort(values, values + count);
  return count % 2 == 1 ? values[count / 2] : (values[count / 2 - 1] + values[count / 2]) / 2.0;
}

// "null_loop" as "null loop".
void label_of(const char* name, char (&label)[32]) {
  std::size_t used = 0;
  for (; name[used] != '\0' && used + 1 < sizeof label; ++used) label[used] = name[used] == '_' ? ' ' : name[used];
  label[used] = '\0';
}

// A rate over a measured interval; false for an interval of no clock tick,
// which has no rate (and is never divided by).
bool rate_of(double amount, double nanoseconds, double& rate) {
  if (!(nanoseconds > 0)) return false;
  rate = amount / (nanoseconds / 1e9);
  return true;
}

// A cell that shows "-" where there is no figure.
void figure_cell(char (&cell)[24], bool known, const char* format, double value) {
  if (known) std::snprintf(cell, sizeof cell, format, value);
  else std::snprintf(cell, sizeof cell, "-");
}

void write_row(int test, int repeats, ReportText& text) {
  double nanoseconds[most_repeats], rates[most_repeats];
  int rated = 0;  // the repeats with a rate, their rates first in rates
  for (int r = 0; r < repeats; ++r) {
    nanoseconds[r] = static_cast<double>(rows[r][test].elapsed_ns);
    if (rate_of(static_cast<double>(rows[r][test].operations), nanoseconds[r], rates[rated])) ++rated;
  }
  double median_ns = median_of(nanoseconds, repeats);
  double median_rate = rated > 0 ? median_of(rates, rated) : 0.0;
  char spread[24] = "-", rate[24], bytes_rate[24] = "";
  if (rated >= 2 && median_rate > 0)
    std::snprintf(spread, sizeof spread, "%.1f", (rates[rated - 1] - rates[0]) / median_rate * 100.0);
  figure_cell(rate, rated > 0, "%.0f", median_rate);
  double megabytes = 0.0;
  if (rows[0][test].bytes != 0) {
    bool known = rate_of(static_cast<double>(rows[0][test].bytes) / 1e6, median_ns, megabytes);
    figure_cell(bytes_rate, known, "%.1f", megabytes);
  }
  char label[32];
  label_of(rows[0][test].name, label);
  char line[128];
  std::snprintf(line, sizeof line, "%-19s%10.3f%10s%16s%10s", label, median_ns / 1e9, spread, rate, bytes_rate);
  append_line(text, line);
}

// Each thread's rate as the median of its repeats, across the threads.
void write_thread_spread(int repeats, ReportText& text) {
  int threads = threaded.thread_count;
  append(text, "\nEach thread alone, operations/s (the median of its repeats), across the threads:\n");
  append(text, "%-19s%16s%16s%16s\n", "test", "minimum", "median", "maximum");
  for (int test = 0; test < cpu::report_row_count; ++test) {
    double medians[cpu::most_threads];
    for (int thread = 0; thread < threads; ++thread) medians[thread] = median_of(thread_rates[test][thread], repeats);
    double median = median_of(medians, threads);
    char label[32];
    label_of(rows[0][test].name, label);
    append(text, "%-19s%16.0f%16.0f%16.0f\n", label, medians[0], median, medians[threads - 1]);
  }
}

// "4 threads, pinned to CPUs 0 1 2 3, each with two arrays of 1048576 bytes"
void write_threads_line(ReportText& text) {
  append(text, "%d thread%s, ", threaded.thread_count, threaded.thread_count == 1 ? "" : "s");
  if (threaded.pinned) {
    append(text, "pinned to CPU%s", threaded.thread_count == 1 ? "" : "s");
    for (int thread = 0; thread < threaded.thread_count; ++thread) append(text, " %d", threaded.threads[thread].processor);
  } else {
    append(text, "not pinned");
  }
  append(text, ", %s two arrays of %lld bytes\n", threaded.thread_count == 1 ? "with" : "each with",
         static_cast<long long>(threaded.array_bytes));
}

void write_system_report(int repeats, bool several_threads, ReportText& text) {
  append(text, "zybench system: SYSTEM's work, %d repeat%s\n", repeats, repeats == 1 ? "" : "s");
  if (several_threads) write_threads_line(text);
  append(text, "\n");
  append(text, "%-19s%10s%10s%16s%10s\n", "test", "seconds", "spread %", "operations/s", "MB/s");
  for (int test = 0; test < cpu::report_row_count; ++test) write_row(test, repeats, text);
  append(text, "\nseconds and operations/s are the median of the repeats, spread is (largest -\n"
               "smallest) / median of operations/s; MB/s: 10^6 bytes a second of the memory rows.\n");
  if (!several_threads) return;
  if (threaded.thread_count > 1)
    append(text, "With %d threads, seconds run from their common start to the end of the last, and\n"
                 "operations/s and MB/s are those of all threads together.\n",
           threaded.thread_count);
  write_thread_spread(repeats, text);
}

// With --json, the run's one document: each repeat's rows go in as it ends.
cpu::RepeatedDocument document;

// One repeat on the threads: its rows of all threads together.
void run_threads_once(int repeat, bool show_steps) {
  cpu::prepare_threads(thread_plan, results.counts);
  cpu::run_threads(threaded, show_steps);
  cpu::threaded_rows(threaded, rows[repeat]);
  for (int test = 0; test < cpu::report_row_count; ++test)
    for (int thread = 0; thread < threaded.thread_count; ++thread)
      thread_rates[test][thread][repeat] = cpu::thread_rate(threaded.threads[thread], test);
  if (services::options.json) cpu::add_threaded_repeat(document, threaded);
}

// One repeat on this thread, with the program's own arrays.
void run_once(int repeat, bool show_steps) {
  cpu::run_one_thread(results, show_steps);
  cpu::report_rows(results, rows[repeat]);
  if (services::options.json) cpu::add_repeat(document, results);
}

constexpr char system_details[] =
    "A default run does SYSTEM's seven tests (a null loop, integer additions and\n"
    "multiplications, floating-point multiplications after a three-second\n"
    "calibration, and three exercises over two 1 MiB arrays) 3 times, and reports\n"
    "the median of each. --threads, --pin and --array-size do the work as\n"
    "SYSTEM(1) says: on several threads at once, or on larger arrays.\n"
    "Each test's step is shown on standard error when it is\n"
    "a terminal. With --json the run's document, every repeat's rows in it, is\n"
    "one line of standard output.\n"
    "\n"
    "Exit status: 0 after a completed run, 1 after an error (arrays beyond the\n"
    "memory available, a document or report that could not be written), 2 after\n"
    "a usage error.\n";

}  // namespace

int run_system_command(int argument_count, char** arguments) {
  static const services::ProgramUsage usage = {
      "zybench system", cpu::system_option_rows, true, "[OPTION]...",
      "Times SYSTEM's processor and memory tests, repeated, and reports the median\n"
      "of each.",
      system_details, system_command_rows};
  char* none[1];
  take_command_line(usage, argument_count, arguments, none, 0);
  bool several_threads = cpu::plan_threads(thread_plan);
  services::prepare_run_document();
  // The report's seconds and rates are the nanosecond clock's, with or without --json.
  services::nanosecond_clock_on();
  services::setbuf(services::standard_error, nullptr);
  services::Stream* report_stream = services::console();
  services::set_console(services::standard_error);  // the steps' lines, apart from the report
  bool show_steps = !front_end_options.quiet && isatty(2) == 1;
  int repeats = front_end_options.repeat > 0 ? front_end_options.repeat : default_repeats;
  if (services::options.json) cpu::begin_repeated_document(document, repeats, "zybench");
  cpu::IntervalStart start = cpu::interval_start();
  for (int r = 0; r < repeats; ++r) {
    results = cpu::Results{};
    results.counts = cpu::derive_counts(cpu::base_loop_count, cpu::base_memory_count);
    if (several_threads) run_threads_once(r, show_steps);
    else run_once(r, show_steps);
  }
  cpu::Interval whole_run = cpu::interval_end(start);
  static ReportText text;
  write_system_report(repeats, several_threads, text);
  services::fwrite(text.bytes, 1, text.length, report_stream);
  if (!services::options.json) return 0;
  return cpu::end_repeated_document(document, whole_run.nanoseconds, several_threads ? &threaded : nullptr);
}

}  // namespace zybench
