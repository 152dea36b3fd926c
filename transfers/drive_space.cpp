#include "transfers/drive_space.h"

#include <sys/statvfs.h>

#include "runtime/platform.h"

namespace transfers {
namespace {

// The MiB the programs count a file's size and the room free in. The
// vocabulary names it too, but it belongs to the document's room, which this
// room stands below.
constexpr unsigned long long bytes_per_mebibyte = 1048576u;

}  // namespace

long long free_megabytes(int directory) {
  struct statvfs system {};
  if (runtime::platform::sys_fstatvfs(directory, &system) != 0) return -1;
  unsigned long long bytes = static_cast<unsigned long long>(system.f_bavail) * system.f_frsize;
  return static_cast<long long>(bytes / bytes_per_mebibyte);
}

}  // namespace transfers
