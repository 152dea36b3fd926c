#include "runtime/startup.h"

// The runtime owns main, so start-up is done before the program's own code begins.
int main(int argument_count, char** arguments) {
  runtime::start_up(argument_count > 0 ? arguments[0] : nullptr);
  runtime::exit(program_main(argument_count, arguments));
}
