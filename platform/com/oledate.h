// OLE automation dates: the one conversion between calendar times and DATE
// values, shared by the job object, the field tokens and the script engine.
//
// A DATE counts days since 1899-12-30 00:00. Its integer part is the day, its
// fraction the time of day, and for dates before 1899-12-30 the fraction is
// still added forward: -1.25 is 1899-12-29 06:00 (not 1899-12-28 18:00).
// Valid dates run from 100-01-01 (-657434) to 9999-12-31 23:59:59
// (2958465.99999...). Times resolve to whole seconds, rounded to the nearest
// second, as the automation conversions do.
#pragma once

#include <chrono>

#include "platform/com/types.h"

namespace platform::com {

inline constexpr DATE kMinDate = -657434.0;
inline constexpr DATE kMaxDate = 2958465.99999;

struct CalendarTime {
  int year = 1899;
  int month = 12;   // 1..12
  int day = 30;     // 1..31
  int hour = 0;     // 0..23
  int minute = 0;
  int second = 0;
  int day_of_week = 6;  // 0 = Sunday; filled by DateToCalendar only
};

// The DATE of a calendar time; false when a field is out of range or the
// date lies outside the valid range. Unlike the lenient script functions
// (DateSerial), no field overflows into the next.
[[nodiscard]] bool CalendarToDate(const CalendarTime& time, DATE* date);

// The calendar time of a DATE, rounded to the second; false outside the
// valid range or for NaN.
[[nodiscard]] bool DateToCalendar(DATE date, CalendarTime* time);

// A point in time as the local date and time of this machine's time zone.
DATE LocalDateFromTimePoint(std::chrono::system_clock::time_point when);
// The current local date and time.
DATE LocalNow();

}  // namespace platform::com
