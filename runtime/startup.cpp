#include "runtime/startup.h"

#include <cerrno>
#include <cfenv>
#include <cstdlib>
#include <cstring>

#include "runtime/clock.h"
#include "runtime/failure.h"
#include "runtime/stream_internal.h"
#include "runtime/termination.h"

namespace runtime {
namespace {

void close_streams_at_exit() { close_all_streams(); }

// Extended precision, round to nearest; invalid, zero-divide, overflow and
// underflow trap, for the x87 unit and SSE alike.
void set_floating_point_control() {
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW);
#if defined(__i386__) || defined(__x86_64__)
  unsigned short control_word = 0x0322;
  asm volatile("fldcw %0" : : "m"(control_word));
#endif
}

// Output the user never saw makes a run no success; standard error says why, where it can.
bool console_output_lost() {
  if (!standard_output->error) return false;
  int error_number = standard_output->error_number != 0 ? standard_output->error_number : EIO;
  fprintf(standard_error, "%s: standard output: %s\n", program_name(), std::strerror(error_number));
  return true;
}

}  // namespace

void start_up(const char* invoked_as) {
  reserve_closed_standard_descriptors();
  set_floating_point_control();
  set_program_name(invoked_as);
  install_termination_handlers();
  clock_start();
  link_standard_streams();
  std::atexit(close_streams_at_exit);
}

void exit(int status) {
  close_all_streams();
  if (console_output_lost()) status = 1;
  std::exit(status);
}

}  // namespace runtime
