#include "zybench/system_command.h"

#include "command_line/usage.h"

namespace zybench {

int run_system_command(int, char**) { services::usage_error("system: not built yet"); }

}  // namespace zybench
