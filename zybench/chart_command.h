#pragma once

// zybench chart: ZYCHART itself, the program installed beside zybench, with
// the same arguments, so that there is one chart code and one set of options.
namespace zybench {

int run_chart_command(int argument_count, char** arguments);

}  // namespace zybench
