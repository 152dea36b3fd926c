#include "transfers/platform_ring.h"

#include <cerrno>
#include <cstdint>
#include <liburing.h>
#include <sys/uio.h>

namespace transfers::platform {
namespace {

// The kernel's own names for what Debian's liburing 2.3 and its headers
// predate: the wait argument as kernels from 6.12 read it (the field that
// was padding holds the minimum wait), the feature bit that says they do,
// and the polling that sleeps first for about a transfer's time (6.13).
struct WaitArgument {
  std::uint64_t signal_mask;
  std::uint32_t signal_mask_size;
  std::uint32_t min_wait_usec;
  std::uint64_t timeout;
};
static_assert(sizeof(WaitArgument) == sizeof(io_uring_getevents_arg));
constexpr unsigned feature_minimum_wait = 1U << 15;  // IORING_FEAT_MIN_TIMEOUT
constexpr unsigned setup_hybrid_polling = 1U << 17;  // IORING_SETUP_HYBRID_IOPOLL

// One ring per thread: a ring set up for a single issuer serves only the
// thread that set it up.
thread_local io_uring ring;
thread_local bool ring_is_set_up = false;
// The ring's own descriptor registered with it, so that each entry skips
// the kernel's lookup of it (kernels from 5.18).
thread_local bool ring_descriptor_registered = false;
// The file and memory registered with the ring: the file as entry 0 of its
// table, the memory as buffer 0.
thread_local int registered_handle = -1;
thread_local std::uintptr_t registered_start = 0, registered_end = 0;

int set_up(unsigned entries, unsigned flags) {
  io_uring_params parameters{};
  parameters.flags = flags;
  int result = io_uring_queue_init_params(entries, &ring, &parameters);
  ring_is_set_up = result == 0;
  ring_descriptor_registered = ring_is_set_up && io_uring_register_ring_fd(&ring) == 1;
  return result;
}

// One thread hands over every transfer and waits for every completion, so
// the kernel may keep completions until the pass asks for them instead of
// waking it for each one; on a virtual disk that was a fifth more transfers
// per second with small records. Kernels before 6.1 know no such ring and
// get the plain one; kernels before 6.13 poll without the first sleep.
int real_ring_setup(unsigned entries, bool polled) {
  constexpr unsigned single_thread = IORING_SETUP_COOP_TASKRUN | IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
  unsigned polling = polled ? IORING_SETUP_IOPOLL : 0;
  int result = -EINVAL;
  if (polled) result = set_up(entries, single_thread | polling | setup_hybrid_polling);
  if (result == -EINVAL) result = set_up(entries, single_thread | polling);
  if (result == -EINVAL) result = set_up(entries, polling);
  return result;
}

void real_ring_teardown() {
  if (ring_is_set_up) io_uring_queue_exit(&ring);
  ring_is_set_up = false;
  ring_descriptor_registered = false;
  registered_handle = -1;
  registered_start = registered_end = 0;
}

void real_ring_unregister() {
  if (registered_handle >= 0) io_uring_unregister_files(&ring);
  if (registered_end > registered_start) io_uring_unregister_buffers(&ring);
  registered_handle = -1;
  registered_start = registered_end = 0;
}

void real_ring_register(int handle, void* memory, std::size_t bytes) {
  if (!ring_is_set_up) return;
  real_ring_unregister();
  if (io_uring_register_files(&ring, &handle, 1) == 0) registered_handle = handle;
  iovec area{memory, bytes};
  if (memory != nullptr && bytes > 0 && io_uring_register_buffers(&ring, &area, 1) == 0) {
    registered_start = reinterpret_cast<std::uintptr_t>(memory);
    registered_end = registered_start + bytes;
  }
}

// Never more transfers are queued than the ring has entries, so a submission
// entry is always free.
void real_ring_queue(bool writing, int handle, void* buffer, unsigned length, long long offset, unsigned tag) {
  io_uring_sqe* entry = io_uring_get_sqe(&ring);
  auto at = reinterpret_cast<std::uintptr_t>(buffer);
  bool registered_file = handle == registered_handle;
  int file = registered_file ? 0 : handle;
  if (at >= registered_start && at + length <= registered_end) {
    if (writing) io_uring_prep_write_fixed(entry, file, buffer, length, static_cast<__u64>(offset), 0);
    else io_uring_prep_read_fixed(entry, file, buffer, length, static_cast<__u64>(offset), 0);
  } else {
    if (writing) io_uring_prep_write(entry, file, buffer, length, static_cast<__u64>(offset));
    else io_uring_prep_read(entry, file, buffer, length, static_cast<__u64>(offset));
  }
  if (registered_file) entry->flags |= IOSQE_FIXED_FILE;
  io_uring_sqe_set_data64(entry, tag);
}

// The queued entries made visible to the kernel, as liburing's submission
// does before it enters: their number.
unsigned publish_queued() {
  io_uring_sq& queue = ring.sq;
  if (queue.sqe_head != queue.sqe_tail) {
    queue.sqe_head = queue.sqe_tail;
    io_uring_smp_store_release(queue.ktail, queue.sqe_tail);
  }
  return queue.sqe_tail - *queue.khead;
}

bool real_ring_has_minimum_wait() { return ring_is_set_up && (ring.features & feature_minimum_wait) != 0; }

int real_ring_submit_and_wait(unsigned wait_count, unsigned min_wait_microseconds) {
  int result = 0;
  if (wait_count > 0 && min_wait_microseconds > 0 && real_ring_has_minimum_wait()) {
    // Without a timeout of its own the kernel ends the wait when the minimum
    // has passed, completions or none, and a device slower than the minimum
    // (1 MiB records) would cost a call to wake and one more to wait for
    // each record; with one, it waits on after the minimum until the next
    // completion. A second is far beyond any transfer's time; should it
    // pass, the pass waits again for one.
    __kernel_timespec longest{1, 0};
    WaitArgument argument{};
    argument.min_wait_usec = min_wait_microseconds;
    argument.timeout = reinterpret_cast<std::uint64_t>(&longest);
    unsigned flags = IORING_ENTER_GETEVENTS | IORING_ENTER_EXT_ARG;
    if (ring_descriptor_registered) flags |= IORING_ENTER_REGISTERED_RING;
    result = io_uring_enter2(static_cast<unsigned>(ring.enter_ring_fd), publish_queued(), wait_count, flags,
                             reinterpret_cast<sigset_t*>(&argument), sizeof argument);
    // The minimum wait ended with a completion ready, or the second passed
    // with none: the wait is over either way.
    if (result == -ETIME) result = 0;
  } else {
    result = io_uring_submit_and_wait(&ring, wait_count);
  }
  return result < 0 ? result : 0;
}

unsigned real_ring_take_completions(RingCompletion* into, unsigned capacity) {
  constexpr unsigned batch = 64;
  io_uring_cqe* ready[batch];
  unsigned count = io_uring_peek_batch_cqe(&ring, ready, capacity < batch ? capacity : batch);
  for (unsigned i = 0; i < count; ++i) into[i] = {static_cast<unsigned>(ready[i]->user_data), ready[i]->res};
  io_uring_cq_advance(&ring, count);
  return count;
}

}  // namespace

int (*ring_setup)(unsigned, bool) = real_ring_setup;
void (*ring_teardown)() = real_ring_teardown;
void (*ring_queue)(bool, int, void*, unsigned, long long, unsigned) = real_ring_queue;
int (*ring_submit_and_wait)(unsigned, unsigned) = real_ring_submit_and_wait;
unsigned (*ring_take_completions)(RingCompletion*, unsigned) = real_ring_take_completions;
bool (*ring_has_minimum_wait)() = real_ring_has_minimum_wait;
void (*ring_register)(int, void*, std::size_t) = real_ring_register;
void (*ring_unregister)() = real_ring_unregister;

void reset_ring() {
  ring_setup = real_ring_setup;
  ring_teardown = real_ring_teardown;
  ring_queue = real_ring_queue;
  ring_submit_and_wait = real_ring_submit_and_wait;
  ring_take_completions = real_ring_take_completions;
  ring_has_minimum_wait = real_ring_has_minimum_wait;
  ring_register = real_ring_register;
  ring_unregister = real_ring_unregister;
}

}  // namespace transfers::platform
