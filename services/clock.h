#pragma once
#include <cstdint>

namespace services {

// Takes the start count of the millisecond clock; start-up calls it once.
void clock_start();

// Milliseconds of real time since start-up, modulo 2^32.
std::uint32_t clock_read();

}  // namespace services
