#include "tests/support/run_program.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace test_support {
namespace {

std::vector<char*> argument_vector(const std::string& program, const RunOptions& options,
                                   std::vector<std::string>& storage) {
  storage = options.wrapper;
  storage.push_back(program);
  storage.insert(storage.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> vector;
  for (auto& argument : storage) vector.push_back(argument.data());
  vector.push_back(nullptr);
  return vector;
}

// In the child, after fork: everything but the descriptors.
[[noreturn]] void exec_child(const RunOptions& options, std::vector<char*>& vector) {
  if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(127);
  for (const auto& name : options.unset_environment) unsetenv(name.c_str());
  for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
  if (options.file_size_limit >= 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    limit.rlim_cur = static_cast<rlim_t>(options.file_size_limit);
    limit.rlim_max = static_cast<rlim_t>(options.file_size_limit);
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  execvp(vector[0], vector.data());
  _exit(127);
}

void drain(int descriptor, std::string& into) {
  char chunk[65536];
  ssize_t got;
  while ((got = read(descriptor, chunk, sizeof chunk)) > 0) into.append(chunk, static_cast<size_t>(got));
}

void set_status(int status, int& exit_status, int& signal_number) {
  if (WIFEXITED(status)) exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) signal_number = WTERMSIG(status);
}

}  // namespace

int count_of(const std::string& text, const std::string& needle) {
  if (needle.empty()) return 0;
  int count = 0;
  for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
    ++count;
  return count;
}

RunResult run_program(const std::string& program, const RunOptions& options) {
  RunResult result;
  int out_pipe[2], err_pipe[2], in_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0 || pipe(in_pipe) != 0) return result;
  std::vector<std::string> storage;
  auto vector = argument_vector(program, options, storage);
  pid_t child = fork();
  if (child == 0) {
    if (options.has_input) {
      dup2(in_pipe[0], 0);
    } else {
      int null_input = open("/dev/null", O_RDONLY);
      dup2(null_input, 0);
    }
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (int descriptor : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], in_pipe[0], in_pipe[1]})
      close(descriptor);
    exec_child(options, vector);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  close(in_pipe[0]);
  // The input is small; a pipe holds it whole, so writing first cannot block.
  std::thread feeder([&] {
    const char* at = options.input.data();
    size_t left = options.input.size();
    while (left > 0) {
      ssize_t put = write(in_pipe[1], at, left);
      if (put <= 0) break;
      at += put;
      left -= static_cast<size_t>(put);
    }
    close(in_pipe[1]);
  });
  std::thread errors([&] { drain(err_pipe[0], result.errors); });
  drain(out_pipe[0], result.output);
  errors.join();
  feeder.join();
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(child, &status, 0);
  set_status(status, result.exit_status, result.signal);
  return result;
}

PtyResult run_in_pty(const std::string& program, const RunOptions& options,
                     const std::vector<PtyStep>& steps) {
  PtyResult result;
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return result;
  termios before{};
  tcgetattr(slave, &before);
  std::vector<std::string> storage;
  auto vector = argument_vector(program, options, storage);
  pid_t child = fork();
  if (child == 0) {
    close(master);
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
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (count_of(result.output, step.wait_for) < step.occurrences &&
           std::chrono::steady_clock::now() < deadline)
      read_available(50);
    // Give the program time to switch the terminal's mode before the key arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!step.send.empty() && write(master, step.send.data(), step.send.size()) < 0) break;
  }
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      break;
    }
    read_available(20);
  }
  while (read_available(0)) {
  }
  set_status(status, result.exit_status, result.signal);
  termios after{};
  tcgetattr(slave, &after);
  result.terminal_restored = before.c_lflag == after.c_lflag && before.c_iflag == after.c_iflag &&
                             before.c_oflag == after.c_oflag &&
                             std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc) == 0;
  close(master);
  close(slave);
  return result;
}

}  // namespace test_support
