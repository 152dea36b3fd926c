/*
 * Prepares text for tables, CSV, XML and HTML, estimates how much room it takes, and turns written
 * times into seconds from 1970 and back. The writers of markup first replace what cannot be shown,
 * and the later steps rely on that, as they decode the result without testing it again. The time
 * readers move one position through the text, stop at the first mismatch, and check the calendar
 * before they convert. A time with an offset is computed with calendar arithmetic alone; one
 * without goes through the machine's time zone. No state is kept between calls.
 */
#include "zychart/text.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "runtime/printable.h"
#include "run_document/vocabulary.h"

namespace zychart {
namespace {

constexpr char replacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Which bytes are valid UTF-8 and which characters are controls is decided
// where the benchmark programs decide it for their messages.
std::size_t sequence_length(std::string_view text, std::size_t i) {
  // A length of 0 marks a byte that starts no valid sequence; callers must handle it, or their
  // loops would not advance.
  return runtime::utf8_sequence_length(text.data(), text.size(), i);
}

bool is_control(std::string_view text, std::size_t i, std::size_t length) {
  // No text size is passed on, so the length has to come from sequence_length and must not be 0.
  return runtime::is_control_sequence(text.data(), i, length);
}

const auto& month_abbreviations = vocabulary::month_names;
const auto& weekday_abbreviations = vocabulary::weekday_names;

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month indexes the array, so it must already be known to lie in 1 to 12.
  return month == 2 && is_leap(year) ? 29 : days[month - 1];
}

// Reads exactly `count` digits at text[*at].
bool digits(std::string_view text, std::size_t* at, int count, int* value) {
  // The length is checked before the loop, so no read passes the end. On failure neither *at nor
  // *value changes. A count above 9 could overflow the int.
  if (*at + static_cast<std::size_t>(count) > text.size()) return false;
  int v = 0;
  for (int k = 0; k < count; ++k) {
    char c = text[*at + static_cast<std::size_t>(k)];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *at += static_cast<std::size_t>(count);
  *value = v;
  return true;
}

// Steps over the character on a match and leaves the position alone otherwise.
bool expect(std::string_view text, std::size_t* at, char c) {
  if (*at >= text.size() || text[*at] != c) return false;
  ++*at;
  return true;
}

bool valid_clock(int year, int month, int day, int hour, int minute, int second) {
  // The month is tested before days_in_month uses it as an index. The clock fields need no lower
  // bound because digits yields no negative number. Second 60 admits a leap second, which
  // utc_seconds carries over: 23:59:60 equals 00:00:00 of the next day.
  return year >= 1900 && month >= 1 && month <= 12 && day >= 1 && day <= days_in_month(year, month) &&
         hour <= 23 && minute <= 59 && second <= 60;
}

std::string clock_text_of(int year, int month, int day, int hour, int minute, int second) {
  // Room for a nine-digit year, the longest parse_time accepts: 9 + 15 characters and the
  // terminating zero.
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
  return text;
}

// A clock time of this machine's time zone in UTC seconds.
std::int64_t local_seconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  time.tm_sec = second;
  // A negative value makes mktime decide itself whether daylight saving time applied at that date.
  time.tm_isdst = -1;
  std::time_t value = std::mktime(&time);
  // mktime reports failure as -1; the clock time is then read as UTC, so the caller still gets a
  // number.
  if (value == static_cast<std::time_t>(-1)) return utc_seconds(year, month, day, hour, minute, second);
  return static_cast<std::int64_t>(value);
}

// Date, optional time and optional offset from `at` to the end of text.
bool parse_time(std::string_view text, bool date_alone, std::int64_t* seconds, std::string* clock_text,
                bool* has_offset) {
  // With date_alone a bare date is accepted and means midnight, the fields not read staying 0. The
  // seconds and the clock text are written only once the whole text has passed.
  std::size_t at = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // A year past 9999 comes as ISO 8601's expanded year: "+10000-01-01T...".
  int year_digits = 4;
  if (at < text.size() && text[at] == '+') {
    ++at;
    year_digits = 0;
    while (at + static_cast<std::size_t>(year_digits) < text.size() &&
           text[at + static_cast<std::size_t>(year_digits)] >= '0' && text[at + static_cast<std::size_t>(year_digits)] <= '9')
      ++year_digits;
    // Five digits at least, since shorter years come without the plus sign, and nine at most, so
    // that the year fits an int.
    if (year_digits < 5 || year_digits > 9) return false;
  }
  if (!digits(text, &at, year_digits, &year) || !expect(text, &at, '-') || !digits(text, &at, 2, &month) ||
      !expect(text, &at, '-') || !digits(text, &at, 2, &day))
    return false;
  if (at < text.size() || !date_alone) {
    // Without date_alone a text that ends after the date is refused here. Since whatever follows
    // the date must begin with T or a blank, an offset cannot follow a bare date.
    if (at >= text.size() || (text[at] != 'T' && text[at] != ' ')) return false;
    ++at;
    if (!digits(text, &at, 2, &hour) || !expect(text, &at, ':') || !digits(text, &at, 2, &minute)) return false;
    if (at < text.size() && text[at] == ':') {
      ++at;
      if (!digits(text, &at, 2, &second)) return false;
      // A fraction of a second is checked for having a digit and then dropped: 12:00:01.9 counts
      // as 12:00:01.
      if (at < text.size() && text[at] == '.') {
        ++at;
        std::size_t start = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        if (at == start) return false;
      }
    }
  }
  // Refuses dates such as 2023-02-29, which have the right shape but do not exist, before they
  // reach the conversions.
  if (!valid_clock(year, month, day, hour, minute, second)) return false;
  int offset = 0;
  *has_offset = false;
  if (at < text.size()) {
    if (text[at] == 'Z') {
      ++at;
    } else if (text[at] == '+' || text[at] == '-') {
      int sign = text[at] == '-' ? -1 : 1;
      ++at;
      int offset_hours = 0, offset_minutes = 0;
      if (!digits(text, &at, 2, &offset_hours)) return false;
      // The colon is optional: +05:30 and +0530 are the same offset.
      if (at < text.size() && text[at] == ':') ++at;
      if (!digits(text, &at, 2, &offset_minutes) || offset_hours > 23 || offset_minutes > 59) return false;
      // The sign covers the minutes too: -03:30 is -12600. The offset is subtracted below, so
      // 12:00 at +05:30 (19800 seconds) is 06:30 UTC.
      offset = sign * (offset_hours * 3600 + offset_minutes * 60);
    } else {
      return false;
    }
    *has_offset = true;
  }
  if (at != text.size()) return false;
  *seconds = *has_offset ? utc_seconds(year, month, day, hour, minute, second) - offset
                         : local_seconds(year, month, day, hour, minute, second);
  // The clock text repeats the time as written, without applying the offset.
  if (clock_text != nullptr) *clock_text = clock_text_of(year, month, day, hour, minute, second);
  return true;
}

// The code point of the valid UTF-8 sequence at text[i] of `length` bytes.
std::uint32_t code_point(std::string_view text, std::size_t i, std::size_t length) {
  // The cast through unsigned char keeps bytes from 0x80 up from being sign-extended where char is
  // signed.
  auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(text[i + k])); };
  switch (length) {
    case 1: return byte(0);
    // The lead byte gives the high bits and each following byte six more: C3 A9 becomes 0x03 << 6
    // | 0x29 = 0xE9.
    case 2: return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3: return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default: return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
  }
}

