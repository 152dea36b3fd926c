#pragma once
#include <cstddef>
#include <cstdint>

#include "disk/timed_pass.h"
#include "model/cell.h"
#include "runtime/latency_histogram.h"
#include "runtime/streams.h"

// The jobs of a run of cells: one file, prepared once, that every job shares,
// each job on a thread of its own with its own descriptor of the file, its
// own queue and its own generator. Job 1 is the calling thread; the others
// wait between passes and run those of cells with as many jobs as theirs.
namespace zybench {

// Writes the scratch file in full, untimed: megabytes transfers of 1 MiB and
// one fsync, so that every read reads written blocks and every write
// overwrites them. False with the failure noted.
bool write_cell_file(runtime::Stream* file, std::int32_t megabytes, std::size_t alignment);

struct CellJobsSetup {
  const char* file_path = nullptr;      // the prepared file, opened again by each job beyond the first
  runtime::Stream* first_file = nullptr;  // job 1's: the scratch file's own stream
  bool direct = true;
  std::size_t alignment = runtime::direct_memory_alignment;  // of each record's memory
  int job_count = 1;                    // the most jobs any cell runs
  int queue_depth = 1;                  // the deepest queue any cell keeps; job 1's is open already
  bool polled = false;                  // each job's queue polls for its completions (--poll)
  std::size_t buffer_bytes = 0;         // each job's records in flight at their largest
};

// Starts jobs 2 to job_count on threads of their own, each opening the file
// and, at a depth above 1, a queue of its own. False when one cannot:
// cell_jobs_failure_path() and cell_jobs_failure() say why.
bool start_cell_jobs(const CellJobsSetup& setup);

// One pass of a cell in one direction, on the cell's jobs.
struct CellPass {
  model::Cell cell;
  bool writing = false;
  std::int64_t duration_ns = 0;
  std::int64_t file_records = 0;       // at the cell's record size
  // One histogram per job of the cell, job 1's first, cleared by the caller;
  // nullptr for a warm-up, whose records are not timed.
  runtime::LatencyHistogram* latency = nullptr;
};

struct CellPassOutcome {
  // One job: its own interval; several: from their common start to the end
  // of the last.
  std::int64_t nanoseconds = 0;
  std::int64_t record_count = 0;        // of every job
  disk::TimedPassResult jobs[model::most_jobs];  // each job's share
  std::int64_t job_nanoseconds[model::most_jobs] = {};
  std::int64_t job_processor_ns[model::most_jobs] = {};  // each job's thread's processor time over its share
};

// False when a job's transfer failed: the others still ended their share.
bool run_cell_pass(const CellPass& pass, CellPassOutcome& outcome);

// The scratch file's stream of job 1 and the descriptor of each other job are
// the run's; after the last pass the other jobs' threads end and close theirs.
void end_cell_jobs();

const char* cell_jobs_failure_path();
const char* cell_jobs_failure();

}  // namespace zybench
