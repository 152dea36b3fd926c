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
#include "run_document/machine_facts.h"
#include "command_line/options.h"
#include "runtime/platform.h"
#include "transfers/block_device.h"
#include "transfers/direct_io.h"
#include "transfers/drive_space.h"
#include "transfers/queued_transfers.h"
#include "run_document/run_document.h"
#include "run_document/vocabulary.h"
#include "runtime/startup.h"
#include "runtime/streams.h"
#include "runtime/termination.h"
#include "command_line/usage.h"
#include "zybench/cell_jobs.h"
#include "zybench/command_line.h"
#include "zybench/disk_plan.h"
#include "zybench/document.h"
#include "zybench/history_record.h"
#include "zybench/jobs.h"
#include "zybench/progress.h"
#include "zybench/precondition.h"
#include "zybench/report.h"
#include "zybench/sustained.h"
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

// One step of a run of cells: a timed pass, or the warm-up before one.
struct CellStep {
  int cell = 0;  // of the plan's cells
  model::Direction direction = model::Direction::read;
  bool warmup = false;
  int repeat = 1;
};
constexpr int most_cell_steps = most_passes + 2 * model::most_run_cells;

// A run of the command: its plan, its results and what the watcher reads
// while the passes run, in one record the watcher is handed.
struct DiskRun {
  DiskPlan plan;
  DiskResults results;
  disk::ProgramParameters parameters;  // the work's row
  disk::RecordSize sizes[most_record_sizes];
  char scratch_path[4096];
  char device_directory[4096];  // the directory's block device in sysfs, "" where not known
  char* positional[1];
  int positional_count = 0;

  // The sweep's plan, and the results' pass records as the table it appends to.
  disk::SweepPlan sweep_plan;
  model::PassTable table;
  disk::SweepResults sweep;
  int repeat_now = 1;
  int size_now = 0;        // the record size running, an index of sizes
  int passes_taken = 0;    // with several jobs: of the jobs' tables, in the current record size

  // Every record of every pass is timed: one histogram per planned pass, and
  // with several jobs one per job and pass beside them (planned_passes for
  // each job, job 1's first); histograms then holds them merged.
  runtime::LatencyHistogram* histograms = nullptr;
  runtime::LatencyHistogram* job_histograms = nullptr;

  // What the watcher reads while the passes run.
  std::atomic<int> completed_passes{0};
  std::atomic<bool> pass_running{false};  // pass completed_passes of the plan
  std::atomic<std::int64_t> pass_started_ns{-1};
  std::atomic<bool> finishing{false};
  std::int64_t run_started_ns = 0;
  double planned_bytes[most_passes];

  // A run of cells: its steps in run order (each pass, and each warm-up
  // before a cell's first read and first write), the one scratch file, and
  // the running pass's histograms, one per job of its cell.
  CellStep steps[most_cell_steps];
  std::int64_t step_ns[most_cell_steps];
  int step_count = 0;
  std::atomic<int> step_now{-1};  // -1 while the file is written
  std::atomic<std::int64_t> step_started_ns{0};
  runtime::Stream* cell_file = nullptr;
  std::size_t cell_alignment = runtime::direct_memory_alignment;
  runtime::LatencyHistogram* pass_job_histograms = nullptr;
  model::Name cell_names[model::most_run_cells];
  // The job shares that follow each completed pass of several jobs, so that
  // a run ended by a signal reports the shares of the passes it counts.
  int shares_after[most_passes] = {};

  // What the run did beside its passes: the preconditioning, and the rounds
  // of each pass run until steady; the progress of the preconditioning.
  SustainedRun sustained;
  PreconditionProgress precondition_progress;
  // With --steady: the latency of the window's last rounds, one histogram a
  // round, window rounds of them used in turn.
  runtime::LatencyHistogram* round_histograms = nullptr;
  SteadyRound* round_job_shares = nullptr;  // window rounds of each job's share, as the histograms
};
DiskRun disk_run;

// The passes completed so far, shown to the watcher: with one job the sweep
// has appended them to the results already; with several, the passes that
// have ended on every job are gathered first.
void take_jobs_passes(DiskRun& run, int passes_ended);

// With several jobs, the passes that every job completed: a job that failed
// completed fewer than the others, and a pass it did not do is no pass of
// the run. Read at a pass's start, after the meeting that ended the one
// before, when each job has counted its own.
int passes_every_job_completed(const DiskRun& run) {
  int ended = job_passes(1).count;
  for (int job = 2; job <= run.plan.jobs && ended > run.passes_taken; ++job) ended = std::min(ended, job_passes(job).count);
  return ended;
}

void publish_completed_passes(DiskRun& run) {
  if (run.plan.jobs > 1) return take_jobs_passes(run, passes_every_job_completed(run));
  for (int k = run.results.pass_count; k < run.table.count; ++k) model::take_percentiles(run.results.passes[k]);
  run.results.pass_count = run.table.count;
  run.completed_passes.store(run.results.pass_count, std::memory_order_release);
}

// A job's share of a pass. A job whose sweep of the record size failed
// before the pass has none: its share is then the pass with no records, over
// no time, and the job's histogram of the pass, which it never cleared.
model::PassRecord job_share(const DiskRun& run, int job, const model::PassRecord& pass) {
  const model::PassTable& own = job_passes(job);
  if (run.passes_taken < own.count) return own.records[run.passes_taken];
  model::PassRecord none = pass;
  none.job = job;
  none.record_count = 0;
  none.bytes = 0.0;
  none.nanoseconds = 0;
  none.milliseconds = 0.0;
  none.histogram = run.job_histograms + static_cast<std::ptrdiff_t>(job - 1) * run.plan.planned_passes +
                   run.results.pass_count;
  return none;
}

