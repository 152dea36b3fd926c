#include "serve/server.h"

#include <httplib.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "serve/compare.h"
#include "serve/page.h"
#include "serve/posted_runs.h"
#include "serve/runs_store.h"
#include "zychart/text.h"

namespace serve {
namespace {

constexpr std::size_t worker_threads = 32;
constexpr std::size_t large_bytes = 1 << 20;

struct Service {
  const ServerSettings* settings = nullptr;
  RunsStore* store = nullptr;
};

void answer_json(httplib::Response& response, int status, const nlohmann::json& body) {
  response.status = status;
  response.set_content(body.dump() + "\n", "application/json");
}

void refuse(httplib::Response& response, int status, const std::string& reason) {
  answer_json(response, status, {{"error", reason}});
}

// The body read as it comes, whatever its content type says (a form's type,
// curl's default, would otherwise be parsed as one): refused past the body
// limit or past the deadline of a poster that sends too slowly.
bool read_body(const ServerSettings& settings, const httplib::Request& request,
               const httplib::ContentReader& content_reader, std::string& body, int& refusal_status) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(settings.timeout_seconds);
  bool whole = content_reader([&](const char* data, std::size_t length) {
    if (body.size() + length > settings.body_limit_bytes) refusal_status = 413;
    else if (std::chrono::steady_clock::now() > deadline) refusal_status = 408;
    else body.append(data, length);
    return refusal_status == 0;
  });
  // The library refuses a declared length over the limit before reading,
  // and a connection that went quiet or closed mid-body ends the read.
  if (refusal_status == 0 && !whole)
    refusal_status = std::strtoull(request.get_header_value("Content-Length").c_str(), nullptr, 10) >
                             settings.body_limit_bytes ? 413 : 408;
  if (refusal_status == 0 && std::chrono::steady_clock::now() > deadline) refusal_status = 408;
  return refusal_status == 0;
}

void post_runs(Service& service, const httplib::Request& request, httplib::Response& response,
               const httplib::ContentReader& content_reader) {
  if (!bearer_matches(request.get_header_value("Authorization"), service.settings->token)) {
    response.set_header("WWW-Authenticate", "Bearer");
    return refuse(response, 401, "POST /runs needs the header Authorization: Bearer with the server's token");
  }
  std::string body;
  int refusal_status = 0;
  if (!read_body(*service.settings, request, content_reader, body, refusal_status))
    return refuse(response, refusal_status, refusal_status == 413 ? "the body is over the server's limit"
                                                                  : "the body did not arrive in time");
  PostedRuns posted = read_posted_runs(body);
  if (!posted.refusal.empty()) return refuse(response, 400, posted.refusal);
  StoredRuns stored;
  std::string reason;
  bool refused = false;
  if (!store_runs(*service.store, posted.documents, stored, refused, reason))
    return refuse(response, refused ? 400 : 503, (refused ? "" : "nothing was stored: ") + reason);
  answer_json(response, stored.added > 0 ? 201 : 200,
              {{"stored", stored.added}, {"stored_before", stored.stored_before}, {"ids", stored.ids}});
}

bool read_count(const std::string& text, std::int64_t& count) {
  if (text.empty() || text.size() > 15) return false;
  count = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    count = count * 10 + (c - '0');
  }
  return true;
}

bool read_filter(const httplib::Request& request, history::RunFilter& filter, std::string& reason) {
  for (const auto& [name, value] : request.params) {
    std::int64_t count = 0;
    if (name == "label") filter.label = value;
    else if (name == "host") filter.host = value;
    else if (name == "since") {
      std::int64_t since = 0;
      if (!zychart::parse_since(value, &since)) {
        reason = "since is a date such as 2026-12-20 or 2026-12-20T21:55, not '" + value + "'";
        return false;
      }
      filter.since_epoch = since;
    } else if ((name == "after" || name == "limit") && read_count(value, count)) {
      if (name == "after") filter.after_id = count;
      else filter.limit = count;
    } else {
      reason = name == "after" || name == "limit" ? name + " is a whole number"
                                                  : "/runs takes label, host, since, after and limit, not '" + name + "'";
      return false;
    }
  }
  return true;
}

// A JSON array of the runs, each with its document as it was posted.
void get_runs(Service& service, const httplib::Request& request, httplib::Response& response) {
  history::RunFilter filter;
  std::string reason;
  if (!read_filter(request, filter, reason)) return refuse(response, 400, reason);
  std::string body = "[";
  bool kept = for_each_run(*service.store, filter, [&](const StoredRun& run) {
    const history::RunSummary& summary = run.summary;
    if (body.size() > 1) body += ",\n";
    nlohmann::json entry = {{"id", summary.id},       {"started_at", summary.started_at}, {"host", summary.host},
                            {"program", summary.program}, {"headline", summary.headline}};
    entry["label"] = summary.label ? nlohmann::json(*summary.label) : nlohmann::json(nullptr);
    body += entry.dump();
    body.pop_back();
    body += ",\"document\":";
    body += run.document;
    body += "}";
  }, reason);
  if (!kept) return refuse(response, 503, reason);
  response.set_header("Cache-Control", "no-store");
  response.set_content(body + "]\n", "application/json");
}

