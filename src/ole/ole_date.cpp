#include "ole/ole_date.h"

#include <cmath>
#include <cstdint>

#include "ole/ole_number.h"
#include "tk/tk_exception.h"
#include "tk/tk_trace.h"

namespace {

constexpr bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_leap(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}
int days_in_month(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (the
// well-known era-based algorithms).
long days_from_civil(long y, unsigned m, unsigned d) {
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}
void civil_from_days(long z, int& y, int& m, int& d) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<long>(yoe) + era * 400 + (m <= 2));
}

const long k_ole_epoch = days_from_civil(1899, 12, 30);
constexpr double k_min_date = -657434.0;  // 0100-01-01
constexpr double k_max_date = 2958466.0;  // 10000-01-01 (exclusive)

bool valid_date(int y, int m, int d) {
  return y >= 100 && y <= 9999 && m >= 1 && m <= 12 && d >= 1 && d <= days_in_month(y, m);
}

std::uint16_t day_of_week(long days_since_1970) {
  long w = (days_since_1970 + 4) % 7;  // 1970-01-01 was a Thursday
  return static_cast<std::uint16_t>(w < 0 ? w + 7 : w);
}

// --- a small scanf for the fixed formats of ole_date -----------------------
//
// Each directive behaves as the C library's: %d (with an optional width) and
// %hd skip blanks, read an optional sign and digits; %s skips blanks and reads
// the following non-blank characters; a blank in the format matches any run
// of blanks; any other character must match exactly. scan() returns the
// number of fields assigned, stopping at the first mismatch.

struct scanner {
  const char* p;
  const char* end;

  void skip_blanks() {
    while (p != end && is_c_space(*p))
      ++p;
  }
  // Reads an integer of at most width characters (0 = unlimited).
  bool read_int(int width, long& out) {
    skip_blanks();
    const char* limit = width > 0 && end - p > width ? p + width : end;
    const char* q = p;
    bool negative = false;
    if (q != limit && (*q == '+' || *q == '-')) {
      negative = *q == '-';
      ++q;
    }
    if (q == limit || !is_digit(*q))
      return false;
    long v = 0;
    for (; q != limit && is_digit(*q); ++q)
      v = v < 100000000 ? v * 10 + (*q - '0') : v;
    p = q;
    out = negative ? -v : v;
    return true;
  }
  bool read_word(std::string_view& out) {
    skip_blanks();
    const char* q = p;
    while (q != end && !is_c_space(*q))
      ++q;
    if (q == p)
      return false;
    out = std::string_view(p, static_cast<std::size_t>(q - p));
    p = q;
    return true;
  }
  bool literal(char c) {
    if (c == ' ') {
      skip_blanks();
      return true;
    }
    if (p == end || *p != c)
      return false;
    ++p;
    return true;
  }
};

// 16-bit stores of scanned integers, as %hd (and %d into a WORD) store them.
std::uint16_t to_word(long v) {
  return static_cast<std::uint16_t>(static_cast<unsigned long>(v) & 0xFFFFu);
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ')
    s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ')
    s.remove_prefix(1);
  return s;
}

// Zero-padded decimal of at least width digits.
char* put_number(char* out, unsigned v, int width) {
  char buf[8];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (int i = n; i < width; ++i)
    *out++ = '0';
  while (n > 0)
    *out++ = buf[--n];
  return out;
}

// Fixed-width two-digit reader for the ISO / US forms of ole_date_from_str.
bool read_digits(std::string_view s, std::size_t& i, int count, int& out) {
  if (i + static_cast<std::size_t>(count) > s.size())
    return false;
  int v = 0;
  for (int k = 0; k < count; ++k) {
    char c = s[i + static_cast<std::size_t>(k)];
    if (!is_digit(c))
      return false;
    v = v * 10 + (c - '0');
  }
  i += static_cast<std::size_t>(count);
  out = v;
  return true;
}
// One or two digits (the month and day of M/D/YYYY).
bool read_1or2(std::string_view s, std::size_t& i, int& out) {
  if (i >= s.size() || !is_digit(s[i]))
    return false;
  out = s[i++] - '0';
  if (i < s.size() && is_digit(s[i]))
    out = out * 10 + (s[i++] - '0');
  return true;
}

// Optional time "HH:MM[:SS]" (hours may have one digit) after the date.
bool read_time(std::string_view s, std::size_t& i, int& h, int& mi, int& se) {
  h = mi = se = 0;
  if (i == s.size())
    return true;
  if (s[i] != ' ' && s[i] != 'T')
    return false;
  ++i;
  while (s[i - 1] == ' ' && i < s.size() && s[i] == ' ')
    ++i;
  if (!read_1or2(s, i, h) || i >= s.size() || s[i++] != ':' || !read_digits(s, i, 2, mi))
    return false;
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (!read_digits(s, i, 2, se))
      return false;
  }
  return i == s.size();
}

}  // namespace