// With several jobs, the passes that have ended on every job: the pass of
// all jobs together, then each job's share of it.
void take_jobs_passes(DiskRun& run, int passes_ended) {
  DiskResults& results = run.results;
  for (; run.passes_taken < passes_ended && results.pass_count < most_passes; ++run.passes_taken) {
    model::PassRecord& pass = results.passes[results.pass_count];
    pass = job_passes(1).records[run.passes_taken];
    pass.job = 0;
    pass.repeat = run.repeat_now;
    pass.record_count = 0;
    pass.in_flight_mean = 0.0;
    pass.in_flight_peak = 0;
    pass.system_calls = 0;
    pass.nanoseconds = together_nanoseconds(run.passes_taken);
    pass.milliseconds = static_cast<double>(pass.nanoseconds) / 1e6;
    runtime::LatencyHistogram& all_jobs = run.histograms[results.pass_count];
    runtime::latency_clear(all_jobs);
    for (int job = 1; job <= results.mode.jobs; ++job) {
      model::PassRecord& share = results.job_passes[results.job_pass_count++];
      share = job_share(run, job, pass);
      share.repeat = run.repeat_now;
      model::take_percentiles(share);
      runtime::latency_merge(all_jobs, *share.histogram);
      pass.record_count += share.record_count;
      pass.in_flight_mean += share.in_flight_mean;
      pass.in_flight_peak += share.in_flight_peak;
      pass.system_calls += share.system_calls;
      // The device's counters are the device's, whichever job read them:
      // the pass of all jobs keeps job 1's, over about the same interval.
      share.device_known = false;
    }
    model::count_bytes(pass);
    pass.histogram = &all_jobs;
    model::take_percentiles(pass);
    ++results.pass_count;
  }
  run.completed_passes.store(results.pass_count, std::memory_order_release);
}

// Before each pass, outside its interval: where the progress line learns what runs.
void on_pass_starting(void* context, int, disk::Pass) {
  DiskRun& run = *static_cast<DiskRun*>(context);
  run.pass_running.store(false);
  publish_completed_passes(run);
  run.pass_started_ns.store(runtime::nanosecond_read());
  run.pass_running.store(true);
}

// The records of a planned pass so far, read from its histograms while the
// passes' thread fills them: an aligned word is read whole, and a count a
// moment old only shows a rate a moment old.
std::int64_t records_so_far(const DiskRun& run, int pass_index) {
  int planned = run.plan.planned_passes;
  if (pass_index < 0 || pass_index >= planned || run.histograms == nullptr) return 0;
  if (run.plan.jobs <= 1)
    return static_cast<std::int64_t>(__atomic_load_n(&run.histograms[pass_index].count, __ATOMIC_RELAXED));
  std::uint64_t records = 0;
  for (int job = 0; job < run.plan.jobs; ++job) {
    const runtime::LatencyHistogram& own = run.job_histograms[static_cast<std::ptrdiff_t>(job) * planned + pass_index];
    records += __atomic_load_n(&own.count, __ATOMIC_RELAXED);
  }
  return static_cast<std::int64_t>(records);
}

void refresh_progress(void* context) {
  const DiskRun& run = *static_cast<const DiskRun*>(context);
  int completed = run.completed_passes.load(std::memory_order_acquire);
  RunningPass running;
  running.running = run.pass_running.load();
  running.started_ns = run.pass_started_ns.load();
  // A pass starting meanwhile is shown at the next refresh.
  if (run.completed_passes.load(std::memory_order_acquire) != completed) return;
  if (running.running) running.records_done = records_so_far(run, completed);
  ProgressSnapshot snapshot = snapshot_of(run.results, completed, running, run.run_started_ns,
                                          runtime::nanosecond_read(), run.planned_bytes, run.plan.planned_passes);
  char line[progress_capacity];
  format_progress(line, snapshot);
  show_progress_line(line);
}

void print_report(const DiskResults& results, const std::string& after_headline) {
  static ReportText text;
  text = ReportText{};
  write_report(results, text, after_headline.c_str());
  runtime::fwrite(text.bytes, 1, text.length, runtime::console());
}

// The end of every run: the progress line goes, the report is printed and,
// with --json, the document written. Returns the exit status.
int report_and_write_document(DiskRun& run, const DocumentExit& exit) {
  stop_progress();
  // The document is made first, for the history's verdict and record; it is
  // written after the report, as before.
  run_document::DocumentOptions given{command_line::options.json, command_line::options.label,
                                      !front_end_options.cached, front_end_options.queue_depth,
                                      front_end_options.size_megabytes};
  std::string document;
  bool made = true;
  if (command_line::options.json || history_on())
    made = write_document(run.results, exit, given, run.positional_count, run.positional, false, document);
  RunHistory run_history;
  run_history.left_out = run.results.pass_count == 0;
  std::string verdict = compare_with_history(document, run_history);
  // A run that failed before its first pass has only its error line to say.
  if (run.results.pass_count > 0 || run.results.ending != Ending::failed) {
    print_report(run.results, verdict);
  }
  bool written = true;
  if (command_line::options.json) {
    // Whole or not at all, and flushed here: a run ended by a signal ends
    // without the flush at exit.
    std::string line = document + "\n";
    runtime::hold_termination();
    written = made && runtime::fwrite(line.data(), 1, line.size(), runtime::standard_output) == line.size();
    written = runtime::fflush(runtime::standard_output) == 0 && written;
    runtime::release_termination();
  }
  record_in_history(document, run_history);
  return written ? exit.status : 1;
}

