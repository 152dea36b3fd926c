#include "disk/engine.h"

#include <cstdlib>
#include <cstring>

#include "runtime/failure.h"
#include "transfers/direct_io.h"
#include "transfers/queued_transfers.h"

namespace disk {
namespace {

constexpr bool writes(Pass pass) { return pass == sequential_write || pass == random_write; }
constexpr bool is_random(Pass pass) { return pass == random_write || pass == random_read; }

// The stream engine moves the sweep's record itself: nothing to prepare.
bool stream_prepare(PassWork&, std::size_t) { return true; }
void stream_fill(PassWork&, unsigned char) {}
void stream_release(PassWork&) {}

// A sequential pass positions once, to 0, then moves the records in order; a
// random pass positions before every record. A short transfer ends the pass,
// which costs no system call.
template <Pass pass>
bool stream_move(PassWork& work) {
  constexpr bool writing = writes(pass);
  constexpr bool random = is_random(pass);
  services::Stream* file = work.file;
  char* record = work.record;
  std::int32_t record_size = work.record_size;
  std::int32_t record_count = work.record_count;
  const std::int32_t* positions = work.positions;
  auto size = static_cast<std::size_t>(record_size);
  if constexpr (!random) services::fseek(file, 0, services::seek_set);
  for (std::int32_t i = 0; i < record_count; ++i) {
    if constexpr (random) services::fseek(file, static_cast<long>(record_size) * positions[i], services::seek_set);
    if constexpr (writing) {
      if (services::fwrite(record, 1, size, file) < size) return false;
    } else {
      if (services::fread(record, 1, size, file) < size) return false;
    }
  }
  return true;
}

// Each transfer in flight has a slot of its own, aligned for direct transfers
// and holding the pass's fill.
bool ring_prepare(PassWork& work, std::size_t alignment) {
  auto size = static_cast<std::size_t>(work.record_size);
  work.slot_stride = (size + alignment - 1) / alignment * alignment;
  work.slots = static_cast<char*>(
      services::allocate_aligned(work.slot_stride * static_cast<std::size_t>(work.queue_depth), alignment));
  return work.slots != nullptr;
}

void ring_fill(PassWork& work, unsigned char fill) {
  std::memset(work.slots, fill, work.slot_stride * static_cast<std::size_t>(work.queue_depth));
}

void ring_release(PassWork& work) {
  std::free(work.slots);
  work.slots = nullptr;
}

// A bad transfer ends the pass as a short one does at depth 1, with nothing
// left in flight and the queue's reason noted.
template <Pass pass>
bool ring_move(PassWork& work) {
  if (services::queued_pass(work.file, writes(pass), work.slots, work.slot_stride, work.record_size,
                            work.record_count, is_random(pass) ? work.positions : nullptr))
    return true;
  services::note_refusal(services::stream_path(work.file), services::queue_failure());
  return false;
}

}  // namespace

const PassEngine stream_engine = {
    "stream",
    stream_prepare,
    stream_fill,
    {stream_move<sequential_write>, stream_move<sequential_read>, stream_move<random_write>,
     stream_move<random_read>},
    stream_release,
};

const PassEngine ring_engine = {
    "ring",
    ring_prepare,
    ring_fill,
    {ring_move<sequential_write>, ring_move<sequential_read>, ring_move<random_write>, ring_move<random_read>},
    ring_release,
};

const PassEngine& engine_for_depth(int queue_depth) { return queue_depth > 1 ? ring_engine : stream_engine; }

}  // namespace disk
