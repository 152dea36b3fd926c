#include "transfers/drive_space.h"

#include <sys/statvfs.h>

#include "runtime/platform.h"

namespace services {

long long free_megabytes(int directory) {
  struct statvfs system {};
  if (platform::sys_fstatvfs(directory, &system) != 0) return -1;
  unsigned long long bytes = static_cast<unsigned long long>(system.f_bavail) * system.f_frsize;
  return static_cast<long long>(bytes / 1048576u);
}

}  // namespace services
