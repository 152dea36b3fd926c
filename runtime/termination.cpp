#include "runtime/termination.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "runtime/stream_internal.h"

namespace runtime {
namespace {

termios saved_modes;
termios changed_modes;
volatile sig_atomic_t modes_held = 0;
// How many threads are making a scratch file or writing a document now: a
// counter, so that one thread's release does not let a signal through while
// another is inside.
std::atomic<int> termination_held{0};
static_assert(std::atomic<int>::is_always_lock_free, "read by a signal handler");
// The first signal that came during a hold; the last release ends the run by it.
std::atomic<int> held_signal{0};
// The holds of this thread alone, and what it does once it has none left.
thread_local int held_here = 0;
void (*after_release)() = nullptr;

// Every signal whose default action ends the process, with or without a core.
constexpr int terminating_signals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL, SIGTRAP, SIGABRT,   SIGBUS,
                                       SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM,  SIGTERM,
                                       SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR,   SIGSYS};

// A fault of the program's own comes back at once if its handler returns, so
// it is never held.
bool is_fault(int signal_number) {
  return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGILL || signal_number == SIGFPE;
}

// The handler of every terminating signal: held while a scratch file is being
// made, so that none is left behind unrecorded.
void on_terminating_signal(int signal_number) {
  if (termination_held.load() > 0 && !is_fault(signal_number)) {
    int none = 0;
    held_signal.compare_exchange_strong(none, signal_number);
    return;
  }
  end_by_signal(signal_number);
}

// A thread that ends the run while another holds it (a watcher that took the
// signal itself) leaves the end to that thread's release. The signal is noted
// before the hold is looked at again and the release takes its count before
// it looks for a signal, so one of the two always sees the other.
void wait_for_release(int signal_number) {
  int none = 0;
  held_signal.compare_exchange_strong(none, signal_number);
  if (termination_held.load() == 0) return;
  for (;;) pause();
}

// A stop leaves the terminal to the shell, which puts its own modes back;
// the key read goes on with one key, unechoed.
void set_modes_again(int) {
  int saved_errno = errno;
  if (modes_held) tcsetattr(0, TCSANOW, &changed_modes);
  errno = saved_errno;
}

// A signal ignored when the program started (nohup, a background job) stays ignored.
void install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction previous {};
  if (sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigfillset(&action.sa_mask);
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void end_by_signal(int signal_number) {
  if (held_here == 0 && termination_held.load() > 0) wait_for_release(signal_number);
  if (modes_held) tcsetattr(0, TCSANOW, &saved_modes);
  modes_held = 0;
  unlink_open_scratch_files();
  // The shell sees the signal that ended the run, as if no handler had been there.
  signal(signal_number, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
}

void install_termination_handlers() {
  signal(SIGXFSZ, SIG_IGN);
  for (int signal_number : terminating_signals) install(signal_number, on_terminating_signal, 0);
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
    install(signal_number, on_terminating_signal, 0);
  install(SIGCONT, set_modes_again, SA_RESTART);
}

void reserve_closed_standard_descriptors() {
  for (int handle = 0; handle <= 2; ++handle) {
    if (fcntl(handle, F_GETFD) != -1 || errno != EBADF) continue;
    int reserved = open("/", O_PATH | O_CLOEXEC);
    if (reserved >= 0 && reserved != handle) {
      dup2(reserved, handle);
      close(reserved);
    }
  }
}

void hold_terminal_modes(const termios& saved, const termios& changed) {
  modes_held = 0;
  saved_modes = saved;
  changed_modes = changed;
  modes_held = 1;
}

void release_terminal_modes() { modes_held = 0; }

// No system call: a run without options makes the calls it always made.
void hold_termination() {
  termination_held.fetch_add(1);
  ++held_here;
}

void release_termination() {
  if (termination_held.fetch_sub(1) == 1 && held_signal.load() != 0) end_by_signal(held_signal.load());
  if (--held_here == 0 && after_release != nullptr) after_release();
}

bool termination_held_here() { return held_here > 0; }

void on_release_of_termination(void (*action)()) { after_release = action; }

}  // namespace runtime
