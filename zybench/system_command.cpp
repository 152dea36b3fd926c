#include "zybench/system_command.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "command_line/options.h"
#include "command_line/usage.h"
#include "cpu/benchmark.h"
#include "cpu/document.h"
#include "cpu/one_thread.h"
#include "cpu/report.h"
#include "cpu/threads.h"
#include "run_document/median.h"
#include "run_document/run_document.h"
#include "run_document/vocabulary.h"
#include "runtime/clock.h"
#include "runtime/startup.h"
#include "runtime/streams.h"
#include "runtime/termination.h"
#include "zybench/command_line.h"
#include "zybench/history_record.h"
#include "zybench/progress.h"
#include "zybench/report.h"
#include "zybench/watcher.h"

namespace zybench {
namespace {

constexpr int default_repeats = 3;

// Holds one repeat at a time and is reset before each; what must outlast a repeat goes into rows,
// indexed by repeat and then by test.
cpu::Results results;
cpu::ReportRow rows[most_repeats][cpu::report_row_count];

// With --threads, --pin or --array-size: the run on threads of its own, and
// each thread's rate in each test and repeat, for the spread across threads.
cpu::ThreadPlan thread_plan;
cpu::ThreadedResults threaded;
// Taken for the threads and repeats of the run alone, when it has threads.
double* thread_rates = nullptr;
int rate_threads = 0;
int rates_per_thread = 0;  // the repeats

// A thread's rates in a test, one per repeat.
double* rates_of(int test, int thread) {
  return thread_rates + (static_cast<std::ptrdiff_t>(test) * rate_threads + thread) * rates_per_thread;
}

void take_thread_rates(int thread_count, int repeats) {
  rate_threads = thread_count;
  rates_per_thread = repeats;
  std::size_t count = static_cast<std::size_t>(cpu::timed_test_count) * static_cast<std::size_t>(thread_count) *
                      static_cast<std::size_t>(repeats);
  thread_rates = static_cast<double*>(std::calloc(count, sizeof(double)));
  if (thread_rates != nullptr) return;
  runtime::fprintf(runtime::standard_error, "zybench: --threads=%d: no memory for each thread's rates\n", thread_count);
  runtime::exit(1);
}

double median_of(double* values, int count) { return run_document::median_of(values, static_cast<std::size_t>(count)); }

// "null_loop" as "null loop".
void label_of(const char* name, char (&label)[32]) {
  // The bound keeps one byte for the terminating zero, so a name of more than 31 characters is
  // cut.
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
  double nanoseconds[most_repeats], rates[most_repeats], bytes_rates[most_repeats];
  int rated = 0;  // the repeats with a rate, their rates first in rates and bytes_rates
  for (int r = 0; r < repeats; ++r) {
    nanoseconds[r] = static_cast<double>(rows[r][test].elapsed_ns);
    if (!rate_of(static_cast<double>(rows[r][test].operations), nanoseconds[r], rates[rated])) continue;
    rate_of(static_cast<double>(rows[r][test].bytes) / 1e6, nanoseconds[r], bytes_rates[rated]);
    ++rated;
  }
  double median_ns = median_of(nanoseconds, repeats);
  double median_rate = median_of(rates, rated);
  char spread[24] = "-", rate[24], bytes_rate[24] = "";
  if (rated >= 2 && median_rate > 0)
    std::snprintf(spread, sizeof spread, "%.1f", (rates[rated - 1] - rates[0]) / median_rate * 100.0);
  figure_cell(rate, rated > 0, "%.0f", median_rate);
  // A memory row's MB/s is the median of the repeats' own MB/s, as its operations/s are.
  if (rows[0][test].bytes != 0)
    figure_cell(bytes_rate, rated > 0, "%.1f", median_of(bytes_rates, rated));
  char label[32];
  label_of(rows[0][test].name, label);
  char line[128];
  std::snprintf(line, sizeof line, "%-19s%10.3f%10s%16s%10s", label, median_ns / 1e9, spread, rate, bytes_rate);
  append_line(text, line);
}

// Each thread's rate as the median of its repeats, across the threads.
void write_thread_spread(int repeats, ReportText& text) {
  int threads = threaded.thread_count;
  append(text, "\nEach thread alone, operations/s (the median of its repeats), across threads:\n");
  append(text, "%-19s%16s%16s%16s\n", "test", "minimum", "median", "maximum");
  for (int test = 0; test < cpu::report_row_count; ++test) {
    double medians[cpu::most_threads];
    for (int thread = 0; thread < threads; ++thread) medians[thread] = median_of(rates_of(test, thread), repeats);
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
  int seconds_per_test = several_threads ? threaded.seconds_per_test : 0;
  if (seconds_per_test > 0)
    append(text, "zybench system: SYSTEM's tests, each for %d s, %d repeat%s\n", seconds_per_test, repeats,
           repeats == 1 ? "" : "s");
  else append(text, "zybench system: SYSTEM's work, %d repeat%s\n", repeats, repeats == 1 ? "" : "s");
  if (several_threads) write_threads_line(text);
  append(text, "\n");
  append(text, "%-19s%10s%10s%16s%10s\n", "test", "seconds", "spread %", "operations/s", "MB/s");
  for (int test = 0; test < cpu::report_row_count; ++test) write_row(test, repeats, text);
  append(text, "\nseconds and operations/s are the median of the repeats, spread is (largest -\n"
               "smallest) / median of operations/s; MB/s: 10^6 bytes a second (memory rows).\n");
  if (!several_threads) return;
  if (seconds_per_test > 0)
    append(text, "For %d s, each thread did a test's work again and again, and completed the one\n"
                 "under way at the stop; seconds run from the threads' common start to the end\n"
                 "of the last, and operations/s and MB/s are all the work done in them.\n",
           seconds_per_test);
  else if (threaded.thread_count > 1)
    append(text, "With %d threads, seconds run from their common start to the end of the last, and\n"
                 "operations/s and MB/s are those of all threads together.\n",
           threaded.thread_count);
  write_thread_spread(repeats, text);
}

// What the progress line reads while the tests run: the test and repeat
// running, when its step began, and each step's time in the first repeat.
std::atomic<int> test_now{0};
std::atomic<int> repeat_now{1};
std::atomic<std::int64_t> step_started_ns{0};
std::int64_t first_repeat_steps[cpu::report_row_count];  // written in repeat 1, read from repeat 2
std::int64_t run_started_ns = 0;
int repeats_planned = 1;
char test_labels[cpu::report_row_count][32];

// Before each test, outside its interval.
void on_test_starting(int test) {
  std::int64_t now = runtime::nanosecond_read();
  if (repeat_now.load() == 1 && test > 0) first_repeat_steps[test - 1] = now - step_started_ns.load();
  step_started_ns.store(now);
  test_now.store(test);
  // The copy test of the program's arrays writes a line of its own inside its interval.
  if (test == 5) pause_progress();
  if (test == 6) resume_progress();
}

void on_repeat_ended(int repeat) {
  if (repeat == 1)
    first_repeat_steps[cpu::report_row_count - 1] = runtime::nanosecond_read() - step_started_ns.load();
  repeat_now.store(repeat + 1);
}

void refresh_system_progress(void*) {
  SystemProgress progress;
  progress.repeat = repeat_now.load();
  progress.test = test_now.load();
  std::int64_t started = step_started_ns.load();
  if (progress.repeat > repeats_planned) return;  // the report follows
  progress.test_name = test_labels[progress.test];
  progress.repeats = repeats_planned;
  std::int64_t now = runtime::nanosecond_read();
  progress.elapsed_ns = now - run_started_ns;
  progress.left_ns = system_time_left(first_repeat_steps, cpu::report_row_count, progress.test, progress.repeat,
                                      progress.repeats, started, now);
  char line[progress_capacity];
  format_system_progress(line, progress);
  show_progress_line(line);
}

void on_system_signal(int signal_number, void*) {
  stop_progress();
  end_by_signal(signal_number);
}

// With --json or a history, the run's one document: each repeat's rows go in as it ends.
cpu::RepeatedDocument document;
bool document_wanted = false;

// One repeat on the threads: its rows of all threads together.
void run_threads_once(int repeat, void (*test_starting)(int)) {
  cpu::prepare_threads(thread_plan, results.counts);
  cpu::run_threads(threaded, false, test_starting);
  cpu::threaded_rows(threaded, rows[repeat]);
  for (int test = 0; test < cpu::report_row_count; ++test)
    for (int thread = 0; thread < threaded.thread_count; ++thread)
      rates_of(test, thread)[repeat] = cpu::thread_rate(threaded.threads[thread], test);
  if (document_wanted) cpu::add_threaded_repeat(document, threaded);
}

// One repeat on this thread, with the program's own arrays.
void run_once(int repeat, void (*test_starting)(int)) {
  cpu::run_one_thread(results, false, test_starting);
  cpu::report_rows(results, rows[repeat]);
  if (document_wanted) cpu::add_repeat(document, results);
}

constexpr char system_details[] =
    "A default run does SYSTEM's seven tests (a null loop, integer additions and\n"
    "multiplications, floating-point multiplications after a three-second\n"
    "calibration, and three exercises over two 1 MiB arrays) 3 times, and reports\n"
    "the median of each. --threads, --pin and --array-size do the work as\n"
    "SYSTEM(1) says: on several threads at once, or on larger arrays.\n"
    "With --threads, --time=SECONDS has each thread repeat each test's work for\n"
    "that time, as a load generator counts, in place of doing it once; without\n"
    "--threads, it is refused, since the run is then SYSTEM's own fixed work.\n"
    "Progress (the test, the repeat, the time left) is shown on standard error\n"
    "when it is a terminal. With --json the run's document, every repeat's rows\n"
    "in it, is one line of standard output.\n"
    "\n"
    "Exit status: 0 after a completed run, 1 after an error (arrays beyond the\n"
    "memory available, a document or report that could not be written), 2 after\n"
    "a usage error.\n";

}  // namespace

int run_system_command(int argument_count, char** arguments) {
  static const command_line::ProgramUsage usage = {
      "zybench system", cpu::system_option_rows, true, "[OPTION]...",
      "Times SYSTEM's processor and memory tests, repeated, and reports the median\n"
      "of each.",
      system_details, system_command_rows};
  char* none[1];
  take_command_line(usage, argument_count, arguments, none, 0);
  bool several_threads = cpu::plan_threads(thread_plan);
  // Without --threads the run is SYSTEM's own, on its static arrays: fixed work only.
  if (front_end_options.time_seconds > 0 && cpu::system_options.threads == nullptr)
    command_line::usage_error("--time=%d: needs --threads; without it the run is SYSTEM's own fixed work",
                              static_cast<int>(front_end_options.time_seconds));
  thread_plan.seconds_per_test = front_end_options.time_seconds;
  check_history_options();
  // The history records the document --json would write, so it is made either way.
  document_wanted = command_line::options.json || history_on();
  run_document::take_document_start(document_wanted);
  run_document::move_console_for_document(command_line::options.json);
  // The report's seconds and rates are the nanosecond clock's, with or without --json.
  runtime::nanosecond_clock_on();
  runtime::setbuf(runtime::standard_error, nullptr);
  runtime::Stream* report_stream = runtime::console();
  runtime::set_console(runtime::standard_error);  // SYSTEM's own lines, apart from the report
  bool show_progress = !front_end_options.quiet && isatty(2) == 1;
  int repeats = front_end_options.repeat > 0 ? front_end_options.repeat : default_repeats;
  repeats_planned = repeats;
  for (int test = 0; test < cpu::report_row_count; ++test) label_of(vocabulary::system_row_names[test], test_labels[test]);
  if (document_wanted) cpu::begin_repeated_document(document, repeats, "zybench");
  run_started_ns = runtime::nanosecond_read();
  step_started_ns.store(run_started_ns);
  if (show_progress) start_watcher(refresh_system_progress, on_system_signal, nullptr);
  // The progress line in place of SYSTEM's own step lines, which are never shown.
  void (*test_starting)(int) = show_progress ? on_test_starting : nullptr;
  cpu::IntervalStart start = cpu::interval_start();
  if (several_threads) take_thread_rates(thread_plan.thread_count, repeats);
  for (int r = 0; r < repeats; ++r) {
    results = cpu::Results{};
    results.counts = cpu::derive_counts(cpu::base_loop_count, cpu::base_memory_count);
    if (several_threads) run_threads_once(r, test_starting);
    else run_once(r, test_starting);
    on_repeat_ended(r + 1);
  }
  cpu::Interval whole_run = cpu::interval_end(start);
  stop_progress();
  std::string document_text;
  bool made = true;
  // Made whole before the report, which ends with the verdict against the history.
  if (document_wanted) {
    made = cpu::end_repeated_document(document, whole_run.nanoseconds, several_threads ? &threaded : nullptr, false) == 0;
    if (made) document_text.assign(document.document.text, document.document.length);
    run_document::json_release(document.document);
  }
  int status = 0;
  RunHistory run_history;
  std::string verdict = compare_with_history(document_text, run_history);
  static ReportText text;
  write_system_report(repeats, several_threads, text);
  runtime::fwrite(text.bytes, 1, text.length, report_stream);
  runtime::fwrite(verdict.data(), 1, verdict.size(), report_stream);
  if (command_line::options.json) {
    std::string line = document_text + "\n";
    runtime::hold_termination();
    bool written = made && runtime::fwrite(line.data(), 1, line.size(), runtime::standard_output) == line.size();
    written = runtime::fflush(runtime::standard_output) == 0 && written;
    runtime::release_termination();
    if (!written) status = 1;
  }
  record_in_history(document_text, run_history);
  return status;
}

}  // namespace zybench
