#pragma once
#include <cstdint>

namespace services {

inline constexpr int random_max = 32767;

// Next value of the fixed linear congruential sequence, 0 to random_max.
int random_draw();

// Sets the generator state; seed 1 restarts the sequence of a fresh program.
void random_seed(std::uint32_t seed);

}  // namespace services
