#include "transfers/platform_ring.h"

#include <cerrno>
#include <liburing.h>

namespace transfers::platform {
namespace {

// One ring per thread: a ring set up for a single issuer serves only the
// thread that set it up.
thread_local io_uring ring;
thread_local bool ring_is_set_up = false;

// One thread hands over every transfer and waits for every completion, so
// the kernel may keep completions until the pass asks for them instead of
// waking it for each one; on a virtual disk that was a fifth more transfers
// per second with small records. Kernels before 6.1 know no such ring and
// get the plain one.
int real_ring_setup(unsigned entries) {
  io_uring_params parameters{};
  parameters.flags = IORING_SETUP_COOP_TASKRUN | IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_DEFER_TASKRUN;
  int result = io_uring_queue_init_params(entries, &ring, &parameters);
  if (result == -EINVAL) result = io_uring_queue_init(entries, &ring, 0);
  ring_is_set_up = result == 0;
  return result;
}

void real_ring_teardown() {
  if (ring_is_set_up) io_uring_queue_exit(&ring);
  ring_is_set_up = false;
}

// Never more transfers are queued than the ring has entries, so a submission
// entry is always free.
void real_ring_queue(bool writing, int handle, void* buffer, unsigned length, long long offset, unsigned tag) {
  io_uring_sqe* entry = io_uring_get_sqe(&ring);
  if (writing) io_uring_prep_write(entry, handle, buffer, length, static_cast<__u64>(offset));
  else io_uring_prep_read(entry, handle, buffer, length, static_cast<__u64>(offset));
  io_uring_sqe_set_data64(entry, tag);
}

int real_ring_submit_and_wait(unsigned wait_count) {
  int result = io_uring_submit_and_wait(&ring, wait_count);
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

int (*ring_setup)(unsigned) = real_ring_setup;
void (*ring_teardown)() = real_ring_teardown;
void (*ring_queue)(bool, int, void*, unsigned, long long, unsigned) = real_ring_queue;
int (*ring_submit_and_wait)(unsigned) = real_ring_submit_and_wait;
unsigned (*ring_take_completions)(RingCompletion*, unsigned) = real_ring_take_completions;

void reset_ring() {
  ring_setup = real_ring_setup;
  ring_teardown = real_ring_teardown;
  ring_queue = real_ring_queue;
  ring_submit_and_wait = real_ring_submit_and_wait;
  ring_take_completions = real_ring_take_completions;
}

}  // namespace transfers::platform