// An error inside a sweep: its reason on standard error, then the passes
// completed (with several jobs, those every job completed before it).
int on_failed_run(DiskRun& run, int status) {
  run.finishing.store(true);
  bool jobs = run.plan.jobs > 1;
  const char* reason = jobs ? jobs_failure() : runtime::failure_reason();
  runtime::print_path_line("zybench", jobs ? jobs_failure_path() : runtime::failure_path(), reason);
  publish_completed_passes(run);
  run.results.ending = Ending::failed;
  return report_and_write_document(run,
                                   {status, jobs ? jobs_failure_status_line() : run.sweep.failed_status_line, reason});
}

void on_signal(int signal_number, void* context) {
  DiskRun& run = *static_cast<DiskRun*>(context);
  if (!run.finishing.exchange(true)) {
    hold_passes_thread();
    runtime::unlink_open_scratch_files();
    run.results.pass_count = run.completed_passes.load(std::memory_order_acquire);
    if (run.plan.cells_run)
      run.results.job_pass_count = run.results.pass_count > 0 ? run.shares_after[run.results.pass_count - 1] : 0;
    run.results.ending = Ending::interrupted;
    report_and_write_document(run, {128 + signal_number, nullptr,
                 signal_number == SIGINT ? "interrupted by SIGINT" : "interrupted by SIGTERM"});
  }
  end_by_signal(signal_number);
}

// One line naming the directory and why it cannot hold the scratch file, and exit status 1.
[[noreturn]] void refuse_directory(const char* directory, const char* reason) {
  runtime::print_path_line("zybench", directory, reason);
  runtime::exit(1);
}

// The directory is held open from here to the end of the run: every job's
// scratch file of every record size is made and removed in the directory
// looked at now, whatever its name comes to mean meanwhile.
int check_directory(const char* directory, bool direct) {
  // The handle is O_PATH: a FIFO at the name is opened without waiting for a writer.
  int handle = runtime::hold_directory(directory);
  if (handle < 0) refuse_directory(directory, std::strerror(errno));
  struct stat status {};
  if (runtime::platform::sys_fstat(handle, &status) != 0) refuse_directory(directory, std::strerror(errno));
  if (!S_ISDIR(status.st_mode)) refuse_directory(directory, "not a directory: zybench makes its scratch file in a directory");
  const run_document::DirectoryFacts& facts = run_document::read_directory_facts(directory, handle);
  bool in_memory = facts.file_system != nullptr &&
                   (std::strcmp(facts.file_system, "tmpfs") == 0 || std::strcmp(facts.file_system, "ramfs") == 0);
  if (direct && in_memory)
    refuse_directory(directory, "its files live in memory, so there is no device to measure (--cached measures the file cache)");
  return handle;
}

// Polling a device without poll queues would fail every transfer: refused
// before anything is written, with what the device says.
void check_poll_queues(const char* directory, const char* device) {
  if (device[0] == '\0' || transfers::device_poll_queues(device) < 0)
    command_line::usage_error("--poll: the block device of %s is not known, so its poll queues cannot be told", directory);
  if (transfers::device_poll_queues(device) == 0)
    command_line::usage_error("--poll: the block device of %s has no poll queues (its queue/io_poll is 0)", directory);
}

void open_queue(const DiskPlan& plan) {
  if (plan.queue_depth > 1 && !transfers::queue_open(plan.queue_depth, plan.polled)) {
    runtime::fprintf(runtime::standard_error, "zybench: " ZY_QUEUE_REFUSED "\n", transfers::queue_failure());
    runtime::exit(1);
  }
}

void fill_run_record(DiskRun& run) {
  const DiskPlan& plan = run.plan;
  Mode& mode = run.results.mode;
  mode.work = run.parameters.usage.name;
  mode.passes_per_size = plan.passes_per_size;
  mode.direct = plan.direct;
  mode.queue_depth = plan.queue_depth;
  mode.polled = plan.polled;
  mode.prepared = plan.prepared;
  mode.file_bytes = static_cast<std::int64_t>(plan.megabytes) * vocabulary::bytes_per_mebibyte;
  mode.repeats = plan.repeats;
  mode.jobs = plan.jobs;
  for (int s = 0; s < plan.record_size_count; ++s) {
    mode.record_sizes[s] = plan.record_sizes[s];
    run.sizes[s] = {plan.record_sizes[s], vocabulary::bytes_per_mebibyte / plan.record_sizes[s]};
  }
  mode.record_size_count = plan.record_size_count;
  const run_document::DirectoryFacts& facts =
      run_document::read_directory_facts(plan.directory, runtime::hold_directory(plan.directory));
  mode.directory = facts.directory != nullptr ? facts.directory : plan.directory;
  mode.file_system = facts.file_system;
  mode.device = facts.mount_source;
  mode.device_model = run_document::device_model_of(runtime::hold_directory(plan.directory));
  mode.cells_run = plan.cells_run;
  mode.profile = plan.profile;
  mode.seconds_per_pass = plan.seconds_per_pass;
  mode.warmup_seconds = plan.warmup_seconds;
  for (int c = 0; c < plan.cell_count; ++c) mode.cells[c] = plan.cells[c];
  mode.cell_count = plan.cell_count;
  if (plan.cells_run) mode.record_size_count = 0;
}

// A file the directory cannot hold is refused before anything is written, as
// ZYDT refuses it; several jobs need a file each.
void check_free_space(const DiskPlan& plan, int held_directory) {
  long long free = transfers::free_megabytes(held_directory);
  long long wanted = static_cast<long long>(plan.megabytes) * plan.jobs;
  if (free >= 0 && wanted > free && plan.jobs == 1)
    command_line::usage_error("--size=%d: %s has only %lld MiB free", static_cast<int>(plan.megabytes), plan.directory, free);
  if (free >= 0 && wanted > free)
    command_line::usage_error("--size=%d --jobs=%d: the jobs' files need %lld MiB together; %s has only %lld MiB free",
                              static_cast<int>(plan.megabytes), plan.jobs, wanted, plan.directory, free);
}

