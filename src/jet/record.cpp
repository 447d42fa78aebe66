/*
 * Converts caller values into the bytes Jet stores for each column of a record being added, and
 * keeps them as one staged value per column plus a running total of the variable bytes the row
 * will take. set() first tries set_in_place for common fixed values, otherwise builds the value in
 * scratch_ through the parsing and conversion helpers, checks the row size with count_row_bytes,
 * and only then moves it into values_, so a throw leaves the column unchanged. A Memo or OLE value
 * of 64 KiB or more may be held as a view of the caller's bytes. held_value_bytes::measure sizes
 * it once at set time, and held_value_bytes later yields its stored bytes slice by slice. get()
 * turns a staged value back into what a caller would read.
 */
#include "jet/record.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "jet/bytes.h"
#include "jet/error.h"
#include "jet/jet4_text.h"
#include "jet/text.h"

namespace jet {

namespace {

// Largest stored size, in bytes, of a variable or long value: (1 << 30) - 1 = 1073741823. set and
// hold raise field_too_small above it.
constexpr std::size_t k_max_long_value = (1u << 30) - 1;
// Jet 4 compresses Memo values up to this many characters.
constexpr std::size_t k_memo_compress_limit = 1024;
// Long values given this many bytes or more may be held rather than copied
// (record::set with `held`): far past what stays in a row, fits in one LVAL
// row or is compressed, so that a held value is always a chain of LVAL rows.
constexpr std::size_t k_min_held = std::size_t{64} << 10;
// Bytes of a held text converted at a time.
constexpr std::size_t k_held_slice = std::size_t{64} << 10;

// Strips only spaces and tabs, so a newline or other whitespace stays and makes the numeric
// parsers fail.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// strtod needs a NUL-terminated string, which a string_view lacks, so the text is copied into a
// fixed buffer; texts over 400 characters are refused rather than parsed.
bool parse_double(std::string_view text, double& out) {
  text = trim(text);
  if (text.empty() || text.size() > 400)
    return false;
  char buf[401];
  std::memcpy(buf, text.data(), text.size());
  buf[text.size()] = 0;
  char* end = nullptr;
  // Reset because strtod sets errno only on error. The whole trimmed text must be consumed, and
  // out-of-range or infinite results are refused.
  errno = 0;
  double d = std::strtod(buf, &end);
  if (end != buf + text.size() || errno == ERANGE || !std::isfinite(d))
    return false;
  out = d;
  return true;
}

// b must already be lowercase: only a's ASCII capitals are folded, so "YES" matches "yes" but
// nothing matches an uppercase b.
bool equals_ci(std::string_view a, const char* b) {
  std::size_t n = std::strlen(b);
  if (a.size() != n)
    return false;
  for (std::size_t i = 0; i < n; ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z')
      x = static_cast<char>(x + 32);
    if (x != b[i])
      return false;
  }
  return true;
}

// Parses a decimal number into units of 1/10000 exactly (for Currency);
// digits past the fourth decimal round the last one half up.
bool parse_currency(std::string_view text, std::int64_t& out) {
  text = trim(text);
  bool neg = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    neg = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty())
    return false;
  std::uint64_t v = 0;
  int decimals = -1;
  bool digits = false;
  bool round_up = false;
  // Checking v against this before each v * 10 + digit keeps the result within 64 bits, since
  // (UINT64_MAX / 10 - 1) * 10 + 9 is below UINT64_MAX.
  constexpr std::uint64_t k_limit = UINT64_MAX / 10 - 1;
  for (char ch : text) {
    if (ch == '.') {
      if (decimals >= 0)
        return false;
      decimals = 0;
      continue;
    }
    if (ch < '0' || ch > '9')
      return false;
    digits = true;
    // Digits past the fourth decimal are not added; only the fifth decides rounding. "1.23456"
    // gives 12345 with round_up, so 12346; "1.234449" gives 12344.
    if (decimals >= 4) {
      if (decimals == 4)
        round_up = ch >= '5';
      ++decimals;
      continue;
    }
    if (v > k_limit)
      return false;
    v = v * 10 + static_cast<std::uint64_t>(ch - '0');
    if (decimals >= 0)
      ++decimals;
  }
  if (!digits)
    return false;
  // Pads to four decimals: "12.5" has decimals 1, so three multiplications give 125000; a number
  // without a point gets four.
  for (int d = decimals < 0 ? 0 : (decimals > 4 ? 4 : decimals); d < 4; ++d) {
    if (v > k_limit)
      return false;
    v *= 10;
  }
  if (round_up)
    ++v;
  // The magnitude of INT64_MIN is INT64_MAX + 1, so that one value is mapped directly, because
  // negating it as int64 would overflow.
  const std::uint64_t max_pos = static_cast<std::uint64_t>(INT64_MAX);
  if (neg) {
    if (v > max_pos + 1)
      return false;
    out = v == max_pos + 1 ? INT64_MIN : -static_cast<std::int64_t>(v);
  } else {
    if (v > max_pos)
      return false;
    out = static_cast<std::int64_t>(v);
  }
  return true;
}

// Fifteen significant digits: 0.1 gives "0.1", 1e20 gives "1e+20".
std::string format_number(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}

std::string format_currency(std::int64_t v) {
  char buf[64];
  // The magnitude is taken in unsigned arithmetic so INT64_MIN negates without overflow. -12345
  // gives "-1.2345", 5 gives "0.0005".
  std::uint64_t a = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  std::snprintf(buf, sizeof buf, "%s%llu.%04llu", v < 0 ? "-" : "",
                static_cast<unsigned long long>(a / 10000),
                static_cast<unsigned long long>(a % 10000));
  return buf;
}

// The value as a double, for numeric targets. Raises 3421 when it has none.
double numeric_of(const value& v) {
  // True maps to -1, as in Jet. A text is tried as a number first, then as true/yes/false/no in
  // any case; Null, binary and other texts fall through to the throw.
  switch (v.kind()) {
    case value_kind::boolean:
      return v.as_bool() ? -1.0 : 0.0;
    case value_kind::integer:
      return static_cast<double>(v.as_int());
    case value_kind::currency:
      return static_cast<double>(v.as_int()) / 10000.0;
    case value_kind::real:
    case value_kind::date:
      return v.as_double();
    case value_kind::text: {
      double d;
      if (parse_double(v.as_bytes(), d))
        return d;
      if (equals_ci(trim(v.as_bytes()), "true") || equals_ci(trim(v.as_bytes()), "yes"))
        return -1;
      if (equals_ci(trim(v.as_bytes()), "false") || equals_ci(trim(v.as_bytes()), "no"))
        return 0;
      break;
    }
    default:
      break;
  }
  throw error(err::type_conversion);
}

// Integer targets: integers are taken exactly, other numbers rounded half to
// even (as Jet converts).
std::int64_t integer_of(const value& v, std::int64_t lo, std::int64_t hi) {
  std::int64_t r;
  if (v.kind() == value_kind::integer) {
    r = v.as_int();
  } else if (v.kind() == value_kind::boolean) {
    r = v.as_bool() ? -1 : 0;
  } else {
    // nearbyint uses the current rounding mode, which by default rounds half to even: 2.5 gives 2,
    // 3.5 gives 4.
    double d = std::nearbyint(numeric_of(v));
    if (d < static_cast<double>(lo) - 0.5 || d > static_cast<double>(hi) + 0.5)
      throw error(err::numeric_overflow);
    r = static_cast<std::int64_t>(d);
  }
  // Also covers integer and boolean inputs, which skip the check above.
  if (r < lo || r > hi)
    throw error(err::numeric_overflow);
  return r;
}

// Null yields an empty string. Numbers use the same formats as format_number and format_currency,
// so 2.5 in currency form becomes "2.5000".
void text_of(const value& v, std::string& out) {
  switch (v.kind()) {
    case value_kind::text:
    case value_kind::binary:
      out.assign(v.as_bytes());
      return;
    case value_kind::boolean:
      out = v.as_bool() ? "True" : "False";
      return;
    case value_kind::integer:
      out = std::to_string(v.as_int());
      return;
    case value_kind::currency:
      out = format_currency(v.as_int());
      return;
    case value_kind::real:
      out = format_number(v.as_double());
      return;
    case value_kind::date:
      out = format_jet_date(v.as_double());
      return;
    case value_kind::null:
      break;
  }
  out.clear();
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// A Replication ID: 16 bytes as stored, or the text form
// {00112233-4455-6677-8899-AABBCCDDEEFF} (braces optional), whose first three
// groups are stored little-endian.
bool guid_of(const value& v, std::uint8_t out[16]) {
  if (v.kind() == value_kind::binary) {
    if (v.as_bytes().size() != 16)
      return false;
    std::memcpy(out, v.as_bytes().data(), 16);
    return true;
  }
  if (v.kind() != value_kind::text)
    return false;
  std::string_view t = trim(v.as_bytes());
  // Braces are removed only when both are present on a 38-character text.
  if (t.size() == 38 && t.front() == '{' && t.back() == '}')
    t = t.substr(1, 36);
  if (t.size() != 36 || t[8] != '-' || t[13] != '-' || t[18] != '-' || t[23] != '-')
    return false;
  std::uint8_t b[16];
  std::size_t n = 0;
  // Each pass reads one pair of hex digits and the ++i below skips the second, so 32 digits
  // between the four fixed hyphens make exactly 16 bytes.
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '-')
      continue;
    const int hi = hex_digit(t[i]), lo = i + 1 < t.size() ? hex_digit(t[i + 1]) : -1;
    if (hi < 0 || lo < 0 || n >= 16)
      return false;
    b[n++] = static_cast<std::uint8_t>(hi << 4 | lo);
    ++i;
  }
  if (n != 16)
    return false;
  // The first group is reversed and the next two 2-byte groups are swapped; the last eight bytes
  // stay in text order. "00112233-4455-6677-8899-..." stores 33 22 11 00 55 44 77 66 88 99 ...
  const std::uint8_t stored[16] = {b[3], b[2], b[1],  b[0],  b[5],  b[4],  b[7],  b[6],
                                   b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]};
  std::memcpy(out, stored, 16);
  return true;
}