void get_page(Service& service, const httplib::Request& request, httplib::Response& response) {
  PageChoices choices;
  std::string reason;
  if (!read_page_query(Query(request.params.begin(), request.params.end()), choices, reason))
    return refuse(response, 400, reason);
  bool kept = true;
  std::string page = runs_page(choices, [&](const EachDocument& each) {
    kept = for_each_run(*service.store, history::RunFilter{},
                        [&](const StoredRun& run) { each(run.summary.id, run.document); }, reason);
  });
  if (!kept) return refuse(response, 503, reason);
  response.set_header("Cache-Control", "no-store");
  response.set_content(page, "text/html; charset=utf-8");
}

void get_compare(Service& service, const httplib::Request& request, httplib::Response& response) {
  if (!request.has_param("a") || !request.has_param("b") || request.params.size() != 2)
    return refuse(response, 400, "/compare takes a=RUN and b=RUN: an id, a label or a host");
  std::string answer;
  response.status = compare_runs(*service.store, request.get_param_value("a"), request.get_param_value("b"), answer);
  response.set_header("Cache-Control", "no-store");
  response.set_content(answer, "application/json");
}

// The signals that end the service, taken by a thread of their own.
void wait_for_end(httplib::Server& server) {
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, signal);
  int taken = 0;
  sigwait(&ending, &taken);
  server.stop();
}

}  // namespace

int serve_runs(const ServerSettings& settings, RunsStore& store) {
  Service service;
  service.settings = &settings;
  service.store = &store;
  httplib::Server server;
  server.set_payload_max_length(settings.body_limit_bytes);
  server.set_read_timeout(settings.timeout_seconds);
  server.set_write_timeout(settings.timeout_seconds);
  // One request a connection: a refused post's unread body is never taken
  // for a request of its own, and a poster posts once per run anyway.
  server.set_keep_alive_max_count(1);
  server.Post("/runs", [&](const httplib::Request& request, httplib::Response& response,
                           const httplib::ContentReader& content_reader) {
    post_runs(service, request, response, content_reader);
  });
  server.Get("/runs", [&](const httplib::Request& request, httplib::Response& response) {
    get_runs(service, request, response);
  });
  server.Get("/compare", [&](const httplib::Request& request, httplib::Response& response) {
    get_compare(service, request, response);
  });
  server.Get("/", [&](const httplib::Request& request, httplib::Response& response) {
    get_page(service, request, response);
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (!response.body.empty()) return;
    refuse(response, response.status,
           response.status == 413   ? "the body is over the server's limit"
           : response.status == 404 ? "no such address: the service has GET /, POST /runs, GET /runs and GET /compare"
                                    : "the request is refused");
  });
  server.set_logger([](const httplib::Request& request, const httplib::Response& response) {
    if (response.status >= 400)
      std::fprintf(stderr, "zybench serve: %s %s: %d %s", request.method.c_str(), request.path.c_str(), response.status,
                   response.body.c_str());
    // What a large post or answer took goes back to the system once it is done.
    if (response.body.size() > large_bytes ||
        std::strtoull(request.get_header_value("Content-Length").c_str(), nullptr, 10) > large_bytes)
      malloc_trim(0);
  });
  // Posters come many at once (a fleet's hosts end their runs together):
  // threads enough to read their bodies side by side while one writes.
  server.new_task_queue = [] { return new httplib::ThreadPool(worker_threads); };
  // The library listens with a queue of five connections; past that, a
  // poster's connection waits for the kernel to retry it, a second or more.
  // The socket is taken as it is made and its queue raised once it listens.
  int listening = -1;
  server.set_socket_options([&listening](int socket) {
    listening = socket;
    int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  });
  int port = settings.listen.port;
  bool bound = port == 0 ? (port = server.bind_to_any_port(settings.listen.host)) > 0
                         : server.bind_to_port(settings.listen.host, port);
  if (bound && listening >= 0) ::listen(listening, SOMAXCONN);
  if (!bound) {
    std::fprintf(stderr, "zybench serve: cannot listen on %s:%d\n", settings.listen.host.c_str(), settings.listen.port);
    return 1;
  }
  std::thread ending(wait_for_end, std::ref(server));
  bool host_is_v6 = settings.listen.host.find(':') != std::string::npos;
  std::fprintf(stderr, "zybench serve: listening on http://%s%s%s:%d/\n", host_is_v6 ? "[" : "",
               settings.listen.host.c_str(), host_is_v6 ? "]" : "", port);
  bool listened = server.listen_after_bind();
  if (!listened) pthread_kill(ending.native_handle(), SIGTERM);
  ending.join();
  return listened ? 0 : 1;
}

}  // namespace serve
