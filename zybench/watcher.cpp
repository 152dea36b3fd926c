#include "zybench/watcher.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

#include "runtime/processors.h"
#include "runtime/streams.h"
#include "runtime/termination.h"

namespace zybench {
namespace {

constexpr long refresh_nanoseconds = 100'000'000;  // at most 10 refreshes a second

// The C library's lock, so that zybench, as the other programs, needs no C++
// runtime library loaded.
pthread_mutex_t line_lock = PTHREAD_MUTEX_INITIALIZER;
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
  if (runtime::termination_held_here()) {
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

void (*watched_refresh)(void*) = nullptr;
void (*watched_on_signal)(int, void*) = nullptr;
void* watched_context = nullptr;

void* watch(void*) {
  void (*refresh)(void*) = watched_refresh;
  void (*on_signal)(int, void*) = watched_on_signal;
  void* context = watched_context;
  sigset_t set = ending_signals();
  for (;;) {
    int signal_number = -1;
    if (refresh != nullptr) {
      timespec wait{0, refresh_nanoseconds};
      signal_number = sigtimedwait(&set, nullptr, &wait);
      if (signal_number < 0) {
        refresh(context);
        continue;
      }
    } else if (sigwait(&set, &signal_number) != 0) {
      continue;
    }
    on_signal(signal_number, context);
  }
}

}  // namespace

bool start_watcher(void (*refresh)(void* context), void (*on_signal)(int signal_number, void* context),
                   void* context) {
  sigset_t set = ending_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  add_passes_thread();
  struct sigaction hold {};
  hold.sa_handler = on_hold_signal;
  sigfillset(&hold.sa_mask);
  sigaction(hold_signal(), &hold, nullptr);
  runtime::on_release_of_termination(stop_if_asked);
  watched_refresh = refresh;
  watched_on_signal = on_signal;
  watched_context = context;
  runtime::ThreadHandle watcher = 0;
  if (runtime::start_thread(&watcher, watch, nullptr)) {
    pthread_detach(watcher);
    return true;
  }
  // Low limits (a small address space has no room for a thread's stack):
  // the run goes on, and the signals end it as they end the other programs.
  const char* reason = std::strerror(errno);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  progress_stopped = true;
  runtime::fprintf(runtime::standard_error,
                   "zybench: no thread for the progress line and the report of an interrupted run (%s); the run "
                   "goes on without them\n",
                   reason);
  return false;
}

void show_progress_line(const char* line) {
  pthread_mutex_lock(&line_lock);
  if (!progress_stopped && !progress_paused) {
    // Back to the start of the line, the new text, the rest of the old one cleared.
    runtime::fprintf(runtime::standard_error, "\r%s\x1b[K", line);
    line_shown = true;
  }
  pthread_mutex_unlock(&line_lock);
}

namespace {

// Called with line_lock held.
void erase_line() {
  if (line_shown) runtime::fprintf(runtime::standard_error, "\r\x1b[K");
  line_shown = false;
}

}  // namespace

void stop_progress() {
  pthread_mutex_lock(&line_lock);
  erase_line();
  progress_stopped = true;
  pthread_mutex_unlock(&line_lock);
}

void pause_progress() {
  pthread_mutex_lock(&line_lock);
  erase_line();
  progress_paused = true;
  pthread_mutex_unlock(&line_lock);
}

void resume_progress() {
  pthread_mutex_lock(&line_lock);
  progress_paused = false;
  pthread_mutex_unlock(&line_lock);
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
  runtime::end_by_signal(signal_number);
  _exit(128 + signal_number);  // not reached: the signal's default ends the process
}

}  // namespace zybench
