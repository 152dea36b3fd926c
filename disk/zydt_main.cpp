#include "disk/program_run.h"
#include "runtime/startup.h"

// ZYDT: the transfer-rate variant, sequential writes and reads of 10 to 100 MB.
int program_main(int argument_count, char** arguments) {
  return disk::run_disk_program(disk::program_table[disk::zydt], argument_count, arguments);
}
