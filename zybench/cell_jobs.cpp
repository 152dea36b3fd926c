#include "zybench/cell_jobs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>

#include "runtime/clock.h"
#include "runtime/failure.h"
#include "runtime/processors.h"
#include "run_document/vocabulary.h"
#include "transfers/direct_io.h"
#include "transfers/queued_transfers.h"
#include "zybench/jobs.h"
#include "zybench/watcher.h"

namespace zybench {
namespace {

// What a read or a write moves; not zeros, which some devices store as holes.
constexpr unsigned char file_fill = 0x5A;

struct CellJob {
  int number = 1;                   // from 1
  runtime::Stream* file = nullptr;
  char* buffers = nullptr;
  std::uint32_t random_state = 1;   // the job's generator, seeded by its number
  disk::TimedPassResult result;
  std::int64_t processor_ns = 0;    // the job's thread's over its last share
  bool moved = true;
  bool ready = false;
  runtime::ThreadHandle thread = 0;
};

CellJob* jobs = nullptr;
CellJobsSetup setup_of_jobs;

// Every job meets before each pass and at the end; the cell's jobs meet
// again to start together and once more when the last has ended.
runtime::ThreadMeeting every_job;
runtime::ThreadMeeting cell_start;
runtime::ThreadMeeting cell_end;
const CellPass* current = nullptr;  // nullptr: the jobs end

pthread_mutex_t failure_lock = PTHREAD_MUTEX_INITIALIZER;
bool failed = false;
char failure_path[4096];
char failure_reason[256];

void note_job_failure(const char* path, const char* reason) {
  pthread_mutex_lock(&failure_lock);
  if (!failed) {
    failed = true;
    std::snprintf(failure_path, sizeof failure_path, "%s", path);
    std::snprintf(failure_reason, sizeof failure_reason, "%s", reason);
  }
  pthread_mutex_unlock(&failure_lock);
}

std::size_t stride_of(std::int32_t record_bytes) {
  std::size_t alignment = setup_of_jobs.alignment;
  return (static_cast<std::size_t>(record_bytes) + alignment - 1) / alignment * alignment;
}

// A job's share of the pass: sequential jobs start spread over the file
// (job j of n at file_records x (j - 1) / n), random ones each draw from
// their own generator.
void run_share(CellJob& job, const CellPass& pass) {
  const model::Cell& cell = pass.cell;
  disk::TimedPassWork work;
  work.file = job.file;
  work.writing = pass.writing;
  work.random = cell.pattern == model::Pattern::random;
  work.record_bytes = cell.record_bytes;
  work.file_records = pass.file_records;
  work.queue_depth = cell.queue_depth;
  work.first_record = pass.file_records * (job.number - 1) / cell.jobs;
  work.random_state = &job.random_state;
  work.duration_ns = pass.duration_ns;
  work.buffers = job.buffers;
  work.buffer_stride = stride_of(cell.record_bytes);
  work.latency = pass.latency != nullptr ? pass.latency + (job.number - 1) : nullptr;
  runtime::meet(cell_start);
  // Read outside the pass's interval, which its first clock reading starts.
  std::int64_t processor_before = runtime::thread_processor_read();
  job.moved = disk::run_timed_pass(work, job.result);
  job.processor_ns = runtime::thread_processor_read() - processor_before;
  if (!job.moved) note_job_failure(runtime::failure_path(), runtime::failure_reason());
  runtime::meet(cell_end);
}

// A job's descriptor of the shared file and its records' memory; false with the failure noted.
bool open_job(CellJob& job) {
  if (setup_of_jobs.direct) {
    transfers::DirectFile direct = transfers::open_direct(setup_of_jobs.file_path, "rb+", vocabulary::smallest_record_bytes);
    job.file = direct.stream;
  } else {
    job.file = runtime::fopen(setup_of_jobs.file_path, "rb+");
  }
  if (job.file == nullptr) return false;
  job.buffers = static_cast<char*>(transfers::allocate_aligned(setup_of_jobs.buffer_bytes, setup_of_jobs.alignment));
  if (job.buffers == nullptr) {
    runtime::note_failure(setup_of_jobs.file_path, ENOMEM);
    return false;
  }
  std::memset(job.buffers, file_fill, setup_of_jobs.buffer_bytes);
  return true;
}

void* run_job(void* argument) {
  CellJob& job = *static_cast<CellJob*>(argument);
  add_passes_thread();
  int depth = setup_of_jobs.queue_depth;
  job.ready = open_job(job);
  if (!job.ready) note_job_failure(runtime::failure_path(), runtime::failure_reason());
  if (job.ready && depth > 1 && !transfers::queue_open(depth, setup_of_jobs.polled)) {
    job.ready = false;
    char reason[200];
    std::snprintf(reason, sizeof reason, ZY_QUEUE_REFUSED, transfers::queue_failure());
    note_job_failure(setup_of_jobs.file_path, reason);
    depth = 1;
  }
  runtime::meet(every_job);  // ready, or not
  for (;;) {
    runtime::meet(every_job);  // a pass, or the end
    if (current == nullptr) break;
    if (job.number <= current->cell.jobs) run_share(job, *current);
  }
  if (depth > 1) transfers::queue_close();
  if (job.file != nullptr) runtime::fclose(job.file);
  std::free(job.buffers);
  return nullptr;
}

}  // namespace

bool write_cell_file(runtime::Stream* file, std::int32_t megabytes, std::size_t alignment) {
  const std::size_t megabyte = vocabulary::bytes_per_mebibyte;
  char* block = static_cast<char*>(transfers::allocate_aligned(megabyte, alignment));
  if (block == nullptr) {
    runtime::note_failure(runtime::stream_path(file), ENOMEM);
    return false;
  }
  std::memset(block, file_fill, megabyte);
  runtime::setbuf(file, nullptr);
  bool written = runtime::fseek(file, 0, runtime::seek_set) == 0;
  for (std::int32_t m = 0; written && m < megabytes; ++m) written = runtime::fwrite(block, 1, megabyte, file) == megabyte;
  std::free(block);
  if (written && runtime::fsync(file) == 0) return true;
  // A short write without an error number is the device out of room.
  if (runtime::failure_reason()[0] == '\0') runtime::note_failure(runtime::stream_path(file), ENOSPC);
  return false;
}

bool start_cell_jobs(const CellJobsSetup& setup) {
  setup_of_jobs = setup;
  int count = setup.job_count;
  jobs = static_cast<CellJob*>(std::calloc(static_cast<std::size_t>(count), sizeof(CellJob)));
  if (jobs == nullptr) {
    note_job_failure(setup.file_path, std::strerror(ENOMEM));
    return false;
  }
  for (int index = 0; index < count; ++index) {
    new (&jobs[index]) CellJob{};
    jobs[index].number = index + 1;
    jobs[index].random_state = static_cast<std::uint32_t>(index + 1);
  }
  every_job.thread_count = count;
  CellJob& first = jobs[0];
  first.file = setup.first_file;
  first.buffers = static_cast<char*>(transfers::allocate_aligned(setup.buffer_bytes, setup.alignment));
  if (first.buffers == nullptr) {
    note_job_failure(setup.file_path, std::strerror(ENOMEM));
    return false;
  }
  std::memset(first.buffers, file_fill, setup.buffer_bytes);
  first.ready = true;
  for (int index = 1; index < count; ++index) {
    if (!runtime::start_thread(&jobs[index].thread, run_job, &jobs[index])) {
      char reason[200];
      std::snprintf(reason, sizeof reason, "a thread for job %d cannot be started: %s", index + 1, std::strerror(errno));
      note_job_failure(setup.file_path, reason);
      // The threads started wait for the others at the meeting: they never end.
      return false;
    }
  }
  if (count > 1) runtime::meet(every_job);
  for (int index = 0; index < count; ++index)
    if (!jobs[index].ready) return false;
  return true;
}

bool run_cell_pass(const CellPass& pass, CellPassOutcome& outcome) {
  int job_count = pass.cell.jobs;
  current = &pass;
  cell_start.thread_count = job_count;
  cell_end.thread_count = job_count;
  if (setup_of_jobs.job_count > 1) runtime::meet(every_job);
  run_share(jobs[0], pass);
  outcome = CellPassOutcome{};
  bool moved = true;
  for (int index = 0; index < job_count; ++index) {
    const CellJob& job = jobs[index];
    outcome.jobs[index] = job.result;
    outcome.job_nanoseconds[index] = job.result.nanoseconds;
    outcome.job_processor_ns[index] = job.processor_ns;
    outcome.record_count += job.result.record_count;
    moved = moved && job.moved;
  }
  outcome.nanoseconds = job_count == 1 ? jobs[0].result.nanoseconds : cell_end.reading - cell_start.reading;
  return moved;
}

void end_cell_jobs() {
  current = nullptr;
  if (setup_of_jobs.job_count <= 1) return;
  runtime::meet(every_job);
  for (int index = 1; index < setup_of_jobs.job_count; ++index) runtime::join_thread(jobs[index].thread);
}

const char* cell_jobs_failure_path() { return failure_path; }
const char* cell_jobs_failure() { return failure_reason; }

}  // namespace zybench