// Every record of every pass is timed: a histogram per pass of the whole
// run, and one per job and pass with several jobs, taken before the first
// pass and kept for the report and the document.
void take_histograms(DiskRun& run) {
  std::size_t planned = static_cast<std::size_t>(run.plan.planned_passes);
  run.histograms = static_cast<runtime::LatencyHistogram*>(std::calloc(planned, sizeof(runtime::LatencyHistogram)));
  if (run.plan.jobs > 1)
    run.job_histograms = static_cast<runtime::LatencyHistogram*>(
        std::calloc(planned * static_cast<std::size_t>(run.plan.jobs), sizeof(runtime::LatencyHistogram)));
  if (run.histograms == nullptr || (run.plan.jobs > 1 && run.job_histograms == nullptr))
    refuse_directory(run.plan.directory, "no memory for the latency of every pass");
  for (std::size_t k = 0; k < planned; ++k)
    run.planned_bytes[k] = static_cast<double>(run.plan.megabytes) * vocabulary::bytes_per_mebibyte;
}

// The sweep's plan: each record size is swept on its own, and checked on its
// own against a direct device's block; its passes go straight into the results.
void set_up_sweep(DiskRun& run) {
  disk::SweepPlan& sweep_plan = run.sweep_plan;
  sweep_plan.test_file_name = run.scratch_path;
  sweep_plan.size_in_megabytes = run.plan.megabytes;
  sweep_plan.passes_per_record_size = run.plan.passes_per_size;
  sweep_plan.direct = run.plan.direct;
  sweep_plan.queue_depth = run.plan.queue_depth;
  sweep_plan.prepared = run.plan.prepared;  // as ZYDISK --direct: each scratch file written in full, untimed
  sweep_plan.device_directory = run.device_directory[0] != '\0' ? run.device_directory : nullptr;
  sweep_plan.hooks = {on_pass_starting, nullptr, &run};
  sweep_plan.size_count = 1;
  run.table = {run.results.passes, most_passes, 0};
  sweep_plan.table = &run.table;
  sweep_plan.latency = run.histograms;  // by the index each pass's record gets in the table
  sweep_plan.shared.program = run.parameters.usage.name;
  sweep_plan.shared.queue_depth = run.plan.queue_depth;
  sweep_plan.shared.jobs = run.plan.jobs;
  if (run.plan.jobs == 1) return;
  run.results.job_passes = static_cast<model::PassRecord*>(
      std::calloc(static_cast<std::size_t>(run.plan.planned_passes) * run.plan.jobs, sizeof(model::PassRecord)));
  if (run.results.job_passes == nullptr) {
    runtime::fprintf(runtime::standard_error, "zybench: --jobs=%d: %s\n", run.plan.jobs, std::strerror(ENOMEM));
    runtime::exit(1);
  }
  if (!start_jobs(sweep_plan, run.plan.jobs, run.plan.polled)) {
    runtime::fprintf(runtime::standard_error, "zybench: %s\n", jobs_failure());
    runtime::exit(1);
  }
}

// One record size of the repeat running: on this thread alone, or on every job at once.
bool sweep_size(DiskRun& run) {
  const disk::RecordSize& size = run.sizes[run.size_now];
  run.sweep_plan.sizes = &size;
  run.sweep_plan.shared.repeat = run.repeat_now;
  if (run.plan.jobs == 1) {
    run.sweep = disk::SweepResults{};
    return disk::sweep_record_size(run.sweep_plan, size, run.sweep);
  }
  run.passes_taken = 0;
  for (int job = 1; job <= run.plan.jobs; ++job)
    set_job_latency(job, run.job_histograms + static_cast<std::ptrdiff_t>(job - 1) * run.plan.planned_passes +
                             run.results.pass_count);
  return sweep_jobs(size);
}

// The plan's record sizes, repeat after repeat.
int run_passes(DiskRun& run) {
  for (run.repeat_now = 1; run.repeat_now <= run.plan.repeats; ++run.repeat_now) {
    for (run.size_now = 0; run.size_now < run.plan.record_size_count; ++run.size_now) {
      if (!sweep_size(run)) runtime::exit(on_failed_run(run, 1));
      run.pass_running.store(false);
      publish_completed_passes(run);
    }
  }
  if (run.plan.jobs > 1) end_jobs();
  if (run.finishing.exchange(true)) for (;;) pause();  // a signal is ending the run
  return report_and_write_document(run, {0, nullptr, nullptr});
}


// ---- A run of cells ----

void refresh_cell_progress(void* context) {
  const DiskRun& run = *static_cast<const DiskRun*>(context);
  int step = run.step_now.load(std::memory_order_acquire);
  std::int64_t now = runtime::nanosecond_read();
  if (run.precondition_progress.running.load()) {
    char line[256];
    format_precondition_progress(line, run.precondition_progress, run.plan.precondition_fills,
                                 run.results.mode.file_bytes, runtime::record_clock_read());
    show_progress_line(line);
    return;
  }
  std::int64_t in_step = now - run.step_started_ns.load();
  CellProgress progress;
  progress.preparing = step < 0;
  progress.file_megabytes = run.plan.megabytes;
  progress.repeats = run.plan.repeats;
  progress.elapsed_ns = now - run.run_started_ns;
  progress.left_ns = cell_time_left(run.step_ns, run.step_count, step, in_step);
  if (step >= 0 && step < run.step_count) {
    const CellStep& running = run.steps[step];
    const model::Cell& cell = run.plan.cells[running.cell];
    progress.cell = run.cell_names[running.cell];
    progress.direction = direction_word(running.direction);
    progress.warmup = running.warmup;
    progress.repeat = running.repeat;
    if (!running.warmup && in_step > 0) {
      std::uint64_t records = 0;
      for (int job = 0; job < cell.jobs; ++job)
        records += __atomic_load_n(&run.pass_job_histograms[job].count, __ATOMIC_RELAXED);
      if (records > 0)
        progress.megabytes_per_second = static_cast<double>(records) * cell.record_bytes / static_cast<double>(in_step) * 1e3;
    }
  }
  char line[progress_capacity];
  format_cell_progress(line, progress);
  show_progress_line(line);
}

