#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>

// The local time, read one way through the platform: for the date stamp of
// the disk programs' report and for the ISO 8601 times of the documents.
namespace runtime {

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

// "2026-12-20T21:55:44+00:00": the local time with its offset from UTC. A
// year past 9999 (or before 0) has its sign and all its digits, as ISO 8601's
// expanded years: "+10000-01-01T00:00:00+00:00".
inline constexpr std::size_t iso_8601_capacity = 40;
void format_iso_8601(const std::tm& local, long utc_offset_seconds, char (&text)[iso_8601_capacity]);

// The local time now, in that form, read as take_time reads it; "" when the
// system cannot tell it (a year beyond its calendar).
void iso_8601_now(char (&text)[iso_8601_capacity]);

}  // namespace runtime
