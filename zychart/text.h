#pragma once
// Text as ZYCHART shows it: safe UTF-8, CSV fields, XML text, and the clock
// times of runs.
#include <cstdint>
#include <string>
#include <string_view>

namespace zychart {

// Valid UTF-8 with no control characters: each byte that is not part of a
// valid sequence, and each control character, becomes U+FFFD. Whatever a
// file holds, nothing reaches a terminal, a CSV reader or an XML parser that
// could steer or break it.
std::string printable(std::string_view text);

// Characters (code points) of valid UTF-8 text.
std::size_t text_width(std::string_view text);

// At most `width` characters, the last one "~" when it was cut.
std::string fit(const std::string& text, std::size_t width);

// A text a reader set (a label, a host, a directory) placed among others,
// so that its bidirectional controls (U+202A..U+202E, U+2066..U+2069) can
// reorder nothing outside it: an end of isolation it did not open is
// replaced by U+FFFD, and the whole is isolated. For the SVG chart, between
// U+2068 and U+2069 (to be escaped as any text); for the HTML page, in a
// <bdi> element, escaped.
std::string isolated(std::string_view text);
std::string html_isolated(std::string_view text);

// Characters that take room when drawn: those of text_width but the
// bidirectional controls and zero-width marks.
std::size_t shown_width(std::string_view text);

// An estimate of the width of the text drawn in the chart's sans-serif
// font, in ems: generous, so that a text said to fit does.
double drawn_ems(std::string_view text);

// A CSV field as RFC 4180 quotes it: in double quotes, doubled inside, when it
// holds a comma, a quote, CR or LF.
std::string csv_field(std::string_view text);

// XML character data and attribute values: only characters XML 1.0 allows
// (any other becomes U+FFFD), with the markup characters escaped.
std::string xml_text(std::string_view text);

// Seconds since 1970 of a civil date and time in UTC.
std::int64_t utc_seconds(int year, int month, int day, int hour, int minute, int second);

// "2026-12-20 21:55:44" of seconds since 1970.
std::string clock_text_at(std::int64_t seconds);

// "2026-12-20T21:55:44+01:00" (or "Z"): the UTC seconds and the clock text
// "2026-12-20 21:55:44". False for anything else.
bool parse_iso_time(std::string_view text, std::int64_t* seconds, std::string* clock_text);

// The disk report's date stamp "Sun Dec 20 21:55:44 2026", a time of the
// local clock of the machine that ran it, read in this machine's time zone.
bool parse_date_stamp(std::string_view text, std::int64_t* seconds, std::string* clock_text,
                      std::string* iso_text);

// --since: "2026-12-20", "2026-12-20T21:55[:44]" or either with an offset;
// without one, in the local time zone.
bool parse_since(std::string_view text, std::int64_t* seconds);

}  // namespace zychart