// The steps of the run: for each repeat, each cell that fits the file, its
// read then its write, each after its warm-up in the first repeat.
void plan_cell_steps(DiskRun& run) {
  const DiskPlan& plan = run.plan;
  run.step_count = 0;
  int passes = 0;
  for (int repeat = 1; repeat <= plan.repeats; ++repeat) {
    for (int c = 0; c < plan.cell_count; ++c) {
      bool skipped = false;
      for (int k = 0; k < run.results.skipped_count; ++k) skipped = skipped || model::same_cell(run.results.skipped[k].cell, plan.cells[c]);
      if (skipped) continue;
      for (model::Direction direction : {model::Direction::read, model::Direction::write}) {
        if (repeat == 1 && plan.warmup_seconds > 0) {
          run.steps[run.step_count] = {c, direction, true, repeat};
          run.step_ns[run.step_count++] = static_cast<std::int64_t>(plan.warmup_seconds * 1e9);
        }
        run.steps[run.step_count] = {c, direction, false, repeat};
        run.step_ns[run.step_count++] = static_cast<std::int64_t>(plan.seconds_per_pass * 1e9);
        ++passes;
      }
    }
  }
  run.plan.planned_passes = passes;
}

// The file of the cells for the room free: shrunk when the room is short,
// refused when even the smallest cannot leave a tenth of it free.
void fit_cell_file(DiskPlan& plan, int held_directory) {
  long long free = transfers::free_megabytes(held_directory);
  std::int32_t fitted = fitted_megabytes(plan.megabytes, plan.size_given, free);
  if (fitted > 0) {
    plan.megabytes = fitted;
    return;
  }
  if (plan.size_given)
    command_line::usage_error("--size=%d: %s has only %lld MiB free", static_cast<int>(plan.megabytes), plan.directory, free);
  char reason[200];
  std::snprintf(reason, sizeof reason, "only %lld MiB free; the cells' file needs at least %d MiB and a tenth of the room left free",
                free, static_cast<int>(smallest_fitted_megabytes));
  refuse_directory(plan.directory, reason);
}

// A failure of the cells' run: its reason, then what completed.
[[noreturn]] void end_cells_by_failure(DiskRun& run, const char* path, const char* reason) {
  run.finishing.store(true);
  runtime::print_path_line("zybench", path, reason);
  run.results.ending = Ending::failed;
  runtime::exit(report_and_write_document(run, {1, nullptr, reason}));
}

// The scratch file, made, held and written in full before any pass; the
// smallest record of the cells is what its device's block must allow.
void prepare_cell_file(DiskRun& run) {
  std::int32_t smallest = vocabulary::largest_record_bytes;
  for (int c = 0; c < run.plan.cell_count; ++c) smallest = std::min(smallest, run.plan.cells[c].record_bytes);
  if (run.plan.direct) {
    transfers::DirectFile file = transfers::open_direct(run.scratch_path, "wb+", smallest);
    if (file.refusal == transfers::DirectRefusal::not_supported)
      refuse_directory(run.plan.directory, "direct I/O is not supported here (--cached measures the file cache)");
    if (file.refusal == transfers::DirectRefusal::block_too_large) {
      char reason[160];
      std::snprintf(reason, sizeof reason, "the device's block of %d bytes is larger than the records of %d bytes",
                    static_cast<int>(file.block_bytes), static_cast<int>(smallest));
      refuse_directory(run.plan.directory, reason);
    }
    run.cell_file = file.stream;
    run.cell_alignment = file.memory_alignment;
  } else {
    run.cell_file = runtime::fopen(run.scratch_path, "wb+");
  }
  if (run.cell_file == nullptr) end_cells_by_failure(run, runtime::failure_path(), runtime::failure_reason());
  if (!write_cell_file(run.cell_file, run.plan.megabytes, run.cell_alignment))
    end_cells_by_failure(run, runtime::failure_path(), runtime::failure_reason());
}

// The preconditioning writes at its own depth on job 1's thread: the
// queue the cells keep is closed meanwhile and opened again after it,
// before the other jobs start.
void precondition_cell_file(DiskRun& run) {
  if (run.plan.queue_depth > 1) transfers::queue_close();
  if (!precondition_file(run.cell_file, run.results.mode.file_bytes, run.plan.precondition_fills,
                         run.precondition_progress, run.sustained.precondition))
    end_cells_by_failure(run, run.scratch_path, transfers::queue_failure());
  if (run.plan.queue_depth > 1 && !transfers::queue_open(run.plan.queue_depth, run.plan.polled))
    end_cells_by_failure(run, run.scratch_path, transfers::queue_failure());
}

