#pragma once

// The names of the date stamp, "Thu Mar  9 08:05:03 1995". Header-only, so
// that ZYCHART reads the stamps of the logs with the same names.
namespace runtime {

inline constexpr const char* weekday_names[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
inline constexpr const char* month_names[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

}  // namespace runtime
