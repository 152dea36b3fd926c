/*
 * Turns the platform's local date into a count of seconds, turns such a count back into calendar
 * fields, and writes dates as text. The count runs from 1 January 1970 in local time with no zone
 * offset applied, so take_time and to_local_time match each other, but the count is not UTC.
 * to_local_time and format_date_stamp each hand out one static object, which their next call
 * overwrites. The ISO text takes its own path, straight from the platform's fields and with the
 * UTC offset.
 */
#include "runtime/date_stamp.h"

#include <cstdio>

#include "runtime/calendar_names.h"
#include "runtime/platform.h"

namespace runtime {
namespace {

constexpr std::int32_t first_year = 1970;
constexpr std::int32_t last_year = 9999;
constexpr std::int64_t seconds_per_day = 86400;
constexpr std::int32_t days_before_month[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

BrokenDownTime broken_down_time{};
// 24 characters, the line end and the closing null fill it exactly.
char stamp[26];

// The Gregorian rule: 2000 is a leap year, 2100 is not.
bool is_leap(std::int32_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Days from 1 January 1970 to 1 January of the year.
std::int64_t days_before_year(std::int32_t year) {
  // 365 days for each year since 1970, plus the leap days in between: for 2001 that is 365 * 31 +
  // (485 - 477) = 11323.
  std::int64_t before = year - 1;
  auto leap_days_by = [](std::int64_t y) { return y / 4 - y / 100 + y / 400; };
  return 365 * (before - (first_year - 1)) + leap_days_by(before) - leap_days_by(first_year - 1);
}

// Counts from 0, with the leap day added from March on: 1 March of a leap year is 59 + 1 + 1 - 1 =
// 60.
std::int32_t day_of_year(std::int32_t year, std::int32_t month0, std::int32_t day) {
  return days_before_month[month0] + (month0 >= 2 && is_leap(year) ? 1 : 0) + day - 1;
}

char digit(std::int32_t value) { return static_cast<char>('0' + value % 10); }

}  // namespace

std::int64_t take_time(std::int64_t* calendar_time) {
  platform::LocalDateTime now{};
  platform::local_date_time(&now);
  std::int64_t value = no_calendar_time;
  // The month is checked before day_of_year uses it as an index; outside these ranges the result
  // stays no_calendar_time.
  if (now.year >= first_year && now.year <= last_year && now.month >= 1 && now.month <= 12) {
    std::int64_t days = days_before_year(now.year) + day_of_year(now.year, now.month - 1, now.day);
    value = days * seconds_per_day + now.hour * 3600 + now.minute * 60 + now.second;
  }
  if (calendar_time != nullptr) *calendar_time = value;
  return value;
}

// Splits the count into whole days and the seconds of the last one, then narrows the days to year,
// month and day. Day 60 falls in 1970, where March starts at day 59, so it is 2 March, and (60 +
// 4) % 7 = 1 makes it a Monday. A negative count gives nullptr, which format_date_stamp passes on.
BrokenDownTime* to_local_time(std::int64_t calendar_time) {
  if (calendar_time < 0) return nullptr;
  std::int64_t all_days = calendar_time / seconds_per_day;
  auto seconds = static_cast<std::int32_t>(calendar_time % seconds_per_day);
  BrokenDownTime& time = broken_down_time;
  time.hour = seconds / 3600;
  time.minute = seconds / 60 % 60;
  time.second = seconds % 60;
  time.weekday = static_cast<std::int32_t>((all_days + 4) % 7);  // 1 January 1970 was a Thursday
  // The year from the average Gregorian year, corrected by at most one either way.
  auto year = static_cast<std::int32_t>(first_year + all_days * 400 / 146097);
  while (year > first_year && days_before_year(year) > all_days) --year;
  while (days_before_year(year + 1) <= all_days) ++year;
  auto days = static_cast<std::int32_t>(all_days - days_before_year(year));
  time.years_since_1900 = year - 1900;
  time.day_of_year = days;
  // Searches back from December and stops at January at the latest, whose first day is 0.
  std::int32_t month = 11;
  while (day_of_year(year, month, 1) > days) --month;
  time.month = month;
  time.day_of_month = days - day_of_year(year, month, 1) + 1;
  time.daylight = 0;
  return &time;
}

// The weekday must be 0 to 6 and the month 0 to 11, as to_local_time leaves them, since both index
// the name tables.
const char* format_date_stamp(const BrokenDownTime* time) {
  if (time == nullptr) return nullptr;
  const char* weekday = weekday_names[time->weekday];
  const char* month = month_names[time->month];
  std::int32_t year = time->years_since_1900 + 1900;
  char* at = stamp;
  for (int i = 0; i < 3; ++i) *at++ = weekday[i];
  *at++ = ' ';
  for (int i = 0; i < 3; ++i) *at++ = month[i];
  *at++ = ' ';
  *at++ = time->day_of_month / 10 == 0 ? ' ' : digit(time->day_of_month / 10);
  *at++ = digit(time->day_of_month);
  *at++ = ' ';
  *at++ = digit(time->hour / 10);
  *at++ = digit(time->hour);
  *at++ = ':';
  *at++ = digit(time->minute / 10);
  *at++ = digit(time->minute);
  *at++ = ':';
  *at++ = digit(time->second / 10);
  *at++ = digit(time->second);
  *at++ = ' ';
  *at++ = digit(year / 1000);
  *at++ = digit(year / 100);
  *at++ = digit(year / 10);
  *at++ = digit(year);
  *at++ = '\n';
  *at = '\0';
  return stamp;
}

void format_iso_8601(const std::tm& local, long utc_offset_seconds, char (&text)[iso_8601_capacity]) {
  // Each field but the year in its range, so the text always fits.
  auto field = [](long value, unsigned long limit) { return static_cast<unsigned long>(value) % limit; };
  long year = local.tm_year + 1900L;
  int used = year >= 0 && year <= 9999
                 ? std::snprintf(text, sizeof text, "%04ld", year)
                 : std::snprintf(text, sizeof text, "%c%ld", year < 0 ? '-' : '+', year < 0 ? -year : year);
  // The sign is taken off before the split, so that hours and minutes both stay positive: -12600
  // seconds give 210 minutes, written as -03:30.
  long offset_minutes = (utc_offset_seconds < 0 ? -utc_offset_seconds : utc_offset_seconds) / 60;
  std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used), "-%02lu-%02luT%02lu:%02lu:%02lu%c%02lu:%02lu",
                field(local.tm_mon + 1L, 100), field(local.tm_mday, 100), field(local.tm_hour, 100),
                field(local.tm_min, 100), field(local.tm_sec, 100), utc_offset_seconds < 0 ? '-' : '+',
                field(offset_minutes / 60, 100), field(offset_minutes % 60, 100));
}

void iso_8601_now(char (&text)[iso_8601_capacity]) {
  platform::LocalDateTime now{};
  platform::local_date_time(&now);
  // Emptied first, so that the caller finds an empty text when the platform reports year 0.
  text[0] = '\0';
  if (now.year == 0) return;
  std::tm local{};
  // std::tm counts years from 1900 and months from 0; format_iso_8601 adds both back.
  local.tm_year = now.year - 1900;
  local.tm_mon = now.month - 1;
  local.tm_mday = now.day;
  local.tm_hour = now.hour;
  local.tm_min = now.minute;
  local.tm_sec = now.second;
  format_iso_8601(local, now.utc_offset_seconds, text);
}

}  // namespace runtime
