#include "zybench/disk_command.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "disk/parameters.h"
#include "disk/status_lines.h"
#include "disk/sweep.h"
#include "runtime/clock.h"
#include "runtime/failure.h"
#include "results/machine_facts.h"
#include "command_line/options.h"
#include "runtime/platform.h"
#include "transfers/drive_space.h"
#include "transfers/queued_transfers.h"
#include "results/run_document.h"
#include "runtime/startup.h"
#include "runtime/streams.h"
#include "command_line/usage.h"
#include "zybench/command_line.h"
#include "zybench/document.h"
#include "zybench/jobs.h"
#include "zybench/progress.h"
#include "zybench/report.h"
#include "zybench/watcher.h"

namespace zybench {
namespace {

// A default run: ZYDISK's six record sizes on a file of ZYDISK's largest
// size, three times for a median, through direct I/O: about a minute on a
// virtio disk that does some 15000 small records a second.
constexpr std::int32_t default_disk_megabytes = 15;
constexpr std::int32_t default_transfer_megabytes = 40;
constexpr std::int32_t default_repeats = 3;
constexpr char scratch_name[] = "zybench.$$$";

DiskResults results;
disk::ProgramParameters parameters;           // the work's row, under zybench's name
disk::RecordSize sizes[most_record_sizes];
char scratch_path[4096];
char* positional[1];
int positional_count = 0;

// What the watcher reads while the passes run.
std::atomic<int> completed_passes{0};
std::atomic<bool> pass_running{false};  // pass completed_passes of the plan
std::atomic<std::int64_t> pass_started_ns{-1};
std::atomic<bool> finishing{false};
std::int64_t run_started_ns = 0;
double planned_bytes[most_passes];
int planned_count = 0;
int repeat_now = 1;
int passes_taken = 0;   // of the pass table, in the current sweep

// The sweep runs one record size at a time, each into a pass table of its own.
disk::SweepPlan sweep_plan;
disk::SweepResults sweep;
int size_now = 0;       // the record size running, an index of sizes
services::LatencyHistogram* histograms = nullptr;  // one per planned pass, in pass order
// With several jobs, each job's own beside them: planned_count for each job,
// job 1's first; histograms then holds them merged, all jobs' records.
services::LatencyHistogram* job_histograms = nullptr;

void take_latency(PassResult& pass, const services::LatencyHistogram& histogram) {
  pass.histogram = &histogram;
  pass.latency = {true, static_cast<std::int64_t>(services::latency_percentile_ns(histogram, 500000)),
                  static_cast<std::int64_t>(services::latency_percentile_ns(histogram, 990000)),
                  static_cast<std::int64_t>(services::latency_percentile_ns(histogram, 999000))};
}

// With several jobs, the passes that have ended on every job: the pass of
// all jobs together, then each job's share of it.
void take_jobs_passes(int passes_ended) {
  const Mode& mode = results.mode;
  for (; passes_taken < passes_ended && results.pass_count < most_passes; ++passes_taken) {
    PassResult& pass = results.passes[results.pass_count];
    pass.record_bytes = sizes[size_now].bytes;
    pass.pass = passes_taken % parameters.passes_per_record_size;
    pass.repeat = repeat_now;
    pass.record_count = 0;
    pass.nanoseconds = together_nanoseconds(passes_taken);
    pass.milliseconds = static_cast<double>(pass.nanoseconds) / 1e6;
    services::LatencyHistogram& all_jobs = histograms[results.pass_count];
    services::latency_clear(all_jobs);
    for (int job = 1; job <= mode.jobs; ++job) {
      const disk::SweepResults& own = job_results(job);
      JobPass& share = results.job_passes[results.job_pass_count++];
      share.pass_index = results.pass_count;
      share.job = job;
      share.record_count = static_cast<std::int64_t>(own.passes[passes_taken].byte_count / pass.record_bytes);
      share.nanoseconds = own.nanoseconds[passes_taken];
      share.milliseconds = own.passes[passes_taken].time;
      share.histogram = &own.latency[passes_taken];
      services::latency_merge(all_jobs, *share.histogram);
      pass.record_count += share.record_count;
    }
    take_latency(pass, all_jobs);
    ++results.pass_count;
  }
  completed_passes.store(results.pass_count, std::memory_order_release);
}

// With several jobs, the passes that every job completed: a job that failed
// completed fewer than the others, and a pass it did not do is no pass of
// the run. Read at a pass's start, after the meeting that ended the one
// before, when each job has counted its own.
int passes_every_job_completed() {
  int ended = job_results(1).completed;
  for (int job = 2; job <= results.mode.jobs && ended > passes_taken; ++job)
    ended = std::min(ended, job_results(job).completed);
  return ended;
}

// The passes of the pass table not yet in the results.
void take_completed_passes() {
  if (results.mode.jobs > 1) return take_jobs_passes(passes_every_job_completed());
  for (; passes_taken < sweep.completed && results.pass_count < most_passes; ++passes_taken) {
    const disk::PassRecord& record = sweep.passes[passes_taken];
    PassResult& pass = results.passes[results.pass_count++];
    pass.record_bytes = sizes[size_now].bytes;
    pass.pass = passes_taken % parameters.passes_per_record_size;
    pass.repeat = repeat_now;
    pass.record_count = static_cast<std::int64_t>(record.byte_count / pass.record_bytes);
    pass.nanoseconds = sweep.nanoseconds[passes_taken];
    pass.milliseconds = record.time;
    if (sweep.latency != nullptr) take_latency(pass, sweep.latency[passes_taken]);
  }
  completed_passes.store(results.pass_count, std::memory_order_release);
}

// Before each pass, outside its interval: where the progress line learns what runs.
void on_pass_starting(void*, int, disk::Pass) {
  pass_running.store(false);
  take_completed_passes();
  pass_started_ns.store(services::nanosecond_read());
  pass_running.store(true);
}

// The records of a planned pass so far, read from its histograms while the
// passes' thread fills them: an aligned word is read whole, and a count a
// moment old only shows a rate a moment old.
std::int64_t records_so_far(int pass_index) {
  if (pass_index < 0 || pass_index >= planned_count || histograms == nullptr) return 0;
  if (results.mode.jobs <= 1) return static_cast<std::int64_t>(__atomic_load_n(&histograms[pass_index].count, __ATOMIC_RELAXED));
  std::uint64_t records = 0;
  for (int job = 0; job < results.mode.jobs; ++job) {
    const services::LatencyHistogram& own = job_histograms[static_cast<std::ptrdiff_t>(job) * planned_count + pass_index];
    records += __atomic_load_n(&own.count, __ATOMIC_RELAXED);
  }
  return static_cast<std::int64_t>(records);
}

void refresh_progress() {
  int completed = completed_passes.load(std::memory_order_acquire);
  RunningPass running;
  running.running = pass_running.load();
  running.started_ns = pass_started_ns.load();
  // A pass starting meanwhile is shown at the next refresh.
  if (completed_passes.load(std::memory_order_acquire) != completed) return;
  if (running.running) running.records_done = records_so_far(completed);
  ProgressSnapshot snapshot = snapshot_of(results, completed, running, run_started_ns, services::nanosecond_read(),
                                          planned_bytes, planned_count);
  char line[progress_capacity];
  format_progress(line, snapshot);
  show_progress_line(line);
}

void print_report() {
  static ReportText text;
  text = ReportText{};
  write_report(results, text);
  services::fwrite(text.bytes, 1, text.length, services::console());
}

int finish(const DocumentExit& exit) {
  stop_progress();
  // A run that failed before its first pass has only its error line to say.
  if (results.pass_count > 0 || results.ending != Ending::failed) print_report();
  if (!services::options.json) return exit.status;
  // The options as the document records them: direct unless --cached.
  services::DocumentOptions given{!front_end_options.cached, front_end_options.queue_depth,
                                  front_end_options.size_megabytes};
  // Flushed here: a run ended by a signal ends without the flush at exit.
  bool written = write_document(results, exit, given, positional_count, positional);
  return services::fflush(services::standard_output) == 0 && written ? exit.status : 1;
}

// An error inside the sweep: its reason on standard error, then the passes completed.
int on_failed_run(int status) {
  finishing.store(true);
  services::print_path_line("zybench", services::failure_path(), services::failure_reason());
  take_completed_passes();
  results.ending = Ending::failed;
  return finish({status, sweep.failed_status_line, services::failure_reason()});
}

// The same when a job failed: the passes every job completed before it count.
int on_failed_jobs(int status) {
  finishing.store(true);
  services::print_path_line("zybench", jobs_failure_path(), jobs_failure());
  take_jobs_passes(passes_every_job_completed());
  results.ending = Ending::failed;
  return finish({status, jobs_failure_status_line(), jobs_failure()});
}

void on_signal(int signal_number) {
  if (!finishing.exchange(true)) {
    hold_passes_thread();
    services::unlink_open_scratch_files();
    results.pass_count = completed_passes.load(std::memory_order_acquire);
    results.ending = Ending::interrupted;
    finish({128 + signal_number, nullptr, signal_number == SIGINT ? "interrupted by SIGINT" : "interrupted by SIGTERM"});
  }
  end_by_signal(signal_number);
}

// One line naming the directory and why it cannot hold the scratch file, and exit status 1.
[[noreturn]] void refuse_directory(const char* directory, const char* reason) {
  services::print_path_line("zybench", directory, reason);
  services::exit(1);
}

// The directory is held open from here to the end of the run: every job's
// scratch file of every record size is made and removed in the directory
// looked at now, whatever its name comes to mean meanwhile.
int check_directory(const char* directory, bool direct) {
  // The handle is O_PATH: a FIFO at the name is opened without waiting for a writer.
  int handle = services::hold_directory(directory);
  if (handle < 0) refuse_directory(directory, std::strerror(errno));
  struct stat status {};
  if (services::platform::sys_fstat(handle, &status) != 0) refuse_directory(directory, std::strerror(errno));
  if (!S_ISDIR(status.st_mode)) refuse_directory(directory, "not a directory: zybench makes its scratch file in a directory");
  const services::DirectoryFacts& facts = services::read_directory_facts(directory, handle);
  bool in_memory = facts.file_system != nullptr &&
                   (std::strcmp(facts.file_system, "tmpfs") == 0 || std::strcmp(facts.file_system, "ramfs") == 0);
  if (direct && in_memory)
    refuse_directory(directory, "its files live in memory, so there is no device to measure (--cached measures the file cache)");
  return handle;
}

void take_record_sizes() {
  RecordSizeList list;
  if (front_end_options.record_sizes != nullptr) {
    char reason[160];
    if (!parse_record_sizes(front_end_options.record_sizes, list, reason)) services::usage_error("%s", reason);
  } else {
    for (const disk::RecordSize& size : disk::record_sizes) list.bytes[list.count++] = size.bytes;
  }
  for (int s = 0; s < list.count; ++s) {
    sizes[s] = {list.bytes[s], 1048576 / list.bytes[s]};
    results.mode.record_sizes[s] = list.bytes[s];
  }
  results.mode.record_size_count = list.count;
}

void plan(const Mode& mode, std::int32_t megabytes) {
  planned_count = 0;
  for (int r = 0; r < mode.repeats; ++r)
    for (int s = 0; s < mode.record_size_count; ++s)
      for (int p = 0; p < mode.passes_per_size; ++p)
        planned_bytes[planned_count++] = static_cast<double>(megabytes) * 1048576.0;
}

void open_queue() {
  int depth = front_end_options.queue_depth > 0 ? front_end_options.queue_depth : 1;
  if (depth > 1 && front_end_options.cached)
    services::usage_error("--queue-depth=%d needs direct I/O: it cannot go with --cached", depth);
  sweep_plan.queue_depth = depth;
  if (depth > 1 && !services::queue_open(depth)) {
    services::fprintf(services::standard_error, "zybench: " ZY_QUEUE_REFUSED "\n", services::queue_failure());
    services::exit(1);
  }
}

void set_up_mode(const char* directory, std::int32_t megabytes) {
  Mode& mode = results.mode;
  mode.work = parameters.usage.name;
  mode.passes_per_size = parameters.passes_per_record_size;
  mode.direct = !front_end_options.cached;
  mode.queue_depth = sweep_plan.queue_depth;
  mode.file_bytes = static_cast<std::int64_t>(megabytes) * 1048576;
  mode.repeats = front_end_options.repeat > 0 ? front_end_options.repeat : default_repeats;
  mode.jobs = front_end_options.jobs > 0 ? front_end_options.jobs : 1;
  const services::DirectoryFacts& facts =
      services::read_directory_facts(directory, services::hold_directory(directory));
  mode.directory = facts.directory != nullptr ? facts.directory : directory;
  mode.file_system = facts.file_system;
  mode.device = facts.mount_source;
}

// The record sizes of every repeat on all jobs at once.
int run_jobs() {
  int job_count = results.mode.jobs;
  results.job_passes = static_cast<JobPass*>(std::calloc(static_cast<std::size_t>(planned_count) * job_count, sizeof(JobPass)));
  if (results.job_passes == nullptr) {
    services::fprintf(services::standard_error, "zybench: --jobs=%d: %s\n", job_count, std::strerror(ENOMEM));
    services::exit(1);
  }
  if (!start_jobs(sweep_plan, job_count)) {
    services::fprintf(services::standard_error, "zybench: %s\n", jobs_failure());
    services::exit(1);
  }
  for (repeat_now = 1; repeat_now <= results.mode.repeats; ++repeat_now) {
    for (size_now = 0; size_now < results.mode.record_size_count; ++size_now) {
      sweep_plan.sizes = &sizes[size_now];
      passes_taken = 0;
      for (int job = 1; job <= job_count; ++job)
        set_job_latency(job, job_histograms + static_cast<std::ptrdiff_t>(job - 1) * planned_count + results.pass_count);
      if (!sweep_jobs(sizes[size_now])) services::exit(on_failed_jobs(1));
      pass_running.store(false);
      take_completed_passes();
    }
  }
  end_jobs();
  if (finishing.exchange(true)) for (;;) pause();  // a signal is ending the run
  return finish({0, nullptr, nullptr});
}

int run_work(const services::ProgramUsage& usage, disk::ProgramIndex work, std::int32_t default_megabytes,
             int argument_count, char** arguments) {
  positional_count = take_command_line(usage, argument_count, arguments, positional, 1);
  const char* directory = positional_count == 1 ? positional[0] : ".";
  if (directory[0] == '\0') services::usage_error("the directory is an empty name");
  parameters = disk::program_table[work];
  take_record_sizes();
  open_queue();
  services::take_names_as_paths();
  sweep_plan.direct = !front_end_options.cached;  // the device's figures by default
  int held_directory = check_directory(directory, sweep_plan.direct);
  services::prepare_run_document();
  services::nanosecond_clock_on();

  std::int32_t megabytes =
      front_end_options.size_megabytes > 0 ? front_end_options.size_megabytes : default_megabytes;
  std::snprintf(scratch_path, sizeof scratch_path, "%s/%s", directory, scratch_name);
  set_up_mode(directory, megabytes);
  // A file the directory cannot hold is refused before anything is written, as ZYDT refuses it;
  // several jobs need a file each.
  long long free = services::free_megabytes(held_directory);
  long long wanted = static_cast<long long>(megabytes) * results.mode.jobs;
  if (free >= 0 && wanted > free && results.mode.jobs == 1)
    services::usage_error("--size=%d: %s has only %lld MiB free", static_cast<int>(megabytes), directory, free);
  if (free >= 0 && wanted > free)
    services::usage_error("--size=%d --jobs=%d: the jobs' files need %lld MiB together; %s has only %lld MiB free",
                          static_cast<int>(megabytes), results.mode.jobs, wanted, directory, free);
  // A random pass never draws the first record, so it needs a second one to
  // draw: with fewer its position table would never be complete.
  std::int32_t largest = results.mode.record_sizes[results.mode.record_size_count - 1];
  if (parameters.passes_per_record_size == disk::max_passes_per_record_size &&
      static_cast<long long>(megabytes) * 1048576 / largest < 2)
    services::usage_error("--size=%d holds one record of %d bytes; the random passes need two (a larger --size or smaller records)",
                          static_cast<int>(megabytes), static_cast<int>(largest));
  sweep_plan.test_file_name = scratch_path;
  sweep_plan.size_in_megabytes = megabytes;
  sweep_plan.passes_per_record_size = parameters.passes_per_record_size;
  // As ZYDISK --direct: each scratch file written in full before its passes, untimed.
  sweep_plan.prepared = results.mode.direct;
  results.mode.prepared = sweep_plan.prepared;
  sweep_plan.hooks.pass_starting = on_pass_starting;
  plan(results.mode, megabytes);
  // Every record of every pass is timed: a histogram per pass of the whole
  // run, and one per job and pass with several jobs, taken before the first
  // pass and kept for the report and the document.
  std::size_t planned = static_cast<std::size_t>(planned_count);
  histograms = static_cast<services::LatencyHistogram*>(std::calloc(planned, sizeof(services::LatencyHistogram)));
  if (results.mode.jobs > 1)
    job_histograms = static_cast<services::LatencyHistogram*>(
        std::calloc(planned * static_cast<std::size_t>(results.mode.jobs), sizeof(services::LatencyHistogram)));
  if (histograms == nullptr || (results.mode.jobs > 1 && job_histograms == nullptr))
    refuse_directory(directory, "no memory for the latency of every pass");

  // Unbuffered, so that each progress line shows when it is written.
  services::setbuf(services::standard_error, nullptr);
  bool show_progress = !front_end_options.quiet && isatty(2) == 1;
  run_started_ns = services::nanosecond_read();
  start_watcher(show_progress ? refresh_progress : nullptr, on_signal);
  if (results.mode.jobs > 1) return run_jobs();
  for (repeat_now = 1; repeat_now <= results.mode.repeats; ++repeat_now) {
    for (size_now = 0; size_now < results.mode.record_size_count; ++size_now) {
      // Each record size is checked on its own against a direct device's block.
      sweep_plan.sizes = &sizes[size_now];
      sweep_plan.size_count = 1;
      sweep = disk::SweepResults{};
      sweep_plan.latency = histograms + results.pass_count;  // this record size's passes
      passes_taken = 0;
      if (!disk::sweep_record_size(sweep_plan, sizes[size_now], sweep)) services::exit(on_failed_run(1));
      pass_running.store(false);
      take_completed_passes();
    }
  }
  if (finishing.exchange(true)) for (;;) pause();  // a signal is ending the run
  return finish({0, nullptr, nullptr});
}

constexpr char disk_details[] =
    "DIR is the directory of the scratch file, zybench.$$$ (default: the working\n"
    "directory); the file is made anew at each record size and always removed.\n"
    "\n"
    "A default run is ZYDISK's work (sequential and random writes and reads at\n"
    "record sizes 512 to 16384 bytes) on a 15 MiB file, through direct I/O, done\n"
    "3 times: about a minute on a disk that moves 15000 small records a second.\n"
    "The report gives the median MB/s (10^6 bytes a second) of the repeats, their\n"
    "spread, IOPS and the latency percentiles of each pass and record size.\n"
    "\n"
    "Sizes are binary: a KiB is 1024 bytes and a MiB 1048576 (--size, the\n"
    "record sizes, the file and the room free); rates are decimal: a MB/s is\n"
    "10^6 bytes a second, as in the charts.\n"
    "\n"

