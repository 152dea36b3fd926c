/*
 * Reads the running executable's own path from /proc and, in the caller's buffer, overwrites what
 * follows the last slash with the given name.
 */
#include "zybench/program_beside.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "runtime/streams.h"

namespace zybench {

bool program_beside(const char* name, char (&path)[4096]) {
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  // readlink cuts a long path silently and adds no terminator, so a result that fills the room may
  // be cut and is refused as too long.
  if (length > 0 && static_cast<std::size_t>(length) == sizeof path - 1) {
    length = -1;
    errno = ENAMETOOLONG;
  }
  if (length <= 0) {
    runtime::fprintf(runtime::standard_error, "zybench: /proc/self/exe: %s\n", std::strerror(errno));
    return false;
  }
  path[length] = '\0';
  char* slash = std::strrchr(path, '/');
  char* directory_end = slash != nullptr ? slash + 1 : path;
  std::size_t room = sizeof path - static_cast<std::size_t>(directory_end - path);
  if (std::strlen(name) >= room) {
    runtime::fprintf(runtime::standard_error, "zybench: %s beside %s: %s\n", name, path, std::strerror(ENAMETOOLONG));
    return false;
  }
  std::strcpy(directory_end, name);
  return true;
}

}  // namespace zybench
