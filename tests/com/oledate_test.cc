/*
 * Checks conversion both ways between calendar times and DATE values, a double counting days with
 * the time of day as its fraction, together with rounding to the second, the accepted range and
 * the local-time helpers.
 */
#include "platform/com/oledate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

namespace {

using namespace platform::com;

struct DateCase {
  CalendarTime time;
  DATE date;
};

TEST(OleDate, CalendarTimesAndDatesConvertBothWays) {
  // Day 0 is the first case's day; whole days count from it and the fraction is the share of 24
  // hours, so noon on day 2 is 2.5 and 6 AM on day -1 is -1.25.
  const DateCase cases[] = {
      {{1899, 12, 30, 0, 0, 0}, 0.0},
      {{1899, 12, 31, 0, 0, 0}, 1.0},
      {{1900, 1, 1, 12, 0, 0}, 2.5},
      {{1899, 12, 30, 18, 0, 0}, 0.75},
      // Before the epoch the time of day still runs forward from midnight.
      {{1899, 12, 29, 6, 0, 0}, -1.25},
      {{1900, 3, 1, 0, 0, 0}, 61.0},  // 1900 is no leap year
      {{1999, 12, 31, 0, 0, 0}, 36525.0},
      {{2000, 2, 29, 0, 0, 0}, 36585.0},
      {{100, 1, 1, 0, 0, 0}, -657434.0},
      {{9999, 12, 31, 23, 59, 59}, 2958465.0 + 86399.0 / 86400.0},
  };
  for (const DateCase& c : cases) {
    // Seeded with a value no case expects, so a success that writes nothing shows.
    DATE date = -1e9;
    ASSERT_TRUE(CalendarToDate(c.time, &date)) << c.date;
    EXPECT_NEAR(date, c.date, 1e-9) << c.time.year << "-" << c.time.month << "-" << c.time.day;
    CalendarTime back;
    // Converts the expected DATE back rather than the computed one, so each direction is checked
    // on its own.
    ASSERT_TRUE(DateToCalendar(c.date, &back)) << c.date;
    EXPECT_EQ(back.year, c.time.year);
    EXPECT_EQ(back.month, c.time.month);
    EXPECT_EQ(back.day, c.time.day);
    EXPECT_EQ(back.hour, c.time.hour);
    EXPECT_EQ(back.minute, c.time.minute);
    EXPECT_EQ(back.second, c.time.second);
  }
}

TEST(OleDate, RoundsToTheSecondAcrossMidnight) {
  CalendarTime t;
  // 0.4999 seconds rounds down to second 0.
  ASSERT_TRUE(DateToCalendar(36525.0 + 0.4999 / 86400.0, &t));
  EXPECT_EQ(t.second, 0);
  // 86399.6 seconds rounds up to 86400, a whole day, so the day, month and year all roll over.
  ASSERT_TRUE(DateToCalendar(36525.0 + 86399.6 / 86400.0, &t));
  EXPECT_EQ(t.year, 2000);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  EXPECT_EQ(t.day_of_week, 6);  // a Saturday
}

TEST(OleDate, RejectsOutOfRangeValues) {
  CalendarTime t;
  // -657435 is one day before the earliest accepted value, -657434 in the first test, and 2958466
  // is one day past the last.
  EXPECT_FALSE(DateToCalendar(-657435.0, &t));
  EXPECT_FALSE(DateToCalendar(2958466.0, &t));
  EXPECT_FALSE(DateToCalendar(std::nan(""), &t));
  DATE d;
  // A year below 100, 29 February of a non-leap year, month 13 and hour 24 are each rejected.
  EXPECT_FALSE(CalendarToDate({99, 12, 31, 0, 0, 0}, &d));
  EXPECT_FALSE(CalendarToDate({1900, 2, 29, 0, 0, 0}, &d));
  EXPECT_FALSE(CalendarToDate({2000, 13, 1, 0, 0, 0}, &d));
  EXPECT_FALSE(CalendarToDate({2000, 1, 1, 24, 0, 0}, &d));
}

TEST(OleDate, LocalDateIsTheLocalCalendarTime) {
  const std::time_t when = 1796000000;  // some second in 2026
  std::tm local{};
  // The expected value comes from the C library's own local time, so the test holds in any time
  // zone.
  localtime_r(&when, &local);
  CalendarTime t{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                 local.tm_hour, local.tm_min, local.tm_sec};
  DATE expected = 0;
  ASSERT_TRUE(CalendarToDate(t, &expected));
  EXPECT_DOUBLE_EQ(LocalDateFromTimePoint(std::chrono::system_clock::from_time_t(when)), expected);
  // Only a lower bound: the current local date must lie more than 45000 days after day 0.
  EXPECT_GT(LocalNow(), 45000.0);
}

}  // namespace
