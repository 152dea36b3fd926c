#include "zybench/chart_command.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "runtime/streams.h"

namespace zybench {

int run_chart_command(int argument_count, char** arguments) {
  // ZYCHART lives in the same directory as this program, installed or built.
  char path[4096];
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 16);
  if (length <= 0) {
    runtime::fprintf(runtime::standard_error, "zybench: /proc/self/exe: %s\n", std::strerror(errno));
    return 1;
  }
  path[length] = '\0';
  char* slash = std::strrchr(path, '/');
  std::strcpy(slash != nullptr ? slash + 1 : path, "ZYCHART");
  (void)argument_count;
  // ZYCHART's help then names the command the user typed.
  arguments[0] = const_cast<char*>("zybench chart");
  execv(path, arguments);
  runtime::fprintf(runtime::standard_error, "zybench: %s: %s\n", path, std::strerror(errno));
  return 1;
}

}  // namespace zybench
