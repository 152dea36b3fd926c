#include "runtime/random.h"

namespace services {
namespace {
std::uint32_t state = 1;
}

int random_draw() {
  state = state * 1103515245u + 12345u;
  return static_cast<int>((state >> 16) & 0x7FFFu);
}

void random_seed(std::uint32_t seed) { state = seed; }

}  // namespace services
