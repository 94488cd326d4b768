// Dates as scripts see them: OLE automation dates (platform/com/oledate.h
// converts them), with the language's lenient construction, its formats and
// the texts it reads as dates.
#pragma once

#include <string>

namespace vbs {

struct DateParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;
  int weekday = 7;  // 1 = Sunday
};

// Month and day may lie outside their ranges; they roll over as DateSerial
// does. False when the result lies outside the years 100 to 9999.
[[nodiscard]] bool DateFromParts(int year, int month, int day, double* out);
double TimeFromParts(int hour, int minute, int second);
DateParts SplitDate(double date);

// The local date and time now.
double NowDate();

// The language's date formats: 0 general, 1 long date, 2 short date,
// 3 long time, 4 short time. General shows the date part unless it is
// 1899-12-30 and the time part unless it is midnight.
std::wstring FormatDate(double date, int format = 0);

// Recognises "m/d/yyyy", "yyyy-mm-dd", "d month yyyy", "month d, yyyy",
// each optionally followed by a time, or a time alone ("h:mm[:ss] [AM|PM]").
[[nodiscard]] bool ParseDate(const std::wstring& text, double* out);

std::wstring MonthNameOf(int month, bool abbreviate);
std::wstring WeekdayNameOf(int weekday, bool abbreviate);  // 1 = Sunday

}  // namespace vbs
