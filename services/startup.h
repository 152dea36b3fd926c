#pragma once

// Each program defines this; the runtime's main calls it after start-up.
int program_main(int argument_count, char** arguments);

namespace services {

// Floating-point control, the clock's start count and the normal-termination
// handler that flushes and closes every open stream.
void start_up();

// Normal termination with the given status: open streams are flushed and closed.
[[noreturn]] void exit(int status);

// The build date of the banners, "Mar  9 1995" in form.
inline constexpr const char* build_date = __DATE__;

}  // namespace services