    "Progress is shown on standard error when it is a terminal. Ctrl-C or SIGTERM\n"
    "reports and writes the passes completed, removes the scratch file and ends\n"
    "the run by the signal.\n"
    "\n"
    "Exit status: 0 after a completed run, 1 after an error, 2 after a usage error;\n"
    "an interrupted run ends by its signal.\n";

constexpr char transfer_details[] =
    "DIR is the directory of the scratch file, zybench.$$$ (default: the working\n"
    "directory); the file is made anew at each record size and always removed.\n"
    "\n"
    "A default run is ZYDT's work (sequential writes and reads at record sizes 512\n"
    "to 16384 bytes) on a 40 MiB file, through direct I/O, done 3 times.\n"
    "\n"
    "Sizes are binary: a KiB is 1024 bytes and a MiB 1048576 (--size, the\n"
    "record sizes, the file and the room free); rates are decimal: a MB/s is\n"
    "10^6 bytes a second, as in the charts.\n"
    "\n"

    "Exit status: 0 after a completed run, 1 after an error, 2 after a usage error;\n"
    "an interrupted run ends by its signal.\n";

}  // namespace

int run_disk_command(int argument_count, char** arguments) {
  static const services::ProgramUsage usage = {
      "zybench disk", disk_command_rows, true, "[OPTION]... [DIR]",
      "Times sequential and random writes and reads of a scratch file in DIR, as\n"
      "ZYDISK does, and reports the device's MB/s, IOPS and latency.",
      disk_details};
  return run_work(usage, disk::zydisk, default_disk_megabytes, argument_count, arguments);
}

int run_transfer_command(int argument_count, char** arguments) {
  static const services::ProgramUsage usage = {
      "zybench transfer", transfer_command_rows, true, "[OPTION]... [DIR]",
      "Times sequential writes and reads of a scratch file in DIR, as ZYDT does,\n"
      "and reports the device's MB/s.",
      transfer_details};
  return run_work(usage, disk::zydt, default_transfer_megabytes, argument_count, arguments);
}

}  // namespace zybench
