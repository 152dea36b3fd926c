#pragma once
#include <cstddef>

// The kernel's submission and completion rings (io_uring), the only place that
// talks to them. One ring serves the whole process. Like the other platform
// calls, every operation is a plain function pointer, so a test can watch what
// is submitted, refuse the ring or make a completion come back short.
namespace transfers::platform {

struct RingCompletion {
  unsigned tag;  // as given to ring_queue
  int result;    // bytes transferred, or -errno
};

// Sets the ring up for at most `entries` transfers in flight: 0, or -errno
// when the kernel refuses it (ENOSYS, EPERM, ENOMEM).
extern int (*ring_setup)(unsigned entries);
extern void (*ring_teardown)();

// Puts one transfer in the submission ring without telling the kernel yet.
extern void (*ring_queue)(bool writing, int handle, void* buffer, unsigned length, long long offset, unsigned tag);

// One system call: hands every queued transfer to the kernel and waits until
// at least `wait_count` completions are ready. 0, or -errno.
extern int (*ring_submit_and_wait)(unsigned wait_count);

// Takes up to `capacity` ready completions without a system call; their number.
extern unsigned (*ring_take_completions)(RingCompletion* into, unsigned capacity);

// Puts every ring pointer back to the real ring.
void reset_ring();

}  // namespace transfers::platform
