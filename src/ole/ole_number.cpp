#include "ole/ole_number.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

const char* skip_spaces(const char* p, const char* end) {
  while (p != end && is_c_space(*p))
    ++p;
  return p;
}

// Optional sign and digits after blanks: the magnitude saturates at limit.
// Returns false when no digit was read.
bool read_magnitude(std::string_view text, bool& negative, std::uint64_t& magnitude,
                    std::uint64_t limit) {
  const char* p = skip_spaces(text.data(), text.data() + text.size());
  const char* end = text.data() + text.size();
  negative = false;
  magnitude = 0;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (p == end || !is_digit(*p))
    return false;
  const char* digits = p;
  while (p != end && is_digit(*p))
    ++p;
  if (p - digits <= 18) {
    // Fewer than 19 digits fit in 64 bits: read them whole, then saturate.
    for (const char* d = digits; d != p; ++d)
      magnitude = magnitude * 10 + static_cast<std::uint64_t>(*d - '0');
    if (magnitude > limit)
      magnitude = limit;
    return true;
  }
  p = digits;
  // magnitude * 10 + d > limit exactly when magnitude > (limit - d) / 10,
  // which is tested without a division per digit.
  const std::uint64_t tenth = limit / 10, last = limit % 10;
  for (; p != end && is_digit(*p); ++p) {
    auto d = static_cast<std::uint64_t>(*p - '0');
    if (magnitude > tenth || (magnitude == tenth && d > last))
      magnitude = limit;
    else
      magnitude = magnitude * 10 + d;
  }
  return true;
}

// A 96-bit unsigned integer in three 32-bit words, least significant first.
struct u96 {
  std::uint32_t w[3] = {0, 0, 0};

  bool is_zero() const { return (w[0] | w[1] | w[2]) == 0; }
  // this = this * m + a; false on overflow (this is then undefined).
  bool mul_add(std::uint32_t m, std::uint32_t a) {
    std::uint64_t carry = a;
    for (auto& word : w) {
      std::uint64_t v = static_cast<std::uint64_t>(word) * m + carry;
      word = static_cast<std::uint32_t>(v);
      carry = v >> 32;
    }
    return carry == 0;
  }
  // this = this / d; returns the remainder.
  std::uint32_t div(std::uint32_t d) {
    std::uint64_t rem = 0;
    for (int i = 2; i >= 0; --i) {
      std::uint64_t v = (rem << 32) | w[i];
      w[i] = static_cast<std::uint32_t>(v / d);
      rem = v % d;
    }
    return static_cast<std::uint32_t>(rem);
  }
  std::uint64_t lo64() const { return (static_cast<std::uint64_t>(w[1]) << 32) | w[0]; }
  bool fits_u64() const { return w[2] == 0; }

  static u96 from(const ole_decimal& d) {
    u96 r;
    r.w[0] = static_cast<std::uint32_t>(d.lo64);
    r.w[1] = static_cast<std::uint32_t>(d.lo64 >> 32);
    r.w[2] = d.hi32;
    return r;
  }
};

// A decimal number as read from text: value = digits * 10^exp10, with at most
// max_digits significant digits kept; sticky tells that non-zero digits were
// dropped beyond them (enough to round exactly at any kept position).
struct decimal_text {
  static constexpr int max_digits = 40;
  bool negative = false;
  char digits[max_digits];
  int ndigits = 0;
  bool sticky = false;
  int exp10 = 0;
};

// Reads the whole of [p, end) as [blanks][sign]digits[.digits][(e|E)[sign]digits][blanks];
// false when it is anything else.
bool parse_decimal(const char* p, const char* end, decimal_text& out) {
  p = skip_spaces(p, end);
  if (p != end && (*p == '+' || *p == '-')) {
    out.negative = *p == '-';
    ++p;
  }
  bool any_digit = false;
  bool in_fraction = false;
  for (; p != end; ++p) {
    char c = *p;
    if (c == '.' && !in_fraction) {
      in_fraction = true;
      continue;
    }
    if (!is_digit(c))
      break;
    any_digit = true;
    if (out.ndigits == 0 && c == '0') {
      if (in_fraction)
        --out.exp10;
      continue;
    }
    if (out.ndigits < decimal_text::max_digits) {
      out.digits[out.ndigits++] = c;
      if (in_fraction)
        --out.exp10;
    } else {
      if (c != '0')
        out.sticky = true;
      if (!in_fraction)
        ++out.exp10;
    }
  }
  if (!any_digit)
    return false;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool exp_negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
      exp_negative = *p == '-';
      ++p;
    }
    if (p == end || !is_digit(*p))
      return false;
    int e = 0;
    for (; p != end && is_digit(*p); ++p)
      e = e < 100000 ? e * 10 + (*p - '0') : e;
    out.exp10 += exp_negative ? -e : e;
  }
  p = skip_spaces(p, end);
  return p == end;
}

