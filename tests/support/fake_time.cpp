// Loaded into a program with LD_PRELOAD: time() answers the seconds in the
// environment variable ZY_TEST_TIME, so a test can run a program on any date.
#include <cstdlib>
#include <ctime>

extern "C" std::time_t time(std::time_t* stored) {
  const char* seconds = std::getenv("ZY_TEST_TIME");
  std::time_t now = seconds != nullptr ? static_cast<std::time_t>(std::strtoll(seconds, nullptr, 10)) : 0;
  if (stored != nullptr) *stored = now;
  return now;
}
