#pragma once
#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

struct statx;
struct statfs;
struct statvfs;

// The system calls of the files, the clocks and the local time: every call
// a pass makes, and every one a test must count or make fail (a short
// write, a refused lock, a full disk), is a plain function pointer here, set
// to the real call in platform.cpp; the ring's are in transfers/platform_ring.h.
// What no pass makes and no test fakes calls the system directly, where it is
// used: the signal handlers and the terminal (termination.cpp, key_read.cpp,
// isatty in the streams), the name checks of scratch files (fstatat), the
// processors a thread may run on (processors.cpp) and the facts of the
// machine (run_document/machine_facts.cpp).
namespace runtime::platform {

struct LocalDateTime {
  int year;    // four digits
  int month;   // 1-12
  int day;     // 1-31
  int hour;
  int minute;
  int second;
  long utc_offset_seconds = 0;  // of the local time; the year is 0 when the time cannot be told
};

extern std::uint32_t (*ms_counter)();               // CLOCK_MONOTONIC in ms, truncated
extern std::int64_t (*ns_counter)();                // CLOCK_MONOTONIC in ns (a vDSO read, no system call)
extern std::int64_t (*thread_processor_ns)();       // CLOCK_THREAD_CPUTIME_ID in ns (a system call)
extern void (*local_date_time)(LocalDateTime* now);  // localtime_r of time(nullptr)

// Every file is opened and removed relative to a directory's handle
// (AT_FDCWD for the working directory).
extern int (*sys_openat)(int directory, const char* path, int flags, mode_t mode);
extern ssize_t (*sys_read)(int handle, void* buffer, std::size_t count);
extern ssize_t (*sys_write)(int handle, const void* buffer, std::size_t count);
extern off_t (*sys_lseek)(int handle, off_t offset, int whence);
extern int (*sys_ftruncate)(int handle, off_t length);
extern int (*sys_fsync)(int handle);
extern int (*sys_close)(int handle);
extern int (*sys_unlinkat)(int directory, const char* path, int flags);
// What direct I/O needs of an open file, its file system, and a held directory's free space.
extern int (*sys_statx)(int handle, const char* path, int flags, unsigned mask, struct statx* result);
extern int (*sys_fstatfs)(int handle, struct statfs* result);
extern int (*sys_fstatvfs)(int handle, struct statvfs* result);
extern int (*sys_fstat)(int handle, struct stat* status);
extern int (*sys_flock)(int handle, int operation);
extern int (*sys_fcntl)(int handle, int command, int argument);  // the int-argument commands

// Puts every pointer back to the real system call.
void reset();

}  // namespace runtime::platform