// A Decimal value as Jet stores it: a sign byte (0x80 negative), then the
// unscaled magnitude as four little-endian 32-bit words, the most
// significant first. Digits past the scale round half up; more digits than
// the precision allows raise 3349.
void decimal_of(const value& v, int precision, int scale, std::uint8_t out[17]) {
  // Every accepted kind becomes decimal text first. A real is printed with exactly `scale`
  // decimals, so printf rounds it before parsing.
  std::string text;
  switch (v.kind()) {
    case value_kind::integer:
      text = std::to_string(v.as_int());
      break;
    case value_kind::currency:
      text = format_currency(v.as_int());
      break;
    case value_kind::real: {
      char buf[400];
      std::snprintf(buf, sizeof buf, "%.*f", scale, v.as_double());
      text = buf;
      break;
    }
    case value_kind::boolean:
      text = v.as_bool() ? "-1" : "0";
      break;
    case value_kind::text:
      text = trim(v.as_bytes());
      break;
    default:
      throw error(err::type_conversion);
  }
  // A precision outside 1..28 is treated as 28.
  if (precision <= 0 || precision > 28)
    precision = 28;
  std::string_view t = text;
  bool negative = false;
  if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  std::uint32_t w[4] = {0, 0, 0, 0};  // w[0] most significant
  // Multiplies the 128-bit magnitude by 10 and adds the digit, going from w[3], the least
  // significant word, up. A carry out of w[0] means more than 128 bits.
  auto mul_add = [&](unsigned digit) {
    std::uint64_t carry = digit;
    for (int i = 3; i >= 0; --i) {
      const std::uint64_t x = std::uint64_t{w[i]} * 10 + carry;
      w[i] = static_cast<std::uint32_t>(x);
      carry = x >> 32;
    }
    if (carry)
      throw error(err::numeric_overflow);
  };
  // Leading zeros are not counted as digits. decimals stays -1 until a point is seen.
  int digits = 0, decimals = -1;
  bool any = false, round_up = false;
  for (char ch : t) {
    // A second point falls through to the digit test and raises type_conversion.
    if (ch == '.' && decimals < 0) {
      decimals = 0;
      continue;
    }
    if (ch < '0' || ch > '9')
      throw error(err::type_conversion);
    any = true;
    // As in parse_currency, the first digit past the scale decides round half up and the rest are
    // skipped. With scale 0, the first fractional digit decides.
    if (decimals >= scale) {
      if (decimals == scale)
        round_up = ch >= '5';
      ++decimals;
      continue;
    }
    if (digits > 0 || ch != '0')
      ++digits;
    mul_add(static_cast<unsigned>(ch - '0'));
    if (decimals >= 0)
      ++decimals;
  }
  if (!any)
    throw error(err::type_conversion);
  // Pads to the scale. "1.5" at scale 2 gives 15 and then 150, with 3 digits; zeros count only
  // after a nonzero digit, so "0" keeps 0 digits.
  for (int d = decimals < 0 ? 0 : std::min(decimals, scale); d < scale; ++d) {
    mul_add(0);
    if (digits > 0)
      ++digits;
  }
  if (round_up) {
    for (int i = 3; i >= 0; --i)
      if (++w[i] != 0)
        break;
  }
  // Precision 5, scale 2: "1234.5" becomes 123450, 6 digits, so numeric_overflow is raised.
  if (digits > precision)
    throw error(err::numeric_overflow);
  // A zero magnitude is stored with sign byte 0 even when the text had a minus.
  const bool zero = (w[0] | w[1] | w[2] | w[3]) == 0;
  out[0] = negative && !zero ? 0x80 : 0x00;
  for (int i = 0; i < 4; ++i)
    put_u32(out + 1 + 4 * i, w[i]);
}

}  // namespace

