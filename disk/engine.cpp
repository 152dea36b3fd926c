#include "disk/engine.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "disk/status_lines.h"
#include "run_document/vocabulary.h"
#include "runtime/clock.h"
#include "runtime/failure.h"
#include "runtime/stream_internal.h"
#include "transfers/direct_io.h"
#include "transfers/queued_transfers.h"

namespace disk {
namespace {

constexpr bool writes(Pass pass) { return pass == sequential_write || pass == random_write; }
constexpr bool is_random(Pass pass) { return pass == random_write || pass == random_read; }

const char* no_memory(const PassWork& work) {
  runtime::note_failure(runtime::stream_path(work.file), ENOMEM);
  return error_allocating_memory;
}

// Transfers of a megabyte: the file's size is a whole number of them.
constexpr std::size_t preparation_transfer = vocabulary::bytes_per_mebibyte;

// A direct write into a new file makes the file system allocate its blocks
// (and hand the write to a worker thread of the kernel), and one smaller than
// the file system's block lands in an unwritten extent even in an allocated
// file: the write passes would time the file system, not the device. So a
// prepared run writes the whole file once before its passes, untimed, in
// large transfers and one fsync; the passes then overwrite written blocks
// with the same calls as ever.
const char* write_file_in_full(PassWork& work, std::size_t alignment) {
  if (!work.prepared) return nullptr;
  auto* transfer = static_cast<char*>(transfers::allocate_aligned(preparation_transfer, alignment));
  if (transfer == nullptr) return no_memory(work);
  std::memset(transfer, work.record[0], preparation_transfer);
  bool written = true;
  for (std::int32_t m = 0; written && m < work.file_megabytes; ++m)
    written = runtime::fwrite(transfer, 1, preparation_transfer, work.file) == preparation_transfer;
  std::free(transfer);
  if (!written || runtime::fsync(work.file) != 0) return error_writing_test_file;
  return nullptr;
}

// The stream engine moves the sweep's record itself: nothing to prepare but the file.
const char* stream_prepare(PassWork& work, std::size_t alignment) { return write_file_in_full(work, alignment); }
void stream_fill(PassWork&, unsigned char) {}
void stream_release(PassWork&) {}

// A sequential pass positions once, to 0, then moves the records in order; a
// random pass positions before every record. A short transfer ends the pass,
// which costs no system call. When timing records, one clock reading after
// each record ends it and starts the next; the few instructions that count a
// record fall to the next one.
template <Pass pass, bool timing_records>
bool stream_move(PassWork& work) {
  constexpr bool writing = writes(pass);
  constexpr bool random = is_random(pass);
  runtime::Stream* file = work.file;
  char* record = work.record;
  std::int32_t record_size = work.record_size;
  std::int32_t record_count = work.record_count;
  const std::int32_t* positions = work.positions;
  auto size = static_cast<std::size_t>(record_size);
  if constexpr (!random) runtime::fseek(file, 0, runtime::seek_set);
  [[maybe_unused]] runtime::LatencyHistogram* latency = timing_records ? &work.latency[pass] : nullptr;
  [[maybe_unused]] std::int64_t record_start = 0;
  if constexpr (timing_records) record_start = runtime::record_clock_read();
  for (std::int32_t i = 0; i < record_count; ++i) {
    if constexpr (random) runtime::fseek(file, static_cast<long>(record_size) * positions[i], runtime::seek_set);
    if constexpr (writing) {
      if (runtime::fwrite(record, 1, size, file) < size) return false;
    } else {
      if (runtime::fread(record, 1, size, file) < size) return false;
    }
    if constexpr (timing_records) {
      std::int64_t record_end = runtime::record_clock_read();
      runtime::latency_record(*latency, static_cast<std::uint64_t>(record_end - record_start));
      record_start = record_end;
    }
  }
  return true;
}

// The calls stream_move makes: a read through the file cache comes in
// pieces of the transfer area, every other transfer is one call; a
// positioning is two (the size, then the offset), once per sequential pass
// and before every random record.
QueueReached stream_reached(const PassWork& work, Pass pass) {
  auto size = static_cast<std::size_t>(work.record_size);
  std::int64_t transfer_calls = 1;
  if (!writes(pass) && !work.file->direct)
    transfer_calls = static_cast<std::int64_t>((size + runtime::transfer_area_size - 1) / runtime::transfer_area_size);
  std::int64_t records = work.record_count;
  QueueReached reached;
  reached.system_calls = is_random(pass) ? records * (transfer_calls + 2) : records * transfer_calls + 2;
  return reached;
}

// Each transfer in flight has a slot of its own, aligned for direct transfers
// and holding the pass's fill.
const char* ring_prepare(PassWork& work, std::size_t alignment) {
  if (const char* failure = write_file_in_full(work, alignment)) return failure;
  auto size = static_cast<std::size_t>(work.record_size);
  work.slot_stride = (size + alignment - 1) / alignment * alignment;
  work.slots = static_cast<char*>(
      transfers::allocate_aligned(work.slot_stride * static_cast<std::size_t>(work.queue_depth), alignment));
  if (work.slots == nullptr) return no_memory(work);
  transfers::queue_register(work.file, work.slots, work.slot_stride * static_cast<std::size_t>(work.queue_depth));
  return nullptr;
}

void ring_fill(PassWork& work, unsigned char fill) {
  std::memset(work.slots, fill, work.slot_stride * static_cast<std::size_t>(work.queue_depth));
}

void ring_release(PassWork& work) {
  transfers::queue_forget();
  std::free(work.slots);
  work.slots = nullptr;
}

QueueReached ring_reached(const PassWork&, Pass) {
  const transfers::QueueFigures& figures = transfers::last_pass_figures();
  return {figures.in_flight_mean, figures.in_flight_peak, figures.system_calls, transfers::queue_wait_text()};
}

// A bad transfer ends the pass as a short one does at depth 1, with nothing
// left in flight and the queue's reason noted.
template <Pass pass, bool timing_records>
bool ring_move(PassWork& work) {
  if (transfers::queued_pass<timing_records>(work.file, writes(pass), work.slots, work.slot_stride, work.record_size,
                                             work.record_count, is_random(pass) ? work.positions : nullptr,
                                             timing_records ? &work.latency[pass] : nullptr))
    return true;
  runtime::note_refusal(runtime::stream_path(work.file), transfers::queue_failure());
  return false;
}

}  // namespace

const PassEngine stream_engine = {
    "stream",
    stream_prepare,
    stream_fill,
    {stream_move<sequential_write, false>, stream_move<sequential_read, false>, stream_move<random_write, false>,
     stream_move<random_read, false>},
    stream_reached,
    stream_release,
};

const PassEngine ring_engine = {
    "ring",
    ring_prepare,
    ring_fill,
    {ring_move<sequential_write, false>, ring_move<sequential_read, false>, ring_move<random_write, false>,
     ring_move<random_read, false>},
    ring_reached,
    ring_release,
};

const PassEngine stream_engine_timing_records = {
    "stream, timing records",
    stream_prepare,
    stream_fill,
    {stream_move<sequential_write, true>, stream_move<sequential_read, true>, stream_move<random_write, true>,
     stream_move<random_read, true>},
    stream_reached,
    stream_release,
};

const PassEngine ring_engine_timing_records = {
    "ring, timing records",
    ring_prepare,
    ring_fill,
    {ring_move<sequential_write, true>, ring_move<sequential_read, true>, ring_move<random_write, true>,
     ring_move<random_read, true>},
    ring_reached,
    ring_release,
};

const PassEngine& engine_for(int queue_depth, bool timing_records) {
  if (queue_depth > 1) return timing_records ? ring_engine_timing_records : ring_engine;
  return timing_records ? stream_engine_timing_records : stream_engine;
}

}  // namespace disk