// The three openers directly precede the closer, which is why contained can test for them with a
// half-open range.
constexpr std::uint32_t first_isolate = 0x2066, pop_isolate = 0x2069;  // LRI, RLI, FSI; PDI

bool takes_no_room(std::uint32_t c) {
  // Takes in the direction marks and isolates, so wrapping a text in them does not change its
  // measured width.
  return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
         c == 0xFEFF;
}

// East Asian wide and full-width characters take a whole em.
bool is_wide(std::uint32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || c >= 0x1F000;
}

// A text whose every end of isolation closes one it opened itself, and which
// closes each it opened: the end of the isolate around it then ends all its
// embeddings too.
std::string contained(std::string_view text) {
  // printable has to come first: on an invalid byte the length would be 0 and the loop below would
  // not end.
  std::string safe = printable(text);
  std::string out;
  out.reserve(safe.size());
  int open = 0;
  for (std::size_t i = 0; i < safe.size();) {
    std::size_t length = sequence_length(safe, i);
    std::uint32_t c = code_point(safe, i, length);
    // A closer with nothing open would end the isolate that the caller puts around this text, so
    // it is replaced.
    if (c == pop_isolate && open == 0) {
      out += replacement;
    } else {
      if (c >= first_isolate && c < pop_isolate) ++open;
      if (c == pop_isolate) --open;
      out.append(safe, i, length);
    }
    i += length;
  }
  // Closes what the text left open; otherwise the caller's closer would end an inner isolate
  // instead of its own.
  for (; open > 0; --open) out += "\u2069";
  return out;
}

}  // namespace