std::string new_replication_id() {
  // One generator per thread, seeded once. Two 64-bit draws fill the 16 bytes, low byte first.
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  std::string g(16, '\0');
  for (int i = 0; i < 16; i += 8) {
    const std::uint64_t x = gen();
    for (int k = 0; k < 8; ++k)
      g[static_cast<std::size_t>(i + k)] = static_cast<char>(x >> (8 * k));
  }
  // Stored little-endian: byte 7 is the high byte of Data3.
  g[7] = static_cast<char>((g[7] & 0x0F) | 0x40);
  // The top two bits of byte 8 become 10, the GUID variant.
  g[8] = static_cast<char>((g[8] & 0x3F) | 0x80);
  return g;
}

// Any type but Memo is passed through as given. Memo becomes UTF-16 in Jet 4 and code page 1252
// otherwise.
held_value_bytes::held_value_bytes(const format_info& fmt, data_type type, std::string_view held)
    : form_(type != data_type::memo ? form::bytes
            : fmt.jet4()            ? form::utf16
                                    : form::cp1252),
      rest_(held) {}

// Each call replaces buffer_ with the next converted slice and restarts at_ at its start.
bool held_value_bytes::next_slice(bool& exact) {
  buffer_.clear();
  at_ = 0;
  if (rest_.empty())
    return false;
  // The slice ends before a byte that starts a character (or three
  // continuation bytes later, where no valid character can reach across):
  // each slice converts as it does within the whole text.
  std::size_t cut = std::min(rest_.size(), k_held_slice);
  // A cut on a continuation byte moves forward up to three bytes. A cut at 65536 that lands on the
  // middle byte of a 3-byte character moves one byte, to the next character's start.
  for (int k = 0;
       k < 3 && cut < rest_.size() && (static_cast<unsigned char>(rest_[cut]) & 0xC0) == 0x80; ++k)
    ++cut;
  const std::string_view slice = rest_.substr(0, cut);
  rest_.remove_prefix(cut);
  switch (form_) {
    case form::bytes:
      buffer_.assign(slice);
      break;
    case form::cp1252:
      exact = utf8_to_cp1252(slice, buffer_);
      break;
    case form::utf16: {
      // Invalid UTF-8 ends the stream: rest_ is emptied and bad_ set, which measure reports as
      // failure.
      if (!utf8_to_utf16(slice, units_)) {
        rest_ = {};
        bad_ = true;
        return false;
      }
      // Each UTF-16 unit becomes two bytes through put_u16.
      buffer_.resize(2 * units_.size());
      auto* o = reinterpret_cast<std::uint8_t*>(buffer_.data());
      for (std::size_t i = 0; i < units_.size(); ++i)
        put_u16(o + 2 * i, units_[i]);
      break;
    }
  }
  return true;
}

