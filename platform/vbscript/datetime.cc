/*
 * Builds, splits, formats and parses OLE automation dates held as doubles, whose whole part counts
 * days and whose fraction is the time of day; calendar conversions go through
 * platform/com/oledate. ParseDate first tries the whole text as a time alone, then as a date part
 * with an optional trailing time. Every parsed date passes ValidDay before DateFromParts builds
 * it. FormatDate and the name helpers index the shared month and weekday tables without bounds
 * checks, so they need month 1 to 12 and weekday 1 to 7.
 */
#include "platform/vbscript/datetime.h"

#include <cmath>
#include <cwctype>
#include <vector>

#include "platform/com/oledate.h"

namespace vbs {
namespace {

// Indexed by month - 1. MonthFromWord matches prefixes against the lower-cased names.
const wchar_t* const kMonths[] = {L"January", L"February", L"March", L"April",
                                  L"May", L"June", L"July", L"August",
                                  L"September", L"October", L"November", L"December"};
const wchar_t* const kDays[] = {L"Sunday", L"Monday", L"Tuesday", L"Wednesday",
                                L"Thursday", L"Friday", L"Saturday"};

// Pads to at least two digits: 5 gives "05", 12 stays "12".
std::wstring Two(int n) {
  std::wstring s = std::to_wstring(n);
  return s.size() < 2 ? L"0" + s : s;
}

// 12-hour clock, where hour 0 shows as 12 AM and hour 12 as 12 PM. For example, hour 13, minute 7,
// second 9 gives "1:07:09 PM".
std::wstring TimeText(const DateParts& p, bool seconds) {
  int h = p.hour % 12;
  if (h == 0) h = 12;
  std::wstring s = std::to_wstring(h) + L":" + Two(p.minute);
  if (seconds) s += L":" + Two(p.second);
  return s + (p.hour < 12 ? L" AM" : L" PM");
}

}  // namespace

// Two-digit years are mapped first: 0 to 29 become 2000 to 2029, and 30 to 99 become 1930 to 1999.
// The month is then folded into a whole count of months. For example, year 2020 with month 14
// gives 2021-02. The day is added as an offset from the first of that month, so day 0 of March
// 2021 is 28 February.
bool DateFromParts(int year, int month, int day, double* out) {
  if (year >= 0 && year < 30) year += 2000;
  else if (year >= 30 && year < 100) year += 1900;
  // Months and days beyond their ranges roll over into the next unit.
  long long months = static_cast<long long>(year) * 12 + (month - 1);
  // Floor division, so a negative total still lands in the right year. A total of -1 gives y = -1
  // and m = 12, which the year check then rejects.
  const long long y = months >= 0 ? months / 12 : -((-months + 11) / 12);
  const int m = static_cast<int>(months - y * 12) + 1;
  if (y < 100 || y > 9999) return false;
  platform::com::CalendarTime first;
  first.year = static_cast<int>(y);
  first.month = m;
  first.day = 1;
  platform::com::DATE base;
  if (!platform::com::CalendarToDate(first, &base)) return false;
  const double result = base + (static_cast<double>(day) - 1);
  platform::com::CalendarTime check;
  // The year check runs before the day offset is applied. A large day can still push the result
  // past the converter's range, and this conversion back rejects that case.
  if (!platform::com::DateToCalendar(result, &check)) return false;
  *out = result;
  return true;
}

// No range checks; values simply add up. For example, 18:00:00 gives 64800 / 86400 = 0.75, and 25
// hours gives about 1.0417.
double TimeFromParts(int hour, int minute, int second) {
  return (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

DateParts SplitDate(double date) {
  DateParts p;
  platform::com::CalendarTime t;
  // On failure the defaults are kept: 1899-12-30 at midnight, weekday 7.
  if (!platform::com::DateToCalendar(date, &t)) return p;  // outside the valid range
  p.year = t.year;
  p.month = t.month;
  p.day = t.day;
  p.hour = t.hour;
  p.minute = t.minute;
  p.second = t.second;
  p.weekday = t.day_of_week + 1;
  return p;
}

double NowDate() { return platform::com::LocalNow(); }

std::wstring FormatDate(double date, int format) {
  const DateParts p = SplitDate(date);
  const std::wstring short_date =
      std::to_wstring(p.month) + L"/" + std::to_wstring(p.day) + L"/" + std::to_wstring(p.year);
  switch (format) {
    case 1:
      return std::wstring(kDays[p.weekday - 1]) + L", " + kMonths[p.month - 1] + L" " +
             Two(p.day) + L", " + std::to_wstring(p.year);
    case 2:
      return short_date;
    case 3:
      return TimeText(p, true);
    case 4:
      return Two(p.hour) + L":" + Two(p.minute);
    default: {
      // The date part is judged from the raw value, but the time part from the split fields. So
      // 0.75 prints "6:00:00 PM", and 0 prints "12:00:00 AM". Any format outside 1 to 4, including
      // negative ones, lands here.
      const bool has_date = std::trunc(date) != 0;
      const bool has_time = p.hour || p.minute || p.second;
      if (has_date && has_time) return short_date + L" " + TimeText(p, true);
      if (has_date) return short_date;
      return TimeText(p, true);
    }
  }
}

namespace {

// Holds a reference to the text, so the string must outlive the scanner. Every reader skips spaces
// and tabs before it looks at a character.
struct Scanner {
  const std::wstring& s;
  size_t i = 0;
  void Blanks() { while (i < s.size() && (s[i] == L' ' || s[i] == L'\t')) ++i; }
  // Reads at most six digits so the value fits an int. For "1234567" it yields 123456 and leaves
  // "7" for the next read.
  bool Number(int* out, int* digits) {
    Blanks();
    size_t start = i;
    long v = 0;
    while (i < s.size() && std::iswdigit(s[i]) && i - start < 6) v = v * 10 + (s[i++] - L'0');
    *digits = static_cast<int>(i - start);
    *out = static_cast<int>(v);
    return *digits > 0;
  }
  bool Word(std::wstring* out) {
    Blanks();
    out->clear();
    while (i < s.size() && std::iswalpha(s[i])) out->push_back(std::towlower(s[i++]));
    return !out->empty();
  }
  bool Char(wchar_t c) {
    Blanks();
    if (i < s.size() && s[i] == c) { ++i; return true; }
    return false;
  }
  bool End() { Blanks(); return i == s.size(); }
};

// Expects lower-case input, as Word produces, and needs at least three letters. "mar" and "marc"
// give 3; "ma" and "marx" give 0.
int MonthFromWord(const std::wstring& w) {
  if (w.size() < 3) return 0;
  for (int m = 0; m < 12; ++m) {
    std::wstring name = kMonths[m];
    for (auto& c : name) c = std::towlower(c);
    if (name.compare(0, w.size(), w) == 0) return m + 1;
  }
  return 0;
}

// A failed match can leave the scanner advanced; ParseDate runs the time-alone attempt on a
// separate probe for this reason. With a suffix, 12 AM becomes hour 0, 3 PM becomes 15, and an
// hour above 12 is rejected. Any other word is rewound, so the caller still sees it.
bool ParseTime(Scanner& sc, double* out) {
  int h, m, s = 0, digits;
  if (!sc.Number(&h, &digits) || !sc.Char(L':') || !sc.Number(&m, &digits)) return false;
  if (sc.Char(L':') && !sc.Number(&s, &digits)) return false;
  std::wstring w;
  size_t save = sc.i;
  if (sc.Word(&w)) {
    if (w == L"am" || w == L"a") {
      if (h > 12) return false;
      if (h == 12) h = 0;
    } else if (w == L"pm" || w == L"p") {
      if (h > 12) return false;
      if (h < 12) h += 12;
    } else {
      sc.i = save;
    }
  }
  // No lower bounds are needed, because Number reads digits only.
  if (h > 23 || m > 59 || s > 59) return false;
  *out = TimeFromParts(h, m, s);
  return true;
}

bool ValidDay(int y, int m, int d) {
  if (m < 1 || m > 12 || d < 1) return false;
  static const int kLen[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d > kLen[m - 1]) return false;
  // 29 February is checked as a leap day, using the same two-digit year mapping as DateFromParts.
  // For example, 2/29/23 means 2023 and fails, 1900 fails, and 2000 passes.
  if (m == 2 && d == 29) {
    int yy = y < 30 ? y + 2000 : (y < 100 ? y + 1900 : y);
    return (yy % 4 == 0 && yy % 100 != 0) || yy % 400 == 0;
  }
  return true;
}

bool ParseDatePart(Scanner& sc, double* out) {
  size_t start = sc.i;
  int a, b, c, da, db, dc;
  std::wstring w;
  if (sc.Number(&a, &da)) {
    sc.Blanks();
    // The same separator must appear again before a third number.
    if (sc.i < sc.s.size() && (sc.s[sc.i] == L'/' || sc.s[sc.i] == L'-' || sc.s[sc.i] == L'.')) {
      wchar_t sep = sc.s[sc.i++];
      if (sc.Number(&b, &db)) {
        if (!sc.Char(sep)) {
          // "m/d": the current year.
          c = SplitDate(NowDate()).year;
          if (!ValidDay(c, a, b)) return false;
          return DateFromParts(c, a, b, out);
        }
        if (!sc.Number(&c, &dc)) return false;
        int y, m, d;
        // A first number of three or more digits selects year-first order. So "2021-03-05" is 5
        // March and "5/3/2021" is 3 May.
        if (da >= 3) { y = a; m = b; d = c; }        // yyyy-mm-dd
        else { m = a; d = b; y = c; }                 // m/d/yyyy
        if (!ValidDay(y, m, d)) {
          // Only in month-first order, an impossible month is retried as day and month swapped.
          // For example, "13/3/2021" becomes 13 March.
          if (da < 3 && ValidDay(y, d, m)) std::swap(m, d);  // d/m/yyyy
          else return false;
        }
        return DateFromParts(y, m, d, out);
      }
      if (sc.Word(&w) && MonthFromWord(w)) {  // d-mon-yyyy
        int m = MonthFromWord(w);
        if (!sc.Char(sep) || !sc.Number(&c, &dc) || !ValidDay(c, m, a)) return false;
        return DateFromParts(c, m, a, out);
      }
      return false;
    }
    // Covers "5 March 2021" and "5 March, 2021": the comma is optional.
    if (sc.Word(&w) && MonthFromWord(w)) {  // d month yyyy
      int m = MonthFromWord(w);
      sc.Char(L',');
      if (!sc.Number(&c, &dc) || !ValidDay(c, m, a)) return false;
      return DateFromParts(c, m, a, out);
    }
    sc.i = start;
    return false;
  }
  // Covers "March 5, 2021", with the comma optional.
  if (sc.Word(&w) && MonthFromWord(w)) {  // month d, yyyy
    int m = MonthFromWord(w);
    if (!sc.Number(&a, &da)) return false;
    sc.Char(L',');
    if (!sc.Number(&c, &dc) || !ValidDay(c, m, a)) return false;
    return DateFromParts(c, m, a, out);
  }
  sc.i = start;
  return false;
}

}  // namespace

bool ParseDate(const std::wstring& text, double* out) {
  Scanner sc{text};
  double time = 0;
  {
    // Parses on a copy, so a failed time-alone attempt leaves sc at the start for the date part.
    Scanner probe{text};
    if (ParseTime(probe, &time) && probe.End()) {
      *out = time;
      return true;
    }
  }
  double date = 0;
  if (!ParseDatePart(sc, &date)) return false;
  if (sc.End()) {
    *out = date;
    return true;
  }
  if (!ParseTime(sc, &time) || !sc.End()) return false;
  *out = date < 0 ? date - time : date + time;
  return true;
}

// There is no range check. The abbreviation is the first three letters, so September gives "Sep".
std::wstring MonthNameOf(int month, bool abbreviate) {
  std::wstring name = kMonths[month - 1];
  return abbreviate ? name.substr(0, 3) : name;
}

std::wstring WeekdayNameOf(int weekday, bool abbreviate) {
  std::wstring name = kDays[weekday - 1];
  return abbreviate ? name.substr(0, 3) : name;
}

}  // namespace vbs
