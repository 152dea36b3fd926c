/*
 * Runs a program as a child in a process group of its own, over pipes or on a pseudo-terminal, and
 * gathers its output and how it ended. Both runners fix the deadline first, build the argument
 * vector before forking, and let the child arrange its descriptors before exec_child replaces it.
 * The parent keeps reading while the child runs, then reaps it and turns the wait status into the
 * result. A child still running at the deadline is killed with its group and recorded as a test
 * failure.
 */
#include "tests/support/run_program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

// The pointers returned lead into `storage`, so the caller must keep it alive and unchanged until
// the exec. A wrapper {"strace", "-f"}, program "p" and argument "a" give strace, -f, p, a and the
// null pointer that execvp needs at the end.
std::vector<char*> argument_vector(const std::string& program, const RunOptions& options,
                                   std::vector<std::string>& storage) {
  storage = options.wrapper;
  storage.push_back(program);
  storage.insert(storage.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> vector;
  // Taken only once `storage` is complete: a later push_back could move the strings and leave
  // these pointers dangling.
  for (auto& argument : storage) vector.push_back(argument.data());
  vector.push_back(nullptr);
  return vector;
}

// In the child, after fork: everything but the descriptors.
[[noreturn]] void exec_child(const RunOptions& options, std::vector<char*>& vector) {
  if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(127);
#ifdef ZY_TEST_DATA_HOME
  // zybench records every run in a history under $XDG_DATA_HOME: the runs of
  // the tests, under ctest or run alone, go to one in the build tree, never
  // to the user's own. A test may still set or unset it.
  setenv("XDG_DATA_HOME", ZY_TEST_DATA_HOME, 1);
#endif
  // Unsetting comes before setting, so a name in both lists ends up set.
  for (const auto& name : options.unset_environment) unsetenv(name.c_str());
  for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
  if (options.one_cpu) {
    // strace stops the program at every call; with both on one processor the
    // hand-over between them costs no migration.
    int cpu = sched_getcpu();
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu >= 0 ? cpu : 0, &set);
    sched_setaffinity(0, sizeof set, &set);
  }
  // The program meets SIGXFSZ at its default disposition, as under a shell.
  signal(SIGXFSZ, SIG_DFL);
  // A negative value leaves the inherited limit, while 0 is a real limit. Soft and hard limits are
  // set alike, so an unprivileged program cannot raise its own again.
  if (options.file_size_limit >= 0) {
    rlimit limit{};
    limit.rlim_cur = static_cast<rlim_t>(options.file_size_limit);
    limit.rlim_max = static_cast<rlim_t>(options.file_size_limit);
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (options.data_limit >= 0) {
    rlimit limit{};
    limit.rlim_cur = static_cast<rlim_t>(options.data_limit);
    limit.rlim_max = static_cast<rlim_t>(options.data_limit);
    setrlimit(RLIMIT_DATA, &limit);
  }
  if (options.address_space_limit >= 0) {
    rlimit limit{};
    limit.rlim_cur = static_cast<rlim_t>(options.address_space_limit);
    limit.rlim_max = static_cast<rlim_t>(options.address_space_limit);
    setrlimit(RLIMIT_AS, &limit);
  }
  // The search uses the PATH as changed above, and with a wrapper it is the wrapper that is
  // started. execvp returns only on failure, which the parent then sees as exit status 127.
  execvp(vector[0], vector.data());
  _exit(127);
}

Clock::time_point deadline_of(const RunOptions& options) {
  return Clock::now() + std::chrono::seconds(options.time_limit_seconds);
}

// Clamped to 0..1000 because poll takes a negative timeout as "wait for ever": 2500 ms left gives
// 1000, 300 gives 300, and a deadline already past gives 0.
int milliseconds_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left < 1000 ? left : 1000);
}

