#include "runtime/processors.h"

#include "runtime/clock.h"

#include <cerrno>
#include <climits>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <type_traits>

namespace runtime {

static_assert(std::is_same_v<ThreadHandle, pthread_t>);

namespace {

constexpr int spins_before_sleeping = 1 << 18;

// The kernel's wait on a word, in place of std::atomic's wait and notify:
// those throw on a failing lock of their own, and so would make every program
// load the C++ runtime library.
static_assert(sizeof(std::atomic<unsigned>) == sizeof(unsigned) && std::atomic<unsigned>::is_always_lock_free);

void sleep_while_equal(std::atomic<unsigned>& word, unsigned value) {
  syscall(SYS_futex, reinterpret_cast<unsigned*>(&word), FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}

void wake_all(std::atomic<unsigned>& word) {
  syscall(SYS_futex, reinterpret_cast<unsigned*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

int affinity_processors(int* processors, int capacity) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  int count = 0;
  for (int processor = 0; processor < CPU_SETSIZE && count < capacity; ++processor)
    if (CPU_ISSET(processor, &set)) processors[count++] = processor;
  return count;
}

bool start_thread(ThreadHandle* thread, void* (*work)(void*), void* argument) {
  int error = pthread_create(thread, nullptr, work, argument);
  errno = error;
  return error == 0;
}

void join_thread(ThreadHandle thread) { pthread_join(thread, nullptr); }

ThreadHandle current_thread() { return pthread_self(); }

bool pin_thread(ThreadHandle thread, int processor) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(processor, &set);
  int error = pthread_setaffinity_np(thread, sizeof set, &set);
  errno = error;
  return error == 0;
}

void meet(ThreadMeeting& meeting) {
  unsigned generation = meeting.generation.load(std::memory_order_acquire);
  if (meeting.arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == meeting.thread_count) {
    meeting.reading = nanosecond_read();
    meeting.arrived.store(0, std::memory_order_relaxed);
    meeting.generation.fetch_add(1, std::memory_order_seq_cst);
    if (meeting.sleepers.load(std::memory_order_seq_cst) > 0) wake_all(meeting.generation);
    return;
  }
  for (int spin = 0; meeting.generation.load(std::memory_order_acquire) == generation; ++spin) {
    if (spin < spins_before_sleeping) {
      spin_pause();
      continue;
    }
    // Counted before the kernel compares the word, so the last arrival either
    // sees a sleeper to wake or has already moved the word on.
    meeting.sleepers.fetch_add(1, std::memory_order_seq_cst);
    if (meeting.generation.load(std::memory_order_seq_cst) == generation) sleep_while_equal(meeting.generation, generation);
    meeting.sleepers.fetch_sub(1, std::memory_order_seq_cst);
  }
}

}  // namespace runtime
