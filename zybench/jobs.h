#pragma once
#include <cstdint>

#include "disk/sweep.h"

// Several jobs of one disk run (--jobs): each on a thread of its own, with a
// scratch file of its own and the same records as a run of one job. Each
// pass starts on all jobs together, when the last of them has reached it,
// and the pass of all jobs lasts from that start to the end of the last job.
namespace zybench {

// What a run says when the kernel refuses it a ring, with the reason.
#define ZY_QUEUE_REFUSED "io_uring is not available here (%s)"

// Starts jobs 2 to job_count on threads of their own, each on a copy of the
// plan with a scratch file and a pass table of its own (its records name the
// job): the plan's name with "-J" before its
// extension, "zybench-2.$$$". Job 1 is the calling thread, whose queue is
// open already; each other job at a depth above 1 opens a ring of its own
// on its thread. False when a job's thread cannot start or its ring cannot
// open: jobs_failure() then says which and why.
bool start_jobs(const disk::SweepPlan& plan, int job_count, bool polled = false);

// The name of a job's scratch file (job from 1).
const char* job_file_name(int job);

// Where a job (from 1) keeps the latency of the passes of the next record
// size, one histogram per pass; nullptr for none.
void set_job_latency(int job, runtime::LatencyHistogram* latency);

// One record size on every job, job 1 on the calling thread; returns when
// all of them have ended it. False when one failed: the others still ran
// their passes of the size, and failed_job() names the first that failed.
bool sweep_jobs(const disk::RecordSize& size);

// After the last record size: the other jobs' threads end.
void end_jobs();

// A job's records of the record size running or run last (job from 1), its
// share of each pass: one is complete once the pass has ended on every job.
const model::PassTable& job_passes(int job);

// From the common start of a pass of the record size running or run last
// to the end of the last job, on the nanosecond clock.
std::int64_t together_nanoseconds(int pass_index);

// The first job that failed (from 1, 0 for none), its status line, and the
// path and reason of its error.
int failed_job();
const char* jobs_failure_status_line();
const char* jobs_failure_path();
const char* jobs_failure();

}  // namespace zybench
