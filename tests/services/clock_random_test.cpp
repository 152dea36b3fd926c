/*
 * Pins the first eight draws after seeding with 1, so a changed generator or seeding step shows.
 */
#include <gtest/gtest.h>

#include "services/clock.h"
#include "services/platform.h"
#include "services/random.h"

namespace {

TEST(RandomGenerator, FixedSequencesFromStartAndSeeds) {
  services::random_seed(1);
  for (int expected : {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419})
    EXPECT_EQ(services::random_draw(), expected);
}

}  // namespace
