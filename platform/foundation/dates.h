#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Dates by pattern, in the process time zone (TZ). Pattern letters:
//   yyyy / y year, yy two-digit year, MM / M month, dd / d day, HH / H hour 0-23,
//   hh / h hour 1-12, a AM/PM, mm / m minute, ss / s second, SSS fraction (any count of S),
//   EEE weekday name, Z zone offset (+0800).
// Text in single quotes is literal ('' is a quote); every other character, UTF-8
// included, stands for itself ("MM月dd日").
std::string formatDate(double secondsSinceEpoch, std::string_view pattern);
std::string formatDate(std::chrono::system_clock::time_point t, std::string_view pattern);

// Reads `text` that must match `pattern` as a whole; fields not in the pattern take
// 1970-01-01 00:00:00. Two-digit years fall within 80 years before and 20 after the
// current year. Impossible dates (2015-02-30) give no value.
std::optional<double> parseDate(std::string_view text, std::string_view pattern);

// Seconds since the epoch -> time_point and back.
std::chrono::system_clock::time_point timePointFromSeconds(double secondsSinceEpoch);
double secondsFromTimePoint(std::chrono::system_clock::time_point t);

}  // namespace platform
