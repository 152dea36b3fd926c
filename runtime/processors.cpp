#include "runtime/processors.h"

#include "runtime/clock.h"

#include <cerrno>
#include <pthread.h>
#include <sched.h>
#include <type_traits>

namespace services {

static_assert(std::is_same_v<ThreadHandle, pthread_t>);

namespace {

constexpr int spins_before_sleeping = 1 << 18;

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
    meeting.generation.fetch_add(1, std::memory_order_release);
    meeting.generation.notify_all();
    return;
  }
  for (int spin = 0; meeting.generation.load(std::memory_order_acquire) == generation; ++spin) {
    if (spin < spins_before_sleeping) spin_pause();
    else meeting.generation.wait(generation, std::memory_order_acquire);
  }
}

}  // namespace services