// Bytes form copies straight from rest_ with no buffer. Other forms refill buffer_ as it empties.
// If the value runs out first, the rest of out is left unwritten. `exact` is ignored here, since
// measure already reported it.
void held_value_bytes::read(std::uint8_t* out, std::size_t n) {
  if (form_ == form::bytes) {
    n = std::min(n, rest_.size());
    std::memcpy(out, rest_.data(), n);
    rest_.remove_prefix(n);
    return;
  }
  bool exact = true;
  while (n > 0) {
    if (at_ == buffer_.size() && !next_slice(exact))
      return;
    const std::size_t k = std::min(n, buffer_.size() - at_);
    std::memcpy(out, buffer_.data() + at_, k);
    at_ += k;
    out += k;
    n -= k;
  }
}

// Runs a throwaway reader over the whole value, summing slice sizes, so it uses one slice of
// memory.
bool held_value_bytes::measure(const format_info& fmt, data_type type, std::string_view held,
                               std::size_t& size, bool& replaced) {
  held_value_bytes b(fmt, type, held);
  replaced = false;
  size = 0;
  if (b.form_ == form::bytes) {
    size = held.size();
    return true;
  }
  bool exact = true;
  while (b.next_slice(exact)) {
    size += b.buffer_.size();
    replaced = replaced || !exact;
  }
  return !b.bad_;
}