// The integer nearest to |value| * 10^scale (ties to even) into out; false
// when it needs more than 96 bits.
bool round_to_scale(const decimal_text& t, int scale, u96& out) {
  out = u96{};
  if (t.ndigits == 0)
    return true;
  long shift = static_cast<long>(t.exp10) + scale;
  if (shift >= 0) {
    if (t.sticky || shift > 40)
      return false;
    for (int i = 0; i < t.ndigits; ++i)
      if (!out.mul_add(10, static_cast<std::uint32_t>(t.digits[i] - '0')))
        return false;
    for (long i = 0; i < shift; ++i)
      if (!out.mul_add(10, 0))
        return false;
    return true;
  }
  long keep = t.ndigits + shift;  // digits left of the rounding position
  if (keep < 0)
    return true;  // below half a unit: rounds to zero
  for (long i = 0; i < keep; ++i)
    if (!out.mul_add(10, static_cast<std::uint32_t>(t.digits[i] - '0')))
      return false;
  int round_digit = t.digits[keep] - '0';
  bool rest = t.sticky;
  for (long i = keep + 1; i < t.ndigits && !rest; ++i)
    rest = t.digits[i] != '0';
  bool up = round_digit > 5 || (round_digit == 5 && (rest || (out.w[0] & 1) != 0));
  if (up && !out.mul_add(1, 1))
    return false;
  return true;
}

std::size_t u96_to_chars(u96 v, char* out) {
  char buf[32];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v.div(10));
  } while (!v.is_zero());
  for (int i = 0; i < n; ++i)
    out[i] = buf[n - 1 - i];
  return static_cast<std::size_t>(n);
}

}  // namespace

std::int32_t ole_atoi(std::string_view text) {
  bool negative;
  std::uint64_t m;
  constexpr std::uint64_t max = std::numeric_limits<std::int32_t>::max();
  if (!read_magnitude(text, negative, m, max + 1))
    return 0;
  if (negative)
    return static_cast<std::int32_t>(-static_cast<std::int64_t>(m));
  return static_cast<std::int32_t>(m > max ? max : m);
}

std::int64_t ole_atoi64(std::string_view text) {
  bool negative;
  std::uint64_t m;
  constexpr std::uint64_t max = std::numeric_limits<std::int64_t>::max();
  if (!read_magnitude(text, negative, m, max + 1))
    return 0;
  if (negative)
    return m > max ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(m);
  return static_cast<std::int64_t>(m > max ? max : m);
}

std::uint32_t ole_scan_uint(std::string_view text) {
  bool negative;
  std::uint64_t m;
  constexpr std::uint64_t max = std::numeric_limits<std::uint32_t>::max();
  if (!read_magnitude(text, negative, m, max + 1))
    return 0;
  if (m > max)
    return static_cast<std::uint32_t>(max);
  auto v = static_cast<std::uint32_t>(m);
  return negative ? 0u - v : v;
}

std::uint64_t ole_scan_uint64(std::string_view text) {
  bool negative;
  std::uint64_t m;
  constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  if (!read_magnitude(text, negative, m, max))
    return 0;
  if (m == max)
    return max;
  return negative ? 0u - m : m;
}

double ole_atof(std::string_view text) {
  const char* end = text.data() + text.size();
  const char* p = skip_spaces(text.data(), end);
  bool negative = false;
  if (p != end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
    if (p != end && (*p == '+' || *p == '-'))
      return 0.0;
  }
  double value = 0.0;
  auto [ptr, ec] = std::from_chars(p, end, value, std::chars_format::general);
  if (ec == std::errc::invalid_argument)
    return 0.0;
  if (ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by the decimal exponent of the prefix read.
    decimal_text t;
    parse_decimal(p, ptr, t);
    value = t.ndigits > 0 && t.exp10 + t.ndigits > 0 ? HUGE_VAL : 0.0;
  }
  return negative ? -value : value;
}

ole_result ole_cy_from_str(std::string_view text, ole_cy& out) {
  decimal_text t;
  if (!parse_decimal(text.data(), text.data() + text.size(), t))
    return ole_e_type_mismatch;
  u96 v;
  if (!round_to_scale(t, 4, v) || !v.fits_u64())
    return ole_e_overflow;
  std::uint64_t m = v.lo64();
  constexpr std::uint64_t max = std::numeric_limits<std::int64_t>::max();
  if (t.negative) {
    if (m > max + 1)
      return ole_e_overflow;
    out.int64 =
        m == max + 1 ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(m);
  } else {
    if (m > max)
      return ole_e_overflow;
    out.int64 = static_cast<std::int64_t>(m);
  }
  return ole_s_ok;
}

ole_result ole_dec_from_str(std::string_view text, ole_decimal& out) {
  decimal_text t;
  if (!parse_decimal(text.data(), text.data() + text.size(), t))
    return ole_e_type_mismatch;
  int scale = t.exp10 < 0 ? -t.exp10 : 0;
  if (scale > ole_decimal::max_scale)
    scale = ole_decimal::max_scale;
  u96 v;
  while (!round_to_scale(t, scale, v)) {
    if (scale == 0)
      return ole_e_overflow;
    --scale;
  }
  out = ole_decimal{};
  out.scale = static_cast<std::uint8_t>(scale);
  out.sign = t.negative && !v.is_zero() ? ole_decimal::negative : 0;
  out.hi32 = v.w[2];
  out.lo64 = v.lo64();
  return ole_s_ok;
}

