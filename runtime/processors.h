#pragma once

// The processors a run may use: the process's affinity set, threads to run
// work on them, and pinning a thread to one of them.
namespace services {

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

}  // namespace services
