#include "disk/position_table.h"

#include "runtime/random.h"

namespace disk {

void draw_position_table(std::int32_t* positions, std::int32_t record_count) {
  for (std::int32_t i = 0; i < record_count; ++i) {
    std::int32_t record;
    do {
      std::int32_t divisor = services::random_max / record_count;
      record = services::random_draw() / divisor;
    } while (record >= record_count || record < 1);
    positions[i] = record;
  }
}

}  // namespace disk
