#pragma once

// zybench history (the runs recorded: list, show, export, import, delete)
// and zybench compare (two runs, labels or hosts, figure by figure).
namespace zybench {

int run_history_command(int argument_count, char** arguments);
int run_compare_command(int argument_count, char** arguments);

}  // namespace zybench
