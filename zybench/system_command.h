#pragma once

// zybench system: SYSTEM's seven tests, repeated, with the median of each.
namespace zybench {

int run_system_command(int argument_count, char** arguments);

}  // namespace zybench
