#include "zybench/chart_command.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "history/store.h"
#include "runtime/streams.h"
#include "zybench/history_record.h"
#include "zybench/program_beside.h"

namespace zybench {
namespace {

constexpr char history_help[] =
    "\n"
    "  --history[=FILE]  chart the runs recorded in the history as well (default:\n"
    "                    $XDG_DATA_HOME/zybench/history.sqlite, else\n"
    "                    ~/.local/share/zybench/history.sqlite)\n";

bool write_all(int descriptor, const char* bytes, std::size_t count) {
  while (count > 0) {
    ssize_t written = write(descriptor, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
  return true;
}

// The documents go into the pipe in large pieces: a write per document
// would wake the reader for each, which costs more than the export itself.
constexpr std::size_t pipe_piece_bytes = 1 << 20;

struct Export {
  int descriptor = -1;
  std::string pending;
};

bool send_document(void* context, std::int64_t, std::string_view text) {
  Export& out = *static_cast<Export*>(context);
  out.pending.append(text.data(), text.size());
  out.pending += '\n';
  if (out.pending.size() < pipe_piece_bytes) return true;
  bool written = write_all(out.descriptor, out.pending.data(), out.pending.size());
  out.pending.clear();
  return written;
}

// The history's documents as JSON Lines into the pipe, from a process of its
// own, so that ZYCHART reads them as they come, as from any file.
[[noreturn]] void export_into(const std::string& location, int descriptor) {
  history::Store store;
  store.create = false;
  int status = 1;
  Export out;
  out.descriptor = descriptor;
  out.pending.reserve(2 * pipe_piece_bytes);
  if (history::open_store(store, location) && history::each_document(store, {}, send_document, &out) &&
      write_all(descriptor, out.pending.data(), out.pending.size()))
    status = 0;
  else if (!store.error.empty()) runtime::fprintf(runtime::standard_error, "zybench: %s\n", store.error.c_str());
  history::close_store(store);
  _exit(status);
}

}  // namespace

int run_chart_command(int argument_count, char** arguments) {
  // ZYCHART lives in the same directory as this program, installed or built.
  char path[4096];
  if (!program_beside("ZYCHART", path)) return 1;

  // --history[=FILE] is zybench's: it is taken out and the history's runs
  // come in on standard input, "-" to ZYCHART.
  bool from_history = false, help = false;
  int kept = 1;
  for (int k = 1; k < argument_count; ++k) {
    const char* argument = arguments[k];
    if (std::strcmp(argument, "--") == 0) {
      for (; k < argument_count; ++k) arguments[kept++] = arguments[k];
      break;
    }
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) help = true;
    if (std::strcmp(argument, "--history") == 0 || std::strncmp(argument, "--history=", 10) == 0) {
      from_history = true;
      if (argument[9] == '=') history_options.file = argument + 10;
      continue;
    }
    arguments[kept++] = arguments[k];
  }
  arguments[kept] = nullptr;
  // ZYCHART's help then names the command the user typed.
  arguments[0] = const_cast<char*>("zybench chart");

  if (help) {
    runtime::fflush(runtime::standard_output);
    pid_t child = fork();
    if (child == 0) {
      execv(path, arguments);
      _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      runtime::fprintf(runtime::standard_error, "zybench: %s: could not be run\n", path);
      return 1;
    }
    runtime::fwrite(history_help, 1, sizeof history_help - 1, runtime::standard_output);
    return 0;
  }

  static char standard_input_name[] = "-";
  if (from_history) {
    std::string location = history_location();
    history::Store store;
    store.create = false;
    if (location.empty() || !history::open_store(store, location)) {
      runtime::fprintf(runtime::standard_error, "zybench: %s\n",
                       location.empty() ? "no history file: neither XDG_DATA_HOME nor HOME is set" : store.error.c_str());
      return 1;
    }
    history::close_store(store);
    int ends[2];
    if (pipe(ends) != 0) {
      runtime::fprintf(runtime::standard_error, "zybench: a pipe: %s\n", std::strerror(errno));
      return 1;
    }
    runtime::fflush(runtime::standard_output);
    pid_t child = fork();
    if (child < 0) {
      runtime::fprintf(runtime::standard_error, "zybench: a process for the history: %s\n", std::strerror(errno));
      return 1;
    }
    if (child == 0) {
      close(ends[0]);
      export_into(location, ends[1]);
    }
    close(ends[1]);
    fcntl(ends[0], F_SETPIPE_SZ, static_cast<int>(pipe_piece_bytes));  // fewer wake-ups; the default where refused
    if (dup2(ends[0], STDIN_FILENO) < 0) return 1;
    close(ends[0]);
    // After the options, as a file: "--" ends ZYCHART's options, so a "-" is
    // placed before it when one was given.
    int at = 1;
    while (at < kept && std::strcmp(arguments[at], "--") != 0) ++at;
    for (int k = kept; k > at; --k) arguments[k] = arguments[k - 1];
    arguments[at] = standard_input_name;
    arguments[++kept] = nullptr;
  }
  execv(path, arguments);
  runtime::fprintf(runtime::standard_error, "zybench: %s: %s\n", path, std::strerror(errno));
  return 1;
}

}  // namespace zybench