bool ole_system_time_to_variant_time(const ole_systemtime& t, double& out) {
  if (!valid_date(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59 || t.second > 59)
    return false;
  long days = days_from_civil(t.year, t.month, t.day) - k_ole_epoch;
  double fraction = (t.hour * 3600.0 + t.minute * 60.0 + t.second) / 86400.0;
  // Before the epoch the fraction still counts forward from midnight, while
  // the whole part counts back: 1899-12-29 06:00 is -1.25.
  out = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
  return true;
}

bool ole_variant_time_to_system_time(double date, ole_systemtime& out) {
  if (!(date >= k_min_date && date < k_max_date))
    return false;
  double whole = std::trunc(date);
  auto seconds = static_cast<long>(std::llround(std::fabs(date - whole) * 86400.0));
  auto days = static_cast<long>(whole);
  if (seconds >= 86400) {
    seconds -= 86400;
    ++days;
  }
  long civil = days + k_ole_epoch;
  int y, m, d;
  civil_from_days(civil, y, m, d);
  if (y > 9999)
    return false;
  out = ole_systemtime{};
  out.year = static_cast<std::uint16_t>(y);
  out.month = static_cast<std::uint16_t>(m);
  out.day = static_cast<std::uint16_t>(d);
  out.day_of_week = day_of_week(civil);
  out.hour = static_cast<std::uint16_t>(seconds / 3600);
  out.minute = static_cast<std::uint16_t>(seconds / 60 % 60);
  out.second = static_cast<std::uint16_t>(seconds % 60);
  return true;
}

ole_result ole_date_from_str(std::string_view text, ole_systemtime& out) {
  std::string_view s = text;
  while (!s.empty() && is_c_space(s.front()))
    s.remove_prefix(1);
  while (!s.empty() && is_c_space(s.back()))
    s.remove_suffix(1);
  int y = 0, m = 0, d = 0, h = 0, mi = 0, se = 0;
  std::size_t i = 0;
  bool ok;
  if (s.size() >= 10 && s[4] == '-') {  // YYYY-MM-DD
    ok = read_digits(s, i, 4, y) && s[i++] == '-' && read_digits(s, i, 2, m) && i < s.size() &&
         s[i++] == '-' && read_digits(s, i, 2, d) && read_time(s, i, h, mi, se);
  } else {  // M/D/YYYY
    ok = read_1or2(s, i, m) && i < s.size() && s[i++] == '/' && read_1or2(s, i, d) &&
         i < s.size() && s[i++] == '/' && read_digits(s, i, 4, y) &&
         (i == s.size() || s[i] == ' ') && read_time(s, i, h, mi, se);
  }
  if (!ok || !valid_date(y, m, d) || h > 23 || mi > 59 || se > 59)
    return ole_e_type_mismatch;
  out = ole_systemtime{};
  out.year = static_cast<std::uint16_t>(y);
  out.month = static_cast<std::uint16_t>(m);
  out.day = static_cast<std::uint16_t>(d);
  out.day_of_week =
      day_of_week(days_from_civil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)));
  out.hour = static_cast<std::uint16_t>(h);
  out.minute = static_cast<std::uint16_t>(mi);
  out.second = static_cast<std::uint16_t>(se);
  return ole_s_ok;
}

ole_result ole_date_from_str(std::string_view text, double& out) {
  ole_systemtime t;
  ole_result r = ole_date_from_str(text, t);
  if (ole_succeeded(r) && !ole_system_time_to_variant_time(t, out))
    r = ole_e_overflow;
  return r;
}

ole_date::ole_date(const ole_systemtime& t) : kind(k_date_time), time(t) {
  tk_trace(1, "ole_date::ole_date(SYSTEMTIME)");
  classify();
}

