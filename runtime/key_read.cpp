#include "runtime/key_read.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "runtime/failure.h"
#include "runtime/platform.h"
#include "runtime/termination.h"

namespace runtime {
namespace {

constexpr unsigned char escape = 0x1B;
constexpr int sequence_wait_ms = 50;  // a lone Esc is one with nothing after it this soon

// Codes still to deliver: the scan code of an extended key, or the rest of an
// unknown escape sequence, one per key read.
unsigned char pending[16];
int pending_count = 0;
int pending_next = 0;

struct KeySequence {
  const char* text;  // after the Esc
  unsigned char prefix;
  unsigned char scan_code;
};

// The common xterm and VT sequences, as the PC keyboard's prefix and scan code.
constexpr KeySequence key_sequences[] = {
    {"[A", 0xE0, 0x48}, {"[B", 0xE0, 0x50}, {"[C", 0xE0, 0x4D}, {"[D", 0xE0, 0x4B},
    {"OA", 0xE0, 0x48}, {"OB", 0xE0, 0x50}, {"OC", 0xE0, 0x4D}, {"OD", 0xE0, 0x4B},
    {"[H", 0xE0, 0x47}, {"[F", 0xE0, 0x4F}, {"OH", 0xE0, 0x47}, {"OF", 0xE0, 0x4F},
    {"[1~", 0xE0, 0x47}, {"[7~", 0xE0, 0x47}, {"[4~", 0xE0, 0x4F}, {"[8~", 0xE0, 0x4F},
    {"[2~", 0xE0, 0x52}, {"[3~", 0xE0, 0x53}, {"[5~", 0xE0, 0x49}, {"[6~", 0xE0, 0x51},
    {"OP", 0x00, 0x3B}, {"OQ", 0x00, 0x3C}, {"OR", 0x00, 0x3D}, {"OS", 0x00, 0x3E},
    {"[11~", 0x00, 0x3B}, {"[12~", 0x00, 0x3C}, {"[13~", 0x00, 0x3D}, {"[14~", 0x00, 0x3E},
    {"[[A", 0x00, 0x3B}, {"[[B", 0x00, 0x3C}, {"[[C", 0x00, 0x3D}, {"[[D", 0x00, 0x3E},
    {"[[E", 0x00, 0x3F}, {"[15~", 0x00, 0x3F}, {"[17~", 0x00, 0x40}, {"[18~", 0x00, 0x41},
    {"[19~", 0x00, 0x42}, {"[20~", 0x00, 0x43}, {"[21~", 0x00, 0x44}, {"[23~", 0x00, 0x85},
    {"[24~", 0x00, 0x86},
};

// One byte; -1 at end of input, on an error, or when none comes within wait_ms (wait_ms >= 0).
int read_byte(int wait_ms) {
  if (wait_ms >= 0) {
    pollfd watch{0, POLLIN, 0};
    if (poll(&watch, 1, wait_ms) <= 0) return -1;
  }
  unsigned char byte = 0;
  ssize_t got;
  do {
    got = platform::sys_read(0, &byte, 1);
  } while (got < 0 && errno == EINTR);
  if (got == 1) return byte;
  if (got == 0) note_refusal("standard input", "end of input");
  else note_failure("standard input", errno);
  return -1;
}

bool is_prefix_of_a_sequence(const char* text, std::size_t length) {
  for (const auto& sequence : key_sequences)
    if (std::strncmp(sequence.text, text, length) == 0) return true;
  return false;
}

const KeySequence* matching_sequence(const char* text) {
  for (const auto& sequence : key_sequences)
    if (std::strcmp(sequence.text, text) == 0) return &sequence;
  return nullptr;
}

void queue(unsigned char code) {
  if (pending_count < static_cast<int>(sizeof pending)) pending[pending_count++] = code;
}

// After an Esc: a known sequence becomes prefix and scan code; anything else is
// delivered as typed, the Esc first.
int decode_escape() {
  char text[8] = {};
  std::size_t length = 0;
  while (length < sizeof text - 1) {
    int next = read_byte(sequence_wait_ms);
    if (next < 0) break;
    text[length++] = static_cast<char>(next);
    if (const KeySequence* key = matching_sequence(text)) {
      queue(key->scan_code);
      return key->prefix;
    }
    if (!is_prefix_of_a_sequence(text, length)) break;
  }
  for (std::size_t i = 0; i < length; ++i) queue(static_cast<unsigned char>(text[i]));
  return escape;
}

int read_terminal_key() {
  termios saved_modes{};
  if (tcgetattr(0, &saved_modes) != 0) return read_byte(-1);
  termios modes = saved_modes;
  modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // ISIG stays: Ctrl-C still ends the program
  modes.c_iflag &= static_cast<tcflag_t>(~ICRNL);            // Enter is CR, as on a PC keyboard
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  // A signal that ends the program mid-read must not leave the shell without echo.
  hold_terminal_modes(saved_modes, modes);
  tcsetattr(0, TCSANOW, &modes);
  int code = read_byte(-1);
  if (code == escape) code = decode_escape();
  tcsetattr(0, TCSANOW, &saved_modes);
  release_terminal_modes();
  return code;
}

}  // namespace

int key_read() {
  if (pending_next < pending_count) {
    int code = pending[pending_next++];
    if (pending_next == pending_count) pending_next = pending_count = 0;
    return code;
  }
  if (!isatty(0)) return read_byte(-1);
  return read_terminal_key();
}

}  // namespace runtime
