#include "jet/value.h"

#include <cmath>
#include <cstdio>

namespace jet {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

const std::int64_t k_epoch_days = days_from_civil(1899, 12, 30);

}  // namespace

double to_jet_date(int year, int month, int day, int hour, int minute, double second) {
  std::int64_t days =
      days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
      k_epoch_days;
  double t = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
  return days >= 0 ? static_cast<double>(days) + t : static_cast<double>(days) - t;
}

civil_time from_jet_date(double v) {
  double whole = std::trunc(v);
  double frac = std::fabs(v - whole);
  // Round to the millisecond so that 0.99999999 of a day stays on its day.
  auto ms = static_cast<std::int64_t>(std::llround(frac * 86400000.0));
  auto days = static_cast<std::int64_t>(whole);
  if (ms >= 86400000) {
    ms -= 86400000;
    days += v < 0 ? -1 : 1;
  }
  civil_time c{};
  civil_from_days(days + k_epoch_days, c.year, c.month, c.day);
  c.hour = static_cast<int>(ms / 3600000);
  c.minute = static_cast<int>(ms / 60000 % 60);
  c.second = static_cast<double>(ms % 60000) / 1000.0;
  return c;
}

bool parse_jet_date(std::string_view text, double& out) {
  int y = 1899, mo = 12, d = 30, h = 0, mi = 0;
  double s = 0;
  std::string t(text);
  int n = 0;
  char tail = 0;
  bool has_date = false;
  if (std::sscanf(t.c_str(), "%d-%d-%d%n", &y, &mo, &d, &n) == 3) {
    has_date = true;
    std::string rest = t.substr(static_cast<std::size_t>(n));
    if (!rest.empty()) {
      if (rest[0] != ' ' && rest[0] != 'T')
        return false;
      if (std::sscanf(rest.c_str() + 1, "%d:%d:%lf%c", &h, &mi, &s, &tail) != 3)
        return false;
    }
  } else if (std::sscanf(t.c_str(), "%d:%d:%lf%c", &h, &mi, &s, &tail) != 3) {
    return false;
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 ||
      s >= 60)
    return false;
  if (has_date) {
    // Reject days past the month's end (2001-02-30).
    int cy, cm, cd;
    civil_from_days(days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)), cy, cm,
                    cd);
    if (cy != y || cm != mo || cd != d)
      return false;
  }
  double v = to_jet_date(y, mo, d, h, mi, s);
  if (v < k_min_jet_date || v >= k_max_jet_date)
    return false;
  out = v;
  return true;
}

std::string format_jet_date(double v) {
  civil_time c = from_jet_date(v);
  char buf[48];
  int whole_seconds = static_cast<int>(c.second);
  if (c.hour == 0 && c.minute == 0 && c.second == 0)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour,
                  c.minute, whole_seconds);
  return buf;
}

}  // namespace jet
