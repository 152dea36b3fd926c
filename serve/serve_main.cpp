// zybench serve: the results of a fleet in one place. Hosts post their runs'
// documents over HTTP; the service stores each once, in SQLite or
// PostgreSQL, and serves the page of all runs, the runs as JSON and their
// comparison. `zybench serve` runs this program, installed beside it.
#include <malloc.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command_line/options.h"
#include "history/store.h"
#include "serve/runs_store.h"
#include "serve/server.h"
#include "serve/settings.h"

namespace serve {
namespace {

constexpr int exit_completed = 0;
constexpr int exit_failed = 1;
constexpr int exit_usage = 2;

struct Options {
  const char* listen = nullptr;
  const char* token_file = nullptr;
  const char* database = nullptr;
  std::int32_t body_limit_mib = 16;
  std::int32_t timeout_seconds = 10;
};
Options serve_options;

const command_line::OptionRow serve_rows[] = {
    {.name = "--listen", .value_name = "ADDRESS:PORT",
     .help = "listen there: PORT alone or :PORT is on 127.0.0.1, an IPv6\n"
             "address is [ADDRESS]:PORT, port 0 any free one (default\n"
             "127.0.0.1:8642)",
     .text = &serve_options.listen},
    {.name = "--token-file", .value_name = "FILE",
     .help = "the token a poster sends as \"Authorization: Bearer TOKEN\":\n"
             "the file's first line (needed)",
     .text = &serve_options.token_file},
    {.name = "--database", .value_name = "FILE|URL",
     .help = "keep the runs in this SQLite file, or in PostgreSQL with a\n"
             "postgresql:// URL (default: the history of zybench's runs)",
     .text = &serve_options.database},
    {.name = "--body-limit", .value_name = "MiB",
     .help = "refuse a post over this many MiB with 413, 1 to 1024\n"
             "(default 16)",
     .number = &serve_options.body_limit_mib, .minimum = 1, .maximum = 1024},
    {.name = "--timeout", .value_name = "SECONDS",
     .help = "a request's body must arrive whole within this many\n"
             "seconds (else 408), and a connection quiet for as long is\n"
             "closed, 1 to 3600 (default 10)",
     .number = &serve_options.timeout_seconds, .minimum = 1, .maximum = 3600},
};

const command_line::ProgramUsage serve_usage = {
    "zybench serve", command_line::table_of(serve_rows), false, "--token-file=FILE [OPTION]...",
    "Collect the runs of a fleet over HTTP: POST /runs stores documents (one,\n"
    "or JSON Lines), GET / is the page of all runs, GET /runs the runs as JSON.",
    "POST /runs answers 201 with the ids stored (200 when every document was\n"
    "stored before), 400 for a body that is no zybench-run document or JSON\n"
    "Lines of them, 401 without the token, 408 for a body too slow, 413 over\n"
    "the body limit; a post is stored whole or not at all. The page takes\n"
    "group=label|host, baseline=LABEL, by=label|host, last=N and program=NAME\n"
    "as ZYCHART's options; /runs takes label, host, since, after=ID and\n"
    "limit=N; /compare takes a and b as zybench compare does. TLS is a\n"
    "reverse proxy's work (see the manual page). SIGTERM ends the service once\n"
    "the requests under way are answered. Exit status: 0 when ended so, 1 when\n"
    "the database or the address cannot be opened, 2 for a usage error.\n",
};

int usage_error(const std::string& message) {
  std::fprintf(stderr, "zybench serve: %s (see --help)\n", message.c_str());
  return exit_usage;
}

void write_to_stdout(const char* text, std::size_t length) { std::fwrite(text, 1, length, stdout); }

int run(int argument_count, char** arguments) {
  history::add_backend(history::postgresql_backend);
  std::vector<char*> positional(static_cast<std::size_t>(argument_count));
  command_line::ParseResult parsed =
      command_line::parse_options(serve_usage, argument_count, arguments, positional.data(), argument_count, true);
  if (!parsed.accepted) return usage_error(parsed.reason);
  if (command_line::options.help) {
    command_line::write_help(serve_usage, write_to_stdout);
    return std::fflush(stdout) == 0 ? exit_completed : exit_failed;
  }
  if (command_line::options.version) {
    std::printf("zybench serve %s\n", ZY_SUITE_VERSION);
    return std::fflush(stdout) == 0 ? exit_completed : exit_failed;
  }
  if (parsed.positional_count > 0) return usage_error(std::string("unexpected argument '") + positional[0] + "'");
  ServerSettings settings;
  std::string reason;
  settings.listen = {default_host, default_port};
  if (serve_options.listen != nullptr && !parse_listen_address(serve_options.listen, settings.listen, reason))
    return usage_error(reason);
  if (serve_options.token_file == nullptr) return usage_error("--token-file=FILE is needed");
  if (!read_token_file(serve_options.token_file, settings.token, reason)) {
    std::fprintf(stderr, "zybench serve: %s\n", reason.c_str());
    return exit_failed;
  }
  settings.body_limit_bytes = static_cast<std::size_t>(serve_options.body_limit_mib) << 20;
  settings.timeout_seconds = serve_options.timeout_seconds;
  std::string database = serve_options.database != nullptr ? serve_options.database : history::default_history_file();
  if (database.empty()) return usage_error("--database is needed where neither XDG_DATA_HOME nor HOME is set");
  RunsStore* store = open_runs_store(database, reason);
  if (store == nullptr) {
    std::fprintf(stderr, "zybench serve: %s: %s\n", database.c_str(), reason.c_str());
    return exit_failed;
  }
  int status = serve_runs(settings, *store);
  close_runs_store(store);
  return status;
}

}  // namespace
}  // namespace serve

int main(int argument_count, char** arguments) {
  // The signals that end the service are taken by one thread, at a point
  // between requests; every thread started from here on has them blocked.
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, signal);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  // A poster that goes away mid-answer is its connection's end, not the service's.
  signal(SIGPIPE, SIG_IGN);
  // Each of the many threads would keep an arena of its own holding what
  // its largest post or page took; two arenas keep a long-running service
  // at what it holds, not at what it once held in every thread.
  mallopt(M_ARENA_MAX, 2);
  return serve::run(argument_count, arguments);
}
