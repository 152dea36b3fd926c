// Loaded into zybench with LD_PRELOAD: a drive of a known speed under the
// scratch file. Every read and write of a file whose name starts with
// "zybench." costs its bytes at the rate ZY_TEST_DRIVE gives, and
// CLOCK_MONOTONIC is that cost alone: it starts at the real reading when the
// program starts and moves only by the transfers, so the figures of a pass
// at depth 1 (the stream calls) are exact and the same on every machine.
//   ZY_TEST_DRIVE=RATE             bytes a second throughout
//   ZY_TEST_DRIVE=RATE,BYTES,RATE2 RATE for the first BYTES moved, then RATE2
// Only for runs whose timed passes are all at depth 1: the ring's transfers
// do not move this clock.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using ClockRead = int (*)(clockid_t, timespec*);
using OpenAt = int (*)(int, const char*, int, ...);
using Transfer = ssize_t (*)(int, void*, size_t);
using ConstTransfer = ssize_t (*)(int, const void*, size_t);
using Close = int (*)(int);

ClockRead real_clock_gettime = nullptr;
OpenAt real_openat = nullptr;
Transfer real_read = nullptr;
ConstTransfer real_write = nullptr;
Close real_close = nullptr;

double first_rate = 0, step_bytes = 0, second_rate = 0;
std::int64_t start_ns = 0;
std::atomic<std::int64_t> moved_bytes{0};
std::atomic<std::int64_t> spent_ns{0};
constexpr int most_handles = 4096;
std::atomic<bool> scratch_handle[most_handles];

__attribute__((constructor)) void take_drive() {
  real_clock_gettime = reinterpret_cast<ClockRead>(dlsym(RTLD_NEXT, "clock_gettime"));
  real_openat = reinterpret_cast<OpenAt>(dlsym(RTLD_NEXT, "openat"));
  real_read = reinterpret_cast<Transfer>(dlsym(RTLD_NEXT, "read"));
  real_write = reinterpret_cast<ConstTransfer>(dlsym(RTLD_NEXT, "write"));
  real_close = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
  if (const char* given = std::getenv("ZY_TEST_DRIVE")) {
    char* end = nullptr;
    first_rate = second_rate = std::strtod(given, &end);
    step_bytes = -1;
    if (*end == ',') {
      step_bytes = std::strtod(end + 1, &end);
      if (*end == ',') second_rate = std::strtod(end + 1, &end);
    }
  }
  timespec now{};
  if (real_clock_gettime != nullptr) real_clock_gettime(CLOCK_MONOTONIC, &now);
  start_ns = std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

bool is_scratch(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return std::strncmp(slash != nullptr ? slash + 1 : path, "zybench.", 8) == 0;
}

// Each byte costs its time at the rate in force when it moves.
void cost(int handle, ssize_t bytes) {
  if (bytes <= 0 || handle < 0 || handle >= most_handles || !scratch_handle[handle] || first_rate <= 0) return;
  const auto before = static_cast<double>(moved_bytes.fetch_add(bytes));
  const auto size = static_cast<double>(bytes);
  double fast = size, slow = 0;  // the bytes moved at each rate
  if (step_bytes >= 0 && before + size > step_bytes) {
    fast = before < step_bytes ? step_bytes - before : 0;
    slow = size - fast;
  }
  spent_ns.fetch_add(static_cast<std::int64_t>(fast / first_rate * 1e9 + slow / second_rate * 1e9));
}

}  // namespace

extern "C" {

int openat(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
  va_end(arguments);
  const int handle = real_openat(directory, path, flags, mode);
  if (handle >= 0 && handle < most_handles) scratch_handle[handle] = is_scratch(path);
  return handle;
}

int openat64(int directory, const char* path, int flags, ...) {
  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, unsigned)) : 0;
  va_end(arguments);
  return openat(directory, path, flags, mode);
}

ssize_t read(int handle, void* buffer, size_t count) {
  const ssize_t got = real_read(handle, buffer, count);
  cost(handle, got);
  return got;
}

ssize_t write(int handle, const void* buffer, size_t count) {
  const ssize_t put = real_write(handle, buffer, count);
  cost(handle, put);
  return put;
}

int close(int handle) {
  if (handle >= 0 && handle < most_handles) scratch_handle[handle] = false;
  return real_close(handle);
}

int clock_gettime(clockid_t clock, timespec* now) {
  if (real_clock_gettime == nullptr) return -1;
  if (clock != CLOCK_MONOTONIC || first_rate <= 0) return real_clock_gettime(clock, now);
  const std::int64_t at = start_ns + spent_ns.load();
  now->tv_sec = static_cast<time_t>(at / 1'000'000'000);
  now->tv_nsec = static_cast<long>(at % 1'000'000'000);
  return 0;
}

}  // extern "C"