ole_date::ole_date(std::string_view text) {
  tk_trace(1, "ole_date::ole_date('%.*s')", static_cast<int>(text.size()), text.data());
  std::string_view buf = trim_blanks(text);
  tk_trace(1, "After tk_trim: %.*s", static_cast<int>(buf.size()), buf.data());
  for (const char* marker : {"AM", "PM", "am", "pm"}) {
    auto pos = buf.find(marker);
    if (pos != std::string_view::npos) {
      buf = trim_blanks(buf.substr(0, pos));
      break;
    }
  }
  tk_trace(1, "Again buf1=%.*s", static_cast<int>(buf.size()), buf.data());
  if (buf.size() <= 4) {
    tk_trace(2, "Invalid date/time format: '%.*s'", static_cast<int>(buf.size()), buf.data());
    return;
  }
  import_from_string(buf);
  if ((kind == k_date_time || kind == k_date) && time.day > 100 && time.year < 100)
    std::swap(time.year, time.day);  // day.month.year read as year.month.day
  if ((text.find("PM") != std::string_view::npos || text.find("pm") != std::string_view::npos) &&
      time.hour < 12)
    time.hour = static_cast<std::uint16_t>(time.hour + 12);
}

void ole_date::import_from_string(std::string_view buf) {
  tk_trace(1, "ole_date::import_from_string");
  const char* end = buf.data() + buf.size();
  long f[6];
  if (buf.size() == 14) {
    tk_trace(1, "Trying timestamp format (1)...");
    scanner s{buf.data(), end};
    static const int widths[] = {4, 2, 2, 2, 2, 2};
    int n = 0;
    while (n < 6 && s.read_int(widths[n], f[n]))
      ++n;
    if (n == 6) {
      time.year = to_word(f[0]);
      time.month = to_word(f[1]);
      time.day = to_word(f[2]);
      time.hour = to_word(f[3]);
      time.minute = to_word(f[4]);
      time.second = to_word(f[5]);
      kind = k_date_time;
      return;
    }
    time = ole_systemtime{};
  } else if (buf.size() == 8) {
    tk_trace(1, "Trying timestamp format (2)...");
    scanner s{buf.data(), end};
    if (s.read_int(4, f[0]) && s.read_int(2, f[1]) && s.read_int(2, f[2])) {
      time.year = to_word(f[0]);
      time.month = to_word(f[1]);
      time.day = to_word(f[2]);
      kind = k_date;
      return;
    }
    time = ole_systemtime{};
  }

  tk_trace(1, "Trying pure time format...");
  {
    scanner s{buf.data(), end};
    std::string_view seconds;
    if (s.read_int(0, f[0]) && s.literal(':') && s.read_int(0, f[1]) && s.literal(':') &&
        s.read_word(seconds)) {
      time.hour = to_word(f[0]);
      time.minute = to_word(f[1]);
      kind = k_time;
      parse_seconds(seconds);
      return;
    }
    time = ole_systemtime{};
  }

  ole_systemtime parsed;
  if (ole_succeeded(ole_date_from_str(buf, parsed))) {
    time = parsed;
    kind = k_date_time;
    classify();
    return;
  }

  static const char separators[] = {'-', '/', '.'};
  for (int format = 0; format < 3; ++format) {
    tk_trace(1, "Trying datetime format #%d", format);
    scanner s{buf.data(), end};
    const char sep = separators[format];
    std::string_view seconds;
    int n = 0;
    if (s.read_int(0, f[0]) && ++n && s.literal(sep) && s.read_int(0, f[1]) && ++n &&
        s.literal(sep) && s.read_int(0, f[2]) && ++n && s.literal(' ') && s.read_int(0, f[3]) &&
        ++n && s.literal(':') && s.read_int(0, f[4]) && ++n && s.literal(':') &&
        s.read_word(seconds))
      ++n;
    if (n == 3 || n == 6) {
      time = ole_systemtime{};
      time.year = to_word(f[0]);
      time.month = to_word(f[1]);
      time.day = to_word(f[2]);
      if (n == 3) {
        kind = k_date;
        return;
      }
      time.hour = to_word(f[3]);
      time.minute = to_word(f[4]);
      kind = k_date_time;
      parse_seconds(seconds);
      classify();
      return;
    }
  }
  time = ole_systemtime{};
  tk_trace(2, "Invalid date/time format: '%.*s'", static_cast<int>(buf.size()), buf.data());
}

