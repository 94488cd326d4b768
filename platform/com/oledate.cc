/*
 * Converts between calendar times and OLE DATE values through a count of days since 1970-01-01.
 * DaysFromCivil and CivilFromDays map proleptic Gregorian dates to and from that count, and
 * kEpochOffset shifts the count onto the DATE epoch. CalendarToDate and DateToCalendar add or
 * split off the time-of-day fraction, and LocalDateFromTimePoint feeds the C library's local time
 * into CalendarToDate.
 */
#include "platform/com/oledate.h"

#include <cmath>
#include <ctime>

namespace platform::com {

namespace {

constexpr int kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (era arithmetic: a
// 400-year era has a fixed 146097 days, so no table is needed).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // January and February count as the last months of the previous year, so a leap day falls at the
  // end of the shifted year. Trace for 1970-01-01: y is 1969, era 4, yoe 369, doy 306, doe 135080,
  // and 4*146097+135080-719468 gives 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int* year, int* month, int* day) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
  *month = static_cast<int>(m);
  *day = static_cast<int>(d);
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// The DATE epoch on the 1970 scale is -25569, so subtracting it turns a 1970-based day count into
// a DATE day.
const long long kEpochOffset = DaysFromCivil(1899, 12, 30);

bool InRange(DATE date) { return date > -657435.0 && date < 2958466.0; }

}  // namespace

bool CalendarToDate(const CalendarTime& t, DATE* date) {
  if (t.year < 100 || t.year > 9999 || t.month < 1 || t.month > 12 || t.day < 1 ||
      t.day > DaysInMonth(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
      t.minute > 59 || t.second < 0 || t.second > 59)
    return false;
  const long long days = DaysFromCivil(t.year, t.month, t.day) - kEpochOffset;
  const double fraction = (t.hour * 3600 + t.minute * 60 + t.second) / double(kSecondsPerDay);
  // The fraction always runs forward from the day's midnight, so for days
  // before the epoch it is subtracted from the negative day number.
  *date = days >= 0 ? days + fraction : days - fraction;
  return true;
}

bool DateToCalendar(DATE date, CalendarTime* t) {
  if (std::isnan(date) || !InRange(date)) return false;
  long long days = static_cast<long long>(std::trunc(date));
  // For negative dates trunc moves toward zero: -1.25 gives day -1 and 21600 seconds, which is
  // 06:00. Rounding can reach 86400, as it does for 0.999999999, and that is carried into the next
  // day.
  long long seconds = std::llround(std::fabs(date - static_cast<double>(days)) * kSecondsPerDay);
  if (seconds >= kSecondsPerDay) {  // rounded up to the next midnight
    seconds -= kSecondsPerDay;
    days += 1;
  }
  CivilFromDays(days + kEpochOffset, &t->year, &t->month, &t->day);
  // A carry from the last second of 9999-12-31 lands in year 10000, which is outside the range.
  if (t->year > 9999) return false;
  t->hour = static_cast<int>(seconds / 3600);
  t->minute = static_cast<int>(seconds / 60 % 60);
  t->second = static_cast<int>(seconds % 60);
  // 1970-01-01 was a Thursday.
  long long dow = (days + kEpochOffset + 4) % 7;
  t->day_of_week = static_cast<int>(dow < 0 ? dow + 7 : dow);
  return true;
}

DATE LocalDateFromTimePoint(std::chrono::system_clock::time_point when) {
  std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&seconds, &local);
  CalendarTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second
  // A failed conversion, such as a year outside 100 to 9999, leaves date at 0.
  DATE date = 0;
  (void)CalendarToDate(t, &date);
  return date;
}

DATE LocalNow() { return LocalDateFromTimePoint(std::chrono::system_clock::now()); }

}  // namespace platform::com
