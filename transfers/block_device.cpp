/*
 * Turns an open file's device number into a sysfs directory path, then reads small text files
 * under that path for request counters and polling support. device_directory comes first, since
 * the two readers take its path; they keep nothing between calls. Failure shows in the result:
 * false, known left false, or -1.
 */
#include "transfers/block_device.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "runtime/platform.h"

namespace transfers {

const char* sysfs_root = "/sys";

namespace {

// The file's first bytes, ended by a nul; false where it cannot be read.
bool read_small_file(const char* path, char* text, std::size_t capacity) {
  int handle = runtime::platform::sys_openat(AT_FDCWD, path, O_RDONLY | O_CLOEXEC, 0);
  if (handle < 0) return false;
  ssize_t got = runtime::platform::sys_read(handle, text, capacity - 1);
  runtime::platform::sys_close(handle);
  if (got <= 0) return false;
  text[got] = '\0';
  return true;
}

}  // namespace

bool device_directory(int handle, char* path, std::size_t capacity) {
  struct stat status {};
  // Major number 0 marks a file system without a block device of its own, so no directory could be
  // named.
  if (runtime::platform::sys_fstat(handle, &status) != 0 || major(status.st_dev) == 0) return false;
  int used = std::snprintf(path, capacity, "%s/dev/block/%u:%u", sysfs_root, major(status.st_dev), minor(status.st_dev));
  return used > 0 && static_cast<std::size_t>(used) < capacity;
}

// The stat file's fields: reads completed, reads merged, sectors, time;
// then the same four of writes (Documentation/block/stat.rst).
DeviceCounters read_device_counters(const char* directory, bool writing) {
  DeviceCounters counters;
  char path[4096];
  char text[512];
  std::snprintf(path, sizeof path, "%s/stat", directory);
  if (!read_small_file(path, text, sizeof text)) return counters;
  long long field[8] = {};
  if (std::sscanf(text, "%lld %lld %lld %lld %lld %lld %lld %lld", &field[0], &field[1], &field[2], &field[3],
                  &field[4], &field[5], &field[6], &field[7]) != 8)
    return counters;
  // For writes, requests come from field[4] and merges from field[5].
  int first = writing ? 4 : 0;
  counters = {true, field[first], field[first + 1]};
  return counters;
}

int device_poll_queues(const char* directory) {
  char path[4096];
  char text[16];
  // A partition's directory has no queue; dev/block entries are symbolic links, so the kernel
  // resolves ".." to the parent disk's directory.
  for (const char* queue : {"/queue/io_poll", "/../queue/io_poll"}) {
    std::snprintf(path, sizeof path, "%s%s", directory, queue);
    if (read_small_file(path, text, sizeof text)) return std::atoi(text) > 0 ? 1 : 0;
  }
  return -1;
}

}  // namespace transfers
