#include "services/startup.h"

#include <cfenv>
#include <cstdlib>

#include "services/clock.h"
#include "services/stream_internal.h"

namespace services {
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

}  // namespace

void start_up() {
  set_floating_point_control();
  clock_start();
  link_standard_streams();
  std::atexit(close_streams_at_exit);
}

void exit(int status) { std::exit(status); }

}  // namespace services
