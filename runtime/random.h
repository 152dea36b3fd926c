#pragma once
#include <cstdint>

namespace services {

inline constexpr int random_max = 32767;

// Next value of the fixed linear congruential sequence, 0 to random_max.
int random_draw();

// Sets the generator state; seed 1 restarts the sequence of a fresh program.
void random_seed(std::uint32_t seed);

// The same sequence from a state of the caller's own, so that work running on
// several threads at once draws each its own sequence. Seed it by setting it.
int random_draw(std::uint32_t& own_state);

}  // namespace services
