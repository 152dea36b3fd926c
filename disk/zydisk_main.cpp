#include "disk/program_run.h"
#include "runtime/startup.h"

// ZYDISK: sequential and random writes and reads, 1 to 10 MB.
int program_main(int argument_count, char** arguments) {
  return disk::run_disk_program(disk::program_table[disk::zydisk], argument_count, arguments);
}
