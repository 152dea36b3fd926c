#include "zybench/serve_command.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "runtime/streams.h"
#include "zybench/program_beside.h"

namespace zybench {

int run_serve_command(int argument_count, char** arguments) {
  // Beside this program in the build tree; installed, in libexec/zybench,
  // found from this program's own directory.
  char path[4096];
  if (!program_beside("zybench-serve", path)) return 1;
  if (access(path, X_OK) != 0 && !program_beside(ZY_SERVE_FROM_PROGRAMS, path)) return 1;
  (void)argument_count;
  arguments[0] = const_cast<char*>("zybench serve");
  execv(path, arguments);
  runtime::fprintf(runtime::standard_error, "zybench: %s: %s\n", path, std::strerror(errno));
  return 1;
}

}  // namespace zybench
