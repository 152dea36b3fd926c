// Loaded into a program with LD_PRELOAD: CLOCK_MONOTONIC runs
// ZY_TEST_CLOCK_SPEED times as fast as the real one from the moment the
// program starts, so that SYSTEM's three-second calibration takes a fraction
// of it in a test. Every other clock is the real one.
#include <dlfcn.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>

namespace {

using ClockRead = int (*)(clockid_t, timespec*);
ClockRead real_clock_gettime = nullptr;
std::int64_t speed = 1;
std::int64_t start_ns = 0;

std::int64_t nanoseconds_of(const timespec& time) { return std::int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

__attribute__((constructor)) void take_start() {
  real_clock_gettime = reinterpret_cast<ClockRead>(dlsym(RTLD_NEXT, "clock_gettime"));
  const char* given = std::getenv("ZY_TEST_CLOCK_SPEED");
  if (given != nullptr && std::atoll(given) > 1) speed = std::atoll(given);
  timespec now{};
  if (real_clock_gettime != nullptr) real_clock_gettime(CLOCK_MONOTONIC, &now);
  start_ns = nanoseconds_of(now);
}

}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* now) {
  if (real_clock_gettime == nullptr) return -1;
  int result = real_clock_gettime(clock, now);
  if (result != 0 || clock != CLOCK_MONOTONIC || speed == 1) return result;
  std::int64_t scaled = start_ns + (nanoseconds_of(*now) - start_ns) * speed;
  now->tv_sec = static_cast<time_t>(scaled / 1'000'000'000);
  now->tv_nsec = static_cast<long>(scaled % 1'000'000'000);
  return 0;
}
