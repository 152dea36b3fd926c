/*
 * Every draw advances a 32-bit linear congruential state, held process-wide, per thread or by the
 * caller, and returns 15 of its upper bits.
 */
#include "runtime/random.h"

namespace runtime {
namespace {
std::uint32_t state = 1;
thread_local std::uint32_t thread_state = 1;

int next_value(std::uint32_t& generator) {
  // Unsigned wraparound supplies the modulus 2^32; state 1 becomes 1103527590 and yields 16838.
  generator = generator * 1103515245u + 12345u;
  return static_cast<int>((generator >> 16) & 0x7FFFu);
}
}  // namespace

int random_draw() { return next_value(state); }

int random_draw(std::uint32_t& own_state) { return next_value(own_state); }

std::int64_t random_below(std::uint32_t& own_state, std::int64_t bound) {
  auto bits = static_cast<std::uint64_t>(next_value(own_state));
  // Separate statements fix the draw order: the first lands in the top 15 bits.
  bits = bits << 15 | static_cast<std::uint64_t>(next_value(own_state));
  bits = bits << 15 | static_cast<std::uint64_t>(next_value(own_state));
  // The product can need 90 bits; bits = 2^44 with bound 10 gives 5.
  auto scaled = static_cast<unsigned __int128>(bits) * static_cast<std::uint64_t>(bound);
  return static_cast<std::int64_t>(scaled >> 45);
}

void random_seed(std::uint32_t seed) { state = seed; }

int thread_random_draw() { return next_value(thread_state); }

void thread_random_seed(std::uint32_t seed) { thread_state = seed; }

}  // namespace runtime
