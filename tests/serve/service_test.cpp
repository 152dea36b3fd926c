// zybench serve as a fleet meets it: real curl requests against the started
// service, every refusal with its status and nothing stored, a document
// posted twice stored once, labels that are markup or bidi controls shown as
// text, fifty posters at once, a SIGKILL in the middle of posts and the end
// by SIGTERM.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <sstream>
#include <thread>

#include "history/store.h"
#include "tests/serve/service.h"
#include "tests/support/run_program.h"

namespace serve_tests {
namespace {

#define START_OR_FAIL(service, ...)                        \
  std::string why_##service;                               \
  ASSERT_TRUE(start_service(service, __VA_ARGS__, why_##service)) << why_##service

nlohmann::json runs_of(const Service& service, const std::string& query = "") {
  Answer answer = curl(service, "/runs" + query);
  EXPECT_EQ(answer.status, 200) << answer.body;
  return nlohmann::json::accept(answer.body) ? nlohmann::json::parse(answer.body) : nlohmann::json::array();
}

// A request refused: its status, and nothing of it stored.
struct Refusal {
  const char* name;
  std::string (*body)();  // made when the case runs: a real run's document
  std::string authorization;  // "" sends no Authorization header
  int status;
  const char* says;
};

void PrintTo(const Refusal& row, std::ostream* out) { *out << row.name; }

std::string body_over_one_mebibyte() {
  std::string lines;
  while (lines.size() <= (1u << 20)) lines += zydisk_document() + "\n";
  return lines;
}

class Refused : public ::testing::TestWithParam<Refusal> {};

// Started with a body limit of 1 MiB, so that a body over it is small.
TEST_P(Refused, WithItsStatusAndNothingStored) {
  const Refusal& row = GetParam();
  Service service;
  START_OR_FAIL(service, {"--body-limit=1"});
  Answer answer = post_runs(service, row.body(), row.authorization);
  EXPECT_EQ(answer.status, row.status) << row.name << ": " << answer.body;
  EXPECT_NE(answer.body.find(row.says), std::string::npos) << row.name << ": " << answer.body;
  EXPECT_EQ(stored_count(service), 0) << row.name;
  // The service goes on: the same document with the token is stored.
  EXPECT_EQ(post_runs(service, zydisk_document()).status, 201) << row.name;
  EXPECT_EQ(stop_service(service, SIGTERM), 0) << row.name << ": " << service_errors(service);
}

std::string document_of_format(const char* format, int version) {
  nlohmann::json document = nlohmann::json::parse(zydisk_document());
  document["format"] = format;
  document["format_version"] = version;
  return document.dump();
}

std::string a_document() { return zydisk_document(); }

INSTANTIATE_TEST_SUITE_P(
    Posts, Refused,
    ::testing::Values(
        Refusal{"no_token", a_document, "", 401, "Authorization: Bearer"},
        Refusal{"wrong_token", a_document, "s3cret-tokem", 401, "Authorization: Bearer"},
        Refusal{"token_with_more", a_document, std::string(token) + "x", 401, "Authorization: Bearer"},
        Refusal{"not_json", [] { return std::string("{\"format\": \"zybench-run\","); }, token, 400, "not JSON"},
        Refusal{"no_document", [] { return std::string("\n\n"); }, token, 400, "no document"},
        Refusal{"another_format", [] { return document_of_format("fio", 3); }, token, 400,
                "not a zybench-run document"},
        Refusal{"a_later_version", [] { return document_of_format("zybench-run", 99); }, token, 400,
                "format version 99"},
        // JSON Lines whose third line is bad: the two before it are not stored either.
        Refusal{"one_bad_line",
                [] { return zydisk_document() + "\n" + with_label(zydisk_document(), "two") + "\n[1, 2\n"; }, token,
                400, "line 3 is not JSON"},
        Refusal{"over_the_body_limit", body_over_one_mebibyte, token, 413, "over the server's limit"}),
    [](const ::testing::TestParamInfo<Refusal>& row) { return std::string(row.param.name); });

// A connection of the test's own to the service, for a poster that takes its time.
int connect_to(const Service& service) {
  int socket_descriptor = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(service.port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(socket_descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
  // Bounded by the socket's own timeout, not asserted as a time.
  timeval wait_at_most{30, 0};
  setsockopt(socket_descriptor, SOL_SOCKET, SO_RCVTIMEO, &wait_at_most, sizeof wait_at_most);
  return socket_descriptor;
}

std::string read_to_end(int socket_descriptor) {
  std::string answer;
  char buffer[4096];
  for (ssize_t got; (got = read(socket_descriptor, buffer, sizeof buffer)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(got));
  close(socket_descriptor);
  return answer;
}

std::string post_head(const std::string& document) {
  return "POST /runs HTTP/1.1\r\nHost: test\r\nAuthorization: Bearer " + std::string(token) +
         "\r\nContent-Length: " + std::to_string(document.size()) + "\r\n\r\n";
}

// A poster that sends its headers and part of the body, then nothing: the
// service answers 408 and closes the connection once --timeout is over,
// stores nothing, and serves the others meanwhile.
TEST(Service, ASlowPosterTimesOutAndNothingIsStored) {
  Service service;
  START_OR_FAIL(service, {"--timeout=1"});
  int slow = connect_to(service);
  ASSERT_GE(slow, 0);
  std::string document = zydisk_document();
  std::string request = post_head(document) + document.substr(0, document.size() / 2);
  ASSERT_EQ(write(slow, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  EXPECT_EQ(post_runs(service, with_label(document, "meanwhile")).status, 201) << "another poster is served";
  std::string answer = read_to_end(slow);
  EXPECT_EQ(answer.rfind("HTTP/1.1 408", 0), 0u) << answer;
  nlohmann::json runs = runs_of(service);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["label"], "meanwhile");
  EXPECT_EQ(stop_service(service, SIGTERM), 0) << service_errors(service);
}

// SIGTERM while a post is under way: the service takes no new connection,
// answers that post, stores it, and ends with exit status 0.
TEST(Service, SigtermAnswersThePostUnderWayAndEnds) {
  Service service;
  START_OR_FAIL(service, {"--timeout=30"});
  int posting = connect_to(service);
  ASSERT_GE(posting, 0);
  std::string document = with_label(zydisk_document(), "under way");
  // The head asks to continue: the answer "100 Continue" says the service
  // has read it and waits for the body, so the signal finds the post under way.
  std::string head = post_head(document);
  head.insert(head.size() - 2, "Expect: 100-continue\r\n");
  ASSERT_EQ(write(posting, head.data(), head.size()), static_cast<ssize_t>(head.size()));
  std::string go_on;
  char byte;
  while (go_on.find("\r\n\r\n") == std::string::npos && read(posting, &byte, 1) == 1) go_on += byte;
  ASSERT_EQ(go_on.rfind("HTTP/1.1 100 Continue", 0), 0u) << go_on;
  kill(service.pid, SIGTERM);
  ASSERT_EQ(write(posting, document.data(), document.size()), static_cast<ssize_t>(document.size()));
  std::string answer = read_to_end(posting);
  EXPECT_EQ(answer.rfind("HTTP/1.1 201", 0), 0u) << answer;
  std::string database = service.database;
  EXPECT_EQ(stop_service(service, SIGTERM), 0) << service_errors(service);
  history::Store store;
  ASSERT_TRUE(history::open_store(store, database)) << store.error;
  std::vector<history::RunSummary> runs;
  ASSERT_TRUE(history::list_runs(store, {}, runs)) << store.error;
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].label, "under way");
  history::close_store(store);
}

// The same bytes twice, alone and within JSON Lines, are one run: the answer
// names the run stored before. A document that differs is another run.
TEST(Service, StoresADocumentPostedTwiceOnce) {
  Service service;
  START_OR_FAIL(service, {});
  std::string first = zydisk_document(), second = with_label(first, "second");
  Answer posted = post_runs(service, first + "\n");
  ASSERT_EQ(posted.status, 201) << posted.body;
  nlohmann::json stored = nlohmann::json::parse(posted.body);
  EXPECT_EQ(stored["stored"], 1);
  Answer again = post_runs(service, first);
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(nlohmann::json::parse(again.body)["ids"], stored["ids"]);
  EXPECT_EQ(nlohmann::json::parse(again.body)["stored_before"], 1);
  Answer lines = post_runs(service, second + "\n\n" + first + "\n" + second + "\n");
  ASSERT_EQ(lines.status, 201) << lines.body;
  nlohmann::json mixed = nlohmann::json::parse(lines.body);
  EXPECT_EQ(mixed["stored"], 1);
  EXPECT_EQ(mixed["stored_before"], 2);
  EXPECT_EQ(mixed["ids"][1], stored["ids"][0]);
  EXPECT_EQ(mixed["ids"][0], mixed["ids"][2]);
  nlohmann::json runs = runs_of(service);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0]["document"].dump(), nlohmann::json::parse(first).dump());
  // The filters of /runs, and what they refuse.
  EXPECT_EQ(runs_of(service, "?label=second").size(), 1u);
  // What an open page asks: is there a run after the newest it shows?
  EXPECT_EQ(runs_of(service, "?after=" + std::to_string(runs[1]["id"].get<int>()) + "&limit=1").size(), 0u);
  EXPECT_EQ(runs_of(service, "?after=" + std::to_string(runs[0]["id"].get<int>()) + "&limit=1").size(), 1u);
  EXPECT_EQ(curl(service, "/runs?limit=x").status, 400);
  EXPECT_EQ(curl(service, "/runs?colour=red").status, 400);
  EXPECT_EQ(stop_service(service, SIGTERM), 0) << service_errors(service);
}

// A label is what its writer set, never markup: quotes, a closing script
// tag and bidirectional controls are text on the page and in /runs.
TEST(Service, ShowsLabelsThatLookLikeMarkupAsText) {
  Service service;
  START_OR_FAIL(service, {});
  const std::string label = "say \"hi\" </script><script>alert(1)</script> \u202edlrow\u202c & <b>";
  ASSERT_EQ(post_runs(service, with_label(zydisk_document(), label)).status, 201);
  ASSERT_EQ(post_runs(service, with_label(zydisk_document(), "plain")).status, 201);
  nlohmann::json runs = runs_of(service, "?label=" + std::string("say%20%22hi%22%20%3C%2Fscript%3E%3Cscript%3Ealert(1)"
                                                                 "%3C%2Fscript%3E%20%E2%80%AEdlrow%E2%80%AC%20%26%20%3Cb%3E"));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0]["label"], label);
  for (const char* query : {"/", "/?group=label", "/?baseline=plain", "/?by=label&program=ZYDISK"}) {
    Answer page = curl(service, query);
    ASSERT_EQ(page.status, 200) << query;
    EXPECT_EQ(page.body.find("<script>alert"), std::string::npos) << query;
    EXPECT_EQ(page.body.find("<b>"), std::string::npos) << query;
    // Each time it is shown, escaped and isolated (in the tables a <bdi>, in
    // the chart's text the isolate controls), so that no control in it
    // reorders what stands around it.
    const std::string shown = "say &quot;hi&quot; &lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt; "
                              "\u202edlrow\u202c &amp; &lt;b&gt;";
    int times = 0;
    for (std::size_t at = page.body.find(shown); at != std::string::npos; at = page.body.find(shown, at + 1), ++times) {
      std::string before = page.body.substr(at < 5 ? 0 : at - 5, 5), after = page.body.substr(at + shown.size(), 6);
      EXPECT_TRUE((before == "<bdi>" && after == "</bdi>") ||
                  (before.substr(2) == "\u2068" && after.substr(0, 3) == "\u2069"))
          << query << ": " << before << "|" << after;
    }
    EXPECT_GT(times, 0) << query;
    EXPECT_EQ(test_support::count_of(page.body, "<script>"), 2) << query << ": the sorting and the live script alone";
  }
  EXPECT_EQ(curl(service, "/?group=colour").status, 400);
  EXPECT_EQ(stop_service(service, SIGTERM), 0) << service_errors(service);
}

TEST(Service, ComparesTwoRuns) {
  Service service;
  START_OR_FAIL(service, {});
  ASSERT_EQ(post_runs(service, with_label(zydisk_document(), "before")).status, 201);
  ASSERT_EQ(post_runs(service, with_label(zydisk_document(), "after")).status, 201);
  Answer answer = curl(service, "/compare?a=before&b=2");
  ASSERT_EQ(answer.status, 200) << answer.body;
  nlohmann::json compared = nlohmann::json::parse(answer.body);
  EXPECT_EQ(compared["a"]["runs"][0]["label"], "before");
  EXPECT_EQ(compared["b"]["runs"][0]["id"], 2);
  ASSERT_FALSE(compared["figures"].empty());
  for (const nlohmann::json& figure : compared["figures"]) {
    EXPECT_EQ(figure["a"].size(), 1u) << figure.dump();
    EXPECT_EQ(figure["b"].size(), 1u) << figure.dump();
  }
  EXPECT_EQ(curl(service, "/compare?a=before&b=nobody").status, 400);
  EXPECT_EQ(curl(service, "/compare?a=before").status, 400);
  EXPECT_EQ(stop_service(service, SIGTERM), 0) << service_errors(service);
}

// Fifty posters at once, forty documents each, every one its own run, and
// one document that all of them post: every document is stored exactly
// once. The p99 of the requests' times is noted, not asserted.
TEST(Service, FiftyPostersAtOnceStoreEveryDocumentOnce) {
  constexpr int posters = 50, documents_each = 40;
  Service service;
  START_OR_FAIL(service, {});
  test_support::TempDir work;
  std::string shared = with_label(zydisk_document(), "posted by all");
  test_support::write_file(work.file("shared"), shared);
  for (int p = 0; p < posters; ++p)
    for (int d = 0; d < documents_each; ++d)
      test_support::write_file(work.file(std::to_string(p) + "." + std::to_string(d)),
                               with_label(zydisk_document(), "poster " + std::to_string(p) + " document " +
                                                                 std::to_string(d)));
  std::string script =
      "cd \"$1\"; for p in $(seq 0 " + std::to_string(posters - 1) + "); do (\n"
      "  for d in $(seq 0 " + std::to_string(documents_each - 1) + ") shared; do\n"
      "    f=$p.$d; [ $d = shared ] && f=shared\n"
      "    curl --silent --output /dev/null --max-time 60 --write-out '%{http_code} %{time_total}\\n' \\\n"
      "      --header 'Authorization: Bearer " + std::string(token) + "' --data-binary @$f \"$2/runs\"\n"
      "  done > answers.$p) &\n"
      "done; wait\n";
  test_support::RunOptions options;
  options.arguments = {"-c", script, "posters", work.path, service.url};
  test_support::RunResult run = test_support::run_program("sh", options);
  ASSERT_EQ(run.exit_status, 0) << run.errors;
  std::vector<double> seconds;
  int created = 0, already = 0;
  for (int p = 0; p < posters; ++p) {
    std::istringstream answers(test_support::read_file(work.file("answers." + std::to_string(p))));
    int status = 0;
    double time = 0;
    while (answers >> status >> time) {
      EXPECT_TRUE(status == 201 || status == 200) << "poster " << p << ": " << status;
      ++(status == 201 ? created : already);
      seconds.push_back(time);
    }
  }
  EXPECT_EQ(seconds.size(), static_cast<std::size_t>(posters * (documents_each + 1)));
  EXPECT_EQ(created, posters * documents_each + 1);
  EXPECT_EQ(already, posters - 1);
  nlohmann::json runs = runs_of(service);
  ASSERT_EQ(runs.size(), static_cast<std::size_t>(posters * documents_each + 1));
  std::vector<std::string> labels;
  for (const nlohmann::json& stored : runs) labels.push_back(stored["label"]);
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(std::adjacent_find(labels.begin(), labels.end()), labels.end()) << "a document stored twice";
  std::sort(seconds.begin(), seconds.end());
  if (!seconds.empty()) {
    std::printf("%zu requests of %d posters at once: median %.1f ms, p99 %.1f ms\n", seconds.size(), posters,
                seconds[seconds.size() / 2] * 1e3, seconds[seconds.size() * 99 / 100] * 1e3);
    RecordProperty("p99_ms", std::to_string(seconds[seconds.size() * 99 / 100] * 1e3));
  }
  EXPECT_EQ(stop_service(service, SIGTERM), 0) << service_errors(service);
}

// Posts of 200 documents each, one after the other, and the service killed
// with SIGKILL in the middle of one: the database holds whole requests only,
// every run with all its figures, and a service started again on it goes on.
TEST(Service, KilledMidPostStoresNothingHalf) {
  constexpr int documents_per_post = 200;
  Service service;
  START_OR_FAIL(service, {});
  test_support::TempDir work;
  for (int post = 0; post < 20; ++post) {
    std::string lines;
    for (int d = 0; d < documents_per_post; ++d)
      lines += with_label(zydisk_document(), "post " + std::to_string(post) + " document " + std::to_string(d)) + "\n";
    test_support::write_file(work.file("post." + std::to_string(post)), lines);
  }
  std::string script =
      "cd \"$1\"; for n in $(seq 0 19); do\n"
      "  curl --silent --output /dev/null --max-time 60 --header 'Authorization: Bearer " + std::string(token) + "' \\\n"
      "    --data-binary @post.$n \"$2/runs\" || true\n"
      "done\n";
  test_support::RunOptions options;
  options.arguments = {"-c", script, "poster", work.path, service.url};
  std::thread poster([&] { test_support::run_program("sh", options); });
  // Killed the moment the first run of a later post is there to read:
  // whatever of that post the service stored is all the database holds of it.
  history::Store watch;
  bool watching = history::open_store(watch, service.database);
  EXPECT_TRUE(watching) << watch.error;
  std::vector<history::RunSummary> seen;
  for (int look = 0; watching && look < 20000; ++look) {
    if (!history::list_runs(watch, {}, seen)) break;
    if (seen.size() > static_cast<std::size_t>(2 * documents_per_post)) break;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  history::close_store(watch);
  EXPECT_EQ(stop_service(service, SIGKILL), -1);
  poster.join();

  history::Store store;
  ASSERT_TRUE(history::open_store(store, service.database)) << store.error;
  std::vector<history::RunSummary> runs;
  ASSERT_TRUE(history::list_runs(store, {}, runs)) << store.error;
  EXPECT_GT(runs.size(), static_cast<std::size_t>(2 * documents_per_post));
  EXPECT_EQ(runs.size() % documents_per_post, 0u) << runs.size() << " runs: a post stored in part";
  std::vector<history::Figure> first, figures;
  ASSERT_TRUE(history::run_figures(store, runs.front().id, first));
  for (const history::RunSummary& run : runs) {
    ASSERT_TRUE(history::run_figures(store, run.id, figures));
    EXPECT_EQ(figures.size(), first.size()) << "run " << run.id << " has its figures in part";
  }
  history::close_store(store);

  Service again;
  START_OR_FAIL(again, {"--database=" + service.database});
  EXPECT_EQ(stored_count(again), static_cast<int>(runs.size()));
  EXPECT_EQ(post_runs(again, with_label(zydisk_document(), "after the kill")).status, 201);
  EXPECT_EQ(stop_service(again, SIGTERM), 0) << service_errors(again);
}

// Without --database the runs go to the history of zybench's own runs, where
// zybench history lists them.
TEST(Service, KeepsItsRunsInTheHistoryByDefault) {
  Service service;
  test_support::TempDir data_home;
  service.environment = {{"XDG_DATA_HOME", data_home.path}};
  service.default_database = true;
  START_OR_FAIL(service, {});
  ASSERT_EQ(post_runs(service, with_label(zydisk_document(), "posted to the history")).status, 201);
  EXPECT_EQ(stop_service(service, SIGTERM), 0) << service_errors(service);
  test_support::RunOptions options;
  options.arguments = {"history"};
  options.environment = {{"XDG_DATA_HOME", data_home.path}};
  test_support::RunResult listed = test_support::run_program(ZYBENCH_PATH, options);
  EXPECT_EQ(listed.exit_status, 0) << listed.errors;
  EXPECT_NE(listed.output.find("posted to the history"), std::string::npos) << listed.output;
  EXPECT_TRUE(test_support::file_exists(data_home.file("zybench/history.sqlite")));
}

// What the command line refuses, and the start that cannot be made.
TEST(Service, RefusesWhatItCannotStartWith) {
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    const char* says;
  };
  test_support::TempDir directory;
  test_support::write_file(directory.file("token"), std::string(token) + "\n");
  test_support::write_file(directory.file("empty"), "\n");
  test_support::write_file(directory.file("not a database"), std::string(8192, 'z'));
  std::string token_file = "--token-file=" + directory.file("token");
  const Row rows[] = {
      {"no token file", {"--listen=0"}, 2, "--token-file=FILE is needed"},
      {"a missing token file", {"--token-file=" + directory.file("missing")}, 1, "No such file"},
      {"an empty token", {"--token-file=" + directory.file("empty")}, 1, "holds no token"},
      {"a bad address", {token_file, "--listen=localhost:http"}, 2, "--listen is ADDRESS:PORT"},
      {"a bare IPv6 address", {token_file, "--listen=::1:80"}, 2, "[ADDRESS]:PORT"},
      {"an argument", {token_file, "extra"}, 2, "unexpected argument 'extra'"},
      {"a file that is no database", {token_file, "--database=" + directory.file("not a database")}, 1,
       "file is not a database"},
      {"an address that is not this machine's", {token_file, "--listen=192.0.2.1:0",
                                                 "--database=" + directory.file("runs.sqlite")}, 1, "cannot listen"},
  };
  for (const Row& row : rows) {
    test_support::RunOptions options;
    options.arguments = {"serve"};
    options.arguments.insert(options.arguments.end(), row.arguments.begin(), row.arguments.end());
    options.time_limit_seconds = 30;
    test_support::RunResult run = test_support::run_program(ZYBENCH_PATH, options);
    EXPECT_EQ(run.exit_status, row.status) << row.name << ": " << run.errors;
    EXPECT_NE(run.errors.find(row.says), std::string::npos) << row.name << ": " << run.errors;
  }
}

}  // namespace
}  // namespace serve_tests
