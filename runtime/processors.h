#pragma once
#include <atomic>
#include <cstdint>

// The processors a run may use: the process's affinity set, threads to run
// work on them, and pinning a thread to one of them.
namespace runtime {

// The CPU numbers of the process's affinity set in ascending order, at most
// capacity of them; returns how many there are (0 when it cannot be read).
int affinity_processors(int* processors, int capacity);

// A thread of the process, started on work(argument). Starting one fails
// rather than ending the program, so the caller can say why; so does pinning.
using ThreadHandle = unsigned long;
bool start_thread(ThreadHandle* thread, void* (*work)(void*), void* argument);
void join_thread(ThreadHandle thread);
ThreadHandle current_thread();

// Binds a thread to one CPU; false with errno set when the system refuses.
bool pin_thread(ThreadHandle thread, int processor);

// Where a fixed number of threads meet, again and again: none goes on until
// all have arrived. The last to arrive reads the nanosecond clock into
// `reading` and then lets the others go, so that the reading is the moment
// they start together, or the moment the last of them ended its work. The
// others spin while they wait, so that they leave within a fraction of a
// microsecond of the last arrival rather than after a wake-up by the kernel;
// a wait longer than a few milliseconds sleeps instead.
struct ThreadMeeting {
  int thread_count = 1;
  std::atomic<int> arrived{0};
  std::atomic<unsigned> generation{0};
  std::atomic<int> sleepers{0};  // threads asleep in the kernel, so that only they cost a wake-up
  std::int64_t reading = 0;  // read it after meet() returns and before the next meeting
};

void meet(ThreadMeeting& meeting);

}  // namespace runtime