// fmt and table are kept by reference and must outlive the record. Every column starts unset.
record::record(const format_info& fmt, const table_shape& table)
    : fmt_(fmt), table_(table), length_(fmt, table), values_(table.columns.size()) {}

// Only state and held views are reset; the data and text16 strings keep their contents, which
// matter only while a value is set.
void record::clear() {
  for (auto& v : values_) {
    v.st = staged_value::state::unset;
    v.held = {};
  }
  var_bytes_ = 0;
}

// Fixed columns and unset or Null values add nothing. A long value counts only its header in the
// row; other values count their stored bytes.
std::size_t record::in_row_size(std::size_t index, const staged_value& s) const {
  const auto& c = table_.columns[index];
  if (s.st != staged_value::state::set || (c.flags & col_fixed))
    return 0;
  if (is_long_value_type(c.type))
    return k_long_value_header;
  return s.data.size();
}

// length_ turns the variable byte total into the whole row's length.
std::size_t record::minimum_row_size() const {
  return length_(var_bytes_);
}

bool record::set_in_place(const column_shape& c, staged_value& d, const value& v) {
  // Applies only when the staged value holds no strings, since only fixed and state are written.
  // var_bytes_ is not touched.
  if (!d.data.empty() || !d.text16.empty())
    return false;
  switch (c.type) {
    case data_type::long_integer:
      if (v.kind() != value_kind::integer || v.as_int() < INT32_MIN || v.as_int() > INT32_MAX)
        return false;
      put_u32(d.fixed, static_cast<std::uint32_t>(v.as_int()));
      break;
    case data_type::double_:
      if (v.kind() != value_kind::real && v.kind() != value_kind::date)
        return false;
      put_f64(d.fixed, v.as_double());
      break;
    case data_type::date_time:
      if ((v.kind() != value_kind::date && v.kind() != value_kind::real) ||
          !is_jet_date(v.as_double()))
        return false;
      put_f64(d.fixed, v.as_double());
      break;
    default:
      return false;
  }
  d.st = staged_value::state::set;
  return true;
}

