#include "zybench/watcher.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <ctime>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include "runtime/streams.h"
#include "runtime/termination.h"

namespace zybench {
namespace {

constexpr long refresh_nanoseconds = 100'000'000;  // at most 10 refreshes a second

std::mutex line_lock;
bool progress_stopped = false;
bool progress_paused = false;
bool line_shown = false;
// The threads that run passes: the first, and every job's after it.
constexpr int most_passes_threads = 128;
pthread_t passes_threads[most_passes_threads];
std::atomic<int> passes_thread_count{0};
std::atomic<int> passes_held{0};
static_assert(std::atomic<int>::is_always_lock_free, "counted by a signal handler");

int hold_signal() { return SIGRTMIN + 1; }

// Asked to stop while it makes a scratch file, a passes thread first puts the
// file where the removal at the end finds it, and stops right after.
thread_local volatile sig_atomic_t stop_after_release = 0;

[[noreturn]] void stop_here() {
  passes_held.fetch_add(1);
  for (;;) pause();
}

void stop_if_asked() {
  if (stop_after_release) stop_here();
}

void on_hold_signal(int) {
  if (services::termination_held_here()) {
    stop_after_release = 1;
    return;
  }
  stop_here();
}

sigset_t ending_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

void watch(void (*refresh)(), void (*on_signal)(int)) {
  sigset_t set = ending_signals();
  for (;;) {
    int signal_number = -1;
    if (refresh != nullptr) {
      timespec wait{0, refresh_nanoseconds};
      signal_number = sigtimedwait(&set, nullptr, &wait);
      if (signal_number < 0) {
        refresh();
        continue;
      }
    } else if (sigwait(&set, &signal_number) != 0) {
      continue;
    }
    on_signal(signal_number);
  }
}

}  // namespace

void start_watcher(void (*refresh)(), void (*on_signal)(int)) {
  sigset_t set = ending_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  add_passes_thread();
  struct sigaction hold {};
  hold.sa_handler = on_hold_signal;
  sigfillset(&hold.sa_mask);
  sigaction(hold_signal(), &hold, nullptr);
  services::on_release_of_termination(stop_if_asked);
  std::thread(watch, refresh, on_signal).detach();
}

void show_progress_line(const char* line) {
  std::lock_guard<std::mutex> guard(line_lock);
  if (progress_stopped || progress_paused) return;
  // Back to the start of the line, the new text, the rest of the old one cleared.
  services::fprintf(services::standard_error, "\r%s\x1b[K", line);
  line_shown = true;
}

namespace {

// Called with line_lock held.
void erase_line() {
  if (line_shown) services::fprintf(services::standard_error, "\r\x1b[K");
  line_shown = false;
}

}  // namespace

void stop_progress() {
  std::lock_guard<std::mutex> guard(line_lock);
  erase_line();
  progress_stopped = true;
}

void pause_progress() {
  std::lock_guard<std::mutex> guard(line_lock);
  erase_line();
  progress_paused = true;
}

void resume_progress() {
  std::lock_guard<std::mutex> guard(line_lock);
  progress_paused = false;
}

void add_passes_thread() {
  int index = passes_thread_count.fetch_add(1);
  if (index < most_passes_threads) passes_threads[index] = pthread_self();
}

void hold_passes_thread() {
  int count = std::min(passes_thread_count.load(), most_passes_threads);
  int asked = 0;
  for (int index = 0; index < count; ++index) {
    if (pthread_equal(passes_threads[index], pthread_self())) continue;
    pthread_kill(passes_threads[index], hold_signal());
    ++asked;
  }
  // A second at most: a thread in the kernel's transfer takes the signal when it returns.
  for (int waited = 0; passes_held.load() < asked && waited < 1000; ++waited) usleep(1000);
}

void end_by_signal(int signal_number) {
  services::end_by_signal(signal_number);
  _exit(128 + signal_number);  // not reached: the signal's default ends the process
}

}  // namespace zybench