// U+2068 takes the direction from the text's own first strong character, so a right-to-left name
// does not reorder what stands around it.
std::string isolated(std::string_view text) { return "\u2068" + contained(text) + "\u2069"; }

// The bdi element does the isolating here. Escaping happens before the tags are added, so that
// they stay markup.
std::string html_isolated(std::string_view text) { return "<bdi>" + xml_text(contained(text)) + "</bdi>"; }

std::size_t shown_width(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = sequence_length(text, i);
    // A byte that starts no valid sequence is stepped over and adds nothing. A wide character
    // counts as one here, unlike in drawn_ems.
    if (length == 0) length = 1;
    else if (!takes_no_room(code_point(text, i, length))) ++width;
    i += length;
  }
  return width;
}

namespace {

// Widths of DejaVu Sans, rounded up: the narrow marks, the wide letters,
// and the rest of ASCII; any other character as a capital, the wide ones as
// a whole em.
double character_ems(std::uint32_t c) {
  // The order of the tests matters: characters without room come first, and wide ones are caught
  // before the general 0.8. "Wi 1" comes to 1.0 + 0.42 + 0.34 + 0.64 = 2.4 em.
  if (takes_no_room(c)) return 0;
  if (c == ' ' || c == '.' || c == ',' || c == ':' || c == ';' || c == '\'' || c == '|' || c == '!' || c == 0xB7)
    return 0.34;
  if (c == 'i' || c == 'l' || c == 'j' || c == 'I' || c == 'f' || c == 't' || c == 'r' || c == '-' || c == '(' ||
      c == ')' || c == '/' || c == '[' || c == ']')
    return 0.42;
  if (c == 'W' || c == 'M' || c == 'm' || c == 'w' || c == '@' || c == '%' || is_wide(c)) return 1.0;
  if (c >= 'A' && c <= 'Z') return 0.78;
  return c < 0x80 ? 0.64 : 0.8;
}

}  // namespace

double drawn_ems(std::string_view text) {
  double ems = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = sequence_length(text, i);
    // An invalid byte is weighed by its own value as if it were a character, which also keeps the
    // loop moving.
    if (length == 0) length = 1;
    ems += character_ems(code_point(text, i, length));
    i += length;
  }
  return ems;
}

std::string printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t length = sequence_length(text, i);
    // An invalid byte is replaced singly, so valid text right after it survives: A, FF, B becomes
    // A, U+FFFD, B. A control is replaced as a whole sequence. The test for 0 must stay in front,
    // as is_control needs a real length.
    if (length == 0 || is_control(text, i, length)) {
      out += replacement;
      i += length == 0 ? 1 : length;
    } else {
      out.append(text.data() + i, length);
      i += length;
    }
  }
  return out;
}

std::size_t text_width(std::string_view text) {
  std::size_t width = 0;
  // Counts the bytes that do not continue a UTF-8 sequence (10xxxxxx), so a two-byte letter is one
  // character.
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
  return width;
}

// A text that is too long keeps width - 1 characters and gets "~" as its last: "abcdef" at 4
// becomes "abc~". The width must be at least 1. The table subtracts the result's width from its
// column's, so the result must not be wider than asked.
std::string fit(const std::string& text, std::size_t width) {
  if (text_width(text) <= width) return text;
  std::string out;
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    // Breaks where a character starts, so no multi-byte sequence is cut in two.
    if (starts && ++characters == width) break;
    out += text[i];
  }
  return out + "~";
}

