#pragma once
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

// zybench serve as its users meet it: the built zybench started with its
// arguments in a directory of its own, a token file beside it, and curl's
// requests against the port it says it listens on.
namespace serve_tests {

inline constexpr const char* token = "s3cret-token";

struct Service {
  test_support::TempDir directory;  // the token file, the SQLite database, standard error
  pid_t pid = -1;
  int port = 0;
  std::string url;  // "http://127.0.0.1:PORT"
  std::string database;
  // Set before the start: the variables the service runs with, and whether
  // it is left to its default database (else a fresh SQLite file here).
  std::vector<std::pair<std::string, std::string>> environment;
  bool default_database = false;
};

// Starts `zybench serve --listen=127.0.0.1:0 --token-file=... ARGUMENTS` and
// waits for its line "listening on". Without a --database in `arguments`,
// the runs go to a fresh SQLite file in the service's directory. False with
// the reason (its standard error) when it does not start.
bool start_service(Service& service, const std::vector<std::string>& arguments, std::string& why);
// Sends the signal and waits for the end: the exit status, or -1 when ended
// by a signal.
int stop_service(Service& service, int signal);
std::string service_errors(const Service& service);

struct Answer {
  int status = 0;  // the HTTP status; 0 when curl got none
  std::string body;
};
// curl with the arguments, then the service's URL with `path`.
Answer curl(const Service& service, const std::string& path, const std::vector<std::string>& arguments = {});
// POST /runs of the body, with the service's token unless `authorization` says otherwise.
Answer post_runs(const Service& service, const std::string& body, const std::string& authorization = token);

// A real run's document, written by ZYDISK on one MiB in a temporary
// directory, once per test program; the same with another label.
const std::string& zydisk_document();
std::string with_label(const std::string& document, const std::string& label);

// How many runs the service's GET /runs lists.
int stored_count(const Service& service);

}  // namespace serve_tests