// Returns false, leaving s alone, for types that are not long values, kinds other than text or
// binary, values under k_min_held, indexed columns, and Jet 4 Memo text starting with the UTF-8
// encoding of U+FEFF.
bool record::hold(std::size_t index, const value& v, staged_value& s) {
  const column_shape& c = table_.columns[index];
  if (!is_long_value_type(c.type) ||
      (v.kind() != value_kind::text && v.kind() != value_kind::binary))
    return false;
  const std::string_view bytes = v.as_bytes();
  if (bytes.size() < k_min_held)
    return false;
  // Index keys are built from the staged text or bytes.
  for (const auto& ix : table_.real_indexes)
    for (const auto& ic : ix.columns)
      if (ic.column == c.number)
        return false;
  // Jet 4 stores a text that starts with U+FEFF in a form of its own.
  if (c.type == data_type::memo && fmt_.jet4() && bytes.substr(0, 3) == "\xEF\xBB\xBF")
    return false;
  std::size_t size = 0;
  bool replaced = false;
  // The value is converted once here only to learn its stored size and whether characters were
  // replaced, because nothing converts it again before the row is written.
  if (!held_value_bytes::measure(fmt_, c.type, bytes, size, replaced))
    throw error(err::type_conversion);
  text_replaced_ = replaced;
  if (size > k_max_long_value)
    throw error(err::field_too_small);
  s.held = bytes;
  s.held_size = size;
  return true;
}