std::string csv_field(std::string_view text) {
  // Quotes are needed only around a separator, a quote or a line end. Inside them a quote is
  // doubled: a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string xml_text(std::string_view text) {
  // XML 1.0 allows no control character but tab and line ends, no invalid
  // UTF-8, and neither U+FFFE nor U+FFFF: one such character in a label would
  // make a browser refuse the whole chart.
  std::string safe = printable(text);
  // U+FFFE and U+FFFF are EF BF BE and EF BF BF. Changing the last byte to BD makes them U+FFFD in
  // place, with the length unchanged.
  for (std::size_t at = safe.find("\xEF\xBF"); at != std::string::npos; at = safe.find("\xEF\xBF", at + 1))
    if (at + 2 < safe.size() && (safe[at + 2] == '\xBE' || safe[at + 2] == '\xBF')) safe[at + 2] = '\xBD';
  std::string out;
  for (char c : safe) {
    // Writes into a second string in one pass, so the ampersands of the entities are not escaped
    // again.
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::int64_t utc_seconds(int year, int month, int day, int hour, int minute, int second) {
  // Days from 1970-01-01 of a proleptic Gregorian date.
  std::int64_t y = year - (month <= 2 ? 1 : 0);
  // Rounds down for negative years too, so year_of_era stays in 0 to 399.
  std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  std::int64_t year_of_era = y - era * 400;
  // Years are counted from March, which puts the leap day last. The term (153 * m + 2) / 5 gives
  // the days before month m: 0 for March, 31 for April, 61 for May.
  std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 1970-01-01 itself the era is 4 and day_of_era 135080: 584388 + 135080 - 719468 = 0.
  std::int64_t days = era * 146097 + day_of_era - 719468;
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

std::string clock_text_at(std::int64_t seconds) {
  // The proleptic Gregorian date of a day from 1970-01-01, the inverse of utc_seconds.
  std::int64_t days = seconds / 86400 - (seconds % 86400 < 0 ? 1 : 0);
  // The days were rounded down, so this is not negative: -1 second is day -1 and 86399, that is
  // 1969-12-31 23:59:59.
  std::int64_t of_day = seconds - days * 86400;
  std::int64_t z = days + 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t day_of_era = z - era * 146097;
  // Takes out the leap days before dividing by 365. Day 1460, the 29 February that ends the fourth
  // year, gives 1459 / 365 = 3; without the correction it would fall into year 4.
  std::int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  std::int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  std::int64_t month_from_march = (5 * day_of_year + 2) / 153;
  auto day = static_cast<int>(day_of_year - (153 * month_from_march + 2) / 5 + 1);
  auto month = static_cast<int>(month_from_march < 10 ? month_from_march + 3 : month_from_march - 9);
  // January and February belong to the March-based year before, hence the added 1.
  auto year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
  return clock_text_of(year, month, day, static_cast<int>(of_day / 3600), static_cast<int>(of_day / 60 % 60),
                       static_cast<int>(of_day % 60));
}

bool parse_iso_time(std::string_view text, std::int64_t* seconds, std::string* clock_text) {
  // The time of day is required here, and whether an offset was given is not passed on.
  bool has_offset = false;
  return parse_time(text, false, seconds, clock_text, &has_offset);
}

bool parse_since(std::string_view text, std::int64_t* seconds) {
  // A bare date is allowed and means midnight in the machine's time zone.
  bool has_offset = false;
  return parse_time(text, true, seconds, nullptr, &has_offset);
}

bool parse_date_stamp(std::string_view text, std::int64_t* seconds, std::string* clock_text,
                      std::string* iso_text) {
  // "Www Mmm dd hh:mm:ss yyyy", the day's tens a blank below 10.
  if (text.size() != 24 || text[3] != ' ' || text[7] != ' ' || text[10] != ' ' || text[19] != ' ') return false;
  bool weekday_known = false;
  // The weekday must be a known name but is not compared with the date.
  for (const char* name : weekday_abbreviations) weekday_known = weekday_known || text.substr(0, 3) == name;
  int month = 0;
  for (int m = 0; m < 12; ++m)
    if (text.substr(4, 3) == month_abbreviations[m]) month = m + 1;
  if (!weekday_known || month == 0) return false;
  // Copied because the view cannot be written to: " 7" becomes "07", which digits can read.
  std::string day_text(text.substr(8, 2));
  if (day_text[0] == ' ') day_text[0] = '0';
  std::size_t at = 0;
  int day = 0, hour = 0, minute = 0, second = 0, year = 0;
  if (!digits(day_text, &at, 2, &day)) return false;
  // Set anew, since at had been counting in day_text.
  at = 11;
  if (!digits(text, &at, 2, &hour) || !expect(text, &at, ':') || !digits(text, &at, 2, &minute) ||
      !expect(text, &at, ':') || !digits(text, &at, 2, &second))
    return false;
  at = 20;
  // The four digits end the 24 characters, so nothing can follow them. They also make the date ten
  // characters long, which puts the blank that becomes T at index 10.
  if (!digits(text, &at, 4, &year) || !valid_clock(year, month, day, hour, minute, second)) return false;
  *seconds = local_seconds(year, month, day, hour, minute, second);
  *clock_text = clock_text_of(year, month, day, hour, minute, second);
  *iso_text = clock_text_of(year, month, day, hour, minute, second);
  (*iso_text)[10] = 'T';
  return true;
}

}  // namespace zychart
