#include "zybench/serve_command.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "runtime/streams.h"

namespace zybench {

int run_serve_command(int argument_count, char** arguments) {
  // Beside this program in the build tree; installed, in libexec/zybench,
  // found from this program's own directory.
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 64);
  if (length <= 0) {
    runtime::fprintf(runtime::standard_error, "zybench: /proc/self/exe: %s\n", std::strerror(errno));
    return 1;
  }
  path[length] = '\0';
  char* slash = std::strrchr(path, '/');
  char* directory_end = slash != nullptr ? slash + 1 : path;
  (void)argument_count;
  arguments[0] = const_cast<char*>("zybench serve");
  std::strcpy(directory_end, "zybench-serve");
  if (access(path, X_OK) != 0) std::strcpy(directory_end, ZY_SERVE_FROM_PROGRAMS);
  execv(path, arguments);
  runtime::fprintf(runtime::standard_error, "zybench: %s: %s\n", path, std::strerror(errno));
  return 1;
}

}  // namespace zybench
