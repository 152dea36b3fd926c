// Runs SYSTEM's own create and copy exercises with the repetitions multiplied
// by a scale, so that the millisecond clock resolves their rate to well under
// one percent. Prints "name rate" lines in bytes per second.
//   system_library_driver scale
#include <cstdio>
#include <cstdlib>

#include "cpu/memory_tests.h"
#include "services/startup.h"

int program_main(int argc, char** argv) {
  int scale = argc > 1 ? std::atoi(argv[1]) : 1;
  cpu::prepare_arrays();
  double create = cpu::time_create_arrays(50 * scale).milliseconds;
  double copy = cpu::time_copy_array(100 * scale).milliseconds;
  std::printf("create_bytes %.0f\n", 50.0 * scale * 2 * sizeof cpu::first_array / (create / 1000.0));
  std::printf("copy_bytes %.0f\n", 100.0 * scale * sizeof cpu::first_array / (copy / 1000.0));
  return 0;
}