void start_jobs_of_cells(DiskRun& run) {
  CellJobsSetup setup;
  setup.file_path = run.scratch_path;
  setup.first_file = run.cell_file;
  setup.direct = run.plan.direct;
  setup.alignment = run.cell_alignment;
  setup.queue_depth = run.plan.queue_depth;
  setup.polled = run.plan.polled;
  for (int k = 0; k < run.step_count; ++k) {
    const model::Cell& cell = run.plan.cells[run.steps[k].cell];
    std::size_t stride = (static_cast<std::size_t>(cell.record_bytes) + run.cell_alignment - 1) / run.cell_alignment *
                         run.cell_alignment;
    setup.buffer_bytes = std::max(setup.buffer_bytes, stride * static_cast<std::size_t>(cell.queue_depth));
    setup.job_count = std::max(setup.job_count, cell.jobs);
  }
  if (!start_cell_jobs(setup)) end_cells_by_failure(run, cell_jobs_failure_path(), cell_jobs_failure());
}

// A timed pass into the results: the pass of all the cell's jobs, its
// latency every job's merged, what its queues reached and the device's
// requests and merges over it, and with several jobs each one's share.
void take_cell_pass(DiskRun& run, const CellStep& step, const CellPassOutcome& outcome,
                    const transfers::DeviceCounters& device) {
  DiskResults& results = run.results;
  const model::Cell& cell = run.plan.cells[step.cell];
  int index = results.pass_count;
  model::PassRecord& pass = results.passes[index];
  pass = model::PassRecord{};
  pass.program = results.mode.work;
  pass.pass = model::pass_of(cell.pattern, step.direction);
  pass.record_bytes = cell.record_bytes;
  pass.queue_depth = cell.queue_depth;
  pass.jobs = cell.jobs;
  pass.repeat = step.repeat;
  pass.time_based = true;
  pass.record_count = outcome.record_count;
  model::count_bytes(pass);
  pass.nanoseconds = outcome.nanoseconds;
  pass.milliseconds = static_cast<double>(pass.nanoseconds) / 1e6;
  // What the jobs made of their queues together, as a fixed pass of several jobs counts it.
  pass.in_flight_mean = 0.0;
  pass.in_flight_peak = 0;
  for (int job = 0; job < cell.jobs; ++job) {
    pass.in_flight_mean += outcome.jobs[job].mean_in_flight;
    pass.in_flight_peak += outcome.jobs[job].peak_in_flight;
    pass.system_calls += outcome.jobs[job].system_calls;
    pass.processor_ns += outcome.job_processor_ns[job];
  }
  std::snprintf(pass.wait, sizeof pass.wait, "%s", outcome.jobs[0].wait);
  pass.device_known = device.known;
  pass.device_requests = device.requests;
  pass.device_merges = device.merges;
  runtime::LatencyHistogram& all_jobs = run.histograms[index];
  runtime::latency_clear(all_jobs);
  for (int job = 0; job < cell.jobs; ++job) runtime::latency_merge(all_jobs, run.pass_job_histograms[job]);
  pass.histogram = &all_jobs;
  model::take_percentiles(pass);
  for (int job = 1; cell.jobs > 1 && job <= cell.jobs; ++job) {
    model::PassRecord& share = results.job_passes[results.job_pass_count++];
    share = pass;
    share.job = job;
    share.record_count = outcome.jobs[job - 1].record_count;
    model::count_bytes(share);
    share.nanoseconds = outcome.job_nanoseconds[job - 1];
    share.milliseconds = static_cast<double>(share.nanoseconds) / 1e6;
    share.in_flight_mean = outcome.jobs[job - 1].mean_in_flight;
    share.in_flight_peak = outcome.jobs[job - 1].peak_in_flight;
    share.system_calls = outcome.jobs[job - 1].system_calls;
    share.processor_ns = outcome.job_processor_ns[job - 1];
    share.device_known = false;  // the device's, counted once in the pass of all jobs
    share.histogram = nullptr;  // the pass holds every job's latency
    model::take_percentiles(share);
  }
  run.shares_after[index] = results.job_pass_count;
  results.pass_count = index + 1;
  run.completed_passes.store(results.pass_count, std::memory_order_release);
}

// A pass of a cell run in rounds of its time until steady: each round is
// one pass of the cell; the pass taken into the results is the window's
// rounds, their records over their time, their latency merged.
bool run_steady_step(DiskRun& run, const CellStep& step, const CellPass& pass, CellPassOutcome& outcome) {
  const model::Cell& cell = run.plan.cells[step.cell];
  const model::SteadyLimits& limits = run.sustained.limits;
  SteadyPass* steady = start_steady_pass(run.sustained);
  if (steady == nullptr) return run_cell_pass(pass, outcome);  // not reached: a pass was reserved for each
  steady->cell = cell;
  steady->cell.direction = step.direction;
  steady->repeat = step.repeat;
  bool done = false;
  while (!done) {
    for (int job = 0; job < cell.jobs; ++job) runtime::latency_clear(run.pass_job_histograms[job]);
    run.step_started_ns.store(runtime::nanosecond_read());  // the progress line's rate is the round's
    if (!run_cell_pass(pass, outcome)) return false;
    // The round's latency and each job's share, kept in the window's turn.
    const int slot = steady->round_count % limits.window;
    runtime::LatencyHistogram& kept = run.round_histograms[slot];
    runtime::latency_clear(kept);
    for (int job = 0; job < cell.jobs; ++job) {
      runtime::latency_merge(kept, run.pass_job_histograms[job]);
      run.round_job_shares[slot * cell.jobs + job] = {outcome.jobs[job].record_count, outcome.job_nanoseconds[job],
                                                      outcome.job_processor_ns[job]};
    }
    done = add_steady_round(*steady, limits, {outcome.record_count, outcome.nanoseconds});
  }
  const SteadyRound window = steady_window(*steady);
  outcome.record_count = window.record_count;
  outcome.nanoseconds = window.nanoseconds;
  for (int job = 0; job < cell.jobs; ++job) {
    outcome.jobs[job].record_count = 0;
    outcome.job_nanoseconds[job] = 0;
    outcome.job_processor_ns[job] = 0;
    runtime::latency_clear(run.pass_job_histograms[job]);
  }
  for (int r = steady->judgement.window_first - 1; r < steady->round_count; ++r) {
    const int slot = r % limits.window;
    runtime::latency_merge(run.pass_job_histograms[0], run.round_histograms[slot]);
    for (int job = 0; job < cell.jobs; ++job) {
      outcome.jobs[job].record_count += run.round_job_shares[slot * cell.jobs + job].record_count;
      outcome.job_nanoseconds[job] += run.round_job_shares[slot * cell.jobs + job].nanoseconds;
      outcome.job_processor_ns[job] += run.round_job_shares[slot * cell.jobs + job].processor_ns;
    }
  }
  return true;
}