std::size_t ole_cy_to_chars(ole_cy value, char* out) {
  std::size_t n = 0;
  std::uint64_t m = static_cast<std::uint64_t>(value.int64);
  if (value.int64 < 0) {
    out[n++] = '-';
    m = 0u - m;
  }
  auto r = std::to_chars(out + n, out + ole_cy_max_chars, m / 10000);
  n = static_cast<std::size_t>(r.ptr - out);
  auto frac = static_cast<unsigned>(m % 10000);
  if (frac != 0) {
    char d[4];
    for (int i = 3; i >= 0; --i, frac /= 10)
      d[i] = static_cast<char>('0' + frac % 10);
    int len = 4;
    while (d[len - 1] == '0')
      --len;
    out[n++] = '.';
    std::memcpy(out + n, d, static_cast<std::size_t>(len));
    n += static_cast<std::size_t>(len);
  }
  return n;
}

std::string ole_cy_to_string(ole_cy value) {
  char buf[ole_cy_max_chars];
  return std::string(buf, ole_cy_to_chars(value, buf));
}

ole_result ole_dec_to_chars(const ole_decimal& value, char* out, std::size_t& count) {
  if (value.scale > ole_decimal::max_scale)
    return ole_e_type_mismatch;
  u96 v = u96::from(value);
  char digits[32];
  std::size_t nd = u96_to_chars(v, digits);
  std::size_t n = 0;
  if (value.sign & ole_decimal::negative && !v.is_zero())
    out[n++] = '-';
  std::size_t scale = value.scale;
  if (scale == 0) {
    std::memcpy(out + n, digits, nd);
    count = n + nd;
    return ole_s_ok;
  }
  if (nd <= scale) {  // 0.00ddd
    out[n++] = '0';
    out[n++] = '.';
    for (std::size_t i = nd; i < scale; ++i)
      out[n++] = '0';
    std::memcpy(out + n, digits, nd);
    count = n + nd;
    return ole_s_ok;
  }
  std::memcpy(out + n, digits, nd - scale);
  n += nd - scale;
  out[n++] = '.';
  std::memcpy(out + n, digits + nd - scale, scale);
  count = n + scale;
  return ole_s_ok;
}

std::string ole_dec_to_string(const ole_decimal& value) {
  char buf[ole_dec_max_chars];
  std::size_t n = 0;
  if (!ole_succeeded(ole_dec_to_chars(value, buf, n)))
    return {};
  return std::string(buf, n);
}

ole_result ole_i4_from_dec(const ole_decimal& value, std::int32_t& out) {
  if (value.scale > ole_decimal::max_scale)
    return ole_e_type_mismatch;
  u96 v = u96::from(value);
  std::uint32_t round_digit = 0;
  bool rest = false;
  for (int i = 0; i < value.scale; ++i) {
    rest = rest || round_digit != 0;
    round_digit = v.div(10);
  }
  bool up = round_digit > 5 || (round_digit == 5 && (rest || (v.w[0] & 1) != 0));
  if (up)
    v.mul_add(1, 1);  // cannot overflow: v was divided by 10 at least once
  if (!v.fits_u64())
    return ole_e_overflow;
  std::uint64_t m = v.lo64();
  constexpr std::uint64_t max = std::numeric_limits<std::int32_t>::max();
  if (value.sign & ole_decimal::negative) {
    if (m > max + 1)
      return ole_e_overflow;
    out = static_cast<std::int32_t>(-static_cast<std::int64_t>(m));
  } else {
    if (m > max)
      return ole_e_overflow;
    out = static_cast<std::int32_t>(m);
  }
  return ole_s_ok;
}

double ole_r8_from_dec(const ole_decimal& value) {
  char buf[ole_dec_max_chars];
  std::size_t n = 0;
  if (!ole_succeeded(ole_dec_to_chars(value, buf, n)))
    return 0.0;
  double d = 0.0;
  std::from_chars(buf, buf + n, d);
  return d;
}

double ole_r8_from_cy(ole_cy value) {
  char buf[ole_cy_max_chars];
  std::size_t n = ole_cy_to_chars(value, buf);
  double d = 0.0;
  std::from_chars(buf, buf + n, d);
  return d;
}

std::size_t ole_print_exponent(double value, int precision, char* out) {
  char buf[48];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, precision);
  auto n = static_cast<std::size_t>(r.ptr - buf);
  const char* e = static_cast<const char*>(std::memchr(buf, 'e', n));
  if (e == nullptr) {  // inf, nan
    std::memcpy(out, buf, n);
    return n;
  }
  // "d.ddde+XX" -> "d.ddde+0XX": at least three exponent digits.
  auto head = static_cast<std::size_t>(e - buf) + 2;  // through the exponent's sign
  std::size_t exp_digits = n - head;
  std::memcpy(out, buf, head);
  std::size_t k = head;
  for (std::size_t i = exp_digits; i < 3; ++i)
    out[k++] = '0';
  std::memcpy(out + k, buf + head, exp_digits);
  return k + exp_digits;
}
