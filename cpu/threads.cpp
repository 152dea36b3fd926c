#include "cpu/threads.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "command_line/usage.h"
#include "cpu/memory_tests.h"
#include "cpu/processor_tests.h"
#include "run_document/machine_facts.h"
#include "run_document/vocabulary.h"
#include "runtime/clock.h"
#include "runtime/failure.h"
#include "runtime/processors.h"
#include "runtime/startup.h"
#include "runtime/streams.h"

namespace cpu {
namespace {

constexpr std::int64_t megabyte = vocabulary::bytes_per_mebibyte;

// One thread's work: its arrays and where its figures go.
struct ThreadWork {
  int index;
  char* first_rows;   // taken by the thread itself, on its first run, and kept
  char* second_rows;
  int processor;  // -1 when not pinned
  runtime::ThreadHandle handle;
};
ThreadWork thread_work[most_threads];
std::int64_t array_bytes_each = 0;  // of each of a thread's two arrays
ThreadedResults* run_results = nullptr;
TestCounts planned_counts;
int thread_count = 0;
bool pinned = false;
std::int64_t nanoseconds_per_test = 0;  // 0: each test's work once
bool steps_shown = true;
void (*on_test_starting)(int test) = nullptr;

// Before and after each test, where the threads meet.
runtime::ThreadMeeting all_threads;

// "SYSTEM: WHAT: reason" on standard error, and the run ends before it measured anything.
[[noreturn]] void refuse(const char* what, const char* reason) {
  runtime::fprintf(runtime::standard_error, "%s: %s: %s\n", runtime::program_name(), what, reason);
  runtime::exit(1);
}

// Returns 0 for text that is not a count from 1 to most_threads, which plan_threads turns into a
// usage error.
int thread_count_from(const char* text, int processors) {
  if (std::strcmp(text, "all") == 0) return processors > 0 ? processors : 1;
  int count = 0;
  // The bound on count ends the loop long before an overflow: the largest value reached is 1024 *
  // 10 + 9 = 10249. "9999999" stops at 9999 and the last line makes it 0.
  for (const char* at = text; *at != '\0' && count <= most_threads; ++at) {
    if (*at < '0' || *at > '9') return 0;
    count = count * 10 + (*at - '0');
  }
  return text[0] != '\0' && count <= most_threads ? count : 0;
}

// The work the loops' final counts show, read from this thread's own working variables.
std::int64_t operations_done(int test) {
  // In the create and copy tests test_counter holds the rows of one repetition: 10 repetitions
  // over 1000 rows are 20000 operations for create and 10000 for copy. The product is taken in 64
  // bits because large arrays could pass the 32-bit range.
  std::int64_t rows = test_counter;
  if (test == 4) return std::int64_t{repetition_counter} * rows * 2;  // create: both arrays
  if (test == 5) return std::int64_t{repetition_counter} * rows;
  return test_counter;
}

// All threads start the test together; the first of them keeps the interval
// from that start to the end of the last. For a fixed time, each thread does
// the test's work again until its time from that start is up; the unit under
// way at the stop is completed and counted, so the interval may exceed the
// time by at most the longest unit.
template <typename Test>
void timed(const ThreadWork& work, int test, Test run) {
  // The first meeting gathers threads that may have slept, the second starts
  // them from spinning.
  runtime::meet(all_threads);
  runtime::meet(all_threads);
  std::int64_t start = all_threads.reading;
  ThreadRecord& record = run_results->threads[work.index];
  if (nanoseconds_per_test == 0) {
    Interval interval = run();
    record.nanoseconds[test] = interval.nanoseconds;
    record.operations[test] = operations_done(test);
    record.units[test] = 1;
  } else {
    std::int64_t stop = start + nanoseconds_per_test;
    std::int64_t operations = 0, units = 0, now = start;
    while (now < stop) {
      run();
      operations += operations_done(test);
      ++units;
      now = runtime::nanosecond_read();
    }
    record.nanoseconds[test] = now - start;
    record.operations[test] = operations;
    record.units[test] = units;
  }
  runtime::meet(all_threads);
  if (work.index == 0) run_results->together_nanoseconds[test] = all_threads.reading - start;
}

// The index is tested first, so the other threads never read steps_shown, which run_threads sets
// after they were started.
bool prints(const ThreadWork& work) { return work.index == 0 && steps_shown; }

// On the first thread, before the test and what prepares it.
void starting(const ThreadWork& work, int test) {
  if (work.index == 0 && on_test_starting != nullptr) on_test_starting(test);
}

void print_on_first(const ThreadWork& work, const char* line, long value = 0) {
  if (prints(work)) runtime::printf(line, value);
}

void run_processor_tests(const ThreadWork& work) {
  const TestCounts& counts = planned_counts;
  starting(work, 0);
  print_on_first(work, "Executing %li null loops instructions...\n", counts.null_loop);
  timed(work, 0, [&] { return time_null_loop(counts.null_loop); });
  starting(work, 1);
  print_on_first(work, "Executing %li integer adds...\n", counts.add);
  timed(work, 1, [&] { return time_integer_adds(counts.add); });
  starting(work, 2);
  print_on_first(work, "Executing %li integer multiplication...\n", counts.multiply);
  timed(work, 2, [&] { return time_multiplication(counts.multiply); });
  // One calibration decides the count for all, as in a run on one thread;
  // the others wait at the barrier meanwhile.
  starting(work, 3);
  if (work.index == 0) {
    print_on_first(work, "Trying to determine floating point test to run, please wait...\n");
    std::int32_t calibration = calibrate_floating_point();
    print_on_first(work, "In 3 seconds %li tests were completed...\n", calibration);
    planned_counts.floating_point = floating_point_count_after(calibration, counts.floating_point);
    print_on_first(work, "Executing %li floating point...\n", planned_counts.floating_point);
  }
  timed(work, 3, [&] { return time_floating_point(counts.floating_point); });
}

void print_array_size() {
  const ThreadedResults& results = *run_results;
  runtime::printf("Each array is %lld bytes\n", static_cast<long long>(results.array_bytes));
  // Arrays four times the largest cache leave it, as STREAM sizes its arrays.
  std::int64_t cache = results.last_level_cache_bytes;
  if (cache <= 0) {
    runtime::printf("The size of the last-level cache is not known.\n");
    return;
  }
  long long cache_kilobytes = cache / 1024;
  if (results.array_bytes >= 4 * cache) {
    runtime::printf("The last-level cache is %lld KB: these rows time the memory.\n", cache_kilobytes);
  } else {
    long long beyond = (4 * cache + megabyte - 1) / megabyte;
    runtime::printf("The last-level cache is %lld KB: these rows time the caches.\n", cache_kilobytes);
    runtime::printf("Arrays of %lld MB or more, four times that cache, leave it (--array-size=%lld).\n", beyond,
                    beyond);
  }
}

template <typename Arrays>
void run_memory_tests(const ThreadWork& work, Arrays arrays) {
  const TestCounts& counts = planned_counts;
  starting(work, 4);
  if (prints(work)) {
    runtime::printf("Begining memory exercise tests....\n");
    print_array_size();
    runtime::printf("Initializing arrays....\n");
  }
  prepare_arrays(arrays);
  timed(work, 4, [&] { return time_create_arrays(arrays, counts.create_repetitions); });
  starting(work, 5);
  print_on_first(work, "Copying array data....\n");
  timed(work, 5, [&] { return time_copy_array(arrays, counts.copy_repetitions); });
  starting(work, 6);
  print_on_first(work, "Arrays being refilled....\n");
  refill_arrays(arrays);
  print_on_first(work, "Random array data moves....\n");
  timed(work, 6, [&] { return time_random_moves(arrays, counts.move_factor * counts.rows_per_array); });
}

void refuse_arrays(const char* reason) {
  char what[64];
  std::snprintf(what, sizeof what, "--array-size=%d", static_cast<int>(array_bytes_each / megabyte));
  refuse(what, reason);
}

// Each thread takes its own arrays, as the program alone would. Arrays the
// coordinating thread took for all, one after the other, lay the threads'
// arrays side by side; on a 15-CPU virtual machine the block fills of
// Create arrays then ran at a fifth of the rate beside the other threads,
// every thread but the two at the ends, while each thread's own arrays
// kept each one at about its rate alone.
void take_own_arrays(ThreadWork& work) {
  if (work.first_rows != nullptr) return;  // taken in an earlier repeat of the same plan
  auto bytes = static_cast<std::size_t>(array_bytes_each);
  work.first_rows = static_cast<char*>(std::aligned_alloc(array_alignment, bytes));
  work.second_rows = static_cast<char*>(std::aligned_alloc(array_alignment, bytes));
}

void* run_tests(void* argument) {
  ThreadWork& work = *static_cast<ThreadWork*>(argument);
  take_own_arrays(work);
  // Every thread has its arrays, or the run ends here, before it measured anything.
  runtime::meet(all_threads);
  if (work.index == 0)
    for (int index = 0; index < thread_count; ++index)
      if (thread_work[index].first_rows == nullptr || thread_work[index].second_rows == nullptr)
        refuse_arrays(std::strerror(ENOMEM));
  run_processor_tests(work);
  // The generator on the thread's own stack: the random moves write it at
  // every draw, and beside a neighbour's on one cache line (as when the
  // threads' states lay side by side in one table) every draw of both waited
  // for the line, and Random copy array reached half its rate at 15 threads.
  std::uint32_t generator = 0;
  std::int32_t rows = planned_counts.rows_per_array;
  if (rows == array_rows) run_memory_tests(work, ThreadArrays{work.first_rows, work.second_rows, rows, &generator});
  else run_memory_tests(work, SizedArrays{work.first_rows, work.second_rows, rows, &generator});
  return nullptr;
}

// The arrays of all threads must fit in the memory available; each thread takes its own.
void check_room_for_arrays(const ThreadPlan& plan) {
  std::int64_t bytes = plan.array_megabytes * megabyte;
  array_bytes_each = bytes;
  std::int64_t needed = 2 * bytes * plan.thread_count;
  std::int64_t available = run_document::available_memory_bytes();
  if (available < 0 || needed <= available) return;
  char reason[192];
  std::snprintf(reason, sizeof reason,
                "two arrays of %d MB for each of %d threads need %lld MB, and %lld MB of memory are available",
                static_cast<int>(plan.array_megabytes), plan.thread_count, static_cast<long long>(needed / megabyte),
                static_cast<long long>(available / megabyte));
  refuse_arrays(reason);
}

}  // namespace

SystemOptions system_options;

namespace {

const command_line::OptionRow system_rows[] = {
    {.name = "--threads", .value_name = "N",
     .help = "run the work on N threads at once, 1 to 1024, or \"all\"\n"
             "for one per CPU the process may use; each thread does the\n"
             "whole work with its own arrays, and the report gives the\n"
             "rate of all threads together and the spread across them",
     .text = &system_options.threads},
    {.name = "--pin", .value_name = nullptr,
     .help = "bind each thread to a CPU of its own, in the order of the\n"
             "process's affinity set; the report names the CPUs",
     .flag = &system_options.pin},
    {.name = "--array-size", .value_name = "MB",
     .help = "make each of the two arrays of the memory rows MB\n"
             "megabytes, 1 to 10240, in place of 1; the exercises cover\n"
             "the whole array, and the report says whether it is beyond\n"
             "the caches",
     .number = &system_options.array_size_megabytes, .minimum = 1, .maximum = largest_array_megabytes},
};

}  // namespace

const command_line::OptionTable system_option_rows = command_line::table_of(system_rows);

bool plan_threads(ThreadPlan& plan) {
  const SystemOptions& given = system_options;
  plan.thread_count = 1;
  plan.pinned = given.pin;
  plan.array_megabytes = given.array_size_megabytes > 0 ? given.array_size_megabytes : 1;
  plan.seconds_per_test = 0;
  bool several_threads = given.threads != nullptr || given.pin || given.array_size_megabytes > 0;
  // Only a run that names its threads asks which CPUs it may use: a run
  // without options makes the calls it always made.
  if (given.threads == nullptr && !given.pin) return several_threads;
  int processor_count = runtime::affinity_processors(plan.processors, most_threads);
  if (given.threads != nullptr) {
    plan.thread_count = thread_count_from(given.threads, processor_count);
    if (plan.thread_count < 1)
      command_line::usage_error("--threads=%s: the value must be a whole number from 1 to %d, or all", given.threads,
                                most_threads);
  }
  if (plan.pinned && plan.thread_count > processor_count)
    command_line::usage_error("--pin: %d threads, but the process may run on %d CPUs", plan.thread_count,
                              processor_count);
  return several_threads;
}

void prepare_threads(const ThreadPlan& plan, const TestCounts& counts) {
  check_room_for_arrays(plan);
  planned_counts = counts;
  planned_counts.rows_per_array = plan.array_megabytes * array_rows;
  thread_count = plan.thread_count;
  all_threads.thread_count = plan.thread_count;
  pinned = plan.pinned;
  nanoseconds_per_test = std::int64_t{plan.seconds_per_test} * 1'000'000'000;
  runtime::nanosecond_clock_on();
  thread_work[0].handle = runtime::current_thread();
  for (int index = 0; index < plan.thread_count; ++index) {
    ThreadWork& work = thread_work[index];
    work.index = index;
    work.processor = plan.pinned ? plan.processors[index] : -1;
    char what[64];
    std::snprintf(what, sizeof what, "thread %d of %d", index + 1, plan.thread_count);
    if (index > 0 && !runtime::start_thread(&work.handle, run_tests, &work)) refuse(what, std::strerror(errno));
    std::snprintf(what, sizeof what, "--pin: CPU %d", work.processor);
    if (plan.pinned && !runtime::pin_thread(work.handle, work.processor)) refuse(what, std::strerror(errno));
  }
}

void run_threads(ThreadedResults& results, bool show_steps, void (*test_starting)(int test)) {
  steps_shown = show_steps;
  on_test_starting = test_starting;
  run_results = &results;
  results.thread_count = thread_count;
  results.array_bytes = std::int64_t{planned_counts.rows_per_array} * static_cast<std::int64_t>(row_size);
  results.last_level_cache_bytes = run_document::last_level_cache_bytes();
  results.pinned = pinned;
  results.seconds_per_test = static_cast<std::int32_t>(nanoseconds_per_test / 1'000'000'000);
  for (int index = 0; index < thread_count; ++index) results.threads[index].processor = thread_work[index].processor;
  run_tests(&thread_work[0]);
  for (int index = 1; index < thread_count; ++index) runtime::join_thread(thread_work[index].handle);
  results.counts = planned_counts;
}

}  // namespace cpu