void run_cell_steps(DiskRun& run) {
  for (int k = 0; k < run.step_count; ++k) {
    const CellStep& step = run.steps[k];
    const model::Cell& cell = run.plan.cells[step.cell];
    for (int job = 0; job < cell.jobs; ++job) runtime::latency_clear(run.pass_job_histograms[job]);
    CellPass pass;
    pass.cell = cell;
    pass.writing = step.direction == model::Direction::write;
    pass.duration_ns = run.step_ns[k];
    pass.file_records = static_cast<std::int64_t>(run.plan.megabytes) * vocabulary::bytes_per_mebibyte / cell.record_bytes;
    pass.latency = step.warmup ? nullptr : run.pass_job_histograms;
    run.step_started_ns.store(runtime::nanosecond_read());
    run.step_now.store(k, std::memory_order_release);
    static CellPassOutcome outcome;
    // The device's counters around the pass, outside its interval, which
    // the jobs' first clock reading starts; not around a pass run until
    // steady, whose figures are a window of its rounds.
    bool counting = !step.warmup && !run.plan.steady && run.device_directory[0] != '\0';
    transfers::DeviceCounters before, after;
    if (counting) before = transfers::read_device_counters(run.device_directory, pass.writing);
    const bool ran = run.plan.steady && !step.warmup ? run_steady_step(run, step, pass, outcome)
                                                      : run_cell_pass(pass, outcome);
    if (!ran) end_cells_by_failure(run, cell_jobs_failure_path(), cell_jobs_failure());
    if (counting) after = transfers::read_device_counters(run.device_directory, pass.writing);
    if (step.warmup) continue;
    transfers::DeviceCounters counted = {before.known && after.known, after.requests - before.requests,
                                         after.merges - before.merges};
    take_cell_pass(run, step, outcome, counted);
  }
}

int run_cells(DiskRun& run, int held_directory) {
  DiskPlan& plan = run.plan;
  fit_cell_file(plan, held_directory);
  fill_run_record(run);
  std::int64_t file_bytes = run.results.mode.file_bytes;
  for (int c = 0; c < plan.cell_count; ++c) {
    model::cell_name(plan.cells[c], run.cell_names[c]);
    SkippedCell& skipped = run.results.skipped[run.results.skipped_count];
    if (cell_fits(plan.cells[c], file_bytes, skipped.reason)) continue;
    skipped.cell = plan.cells[c];
    ++run.results.skipped_count;
  }
  plan_cell_steps(run);
  std::size_t planned = static_cast<std::size_t>(std::max(plan.planned_passes, 1));
  run.histograms = static_cast<runtime::LatencyHistogram*>(std::calloc(planned, sizeof(runtime::LatencyHistogram)));
  run.pass_job_histograms = static_cast<runtime::LatencyHistogram*>(
      std::calloc(static_cast<std::size_t>(plan.jobs), sizeof(runtime::LatencyHistogram)));
  if (plan.jobs > 1)
    run.results.job_passes = static_cast<model::PassRecord*>(
        std::calloc(planned * static_cast<std::size_t>(plan.jobs), sizeof(model::PassRecord)));
  run.results.sustained = &run.sustained;
  run.sustained.precondition_fills = plan.precondition_fills;
  run.sustained.steady = plan.steady;
  run.sustained.limits = plan.steady_limits;
  bool steady_room = true;
  if (plan.steady) {
    const auto window = static_cast<std::size_t>(plan.steady_limits.window);
    run.round_histograms = static_cast<runtime::LatencyHistogram*>(std::calloc(window, sizeof(runtime::LatencyHistogram)));
    run.round_job_shares = static_cast<SteadyRound*>(std::calloc(window * static_cast<std::size_t>(plan.jobs), sizeof(SteadyRound)));
    steady_room = run.round_histograms != nullptr && run.round_job_shares != nullptr &&
                  reserve_steady_passes(run.sustained, plan.planned_passes);
  }
  if (run.histograms == nullptr || run.pass_job_histograms == nullptr || (plan.jobs > 1 && run.results.job_passes == nullptr) ||
      !steady_room)
    refuse_directory(plan.directory, "no memory for the latency of every pass");

  runtime::setbuf(runtime::standard_error, nullptr);
  bool show_progress = !front_end_options.quiet && isatty(2) == 1;
  run.run_started_ns = runtime::nanosecond_read();
  run.step_started_ns.store(run.run_started_ns);
  start_watcher(show_progress ? refresh_cell_progress : nullptr, on_signal, &run);
  prepare_cell_file(run);
  if (plan.precondition_fills > 0) precondition_cell_file(run);
  start_jobs_of_cells(run);
  run_cell_steps(run);
  end_cell_jobs();
  if (run.finishing.exchange(true)) for (;;) pause();  // a signal is ending the run
  runtime::fremove(run.cell_file);
  runtime::fclose(run.cell_file);
  run.cell_file = nullptr;
  return report_and_write_document(run, {0, nullptr, nullptr});
}

