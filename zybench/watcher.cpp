#include "zybench/watcher.h"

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
bool line_shown = false;
pthread_t passes_thread;
volatile sig_atomic_t passes_held = 0;

int hold_signal() { return SIGRTMIN + 1; }

void wait_forever(int) {
  passes_held = 1;
  for (;;) pause();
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
  passes_thread = pthread_self();
  struct sigaction hold {};
  hold.sa_handler = wait_forever;
  sigfillset(&hold.sa_mask);
  sigaction(hold_signal(), &hold, nullptr);
  std::thread(watch, refresh, on_signal).detach();
}

void show_progress_line(const char* line) {
  std::lock_guard<std::mutex> guard(line_lock);
  if (progress_stopped) return;
  // Back to the start of the line, the new text, the rest of the old one cleared.
  services::fprintf(services::standard_error, "\r%s\x1b[K", line);
  line_shown = true;
}

void stop_progress() {
  std::lock_guard<std::mutex> guard(line_lock);
  if (line_shown) services::fprintf(services::standard_error, "\r\x1b[K");
  progress_stopped = true;
  line_shown = false;
}

void hold_passes_thread() {
  if (pthread_equal(passes_thread, pthread_self())) return;
  pthread_kill(passes_thread, hold_signal());
  // A second at most: a thread in the kernel's transfer takes the signal when it returns.
  for (int waited = 0; passes_held == 0 && waited < 1000; ++waited) usleep(1000);
}

void end_by_signal(int signal_number) {
  services::end_by_signal(signal_number);
  _exit(128 + signal_number);  // not reached: the signal's default ends the process
}

}  // namespace zybench
