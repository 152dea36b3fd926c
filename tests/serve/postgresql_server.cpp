/*
 * Gives tests databases on one PostgreSQL server that the whole test program shares. The first
 * request for a database starts the server, and later ones reuse it or get the recorded reason why
 * there is none. Each request then creates a database over a short libpq connection and returns
 * its URL. An exit handler stops the server and removes its directory.
 */
#include "tests/serve/postgresql_server.h"

#include <gtest/gtest.h>

#include <libpq-fe.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "tests/support/run_program.h"

namespace serve_tests {
namespace {

// Both strings empty means no start was tried yet. After a try, either directory names the running
// server's files or skip_reason says why there is none, and neither case is tried again.
struct Server {
  std::string directory;  // the data, the socket and the log
  std::string skip_reason;
  std::vector<std::string> as_owner;  // the words that run a tool as the server's owner
  int databases = 0;
};

test_support::RunResult run_as_owner(const Server& server, const std::string& tool,
                                     const std::vector<std::string>& arguments) {
  test_support::RunOptions options;
  options.wrapper = server.as_owner;
  options.arguments = arguments;
  options.time_limit_seconds = 60;
  return test_support::run_program(tool, options);
}

void stop(Server& server) {
  if (server.directory.empty()) return;
  // An immediate stop skips the clean shutdown, which data about to be deleted does not need; -w
  // waits, so the files are removed only after the server has ended.
  run_as_owner(server, ZY_PG_CTL, {"-D", server.directory + "/data", "-m", "immediate", "-w", "stop"});
  std::error_code ignored;
  std::filesystem::remove_all(server.directory, ignored);
  server.directory.clear();
}

Server& the_server() {
  static Server server;
  return server;
}

void stop_the_server() { stop(the_server()); }

// initdb and pg_ctl start; the reason when either cannot be had.
void start(Server& server) {
  if (std::string(ZY_INITDB).empty() || std::string(ZY_PG_CTL).empty()) {
    server.skip_reason = "PostgreSQL's initdb and pg_ctl are not installed (Debian's postgresql)";
    return;
  }
  uid_t owner = geteuid();
  gid_t group = getegid();
  if (owner == 0) {
    const passwd* postgres = getpwnam("postgres");
    if (postgres == nullptr || std::string(ZY_RUNUSER).empty()) {
      server.skip_reason = "PostgreSQL will not run as root, and there is no postgres user and runuser to run it as";
      return;
    }
    owner = postgres->pw_uid;
    group = postgres->pw_gid;
    server.as_owner = {ZY_RUNUSER, "-u", "postgres", "--"};
  }
  // Short, under /tmp: a unix socket's path has room for about a hundred bytes.
  char pattern[] = "/tmp/zypg.XXXXXX";
  // mkdtemp fills in the pattern and makes a directory only its creator can enter, so under root
  // it must be handed to the postgres user before initdb writes there.
  if (mkdtemp(pattern) == nullptr || chown(pattern, owner, group) != 0) {
    server.skip_reason = "no temporary directory for PostgreSQL";
    return;
  }
  server.directory = pattern;
  test_support::RunResult made = run_as_owner(
      server, ZY_INITDB,
      {"-D", server.directory + "/data", "-U", "zybench", "-A", "trust", "-E", "UTF8", "--locale=C", "--no-sync"});
  test_support::RunResult started;
  if (made.exit_status == 0)
    started = run_as_owner(server, ZY_PG_CTL,
                           {"-D", server.directory + "/data", "-l", server.directory + "/log", "-w", "-o",
                            "-k " + server.directory + " -c listen_addresses= -c fsync=off", "start"});
  // The directory is cleared so that nothing later takes it for a running server, and the reason
  // kept here stops further tries.
  if (made.exit_status != 0 || started.exit_status != 0) {
    server.skip_reason = "PostgreSQL would not start: " + made.errors + started.errors + started.output;
    std::error_code ignored;
    std::filesystem::remove_all(server.directory, ignored);
    server.directory.clear();
    return;
  }
  // Registered after the_server's static was built, so the handler runs before that object is
  // destroyed.
  std::atexit(stop_the_server);
}

}  // namespace

std::string fresh_postgresql_database(std::string& skip_reason) {
  Server& server = the_server();
  if (server.directory.empty() && server.skip_reason.empty()) start(server);
  if (!server.skip_reason.empty()) {
    skip_reason = server.skip_reason;
    return "";
  }
  // The first call in process 4711 gives runs_4711_1, the next runs_4711_2.
  std::string name = "runs_" + std::to_string(getpid()) + "_" + std::to_string(++server.databases);
  std::string administration = "postgresql://zybench@/postgres?host=" + server.directory;
  PGconn* connection = PQconnectdb(administration.c_str());
  PGresult* result = PQexec(connection, ("CREATE DATABASE " + name).c_str());
  // A failed connection needs no check of its own: libpq reports a null result as a fatal error,
  // so made is false. The message belongs to the connection and must be read before PQfinish.
  bool made = PQresultStatus(result) == PGRES_COMMAND_OK;
  // A server that started and makes no database is a fault, not a skip.
  if (!made) ADD_FAILURE() << "PostgreSQL would not make a database: " << PQerrorMessage(connection);
  PQclear(result);
  PQfinish(connection);
  return made ? "postgresql://zybench@/" + name + "?host=" + server.directory : "";
}

}  // namespace serve_tests
