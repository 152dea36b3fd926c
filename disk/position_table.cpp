#include "disk/position_table.h"

#include "runtime/random.h"

namespace disk {

namespace {

// Beyond 32767 records one draw cannot reach them all (and its divisor would
// be 0): two draws make a 30-bit value, cut the same way by its own divisor.
void draw_wide_position_table(std::int32_t* positions, std::int32_t record_count) {
  constexpr std::int32_t wide_max = (std::int32_t{1} << 30) - 1;
  std::int32_t divisor = wide_max / record_count;
  for (std::int32_t i = 0; i < record_count; ++i) {
    std::int32_t record;
    do {
      std::int32_t high = runtime::thread_random_draw();
      record = ((high << 15) | runtime::thread_random_draw()) / divisor;
    } while (record >= record_count || record < 1);
    positions[i] = record;
  }
}

}  // namespace

void draw_position_table(std::int32_t* positions, std::int32_t record_count) {
  if (record_count > runtime::random_max) return draw_wide_position_table(positions, record_count);
  for (std::int32_t i = 0; i < record_count; ++i) {
    std::int32_t record;
    do {
      std::int32_t divisor = runtime::random_max / record_count;
      record = runtime::thread_random_draw() / divisor;
    } while (record >= record_count || record < 1);
    positions[i] = record;
  }
}

}  // namespace disk
