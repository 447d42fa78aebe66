#include "ole/ole_date.h"

#include <gtest/gtest.h>

#include <string>

namespace {

ole_systemtime st(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  ole_systemtime t;
  t.year = static_cast<std::uint16_t>(y);
  t.month = static_cast<std::uint16_t>(mo);
  t.day = static_cast<std::uint16_t>(d);
  t.hour = static_cast<std::uint16_t>(h);
  t.minute = static_cast<std::uint16_t>(mi);
  t.second = static_cast<std::uint16_t>(s);
  t.milliseconds = static_cast<std::uint16_t>(ms);
  return t;
}

struct ParseCase {
  const char* text;
  int kind;
  ole_systemtime time;  // day_of_week not compared
  const char* printed;
};

TEST(OleDate, ParsesTheTextFormsAndPrintsThemCanonically) {
  const ParseCase cases[] = {
      // compact TIMESTAMP forms
      {"20050829101112", ole_date::k_date_time, st(2005, 8, 29, 10, 11, 12), "2005-08-29 10:11:12"},
      {"20050829", ole_date::k_date, st(2005, 8, 29), "2005-08-29"},
      // TIME, with fractions: milliseconds truncated, second rounded
      {"10:11:12", ole_date::k_time, st(0, 0, 0, 10, 11, 12), "0000-00-00 10:11:12"},
      {"10:11:12.345", ole_date::k_time, st(0, 0, 0, 10, 11, 12, 345), "0000-00-00 10:11:12"},
      {"10:11:12.5", ole_date::k_time, st(0, 0, 0, 10, 11, 13, 500), "0000-00-00 10:11:13"},
      {"10:11:12.4999", ole_date::k_time, st(0, 0, 0, 10, 11, 12, 499), "0000-00-00 10:11:12"},
      // rounding up to a whole minute carries (never a 60th second)
      {"10:11:59.5", ole_date::k_time, st(0, 0, 0, 10, 12, 0, 500), "0000-00-00 10:12:00"},
      {"10:59:59.9", ole_date::k_time, st(0, 0, 0, 11, 0, 0, 900), "0000-00-00 11:00:00"},
      {"838:59:59", ole_date::k_time, st(0, 0, 0, 838, 59, 59), "0000-00-00 838:59:59"},
      // DATETIME and DATE (the ISO forms)
      {"2005-08-29 10:11:12", ole_date::k_date_time, st(2005, 8, 29, 10, 11, 12),
       "2005-08-29 10:11:12"},
      {"2005-08-29T10:11:12", ole_date::k_date_time, st(2005, 8, 29, 10, 11, 12),
       "2005-08-29 10:11:12"},
      {"2005-08-29", ole_date::k_date, st(2005, 8, 29), "2005-08-29"},
      {"2005-08-29 00:00:00", ole_date::k_date, st(2005, 8, 29), "2005-08-29"},
      {"  2005-08-29 10:11  ", ole_date::k_date_time, st(2005, 8, 29, 10, 11),
       "2005-08-29 10:11:00"},
      {"2005-08-29 10:11:12.250", ole_date::k_date_time, st(2005, 8, 29, 10, 11, 12, 250),
       "2005-08-29 10:11:12"},
      {"2005-12-31 23:59:59.7", ole_date::k_date, st(2006, 1, 1, 0, 0, 0, 700), "2006-01-01"},
      // the C locale's month/day/year
      {"8/29/2005", ole_date::k_date, st(2005, 8, 29), "2005-08-29"},
      {"8/29/2005 1:02 PM", ole_date::k_date_time, st(2005, 8, 29, 13, 2), "2005-08-29 13:02:00"},
      // zero dates are read by the explicit formats
      {"0000-00-00 00:00:00", ole_date::k_time, st(0, 0, 0), "0000-00-00 00:00:00"},
      {"0000-00-00", ole_date::k_date, st(0, 0, 0), "0000-00-00"},
      {"2005-00-00", ole_date::k_date, st(2005, 0, 0), "2005-00-00"},
      {"0000-00-00 10:11:12", ole_date::k_time, st(0, 0, 0, 10, 11, 12), "0000-00-00 10:11:12"},
      // day.month.year and day/month/year come out in the right order
      {"29.08.2005", ole_date::k_date, st(2005, 8, 29), "2005-08-29"},
      {"29.08.2005 10:11:12", ole_date::k_date_time, st(2005, 8, 29, 10, 11, 12),
       "2005-08-29 10:11:12"},
      {"2005/08/29", ole_date::k_date, st(2005, 8, 29), "2005-08-29"},
      // AM / PM
      {"10:11:12 PM", ole_date::k_time, st(0, 0, 0, 22, 11, 12), "0000-00-00 22:11:12"},
      {"10:11:12pm", ole_date::k_time, st(0, 0, 0, 22, 11, 12), "0000-00-00 22:11:12"},
      {"12:30:00 AM", ole_date::k_time, st(0, 0, 0, 12, 30, 0), "0000-00-00 12:30:00"},
      {"12:30:00 PM", ole_date::k_time, st(0, 0, 0, 12, 30, 0), "0000-00-00 12:30:00"},
      // invalid
      {"2005", ole_date::k_invalid, st(0, 0, 0), ""},
      {"", ole_date::k_invalid, st(0, 0, 0), ""},
      {"      ", ole_date::k_invalid, st(0, 0, 0), ""},
      {"not a date", ole_date::k_invalid, st(0, 0, 0), ""},
      {"10:11", ole_date::k_invalid, st(0, 0, 0), ""},
      {"2005-08-29 10", ole_date::k_invalid, st(0, 0, 0), ""},
  };
  for (const auto& c : cases) {
    ole_date d(c.text);
    EXPECT_EQ(d.kind, c.kind) << '"' << c.text << '"';
    ole_systemtime got = d.time;
    got.day_of_week = 0;
    EXPECT_EQ(got, c.time) << '"' << c.text << '"' << " -> " << got.year << '-' << got.month << '-'
                           << got.day << ' ' << got.hour << ':' << got.minute << ':' << got.second
                           << '.' << got.milliseconds;
    EXPECT_EQ(d.to_string(), c.printed) << '"' << c.text << '"';
  }
}

TEST(OleDate, BuiltFromASystemTimeIsClassifiedByItsFields) {
  struct Case {
    ole_systemtime time;
    int kind;
    const char* printed;
  } cases[] = {
      {st(2005, 8, 29, 10, 11, 12), ole_date::k_date_time, "2005-08-29 10:11:12"},
      {st(2005, 8, 29), ole_date::k_date, "2005-08-29"},
      {st(0, 0, 0, 10, 11, 12), ole_date::k_time, "0000-00-00 10:11:12"},
      {st(0, 0, 0), ole_date::k_time, "0000-00-00 00:00:00"},
      {st(2005, 0, 29), ole_date::k_date_time, "2005-00-29"},  // midnight prints as a date
      {st(2005, 8, 29, 0, 0, 0, 500), ole_date::k_date, "2005-08-29"},
  };
  for (const auto& c : cases) {
    ole_date d(c.time);
    EXPECT_EQ(d.kind, c.kind) << c.printed;
    EXPECT_EQ(d.to_string(), c.printed);
  }
}

TEST(OleDate, LocaleStepAcceptsIsoAndMonthDayYearAndRefusesZeroDates) {
  struct Case {
    const char* text;
    bool accepted;
  } cases[] = {
      {"2005-08-29", true},        {"2005-08-29 10:11:12", true},
      {"2005-08-29T10:11", true},  {" 2000-02-29 ", true},
      {"12/31/1999", true},        {"1/2/2003 4:05:06", true},
      {"0000-00-00", false},       {"0000-00-00 00:00:00", false},
      {"2005-00-10", false},       {"2005-08-00", false},
      {"2001-02-29", false},       {"2005-08-29 24:00:00", false},
      {"2005-08-29 10:60", false}, {"2005-08-29 10:11:12.5", false},
      {"29.08.2005", false},       {"13/01/2005", false},
      {"10:11:12", false},         {"", false},
      {"2005-8-29", false},        {"0099-01-01", false},
  };
  for (const auto& c : cases) {
    ole_systemtime t;
    EXPECT_EQ(ole_succeeded(ole_date_from_str(c.text, t)), c.accepted) << c.text;
  }
  ole_systemtime t;
  ASSERT_EQ(ole_date_from_str("2005-08-29 10:11:12", t), ole_s_ok);
  EXPECT_EQ(t.day_of_week, 1);  // a Monday
  double d = 0;
  ASSERT_EQ(ole_date_from_str("2005-08-29 12:00", d), ole_s_ok);
  EXPECT_EQ(d, 38593.5);
}

TEST(OleDate, SystemTimeToOleDate) {
  struct Case {
    ole_systemtime time;
    bool ok;
    double want;
  } cases[] = {
      {st(1899, 12, 30), true, 0.0},
      {st(1900, 1, 1), true, 2.0},
      {st(1899, 12, 29, 6), true, -1.25},
      {st(2005, 8, 29, 12), true, 38593.5},
      {st(2005, 8, 29, 12, 0, 0, 999), true, 38593.5},  // milliseconds ignored
      {st(2000, 2, 29), true, 36585.0},
      {st(100, 1, 1), true, -657434.0},
      {st(9999, 12, 31), true, 2958465.0},
      {st(0, 0, 0, 10, 11, 12), false, 0},
      {st(99, 12, 31), false, 0},
      {st(10000, 1, 1), false, 0},
      {st(2005, 13, 1), false, 0},
      {st(1900, 2, 29), false, 0},
      {st(2005, 8, 29, 24), false, 0},
      {st(2005, 8, 29, 10, 11, 60), false, 0},
  };
  for (const auto& c : cases) {
    double d = -99;
    EXPECT_EQ(ole_system_time_to_variant_time(c.time, d), c.ok)
        << c.time.year << '-' << c.time.month << '-' << c.time.day;
    if (c.ok) {
      EXPECT_EQ(d, c.want) << c.time.year << '-' << c.time.month << '-' << c.time.day;
    }
  }
}

TEST(OleDate, OleDateToSystemTime) {
  struct Case {
    double date;
    bool ok;
    ole_systemtime want;
    int day_of_week;
  } cases[] = {
      {0.0, true, st(1899, 12, 30), 6},
      {-1.25, true, st(1899, 12, 29, 6), 5},
      {38593.5, true, st(2005, 8, 29, 12), 1},
      {38593.99999999, true, st(2005, 8, 30), 2},  // rounded to the next midnight
      {38593.0 + 37872.4 / 86400, true, st(2005, 8, 29, 10, 31, 12), 1},
      {-657434.0, true, st(100, 1, 1), 5},
      {2958465.75, true, st(9999, 12, 31, 18), 5},
      {-657435.0, false, {}, 0},
      {2958466.0, false, {}, 0},
  };
  for (const auto& c : cases) {
    ole_systemtime t;
    EXPECT_EQ(ole_variant_time_to_system_time(c.date, t), c.ok) << c.date;
    if (!c.ok)
      continue;
    EXPECT_EQ(t.day_of_week, c.day_of_week) << c.date;
    t.day_of_week = 0;
    EXPECT_EQ(t, c.want) << c.date;
  }
}

TEST(OleDate, EveryDayOfFourCenturiesRoundTrips) {
  // 1900-01-01 .. 2299-12-31 through both conversions, with a time of day.
  for (long day = 2; day < 146099; day += 1) {
    double date = static_cast<double>(day) + 0.75;
    ole_systemtime t;
    ASSERT_TRUE(ole_variant_time_to_system_time(date, t)) << day;
    EXPECT_EQ(t.hour, 18);
    double back = 0;
    ASSERT_TRUE(ole_system_time_to_variant_time(t, back)) << day;
    ASSERT_EQ(back, date) << day;
  }
}

}  // namespace
