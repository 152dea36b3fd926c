/*
 * Defines the replaceable function pointers for clocks, local time and file calls, each starting
 * at the real call. Callers go through the pointers, so assigning one redirects its callers until
 * reset puts the real call back. Function addresses are constants, so the pointers are ready
 * before any constructor runs.
 */
#include "runtime/platform.h"

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/file.h>
#include <unistd.h>

namespace runtime::platform {
namespace {

std::uint32_t real_ms_counter() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Truncated to 32 bits on purpose: readings are taken modulo 2^32.
  auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  // Unsigned subtraction of two readings survives one wrap, which comes about every 49.7 days:
  // from 4294967290 to 4 is 10 ms.
  return static_cast<std::uint32_t>(ms);
}

std::int64_t real_ns_counter() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The seconds are widened before multiplying, so the product is made in 64 bits.
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::int64_t real_thread_processor_ns() {
  timespec used{};
  // Counts only the processor time of the calling thread, so time spent asleep or blocked adds
  // nothing, and readings from different threads cannot be compared.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  return static_cast<std::int64_t>(used.tv_sec) * 1000000000 + used.tv_nsec;
}

void real_local_date_time(LocalDateTime* now) {
  std::time_t seconds = std::time(nullptr);
  std::tm local{};
  // Fails when the year does not fit the calendar record; the caller then gets all zeros, and year
  // 0 is the sign of it.
  if (localtime_r(&seconds, &local) == nullptr) {
    *now = LocalDateTime{};
    return;
  }
  // Seconds east of UTC with daylight saving included: 3600 for +01:00, negative to the west.
  now->utc_offset_seconds = local.tm_gmtoff;
  // The C library counts years from 1900 and months from 0, so 95 and 2 become 1995 and 3.
  now->year = local.tm_year + 1900;
  now->month = local.tm_mon + 1;
  now->day = local.tm_mday;
  now->hour = local.tm_hour;
  now->minute = local.tm_min;
  now->second = local.tm_sec;
}

// openat and fcntl take variable arguments, so their addresses do not fit the fixed pointer types
// and a wrapper is needed. The mode is passed every time; the system ignores it unless the flags
// create a file.
int real_openat(int directory, const char* path, int flags, mode_t mode) { return ::openat(directory, path, flags, mode); }
int real_fstatvfs(int handle, struct statvfs* result) { return ::fstatvfs(handle, result); }
int real_fstatfs(int handle, struct statfs* result) { return ::fstatfs(handle, result); }
int real_fcntl(int handle, int command, int argument) { return ::fcntl(handle, command, argument); }

}  // namespace

// Plain pointers without synchronisation: replace one only while no other thread may be calling
// through it.
std::uint32_t (*ms_counter)() = real_ms_counter;
std::int64_t (*ns_counter)() = real_ns_counter;
std::int64_t (*thread_processor_ns)() = real_thread_processor_ns;
void (*local_date_time)(LocalDateTime*) = real_local_date_time;
int (*sys_openat)(int, const char*, int, mode_t) = real_openat;
ssize_t (*sys_read)(int, void*, std::size_t) = ::read;
ssize_t (*sys_write)(int, const void*, std::size_t) = ::write;
off_t (*sys_lseek)(int, off_t, int) = ::lseek;
int (*sys_ftruncate)(int, off_t) = ::ftruncate;
int (*sys_fsync)(int) = ::fsync;
int (*sys_close)(int) = ::close;
int (*sys_unlinkat)(int, const char*, int) = ::unlinkat;
int (*sys_statx)(int, const char*, int, unsigned, struct statx*) = ::statx;
int (*sys_fstatfs)(int, struct statfs*) = real_fstatfs;
int (*sys_fstatvfs)(int, struct statvfs*) = real_fstatvfs;
int (*sys_fstat)(int, struct stat*) = ::fstat;
int (*sys_flock)(int, int) = ::flock;
int (*sys_fcntl)(int, int, int) = real_fcntl;

// Repeats the initial values above; a pointer added there needs its line here too, or its
// replacement would outlast a reset.
void reset() {
  ms_counter = real_ms_counter;
  ns_counter = real_ns_counter;
  thread_processor_ns = real_thread_processor_ns;
  local_date_time = real_local_date_time;
  sys_openat = real_openat;
  sys_read = ::read;
  sys_write = ::write;
  sys_lseek = ::lseek;
  sys_ftruncate = ::ftruncate;
  sys_fsync = ::fsync;
  sys_close = ::close;
  sys_unlinkat = ::unlinkat;
  sys_statx = ::statx;
  sys_fstatfs = real_fstatfs;
  sys_fstatvfs = real_fstatvfs;
  sys_fstat = ::fstat;
  sys_flock = ::flock;
  sys_fcntl = real_fcntl;
}

}  // namespace runtime::platform