int run_work(const command_line::ProgramUsage& usage, disk::ProgramIndex work, std::int32_t default_megabytes,
             int argument_count, char** arguments) {
  DiskRun& run = disk_run;
  run.positional_count = take_command_line(usage, argument_count, arguments, run.positional, 1);
  const char* directory = run.positional_count == 1 ? run.positional[0] : ".";
  if (directory[0] == '\0') command_line::usage_error("the directory is an empty name");
  run.parameters = disk::program_table[work];
  plan_disk_run(front_end_options, work, default_megabytes, default_repeats, directory, run.plan);
  if (run.plan.option_error[0] != '\0') command_line::usage_error("%s", run.plan.option_error);
  runtime::take_names_as_paths();
  int held_directory = check_directory(directory, run.plan.direct);
  if (!transfers::device_directory(held_directory, run.device_directory, sizeof run.device_directory))
    run.device_directory[0] = '\0';
  if (run.plan.polled) check_poll_queues(directory, run.device_directory);
  open_queue(run.plan);
  check_history_options();
  run_document::take_document_start(command_line::options.json || history_on());
  run_document::move_console_for_document(command_line::options.json);
  runtime::nanosecond_clock_on();

  std::snprintf(run.scratch_path, sizeof run.scratch_path, "%s/%s", directory, scratch_name);
  if (run.plan.cells_run) return run_cells(run, held_directory);
  fill_run_record(run);
  check_free_space(run.plan, held_directory);
  if (run.plan.size_error[0] != '\0') command_line::usage_error("%s", run.plan.size_error);
  take_histograms(run);

  // Unbuffered, so that each progress line shows when it is written.
  runtime::setbuf(runtime::standard_error, nullptr);
  bool show_progress = !front_end_options.quiet && isatty(2) == 1;
  run.run_started_ns = runtime::nanosecond_read();
  start_watcher(show_progress ? refresh_progress : nullptr, on_signal, &run);
  set_up_sweep(run);
  return run_passes(run);
}

constexpr char disk_details[] =
    "DIR is the directory of the scratch file, zybench.$$$ (default: the working\n"
    "directory); the file is always removed.\n"
    "\n"
    "A default run times the four cells of a desktop disk-mark, each read and then\n"
    "written for 5 s: SEQ1M Q8T1 (sequential 1 MiB records, 8 in flight, 1 job),\n"
    "SEQ1M Q1T1, RND4K Q32T1 (random 4 KiB records, 32 in flight) and RND4K Q1T1,\n"
    "on one 1 GiB file written in full first, through direct I/O, after a warm-up\n"
    "of 1 s before each cell's first read and write, twice: about 90 seconds. The\n"
    "report's grid gives each cell's read and write side by side: the median MB/s\n"
    "(10^6 bytes a second) and IOPS of the repeats, and p99 for the random cells;\n"
    "then the spread and the latency percentiles of each pass. A figure whose\n"
    "repeats spread by more than 10% of their median is marked noisy.\n"
    "\n"
    "For sustained figures, --precondition writes the file whole first, once or\n"
    "twice, and says where the drive's write cache ran out; --steady runs each pass\n"
    "in rounds of --time until the last rounds hold steady, and gives each pass's\n"
    "verdict.\n"
    "\n"
    "--profile=zydisk runs ZYDISK's fixed work instead (its four passes at record\n"
    "sizes 512 to 16384 bytes on a 15 MiB file, 3 times), as does a command line\n"
    "with --record-sizes, --queue-depth or --jobs and no --cells or --profile.\n"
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
    "directory); the file is always removed.\n"
    "\n"
    "A default run times how fast the disk streams: the cells SEQ1M Q1T1,\n"
    "SEQ1M Q8T1 and SEQ1M Q32T1 (sequential 1 MiB records, 1, 8 and 32 in flight),\n"
    "each read and then written for 5 s on one 1 GiB file written in full first,\n"
    "through direct I/O, after a warm-up of 1 s, twice: about 70 seconds. The grid\n"
    "gives each cell's median MB/s and IOPS, read and write side by side.\n"
    "--profile=zydt runs ZYDT's fixed work instead: its sequential passes at record\n"
    "sizes 512 to 16384 bytes on a 40 MiB file, 3 times.\n"
    "\n"
    "Sizes are binary: a KiB is 1024 bytes and a MiB 1048576 (--size, the\n"
    "record sizes, the file and the room free); rates are decimal: a MB/s is\n"
    "10^6 bytes a second, as in the charts.\n"
    "\n"
    "Exit status: 0 after a completed run, 1 after an error, 2 after a usage error;\n"
    "an interrupted run ends by its signal.\n";

}  // namespace

int run_disk_command(int argument_count, char** arguments) {
  static const command_line::ProgramUsage usage = {
      "zybench disk", disk_command_rows, true, "[OPTION]... [DIR]",
      "Times sequential and random reads and writes of a scratch file in DIR, cell\n"
      "by cell, and reports the device's MB/s, IOPS and latency.",
      disk_details};
  return run_work(usage, disk::zydisk, default_disk_megabytes, argument_count, arguments);
}

int run_transfer_command(int argument_count, char** arguments) {
  static const command_line::ProgramUsage usage = {
      "zybench transfer", transfer_command_rows, true, "[OPTION]... [DIR]",
      "Times sequential reads and writes of a scratch file in DIR at several queue\n"
      "depths, and reports the device's MB/s.",
      transfer_details};
  return run_work(usage, disk::zydt, default_transfer_megabytes, argument_count, arguments);
}

}  // namespace zybench
