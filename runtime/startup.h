#pragma once

// Each program defines this; the runtime's main calls it after start-up.
int program_main(int argument_count, char** arguments);

namespace runtime {

// Closed standard descriptors reserved, floating-point control, the program's
// name for its messages (the directory of invoked_as dropped), the handlers of
// the terminating signals, the clock's start count and the normal-termination
// handler that flushes and closes every open stream.
void start_up(const char* invoked_as = nullptr);

// Normal termination with the given status: open streams are flushed and
// closed, scratch files removed. Console output that was lost makes the
// status 1, with a line on standard error.
[[noreturn]] void exit(int status);

// What every banner shows: the suite's version and the build date, "Mar  9 1995" in form.
inline constexpr const char* suite_version = ZY_SUITE_VERSION;  // the project's version, from the build
inline constexpr const char* build_date = __DATE__;

}  // namespace runtime

// The notice of every banner; a literal, so that each banner stays one format.
#define ZY_COPYRIGHT_NOTICE "(C) Copyright the ZY benchmark suite developers"
