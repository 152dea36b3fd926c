#include "disk/sweep.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "disk/position_table.h"
#include "disk/status_lines.h"
#include "runtime/clock.h"
#include "runtime/failure.h"
#include "runtime/latency_histogram.h"
#include "runtime/random.h"
#include "runtime/streams.h"
#include "transfers/block_device.h"
#include "transfers/direct_io.h"

namespace disk {
namespace {

constexpr unsigned char sequential_fill = 0x5A;
constexpr unsigned char random_fill = 0xA5;

double clock_reading() { return static_cast<double>(runtime::clock_read()); }

// Ends the sweep with the error's status line; the reason is already noted.
bool failed(SweepResults& results, const char* status_line) {
  results.failed_status_line = status_line;
  return false;
}

// No memory for the records of the test file.
bool failed_for_memory(SweepResults& results, const runtime::Stream* file) {
  runtime::note_failure(runtime::stream_path(file), ENOMEM);
  return failed(results, error_allocating_memory);
}

// One timed pass: the clock, the engine's pass, the clock. The interval holds
// only the engine's calls for the pass's records. The record, in the table
// already, holds the start reading while the pass runs, as the interval's
// work is the same on every run; it counts once the pass has completed,
// after the second reading.
bool timed_pass(const SweepPlan& plan, const PassEngine& engine, Pass pass, PassWork& work) {
  model::PassTable& table = *plan.table;
  model::PassRecord& record = table.records[table.count];
  record = plan.shared;
  bool writing = pass == sequential_write || pass == random_write;
  transfers::DeviceCounters before;
  if (work.device_directory != nullptr) before = transfers::read_device_counters(work.device_directory, writing);
  record.milliseconds = clock_reading();
  std::int64_t start_nanoseconds = runtime::nanosecond_read();
  if (!engine.move_pass[pass](work)) return false;
  std::int64_t end_nanoseconds = runtime::nanosecond_read();
  record.milliseconds = clock_reading() - record.milliseconds;
  if (work.device_directory != nullptr) {
    transfers::DeviceCounters after = transfers::read_device_counters(work.device_directory, writing);
    record.device_known = before.known && after.known;
    record.device_requests = after.requests - before.requests;
    record.device_merges = after.merges - before.merges;
  }
  QueueReached reached = engine.reached(work, pass);
  record.in_flight_mean = reached.in_flight_mean;
  record.in_flight_peak = reached.in_flight_peak;
  record.system_calls = reached.system_calls;
  std::snprintf(record.wait, sizeof record.wait, "%s", reached.wait != nullptr ? reached.wait : "");
  record.nanoseconds = end_nanoseconds - start_nanoseconds;
  record.pass = pass;
  record.record_bytes = work.record_size;
  record.record_count = work.record_count;
  model::count_bytes(record);
  record.histogram = work.latency != nullptr ? &work.latency[pass] : nullptr;
  record.state = model::State::completed;
  ++table.count;
  runtime::fflush(work.file);
  return true;
}

// The pass between its two hooks; a failed pass names its error.
bool run_pass(const SweepPlan& plan, const PassEngine& engine, Pass pass, PassWork& work, SweepResults& results) {
  int index = plan.table->count;
  if (!model::has_room(*plan.table)) return failed_for_memory(results, work.file);
  if (plan.hooks.pass_starting != nullptr) plan.hooks.pass_starting(plan.hooks.context, index, pass);
  if (pass == random_write) runtime::thread_random_seed(position_seed);
  bool writing = pass == sequential_write || pass == random_write;
  if (!timed_pass(plan, engine, pass, work))
    return failed(results, writing ? error_writing_test_file : error_reading_test_file);
  if (plan.hooks.pass_completed != nullptr) plan.hooks.pass_completed(plan.hooks.context, index);
  return true;
}

// Why the file system or the device will not take the direct run, noted for
// the run's message; nothing is left on the drive.
void note_direct_refusal(const SweepPlan& plan, const transfers::DirectFile& file) {
  char path[4096] = "";
  runtime::expand_drive_name(plan.test_file_name, path, sizeof path);
  char reason[160] = "direct I/O is not supported here";
  if (file.refusal == transfers::DirectRefusal::block_too_large)
    std::snprintf(reason, sizeof reason, "direct I/O on this device needs records of at least %d bytes, and the run starts at %d",
                  static_cast<int>(file.block_bytes), static_cast<int>(plan.sizes[0].bytes));
  runtime::note_refusal(path, reason);
}

// The test file as the run asks: through the file cache, or around it with
// every record size checked against the device's block before any pass.
// nullptr when it cannot be opened, the reason noted.
runtime::Stream* open_test_file(const SweepPlan& plan, std::size_t* memory_alignment) {
  *memory_alignment = runtime::direct_memory_alignment;
  if (!plan.direct) return runtime::fopen(plan.test_file_name, "wb+");
  transfers::DirectFile file = transfers::open_direct(plan.test_file_name, "wb+", plan.sizes[0].bytes);
  if (file.refusal == transfers::DirectRefusal::open_failed) return nullptr;
  if (file.refusal != transfers::DirectRefusal::none) {
    note_direct_refusal(plan, file);
    return nullptr;
  }
  *memory_alignment = file.memory_alignment;
  return file.stream;
}

// The random passes over one table of positions, drawn outside their intervals.
bool random_passes(const SweepPlan& plan, const PassEngine& engine, PassWork& work, SweepResults& results,
                   std::int32_t** positions) {
  *positions = static_cast<std::int32_t*>(std::malloc(static_cast<std::size_t>(work.record_count) * sizeof **positions));
  if (*positions == nullptr) return failed_for_memory(results, work.file);
  draw_position_table(*positions, work.record_count);
  work.positions = *positions;
  std::memset(work.record, random_fill, static_cast<std::size_t>(work.record_size));
  engine.fill(work, random_fill);
  return run_pass(plan, engine, random_write, work, results) && run_pass(plan, engine, random_read, work, results);
}

// The engine's preparation and the timed passes of one record size.
bool timed_passes(const SweepPlan& plan, const PassEngine& engine, std::size_t alignment, PassWork& work,
                  SweepResults& results, std::int32_t** positions) {
  if (const char* failure = engine.prepare(work, alignment)) return failed(results, failure);
  if (plan.latency != nullptr) {
    work.latency = &plan.latency[plan.table->count];
    for (int p = 0; p < plan.passes_per_record_size; ++p) runtime::latency_clear(work.latency[p]);
  }
  engine.fill(work, sequential_fill);
  if (!run_pass(plan, engine, sequential_write, work, results) || !run_pass(plan, engine, sequential_read, work, results))
    return false;
  return plan.passes_per_record_size != max_passes_per_record_size ||
         random_passes(plan, engine, work, results, positions);
}

}  // namespace

bool sweep_record_size(const SweepPlan& plan, const RecordSize& size, SweepResults& results) {
  const PassEngine& engine = engine_for(plan.queue_depth, plan.latency != nullptr);
  PassWork work;
  work.record_size = size.bytes;
  work.record_count = plan.size_in_megabytes * size.records_per_megabyte;
  work.queue_depth = plan.queue_depth;
  work.prepared = plan.prepared;
  work.file_megabytes = plan.size_in_megabytes;
  std::size_t alignment = 0;
  work.file = open_test_file(plan, &alignment);
  if (work.file == nullptr) return failed(results, error_opening_test_file);
  // Aligned in every run, so a direct transfer is accepted; the calls are the same.
  work.record = static_cast<char*>(transfers::allocate_aligned(static_cast<std::size_t>(size.bytes), alignment));
  if (work.record == nullptr) return failed_for_memory(results, work.file);
  std::memset(work.record, sequential_fill, static_cast<std::size_t>(size.bytes));
  runtime::setbuf(work.file, nullptr);  // every record goes straight between the buffer and the system
  work.device_directory = plan.device_directory;
  std::int32_t* positions = nullptr;
  bool passed = timed_passes(plan, engine, alignment, work, results, &positions);
  // Memory alone, so given back on every way out without a call to the
  // system: a failed size returns to a caller that may go on (repeats, jobs).
  std::free(work.record);
  std::free(positions);
  if (!passed) return false;
  engine.release(work);
  // Removed while still held, so that no other run can take the file in between.
  runtime::fremove(work.file);
  runtime::fclose(work.file);
  return true;
}

SweepResults run_sweep(const SweepPlan& plan) {
  SweepResults results;
  for (int s = 0; s < plan.size_count; ++s)
    if (!sweep_record_size(plan, plan.sizes[s], results)) break;
  return results;
}

}  // namespace disk
