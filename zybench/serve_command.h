#pragma once

// zybench serve: the results service, a program of its own installed with
// zybench (it loads an HTTP library and database clients the benchmark
// programs never do), run with the same arguments.
namespace zybench {

int run_serve_command(int argument_count, char** arguments);

}  // namespace zybench
