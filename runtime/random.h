#pragma once
#include <cstdint>

namespace runtime {

inline constexpr int random_max = 32767;

// Next value of the fixed linear congruential sequence, 0 to random_max.
int random_draw();

// Sets the generator state; seed 1 restarts the sequence of a fresh program.
void random_seed(std::uint32_t seed);

// The same sequence from a state of the caller's own, so that work running on
// several threads at once draws each its own sequence. Seed it by setting it.
int random_draw(std::uint32_t& own_state);

// A number from 0 to bound - 1 (bound from 1 to 2^45), uniform to within one
// part in 2^45 / bound: three draws of the caller's sequence make 45 bits,
// scaled to the bound by a multiply and a shift, without a division. A
// record number over a file of any size the disk programs make.
std::int64_t random_below(std::uint32_t& own_state, std::int64_t bound);

// The same sequence from a state of the calling thread's own, which starts
// as a fresh program's (1). The disk runs draw their record positions from
// it, so that several jobs at once each draw the positions one job draws.
int thread_random_draw();
void thread_random_seed(std::uint32_t seed);

}  // namespace runtime
