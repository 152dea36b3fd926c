/*
 * Asks the file system behind a drive for its remaining room.
 */
#include "transfers/drive_space.h"

#include <sys/statvfs.h>

#include "runtime/platform.h"
#include "runtime/stream_internal.h"

namespace services {

long long free_megabytes(const char* drive_name) {
  char path[path_capacity];
  struct statvfs system {};
  if (!expand_drive_name(drive_name, path, sizeof path) || platform::sys_statvfs(path, &system) != 0) return -1;
  // f_bavail counts units of f_frsize bytes; widening it first makes the product 64 bits wide.
  unsigned long long bytes = static_cast<unsigned long long>(system.f_bavail) * system.f_frsize;
  return static_cast<long long>(bytes / 1048576u);
}

}  // namespace services
