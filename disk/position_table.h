#pragma once
#include <cstdint>

namespace disk {

// Fills positions[0 .. record_count - 1] with record numbers 1 to
// record_count - 1 from the calling thread's random generator, continuing
// from its state: each draw is cut by the divisor 32767 / record_count, and a
// quotient of 0 or of record_count and above is drawn again. Record 0 is
// never chosen. Above 32767 records (front ends' larger files) each value is
// two draws, 30 bits, cut by (2^30 - 1) / record_count.
void draw_position_table(std::int32_t* positions, std::int32_t record_count);

// The seed set (runtime::thread_random_seed) after each record size's table,
// before its random write pass;
// so every table after the first is drawn from the state it leaves.
inline constexpr std::uint32_t position_seed = 1994;

}  // namespace disk