void record::set(std::size_t index, const value& v, bool held) {
  const column_shape& c = table_.columns[index];
  // Reset so text_replaced() describes only this call.
  text_replaced_ = false;
  if (set_in_place(c, values_[index], v))
    return;
  // Built in scratch_ so that a throw leaves values_[index] untouched. Its string buffers are
  // reused across calls.
  staged_value& s = scratch_;
  s.st = staged_value::state::set;
  s.data.clear();
  s.text16.clear();
  s.held = {};
  if (v.is_null()) {
    s.st = staged_value::state::null;
    if (c.type == data_type::boolean) {
      // A Yes/No field has no Null: it lives in the null mask only.
      s.st = staged_value::state::set;
      s.boolean = false;
    }
  } else if (held && hold(index, v, s)) {
    // Written from the caller's bytes when the row is.
  } else {
    switch (c.type) {
      case data_type::boolean:
        // Any nonzero number is true: "yes" gives -1 and so true, while "abc" raises
        // type_conversion.
        s.boolean = v.kind() == value_kind::boolean ? v.as_bool() : numeric_of(v) != 0;
        break;
      case data_type::byte:
        s.fixed[0] = static_cast<std::uint8_t>(integer_of(v, 0, 255));
        break;
      case data_type::integer:
        // Only the low 16 bits are stored, in two's complement: -1 is stored as 0xFFFF.
        put_u16(s.fixed, static_cast<std::uint32_t>(integer_of(v, -32768, 32767)));
        break;
      case data_type::long_integer:
        put_u32(s.fixed, static_cast<std::uint32_t>(integer_of(v, INT32_MIN, INT32_MAX)));
        break;
      case data_type::currency: {
        std::int64_t scaled;
        if (v.kind() == value_kind::currency) {
          scaled = v.as_int();
        } else if (v.kind() == value_kind::integer) {
          // Checked before multiplying so the scaled value fits in 64 bits.
          if (v.as_int() > INT64_MAX / 10000 || v.as_int() < INT64_MIN / 10000)
            throw error(err::numeric_overflow);
          scaled = v.as_int() * 10000;
        } else if (v.kind() == value_kind::text) {
          // numeric_of runs only to raise type_conversion for text that is no number at all.
          // Numbers parse_currency refuses raise numeric_overflow: "abc" gives 3421, "1e3" gives
          // 3349.
          if (!parse_currency(v.as_bytes(), scaled)) {
            double d = numeric_of(v);  // 3421 when not a number at all
            (void)d;
            throw error(err::numeric_overflow);
          }
        } else {
          double d = std::nearbyint(numeric_of(v) * 10000.0);
          // The bound is 2^63, so the cast stays in range; NaN fails the comparison too.
          if (!(d >= -9.2233720368547758e18 && d < 9.2233720368547758e18))
            throw error(err::numeric_overflow);
          scaled = static_cast<std::int64_t>(d);
        }
        put_u64(s.fixed, static_cast<std::uint64_t>(scaled));
        break;
      }
      case data_type::single: {
        double d = numeric_of(v);
        // Magnitudes beyond float's maximum are refused; smaller values just lose precision.
        if (std::fabs(d) > std::numeric_limits<float>::max())
          throw error(err::numeric_overflow);
        put_f32(s.fixed, static_cast<float>(d));
        break;
      }
      case data_type::double_:
        put_f64(s.fixed, numeric_of(v));
        break;
      case data_type::date_time: {
        double d;
        // Text is parsed as a date; numbers are taken as they are; both must pass is_jet_date.
        if (v.kind() == value_kind::text) {
          if (!parse_jet_date(v.as_bytes(), d))
            throw error(err::type_conversion);
        } else {
          d = numeric_of(v);
        }
        if (!is_jet_date(d))
          throw error(err::type_conversion);
        put_f64(s.fixed, d);
        break;
      }
      case data_type::text:
      case data_type::memo: {
        std::string_view utf8;
        // Binary bytes are taken as UTF-8 text.
        if (v.kind() == value_kind::text || v.kind() == value_kind::binary) {
          utf8 = v.as_bytes();
        } else {
          text_of(v, converted_);
          utf8 = converted_;
        }
        if (fmt_.jet4()) {
          if (!utf8_to_utf16(utf8, s.text16))
            throw error(err::type_conversion);
          // In Jet 4 a Text field's size is counted in UTF-16 units; in Jet 3 (below) it is
          // counted in code page bytes.
          if (c.type == data_type::text && s.text16.size() > c.size)
            throw error(err::field_too_small);
          if (!s.text16.empty() && s.text16[0] == 0xFEFF) {
            bytes stored;
            if (!append_jet4_text_after_bom(s.text16, stored))
              throw error(err::type_conversion, {},
                          "a text that starts with U+FEFF cannot hold a character whose low byte "
                          "is 0 (field '" +
                              c.name + "')");
            s.data.assign(reinterpret_cast<const char*>(stored.data()), stored.size());
          } else {
            // Only Memo passes k_memo_compress_limit; Text passes 0.
            encode_jet4_text(s.text16, (c.extra_flags & col_extra_compressed) != 0,
                             c.type == data_type::memo ? k_memo_compress_limit : 0, s.data);
          }
        } else {
          // Code page 1252 as Windows converts to it (best fit, else '?').
          const bool exact = utf8_to_cp1252(utf8, s.data);
          if (c.type == data_type::text && s.data.size() > c.size)
            throw error(err::field_too_small);
          text_replaced_ = !exact;
        }
        if (s.data.size() > k_max_long_value)
          throw error(err::field_too_small);
        break;
      }
      case data_type::binary:
      case data_type::long_binary:
        if (v.kind() == value_kind::binary || v.kind() == value_kind::text)
          s.data.assign(v.as_bytes());
        else
          throw error(err::type_conversion);
        if (c.type == data_type::binary && s.data.size() > c.size)
          throw error(err::field_too_small);
        if (s.data.size() > k_max_long_value)
          throw error(err::field_too_small);
        break;
      case data_type::guid:
        if (!guid_of(v, s.fixed))
          throw error(err::type_conversion);
        // The value always lives in fixed; a non-fixed column also copies it to data so it counts
        // as variable bytes. Numeric does the same with 17 bytes.
        if (!(c.flags & col_fixed))
          s.data.assign(reinterpret_cast<const char*>(s.fixed), 16);
        break;
      case data_type::numeric:
        decimal_of(v, c.precision, c.scale, s.fixed);
        if (!(c.flags & col_fixed))
          s.data.assign(reinterpret_cast<const char*>(s.fixed), 17);
        break;
      default:
        throw error(err::invalid_field_type);
    }
  }
  // A fixed-size value takes its place in the row whatever it holds.
  if (!(c.flags & col_fixed))
    count_row_bytes(index, s);
  staged_value& d = values_[index];
  // With strings on either side, swapping moves their buffers instead of copying them, and
  // scratch_ gets the old strings to reuse on the next call.
  if (s.data.empty() && s.text16.empty() && d.data.empty() && d.text16.empty()) {
    // A fixed-size value (most of them), or a held one: no strings to trade.
    d.st = s.st;
    d.boolean = s.boolean;
    std::memcpy(d.fixed, s.fixed, sizeof d.fixed);
    d.held = s.held;
    d.held_size = s.held_size;
  } else {
    std::swap(d, scratch_);
  }
}

