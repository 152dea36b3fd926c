#pragma once
#include <cstddef>

// The kernel's submission and completion rings (io_uring), the only place that
// talks to them. One ring serves each thread that opens a queue. Like the
// other platform calls, every operation is a plain function pointer, so a
// test can watch what is submitted, refuse the ring or make a completion
// come back short.
namespace transfers::platform {

struct RingCompletion {
  unsigned tag;  // as given to ring_queue
  int result;    // bytes transferred, or -errno
};

// Sets the ring up for at most `entries` transfers in flight, the completions
// polled for instead of signalled by interrupts when `polled` (direct I/O on
// a device with poll queues only): 0, or -errno when the kernel refuses it
// (ENOSYS, EPERM, ENOMEM, EINVAL).
extern int (*ring_setup)(unsigned entries, bool polled);
extern void (*ring_teardown)();

// Puts one transfer in the submission ring without telling the kernel yet.
extern void (*ring_queue)(bool writing, int handle, void* buffer, unsigned length, long long offset, unsigned tag);

// One system call: hands every queued transfer to the kernel and, when
// wait_count is above 0, waits until that many completions are ready or,
// where the kernel has a minimum wait and min_wait_microseconds is above 0,
// until that time has passed with at least one ready. 0, or -errno (EINTR:
// the transfers were handed over, the wait cut short by a signal).
extern int (*ring_submit_and_wait)(unsigned wait_count, unsigned min_wait_microseconds);

// Takes up to `capacity` ready completions without a system call; their number.
extern unsigned (*ring_take_completions)(RingCompletion* into, unsigned capacity);

// Registers one file and one area of memory with the ring, in place of any
// registered before, so that each transfer of that file from that memory
// skips the kernel's lookup of the file and the pinning of its pages; the
// transfers of any other file or memory go as they would without.
// ring_unregister drops both, so that the ring holds no file that is closed.
// Where the kernel refuses either, its transfers go as without it.
extern void (*ring_register)(int handle, void* memory, std::size_t bytes);
extern void (*ring_unregister)();

// Whether the ring set up last on this thread honours a minimum wait
// (kernels from 6.12); elsewhere a wait is for its whole count.
extern bool (*ring_has_minimum_wait)();

// Puts every ring pointer back to the real ring.
void reset_ring();

}  // namespace transfers::platform