// Reads both pipes until the program and all it started have closed them;
// false when the deadline comes first.
bool drain_until(int output, int errors, RunResult& result, Clock::time_point deadline) {
  // Both pipes are watched together: a program blocked on a full error pipe would never finish its
  // output if the two were read in turn.
  pollfd watch[2] = {{output, POLLIN, 0}, {errors, POLLIN, 0}};
  std::string* into[2] = {&result.output, &result.errors};
  int open_pipes = 2;
  while (open_pipes > 0) {
    if (Clock::now() >= deadline) return false;
    if (poll(watch, 2, milliseconds_until(deadline)) < 0 && errno != EINTR) return false;
    for (int i = 0; i < 2; ++i) {
      if (watch[i].fd < 0 || watch[i].revents == 0) continue;
      char chunk[65536];
      ssize_t got = read(watch[i].fd, chunk, sizeof chunk);
      if (got > 0) {
        into[i]->append(chunk, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        // poll ignores a negative descriptor. Left in place, a closed pipe would be reported as
        // ready on every pass and counted as closed again.
        watch[i].fd = -1;
        --open_pipes;
      }
    }
  }
  return true;
}

// Waits for the child until the deadline; then kills its process group.
int wait_until(pid_t child, Clock::time_point deadline, bool& timed_out) {
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) {
    // `timed_out` may come in already true from drain_until; a child still running is then killed
    // on the first pass.
    if (timed_out || Clock::now() >= deadline) {
      timed_out = true;
      // The negative id addresses the whole group. SIGKILL cannot be caught, so the waitpid after
      // it can block without a time limit of its own.
      kill(-child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status;
}

void report_time_limit(const std::string& program, const RunOptions& options) {
  ADD_FAILURE() << program << " did not end within " << options.time_limit_seconds
                << " s; it was killed with its process group";
}

// Only the field that applies is written, the other keeps its initial value: an exit with 3 gives
// 3 and signal 0, a SIGKILL gives -1 and 9.
void set_status(int status, int& exit_status, int& signal_number) {
  if (WIFEXITED(status)) exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) signal_number = WTERMSIG(status);
}

}  // namespace

bool signals_taken(int process) {
  std::string path = "/proc/" + std::to_string(process) + "/status";
  for (int tries = 0; tries < 5000; ++tries) {
    std::string status = read_file(path);
    auto field = [&](const std::string& name) {
      // The leading newline ties the name to the start of a line. The 3 added below skips that
      // newline, the colon and the tab.
      std::size_t start = status.find("\n" + name + ":\t");
      if (start == std::string::npos) return std::string();
      start += name.size() + 3;
      return status.substr(start, status.find('\n', start) - start);
    };
    // SigPnd holds the signals pending for the first thread, ShdPnd those for the process as a
    // whole. Both are hexadecimal masks, so a digit other than 0 means one is still waiting.
    bool pending = field("SigPnd").find_first_not_of('0') != std::string::npos ||
                   field("ShdPnd").find_first_not_of('0') != std::string::npos;
    if (!status.empty() && !pending && field("State").starts_with("S")) return true;
    usleep(1000);
  }
  return false;
}

// Matches do not overlap: "aa" stands twice in "aaaa". An empty needle would be found at the same
// place for ever, hence the early 0.
int count_of(const std::string& text, const std::string& needle) {
  if (needle.empty()) return 0;
  int count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
    ++count;
  return count;
}

bool on_path(const std::string& tool) {
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "";
  // An empty entry means the current directory. The `<=` lets a trailing colon count as one: for
  // "/bin:" the second pass starts at 5, the length, and looks in ".".
  for (std::size_t start = 0; start <= directories.size();) {
    std::size_t end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    std::string directory = directories.substr(start, end - start);
    if (access(((directory.empty() ? "." : directory) + "/" + tool).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

RunResult run_program(const std::string& program, const RunOptions& options) {
  RunResult result;
  auto deadline = deadline_of(options);
  int out_pipe[2], err_pipe[2], in_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0 || pipe(in_pipe) != 0) return result;
  std::vector<std::string> storage;
  // Built before the fork, so the child has its own copy ready and need not allocate for it.
  auto vector = argument_vector(program, options, storage);
  pid_t child = fork();
  if (child == 0) {
    setpgid(0, 0);
    if (options.has_input) {
      dup2(in_pipe[0], 0);
    } else {
      int null_input = open("/dev/null", O_RDONLY);
      dup2(null_input, 0);
    }
    dup2(out_pipe[1], 1);
    if (options.output_to == "-") close(1);
    if (!options.output_to.empty() && options.output_to != "-") {
      int file = open(options.output_to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      dup2(file, 1);
      close(file);
    }
    dup2(err_pipe[1], 2);
    // A copy of in_pipe[1] left open here would keep the program from ever seeing the end of its
    // own input.
    for (int descriptor : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], in_pipe[0], in_pipe[1]})
      close(descriptor);
    exec_child(options, vector);
  }
  // While the parent held these write ends, drain_until would never see the pipes close. Without
  // its copy of the read end, the feeder's write fails once the program's side is gone.
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(in_pipe[0]);
  setpgid(child, child);  // as the child does, so that the kill below finds the group either way
  // The input is small; a pipe holds it whole, so writing first cannot block.
  // A program that ends without reading it gives EPIPE, not a signal.
  std::thread feeder([&] {
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    // The SIGPIPE of a failed write goes to the writing thread, so blocking it here is enough and
    // write returns an error instead.
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    const char* at = options.input.data();
    size_t left = options.input.size();
    while (left > 0) {
      ssize_t put = write(in_pipe[1], at, left);
      if (put <= 0) break;
      at += put;
      left -= static_cast<size_t>(put);
    }
    // Closing is what tells the program that its input has ended.
    close(in_pipe[1]);
  });
  // Reading comes before waiting, since a program with more output than a pipe holds would block
  // and never end. The same deadline then covers one that closes its outputs but runs on.
  result.timed_out = !drain_until(out_pipe[0], err_pipe[0], result, deadline);
  int status = wait_until(child, deadline, result.timed_out);
  // The group is gone now, so the input pipe's reader is too: the feeder ends.
  feeder.join();
  close(out_pipe[0]);
  close(err_pipe[0]);
  set_status(status, result.exit_status, result.signal);
  if (result.timed_out) report_time_limit(program, options);
  return result;
}

PtyResult run_in_pty(const std::string& program, const RunOptions& options,
                     const std::vector<PtyStep>& steps) {
  PtyResult result;
  auto deadline = deadline_of(options);
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return result;
  termios before{};
  tcgetattr(slave, &before);
  std::vector<std::string> storage;
  auto vector = argument_vector(program, options, storage);
  pid_t child = fork();
  if (child == 0) {
    close(master);
    // Only a session leader without a terminal can take one, so setsid must come before TIOCSCTTY.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, 0);
    dup2(slave, 1);
    dup2(slave, 2);
    if (slave > 2) close(slave);
    exec_child(options, vector);
  }
  // The parent keeps the slave open, so the terminal's modes can be read after the child ends.
  auto read_available = [&](int timeout_ms) {
    pollfd watch{master, POLLIN, 0};
    if (poll(&watch, 1, timeout_ms) <= 0) return false;
    char chunk[4096];
    ssize_t got = read(master, chunk, sizeof chunk);
    if (got <= 0) return false;
    result.output.append(chunk, static_cast<size_t>(got));
    return true;
  };
  for (const auto& step : steps) {
    auto step_deadline = Clock::now() + std::chrono::seconds(10);
    // Counts over all output so far, not since the previous step: waiting for the second showing
    // of a prompt takes `occurrences` 2. A step whose wait runs out still goes on to send.
    while (count_of(result.output, step.wait_for) < step.occurrences && Clock::now() < step_deadline)
      read_available(50);
    if (step.before == PtyStep::Before::pause) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    termios modes{};
    // Echo going off shows that the program has switched the terminal to its key-reading modes;
    // input sent earlier would be echoed.
    while (step.before == PtyStep::Before::key_read && Clock::now() < step_deadline &&
           tcgetattr(slave, &modes) == 0 && (modes.c_lflag & ECHO) != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!step.send.empty() && write(master, step.send.data(), step.send.size()) < 0) break;
    if (step.then) step.then(child, slave);
  }
  int status = 0;
  // setsid made the child the leader of its own process group.
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      result.timed_out = true;
      kill(-child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    // Reading goes on while waiting, or a program that fills the terminal's buffer would never
    // reach its end.
    read_available(20);
  }
  // Output written just before the child ended may still be in the terminal; a zero timeout takes
  // what is there without waiting.
  while (read_available(0)) {
  }
  set_status(status, result.exit_status, result.signal);
  if (result.timed_out) report_time_limit(program, options);
  termios after{};
  tcgetattr(slave, &after);
  // Compares the local, input and output flags and the control characters; the control flags and
  // line speeds are left out.
  result.terminal_restored = before.c_lflag == after.c_lflag && before.c_iflag == after.c_iflag &&
                             before.c_oflag == after.c_oflag &&
                             std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc) == 0;
  close(master);
  close(slave);
  return result;
}

}  // namespace test_support