// var_bytes_ 100, a column going from 10 to 30 bytes: the total is 120. The check runs only when
// the value grows, so shrinking never fails. var_bytes_ changes only after the check passes.
void record::count_row_bytes(std::size_t index, const staged_value& s) {
  const std::size_t before = in_row_size(index, values_[index]);
  const std::size_t after = in_row_size(index, s);
  const std::size_t total = var_bytes_ - before + after;
  if (after > before && length_(total) > fmt_.max_row_size)
    throw error(err::record_too_large);
  var_bytes_ = total;
}

void record::set_staged(std::size_t index, const staged_value& s) {
  count_row_bytes(index, s);
  // Strings are copied because s stays the caller's. A held view is copied as it is, so its bytes
  // must outlive this record's use of them.
  staged_value& d = values_[index];
  d.st = s.st;
  d.boolean = s.boolean;
  std::memcpy(d.fixed, s.fixed, sizeof d.fixed);
  d.data.assign(s.data);
  d.text16.assign(s.text16);
  d.held = s.held;
  d.held_size = s.held_size;
}

owned_value record::get(std::size_t index) const {
  const column_shape& c = table_.columns[index];
  const staged_value& s = values_[index];
  // A Yes/No column never reads back as Null.
  if (c.type == data_type::boolean)
    return owned_value(value::boolean(s.st == staged_value::state::set && s.boolean));
  if (s.st != staged_value::state::set)
    return owned_value();
  switch (c.type) {
    case data_type::byte:
      return owned_value(value::integer(s.fixed[0]));
    case data_type::integer:
      return owned_value(value::integer(static_cast<std::int16_t>(get_u16(s.fixed))));
    case data_type::long_integer:
      return owned_value(value::integer(static_cast<std::int32_t>(get_u32(s.fixed))));
    case data_type::currency:
      return owned_value(value::currency_scaled(static_cast<std::int64_t>(get_u64(s.fixed))));
    case data_type::single:
      return owned_value(value::real(get_f32(s.fixed)));
    case data_type::double_:
      return owned_value(value::real(get_f64(s.fixed)));
    case data_type::date_time:
      return owned_value(value::date(get_f64(s.fixed)));
    case data_type::text:
    case data_type::memo: {
      std::string utf8;
      // Held Jet 4 text is valid UTF-8 and returned as given. In Jet 3 it goes through code page
      // 1252 and back, so replaced characters read back as stored.
      if (s.is_held() && fmt_.jet4()) {
        utf8.assign(s.held);  // valid UTF-8, which UTF-16 gives back as it was
      } else if (s.is_held()) {
        std::string stored;
        utf8_to_cp1252(s.held, stored);
        cp1252_to_utf8(stored, utf8);
      } else if (fmt_.jet4())
        utf16_to_utf8(s.text16, utf8);
      else
        cp1252_to_utf8(s.data, utf8);
      return owned_value(value::text(utf8));
    }
    case data_type::guid:
      // The GUID comes back as its 16 stored bytes, not as text.
      return owned_value(
          value::binary(std::string_view(reinterpret_cast<const char*>(s.fixed), 16)));
    case data_type::numeric:
      return owned_value(
          value::binary(std::string_view(reinterpret_cast<const char*>(s.fixed), 17)));
    default:
      // Binary and OLE columns: held bytes or staged data, as stored.
      return owned_value(value::binary(s.is_held() ? s.held : std::string_view(s.data)));
  }
}

}  // namespace jet
