#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <string>

// The history's store cases, written once over any backend: each case opens
// a fresh, empty store at the location its row makes (an SQLite file in a
// temporary directory, a database of a PostgreSQL server the test started)
// and checks what the store gives back.
namespace history_tests {

struct StoreLocation {
  const char* name;
  // A location for a store that holds nothing yet, given a fresh directory;
  // "" when this backend cannot be had here (the case is skipped with
  // `skip_reason`).
  std::string (*make)(const std::string& directory, std::string& skip_reason);
};

inline void PrintTo(const StoreLocation& location, std::ostream* out) { *out << location.name; }

class StoreCases : public ::testing::TestWithParam<StoreLocation> {};

}  // namespace history_tests
