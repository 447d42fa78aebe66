// Dates and times: OLE dates (days since 1899-12-30 as a double, the time of
// day as the fraction) and ole_date, which reads the text forms MySQL gives for
// DATETIME, DATE, TIME and TIMESTAMP values (and dates typed by users) and
// prints them in one canonical form.
//
// Everything here is locale-independent and allocation-free except the
// std::string results of to_string.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ole/ole_types.h"

// SystemTimeToVariantTime: false unless year 100..9999, month 1..12, a day of
// that month, hour < 24, minute < 60, second < 60. Milliseconds are ignored.
bool ole_system_time_to_variant_time(const ole_systemtime& time, double& out);
// VariantTimeToSystemTime: rounded to the nearest second (milliseconds 0), with
// the day of the week (0 = Sunday). False outside 100-01-01 .. 9999-12-31.
bool ole_variant_time_to_system_time(double date, ole_systemtime& out);

// The locale-aware part of date parsing (VarDateFromStr), in its C-locale
// form. Accepts, with blanks around:
//   YYYY-MM-DD, YYYY-MM-DD HH:MM, YYYY-MM-DD HH:MM:SS (also with 'T' before the
//   time), and the C locale's own order M/D/YYYY with the same optional times.
// Years have four digits; every field must be in range, so zero dates
// (0000-00-00, 2005-00-10) are refused and left to the explicit formats of
// ole_date. Fractions of seconds are refused for the same reason (ole_date keeps
// the milliseconds that an OLE date would round away).
ole_result ole_date_from_str(std::string_view text, ole_systemtime& out);
ole_result ole_date_from_str(std::string_view text, double& out);

// A date and time read from text, with what it holds.
class ole_date {
 public:
  enum : int {
    k_invalid = 0,
    k_date_time = 1,
    k_date = 2,
    k_time = 3,
  };
  // Longest canonical text: five-digit fields cannot come from a parse, but
  // a SYSTEMTIME may hold any 16-bit values.
  static constexpr std::size_t max_chars = 36;

  // kind 1, then classified.
  explicit ole_date(const ole_systemtime& time);
  // Parses the text (see import_from_string for the formats); kind 0 when
  // nothing fits. Never throws.
  explicit ole_date(std::string_view text);

  // The formats, first match wins: 14 digits (YYYYMMDDhhmmss), 8 digits
  // (YYYYMMDD), a time h:m:s[.fff], ole_date_from_str, then y-m-d, y/m/d and
  // y.m.d each with an optional " h:m:s[.fff]" (day.month.year orders are
  // put right by the constructor).
  void import_from_string(std::string_view buf);
  // Seconds with an optional fraction: the second rounded to the nearest
  // (a carry goes into the minute, hour and day), the milliseconds truncated.
  void parse_seconds(std::string_view text);

  // "YYYY-MM-DD hh:mm:ss" (date and time; the time is left out at midnight),
  // "YYYY-MM-DD" (date), "0000-00-00 hh:mm:ss" (time), "" (invalid).
  std::string to_string() const;
  // The same into out (at least max_chars long); returns the count, no
  // terminating zero.
  std::size_t to_chars(char* out) const;

  bool is_valid() const { return kind != k_invalid; }

  int kind = k_invalid;
  ole_systemtime time;

 private:
  void classify();
};
