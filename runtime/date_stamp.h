#pragma once
#include <cstdint>

namespace services {

struct BrokenDownTime {
  std::int32_t second;            // 0-59
  std::int32_t minute;            // 0-59
  std::int32_t hour;              // 0-23
  std::int32_t day_of_month;      // 1-31
  std::int32_t month;             // 0-11
  std::int32_t years_since_1900;
  std::int32_t weekday;           // 0-6, 0 = Sunday
  std::int32_t day_of_year;       // 0-365
  std::int32_t daylight;          // never read
};

inline constexpr std::int64_t no_calendar_time = -1;

// Reads the local clock into a calendar time value (seconds of the local clock
// since 1970, no time-zone offset, 64 bits wide), stores it and returns it;
// no_calendar_time when the year lies outside 1970-9999, the years a
// four-digit stamp can show.
std::int64_t take_time(std::int64_t* calendar_time);

// The program's one broken-down record, overwritten by each call;
// nullptr for no_calendar_time.
BrokenDownTime* to_local_time(std::int64_t calendar_time);

// The program's one 25-character stamp "Thu Mar  9 08:05:03 1995\n",
// overwritten by each call; nullptr when given nullptr.
const char* format_date_stamp(const BrokenDownTime* time);

}  // namespace services
