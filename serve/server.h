#pragma once
// The HTTP service over the store: the routes, the limits and the run of
// the listening loop until a signal ends it.
#include <cstddef>
#include <string>

#include "serve/settings.h"

namespace serve {

struct RunsStore;

struct ServerSettings {
  ListenAddress listen;
  std::string token;
  std::size_t body_limit_bytes = 0;
  int timeout_seconds = 0;  // a request's headers and body each read within it
};

// Serves until SIGTERM, SIGINT or SIGHUP (which the caller has blocked in
// every thread): the requests under way are answered, then it returns 0.
// 1 when the address cannot be bound, with the reason on standard error.
int serve_runs(const ServerSettings& settings, RunsStore& store);

}  // namespace serve
