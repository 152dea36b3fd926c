#include "zybench/jobs.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>

#include "runtime/failure.h"
#include "runtime/processors.h"
#include "transfers/queued_transfers.h"
#include "zybench/results.h"
#include "zybench/watcher.h"

namespace zybench {
namespace {

constexpr std::size_t name_capacity = 4096;

// Each pass meets the jobs three times: twice before it (all have reached it,
// then all start it) and once after it (the end of the last).
constexpr int meetings_per_pass = 3;

struct Job {
  int number = 1;                    // from 1
  disk::SweepPlan plan;
  disk::SweepResults results;
  // The job's own records of the record size running or run last, appended
  // by its sweep: the job's share of each pass.
  model::PassRecord records[disk::max_passes_per_record_size];
  model::PassTable table;
  char file_name[name_capacity] = {};
  int meetings = 0;                  // made within the record size running
  bool queue_ready = false;
  bool polled = false;
  runtime::ThreadHandle thread = 0;
};
Job* jobs = nullptr;                 // job_count of them, taken when the jobs start
int job_count = 1;
disk::SweepHooks job_one_hooks;      // the caller's own hooks, on job 1

// Every meeting of the jobs is one of the same kind: whoever is behind
// catches up by count, so a job that failed still meets the others as many
// times as their passes of the record size do, and they end it together.
runtime::ThreadMeeting all_jobs;
const disk::RecordSize* next_size = nullptr;  // nullptr: the jobs end
std::int64_t pass_start = 0;
std::int64_t together[disk::max_pass_records];

pthread_mutex_t failure_lock = PTHREAD_MUTEX_INITIALIZER;  // the C library's: no C++ runtime library loaded
int first_failed = 0;
const char* failure_status_line = nullptr;
char failure_path[name_capacity];
char failure_reason[256];

void meet(Job& job) {
  runtime::meet(all_jobs);
  ++job.meetings;
}

// Before each pass: the caller's hook on job 1, then the meeting that
// gathers the jobs and the one they start from together.
void pass_starting(void* context, int pass_index, disk::Pass pass) {
  Job& job = *static_cast<Job*>(context);
  if (job.number == 1 && job_one_hooks.pass_starting != nullptr)
    job_one_hooks.pass_starting(job_one_hooks.context, pass_index, pass);
  meet(job);
  meet(job);
  if (job.number == 1) pass_start = all_jobs.reading;
}

// After each pass: the meeting whose reading is the end of the last job.
void pass_completed(void* context, int pass_index) {
  Job& job = *static_cast<Job*>(context);
  meet(job);
  if (job.number == 1) together[pass_index] = all_jobs.reading - pass_start;
  if (job.number == 1 && job_one_hooks.pass_completed != nullptr)
    job_one_hooks.pass_completed(job_one_hooks.context, pass_index);
}

void note_failure(const Job& job) {
  pthread_mutex_lock(&failure_lock);
  if (first_failed == 0) {
    first_failed = job.number;
    failure_status_line = job.results.failed_status_line;
    std::snprintf(failure_path, sizeof failure_path, "%s", runtime::failure_path());
    std::snprintf(failure_reason, sizeof failure_reason, "%s", runtime::failure_reason());
  }
  pthread_mutex_unlock(&failure_lock);
}

// One record size on one job, and the meetings a failure left unmade.
bool sweep_size(Job& job, const disk::RecordSize& size) {
  job.results = disk::SweepResults{};
  job.table.count = 0;
  job.meetings = 0;
  bool swept = disk::sweep_record_size(job.plan, size, job.results);
  if (!swept) note_failure(job);
  while (job.meetings < meetings_per_pass * job.plan.passes_per_record_size) meet(job);
  return swept;
}

void* run_job(void* argument) {
  Job& job = *static_cast<Job*>(argument);
  add_passes_thread();
  int depth = job.plan.queue_depth;
  job.queue_ready = depth <= 1 || transfers::queue_open(depth, job.polled);
  if (!job.queue_ready) {
    pthread_mutex_lock(&failure_lock);
    std::snprintf(failure_reason, sizeof failure_reason, ZY_QUEUE_REFUSED, transfers::queue_failure());
    pthread_mutex_unlock(&failure_lock);
  }
  runtime::meet(all_jobs);  // ready
  for (;;) {
    runtime::meet(all_jobs);  // a record size, or the end
    if (next_size == nullptr) break;
    sweep_size(job, *next_size);
    runtime::meet(all_jobs);  // every job has ended the size
  }
  if (depth > 1) transfers::queue_close();
  return nullptr;
}

// "DIR/zybench.$$$" as "DIR/zybench-2.$$$".
void name_file(Job& job, const char* name) {
  const char* slash = std::strrchr(name, '/');
  const char* dot = std::strrchr(slash != nullptr ? slash : name, '.');
  int stem = dot != nullptr ? static_cast<int>(dot - name) : static_cast<int>(std::strlen(name));
  std::snprintf(job.file_name, sizeof job.file_name, "%.*s-%d%s", stem, name, job.number, name + stem);
}

}  // namespace

bool start_jobs(const disk::SweepPlan& plan, int count, bool polled) {
  jobs = static_cast<Job*>(std::calloc(static_cast<std::size_t>(count), sizeof(Job)));
  if (jobs == nullptr) {
    std::snprintf(failure_reason, sizeof failure_reason, "--jobs=%d: %s", count, std::strerror(ENOMEM));
    return false;
  }
  for (int index = 0; index < count; ++index) new (&jobs[index]) Job{};
  job_count = count;
  all_jobs.thread_count = count;
  job_one_hooks = plan.hooks;
  for (int index = 0; index < count; ++index) {
    Job& job = jobs[index];
    job.number = index + 1;
    job.polled = polled;
    job.plan = plan;
    name_file(job, plan.test_file_name);
    job.plan.test_file_name = job.file_name;
    job.plan.hooks = {pass_starting, pass_completed, &job};
    job.table = {job.records, disk::max_passes_per_record_size, 0};
    job.plan.table = &job.table;
    job.plan.shared.jobs = count;
    job.plan.shared.job = job.number;
  }
  jobs[0].queue_ready = true;
  for (int index = 1; index < count; ++index) {
    if (!runtime::start_thread(&jobs[index].thread, run_job, &jobs[index])) {
      std::snprintf(failure_reason, sizeof failure_reason, "--jobs=%d: a thread for job %d cannot be started: %s", count,
                    index + 1, std::strerror(errno));
      return false;
    }
  }
  runtime::meet(all_jobs);  // every job's queue is open, or refused
  for (int index = 0; index < count; ++index)
    if (!jobs[index].queue_ready) return false;
  return true;
}

const char* job_file_name(int job) { return jobs[job - 1].file_name; }

void set_job_latency(int job, runtime::LatencyHistogram* latency) { jobs[job - 1].plan.latency = latency; }

bool sweep_jobs(const disk::RecordSize& size) {
  next_size = &size;
  runtime::meet(all_jobs);
  sweep_size(jobs[0], size);
  runtime::meet(all_jobs);
  return first_failed == 0;
}

void end_jobs() {
  next_size = nullptr;
  runtime::meet(all_jobs);
  for (int index = 1; index < job_count; ++index) runtime::join_thread(jobs[index].thread);
}

const model::PassTable& job_passes(int job) { return jobs[job - 1].table; }

std::int64_t together_nanoseconds(int pass_index) { return together[pass_index]; }

int failed_job() { return first_failed; }
const char* jobs_failure_status_line() { return failure_status_line; }
const char* jobs_failure_path() { return failure_path; }
const char* jobs_failure() { return failure_reason; }

}  // namespace zybench
