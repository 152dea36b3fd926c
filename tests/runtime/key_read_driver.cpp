// Reads the number of codes given as argument with the key read, printing each
// code, and whether the terminal's modes were put back after the read.
#include <cstdlib>
#include <termios.h>
#include <unistd.h>

#include "runtime/key_read.h"
#include "runtime/startup.h"
#include "runtime/streams.h"

int program_main(int argument_count, char** arguments) {
  runtime::setbuf(runtime::standard_output, nullptr);
  int codes = argument_count > 1 ? std::atoi(arguments[1]) : 1;
  termios before{};
  bool terminal = tcgetattr(0, &before) == 0;
  for (int i = 0; i < codes; ++i) {
    runtime::printf("key?\n");
    int code = runtime::key_read();
    termios after{};
    bool restored = !terminal || (tcgetattr(0, &after) == 0 && after.c_lflag == before.c_lflag &&
                                     after.c_iflag == before.c_iflag);
    runtime::printf("%d%s\n", code, restored ? "" : " modes-left-changed");
  }
  return 0;
}