void ole_date::parse_seconds(std::string_view text) {
  TK_ASSERT(text.data() != nullptr);
  tk_trace(1, "Got row sec: '%.*s'", static_cast<int>(text.size()), text.data());
  // Whole seconds and the first three decimals, read from the digits so that
  // no binary rounding creeps in (12.345 gives 345 ms, not 344).
  const char* p = text.data();
  const char* end = p + text.size();
  while (p != end && is_c_space(*p))
    ++p;
  bool negative = p != end && *p == '-';
  if (p != end && (*p == '+' || *p == '-'))
    ++p;
  long whole = 0;
  for (; p != end && is_digit(*p); ++p)
    whole = whole < 100000 ? whole * 10 + (*p - '0') : whole;
  long millis = 0;
  if (p != end && *p == '.') {
    ++p;
    for (int k = 0; k < 3; ++k) {
      millis *= 10;
      if (p != end && is_digit(*p))
        millis += *p++ - '0';
    }
  }
  if (p != end && (*p == 'e' || *p == 'E')) {  // exponent form: as atof reads it
    double x = ole_atof(text);
    whole = static_cast<long>(x);
    millis = static_cast<long>((x - static_cast<double>(whole)) * 1000.0);
    negative = false;
  }
  if (negative) {
    whole = -whole;
    millis = -millis;
  }
  time.second = to_word(whole);
  tk_trace(1, "Got sec: %d", static_cast<int>(static_cast<std::int16_t>(time.second)));
  time.milliseconds = to_word(millis);
  tk_trace(1, "Got msec: %d", static_cast<int>(static_cast<std::int16_t>(time.milliseconds)));
  if (millis <= 499)
    return;
  // Round to the nearest second. 59.5 seconds make the next minute (not a
  // 60th second, which no reader accepts), and so on up to the next day.
  ++time.second;
  if (time.second != 60)
    return;
  time.second = 0;
  if (++time.minute != 60)
    return;
  time.minute = 0;
  ++time.hour;
  bool has_date = time.year != 0 || time.month != 0 || time.day != 0;
  if (time.hour != 24 || !has_date || !valid_date(time.year, time.month, time.day))
    return;  // a time of day or duration keeps counting hours
  time.hour = 0;
  int y, m, d;
  civil_from_days(days_from_civil(time.year, time.month, time.day) + 1, y, m, d);
  time.year = static_cast<std::uint16_t>(y);
  time.month = static_cast<std::uint16_t>(m);
  time.day = static_cast<std::uint16_t>(d);
}

void ole_date::classify() {
  if (time.year == 0 && time.month == 0 && time.day == 0)
    kind = k_time;
  else if (time.hour == 0 && time.minute == 0 && time.second == 0 && time.year != 0 &&
           time.month != 0 && time.day != 0)
    kind = k_date;
}

std::size_t ole_date::to_chars(char* out) const {
  tk_trace(1, "ole_date::to_string");
  char* p = out;
  auto date = [&](unsigned y, unsigned m, unsigned d) {
    p = put_number(p, y, 4);
    *p++ = '-';
    p = put_number(p, m, 2);
    *p++ = '-';
    p = put_number(p, d, 2);
  };
  auto clock = [&] {
    *p++ = ' ';
    p = put_number(p, time.hour, 2);
    *p++ = ':';
    p = put_number(p, time.minute, 2);
    *p++ = ':';
    p = put_number(p, time.second, 2);
  };
  switch (kind) {
    case k_date_time:
      tk_trace(1, "printing datetime...");
      date(time.year, time.month, time.day);
      if (time.hour != 0 || time.minute != 0 || time.second != 0)
        clock();
      break;
    case k_date:
      tk_trace(1, "printing date...");
      date(time.year, time.month, time.day);
      break;
    case k_time:
      tk_trace(1, "printing time...");
      date(0, 0, 0);
      clock();
      break;
    default:
      break;
  }
  return static_cast<std::size_t>(p - out);
}

std::string ole_date::to_string() const {
  char buf[max_chars];
  return std::string(buf, to_chars(buf));
}
