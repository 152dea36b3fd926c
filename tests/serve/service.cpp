/*
 * Runs zybench serve as a child process and talks to it through the curl program. start_service
 * forks the child with its standard error in a file, and polls that file for the port the service
 * chose; the requests then use the URL built from it. stop_service signals the child, reaps it and
 * returns its exit status. The Service object carries the process id, port and directory between
 * these calls, so requests make sense only after a successful start. The remaining functions make
 * documents to post and count the stored runs.
 */
#include "tests/serve/service.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "tests/support/run_program.h"

namespace serve_tests {

bool start_service(Service& service, const std::vector<std::string>& arguments, std::string& why) {
  std::string token_file = service.directory.file("token");
  test_support::write_file(token_file, std::string(token) + "\n");
  std::vector<std::string> words = {ZYBENCH_PATH, "serve", "--listen=127.0.0.1:0", "--token-file=" + token_file};
  bool database_given = false;
  // rfind from position 0 is a prefix test, so "--database=x" counts and "--listen=--database"
  // does not.
  for (const std::string& argument : arguments) database_given = database_given || argument.rfind("--database", 0) == 0;
  if (!database_given && !service.default_database) {
    service.database = service.directory.file("runs.sqlite");
    words.push_back("--database=" + service.database);
  }
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::string errors = service.directory.file("errors");
  service.pid = fork();
  if (service.pid == 0) {
    // A process group of its own lets stop_service kill the service together with children that
    // stayed in its group.
    setpgid(0, 0);
    for (const auto& [name, value] : service.environment) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int input = open("/dev/null", O_RDONLY);
    int error_file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit leaves without the parent's exit handlers, which the forked copy inherited and must
    // not run. Status 126 means the redirection failed, 127 below that the program could not be
    // executed.
    if (input < 0 || error_file < 0 || dup2(input, 0) < 0 || dup2(error_file, 2) < 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  const std::string said = "listening on http://127.0.0.1:";
  for (int look = 0; look < 400; ++look) {
    std::string text = test_support::read_file(errors);
    std::size_t at = text.find(said);
    if (at != std::string::npos && text.find('/', at + said.size()) != std::string::npos) {
      service.port = std::atoi(text.c_str() + at + said.size());
      service.url = "http://127.0.0.1:" + std::to_string(service.port);
      return true;
    }
    int status = 0;
    // The child is reaped here, so its id is dropped at once; the system may give that number to
    // another process.
    if (waitpid(service.pid, &status, WNOHANG) == service.pid) {
      service.pid = -1;
      why = "zybench serve ended at start: " + text;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  why = "zybench serve said nothing of listening in 20 s: " + test_support::read_file(errors);
  stop_service(service, SIGKILL);
  return false;
}

int stop_service(Service& service, int signal) {
  // Without this guard kill would take -1 as every process it may signal, and 0 as the test's own
  // group.
  if (service.pid <= 0) return -1;
  kill(service.pid, signal);
  int status = 0;
  // Bounded: a service that does not end by the signal fails its test.
  for (int look = 0; look < 400 && waitpid(service.pid, &status, WNOHANG) == 0; ++look)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Zero means still running. If the loop already reaped the child, this call fails with -1 and
  // leaves the status from the loop in place.
  if (waitpid(service.pid, &status, WNOHANG) == 0) {
    ADD_FAILURE() << "zybench serve did not end in 20 s after signal " << signal;
    kill(-service.pid, SIGKILL);
    waitpid(service.pid, &status, 0);
  }
  service.pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string service_errors(const Service& service) { return test_support::read_file(service.directory.file("errors")); }

Answer curl(const Service& service, const std::string& path, const std::vector<std::string>& arguments) {
  test_support::RunOptions options;
  // The status goes on a line of its own after the body, so the last newline divides them even
  // when the body has newlines: "[]\n200" gives the body "[]" and status 200.
  options.arguments = {"--silent", "--show-error", "--max-time", "60", "--write-out", "\n%{http_code}"};
  options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
  options.arguments.push_back(service.url + path);
  test_support::RunResult result = test_support::run_program("curl", options);
  Answer answer;
  std::size_t end = result.output.rfind('\n');
  if (end == std::string::npos) return answer;
  answer.status = std::atoi(result.output.c_str() + end + 1);
  answer.body = result.output.substr(0, end);
  return answer;
}

Answer post_runs(const Service& service, const std::string& body, const std::string& authorization) {
  // The count is shared by all services of the program, so no post overwrites the file of an
  // earlier one.
  static int posted = 0;
  std::string file = service.directory.file("posted." + std::to_string(++posted));
  test_support::write_file(file, body);
  // --data-binary sends the file's bytes as they are; plain --data would strip the newlines that
  // separate JSON Lines.
  std::vector<std::string> arguments = {"--data-binary", "@" + file};
  if (!authorization.empty()) arguments.insert(arguments.end(), {"--header", "Authorization: Bearer " + authorization});
  return curl(service, "/runs", arguments);
}

const std::string& zydisk_document() {
  // The static's initialiser runs ZYDISK at the first call, and later calls return the same text.
  // Trailing newlines are cut, so callers add their own separators.
  static const std::string document = [] {
    test_support::TempDir directory;
    test_support::RunOptions options;
    options.arguments = {"--json", "--size=1", "--label=base", "D"};
    options.environment = {{"ZY_DRIVE_D", directory.path}};
    test_support::RunResult run = test_support::run_program(ZYDISK_PATH, options);
    EXPECT_EQ(run.exit_status, 0) << run.errors;
    std::string text = run.output;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }();
  return document;
}

std::string with_label(const std::string& document, const std::string& label) {
  // Parsing and dumping sorts the keys and drops the spacing, so the bytes can differ from the
  // input's even under an unchanged label. The same document and label give the same bytes each
  // time.
  nlohmann::json parsed = nlohmann::json::parse(document);
  parsed["label"] = label;
  parsed["options"]["label"] = label;
  return parsed.dump();
}

int stored_count(const Service& service) {
  Answer answer = curl(service, "/runs");
  // accept tests the body without throwing, so a bad answer becomes a test failure and -1, which
  // no real count equals.
  if (answer.status != 200 || !nlohmann::json::accept(answer.body)) {
    ADD_FAILURE() << "GET /runs: " << answer.status << " " << answer.body;
    return -1;
  }
  return static_cast<int>(nlohmann::json::parse(answer.body).size());
}

}  // namespace serve_tests
