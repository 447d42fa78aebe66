#include "sql/sql_record.h"

#include <mysql.h>

#include <cmath>
#include <cstring>

#include "ole/ole_date.h"
#include "sql/sql_engine.h"
#include "tk/tk_trace.h"

namespace {

// MySQL type codes.
enum : unsigned {
  k_decimal = 0,
  k_tiny = 1,
  k_short = 2,
  k_long = 3,
  k_float = 4,
  k_double = 5,
  k_timestamp = 7,
  k_longlong = 8,
  k_int24 = 9,
  k_date = 10,
  k_time = 11,
  k_datetime = 12,
  k_year = 13,
  k_varchar = 15,
  k_bit = 16,
  k_json = 245,
  k_newdecimal = 246,
  k_enum = 247,
  k_set = 248,
  k_tiny_blob = 249,
  k_blob = 252,
  k_var_string = 253,
  k_string = 254,
  k_geometry = 255,
};

// Maximum bytes per character of a character set (1 when unknown).
unsigned max_bytes_per_char(unsigned charsetnr) {
  if (charsetnr == sql_binary_charset)
    return 1;
  const MARIADB_CHARSET_INFO* cs = mariadb_get_charset_by_nr(charsetnr);
  return (cs != nullptr && cs->char_maxlen > 0) ? cs->char_maxlen : 1;
}

std::uint32_t clamp32(unsigned long n) {
  return n > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
}

void set_integer(sql_column& c, VARTYPE vt, sql_value_kind kind) {
  c.vartype = vt;
  c.kind = kind;
}

// The type-0 DECIMAL of 4.1 servers counts a sign and, with decimals, a point
// in its length; a 5.0+ DECIMAL (246) counts the sign only when it is signed.
int decimal_precision(const sql_column& c) {
  long n = static_cast<long>(c.length);
  if (c.decimals > 0)
    --n;
  if (c.type == k_decimal || (c.flags & sql_unsigned_flag) == 0)
    --n;
  return n < 1 ? 1 : static_cast<int>(n);
}

}  // namespace

sql_column sql_describe_column(const char* name, unsigned type, unsigned long length,
                               unsigned flags, unsigned decimals, unsigned charsetnr,
                               bool blob_as_text) {
  sql_column c;
  c.name = name != nullptr ? name : "";
  c.type = type;
  c.length = length;
  c.flags = flags;
  c.decimals = decimals;
  c.charsetnr = charsetnr;
  c.size = clamp32(length);
  const bool is_unsigned = (flags & sql_unsigned_flag) != 0;
  // Strings in the binary character set are bytes, whatever their collation
  // flag says (a TEXT column with a _bin collation also has the binary flag).
  const bool binary_string = charsetnr == sql_binary_charset;

  switch (type) {
    case k_decimal:
    case k_newdecimal: {
      const int precision = decimal_precision(c);
      if (precision <= static_cast<int>(sql_max_decimal_precision)) {
        c.vartype = VT_DECIMAL;
        c.kind = sql_value_kind::decimal;
        c.hint = udb_decimal_hint(precision, static_cast<int>(decimals));
      } else {
        // More digits than an OLE DECIMAL holds: the exact text.
        c.vartype = VT_BSTR;
        c.kind = sql_value_kind::text;
      }
      break;
    }
    case k_tiny:
      is_unsigned ? set_integer(c, VT_UI1, sql_value_kind::ui1)
                  : set_integer(c, VT_I1, sql_value_kind::i1);
      break;
    case k_short:
      is_unsigned ? set_integer(c, VT_UI2, sql_value_kind::ui2)
                  : set_integer(c, VT_I2, sql_value_kind::i2);
      break;
    case k_long:
      is_unsigned ? set_integer(c, VT_UI4, sql_value_kind::ui4)
                  : set_integer(c, VT_I4, sql_value_kind::i4);
      break;
    case k_int24:
      set_integer(c, VT_I4, sql_value_kind::i4);
      break;
    case k_longlong:
      is_unsigned ? set_integer(c, VT_UI8, sql_value_kind::ui8)
                  : set_integer(c, VT_I8, sql_value_kind::i8);
      c.hint = is_unsigned ? udb_hint_unsigned : udb_hint_signed;
      break;
    case k_year:
      set_integer(c, VT_UI2, sql_value_kind::ui2);
      break;
    case k_float:
      set_integer(c, VT_R4, sql_value_kind::r4);
      break;
    case k_double:
      set_integer(c, VT_R8, sql_value_kind::r8);
      break;
    case k_timestamp:
    case k_date:
    case k_time:
    case k_datetime:
      c.vartype = VT_DATE;
      c.kind = sql_value_kind::date;
      c.hint = type == k_datetime ? udb_hint_datetime
               : type == k_date   ? udb_hint_date
               : type == k_time   ? udb_hint_time
                                  : 0;
      break;
    case k_bit:
      // BIT(n) arrives as (n + 7) / 8 big-endian bytes.
      if (length <= 1) {
        c.vartype = VT_BOOL;
        c.kind = sql_value_kind::bit_bool;
      } else {
        c.kind = sql_value_kind::bit_uint;
        c.vartype = length <= 8 ? VT_UI1 : length <= 16 ? VT_UI2 : length <= 32 ? VT_UI4 : VT_UI8;
        if (c.vartype == VT_UI8)
          c.hint = udb_hint_unsigned;
      }
      break;
    default:
      if (type >= k_tiny_blob && type <= k_blob) {
        if (blob_as_text) {
          c.vartype = VT_BSTR;
          c.kind = sql_value_kind::text_cut;
        } else if (binary_string) {
          c.vartype = VT_BLOB;
          c.kind = sql_value_kind::bytes;
        } else {
          c.vartype = VT_BSTR;
          c.kind = sql_value_kind::text;
        }
      } else if ((type == k_varchar || type == k_var_string || type == k_string ||
                  type == k_geometry) &&
                 binary_string && (flags & sql_binary_flag) != 0) {
        c.vartype = VT_BLOB;
        c.kind = sql_value_kind::bytes;
      } else {
        c.vartype = VT_BSTR;
        c.kind = sql_value_kind::text;
      }
      break;
  }
  if (c.vartype == VT_BSTR)
    c.size = clamp32(length / max_bytes_per_char(charsetnr));
  return c;
}

sql_column sql_describe_column(const st_mysql_field& field, bool blob_as_text) {
  return sql_describe_column(field.name, static_cast<unsigned>(field.type), field.length,
                             field.flags, field.decimals, field.charsetnr, blob_as_text);
}

std::vector<sql_column> sql_describe_columns(const st_mysql_field* fields, unsigned count) {
  TK_ASSERT(fields != nullptr || count == 0);
  const bool blob_as_text = sql_engine::instance().blob_as_text();
  std::vector<sql_column> columns;
  columns.reserve(count);
  for (unsigned i = 0; i < count; ++i)
    columns.push_back(sql_describe_column(fields[i], blob_as_text));
  return columns;
}

t_ftd sql_make_ftd(const sql_column& c) {
  tk_trace(2, "GOT FIELD: name=%s, type=%u, size=%lu", c.name.c_str(), c.type, c.length);
  if (c.type >= k_tiny_blob && c.type <= k_blob && c.vartype == VT_BSTR)
    tk_trace(2, "Change type from BLOB to TEXT");
  if (c.vartype == VT_DECIMAL)
    tk_trace(1, "Scale/precision: (%u,%lu)", c.decimals, c.length);
  return t_ftd(c.size, c.name, c.vartype, (c.flags & sql_not_null_flag) != 0,
               (c.flags & sql_auto_increment_flag) != 0, ole_variant(), c.hint);
}

namespace {

// b'0101' as MySQL lists the default of a BIT column.
bool parse_bit_literal(std::string_view text, std::uint64_t& out) {
  if (text.size() < 3 || (text[0] != 'b' && text[0] != 'B') || text[1] != '\'' ||
      text.back() != '\'')
    return false;
  out = 0;
  for (char ch : text.substr(2, text.size() - 3)) {
    if (ch != '0' && ch != '1')
      return false;
    out = (out << 1) | static_cast<std::uint64_t>(ch - '0');
  }
  return true;
}

}  // namespace

void sql_apply_default(t_ftd& ftd, std::string_view text) {
  if (!ftd.not_null && text.empty())
    return;
  tk_trace(2, "Default value's type: %08X", ftd.vartype);
  if (ftd.vartype == VT_DATE &&
      (text.empty() || text == "0000-00-00" || text == "0000-00-00 00:00:00")) {
    ftd.not_null = false;
    return;
  }
  std::uint64_t bits = 0;
  if (parse_bit_literal(text, bits) &&
      (ftd.vartype == VT_BOOL || ftd.vartype == VT_UI1 || ftd.vartype == VT_UI2 ||
       ftd.vartype == VT_UI4 || ftd.vartype == VT_UI8)) {
    // A BIT column's default is listed as a bit literal, not as a number.
    ftd.default_value = ole_variant::from_string(std::to_string(bits), ftd.vartype);
    if (ftd.vartype == VT_BOOL)
      ftd.default_value = ole_variant(bits != 0);
    return;
  }
  const VARTYPE vt = ole_is_quoted_type(ftd.vartype) ? VARTYPE(VT_BSTR) : ftd.vartype;
  ftd.default_value = ole_variant::from_string(text, vt);
}

ole_variant sql_get_variant(VARTYPE vartype, const char* text) {
  if (text == nullptr)
    return ole_variant();
  return ole_variant::from_string(text, vartype);
}

namespace {

// Reads exactly n digits at p.
bool digits(const char*& p, const char* end, int n, unsigned& out) {
  if (end - p < n)
    return false;
  unsigned v = 0;
  for (int i = 0; i < n; ++i) {
    const unsigned d = static_cast<unsigned>(p[i] - '0');
    if (d > 9)
      return false;
    v = v * 10 + d;
  }
  p += n;
  out = v;
  return true;
}

// ".f" to ".ffffff": milliseconds, the digits after the third dropped.
bool fraction(const char*& p, const char* end, unsigned& ms) {
  ms = 0;
  if (p == end)
    return true;
  if (*p != '.' || end - p < 2 || end - p > 7)
    return false;
  ++p;
  unsigned scale = 100;
  for (; p < end; ++p) {
    const unsigned d = static_cast<unsigned>(*p - '0');
    if (d > 9)
      return false;
    ms += d * scale;
    scale /= 10;
  }
  return true;
}

// "h:mm:ss[.ffffff]" with hour_digits digits of hours (returned in hours, the
// rest in t).
bool clock_time(const char*& p, const char* end, int hour_digits, unsigned& hours,
                ole_systemtime& t) {
  unsigned minute, second, ms;
  if (!digits(p, end, hour_digits, hours) || p == end || *p++ != ':' ||
      !digits(p, end, 2, minute) || p == end || *p++ != ':' || !digits(p, end, 2, second) ||
      !fraction(p, end, ms))
    return false;
  t.hour = static_cast<std::uint16_t>(hours);
  t.minute = static_cast<std::uint16_t>(minute);
  t.second = static_cast<std::uint16_t>(second);
  t.milliseconds = static_cast<std::uint16_t>(ms);
  return true;
}

// The server's own text of a DATE ("2005-08-29"), DATETIME or TIMESTAMP
// ("2005-08-29 10:11:12" with up to six fraction digits) read exactly: the
// fields as they stand (zero dates included), milliseconds truncated.
bool parse_date_time(std::string_view text, ole_systemtime& t) {
  const char* p = text.data();
  const char* end = p + text.size();
  unsigned year, month, day;
  if (!digits(p, end, 4, year) || p == end || *p++ != '-' || !digits(p, end, 2, month) ||
      p == end || *p++ != '-' || !digits(p, end, 2, day))
    return false;
  t = ole_systemtime{};
  t.year = static_cast<std::uint16_t>(year);
  t.month = static_cast<std::uint16_t>(month);
  t.day = static_cast<std::uint16_t>(day);
  if (p == end)
    return true;
  unsigned hours;
  return *p++ == ' ' && clock_time(p, end, 2, hours, t);
}

// A TIME's text as the instant 1899-12-30 plus the time (see the header).
bool assign_time(std::string_view text, ole_variant& v) {
  ole_variant time = sql_time_value(text);
  if (time.is_empty())
    return false;
  v = std::move(time);
  return true;
}

}  // namespace

bool sql_time_to_ole_date(std::string_view text, double& out) {
  const char* p = text.data();
  const char* end = p + text.size();
  const bool negative = p != end && *p == '-';
  if (negative)
    ++p;
  const char* colon =
      static_cast<const char*>(std::memchr(p, ':', static_cast<std::size_t>(end - p)));
  if (colon == nullptr || colon - p < 2 || colon - p > 3)
    return false;
  unsigned hours, minutes, seconds;
  if (!digits(p, end, static_cast<int>(colon - p), hours) || p == end || *p++ != ':' ||
      !digits(p, end, 2, minutes) || p == end || *p++ != ':' || !digits(p, end, 2, seconds) ||
      minutes > 59 || seconds > 59)
    return false;
  std::int64_t micro = 0;
  if (p != end) {
    if (*p++ != '.' || p == end || end - p > 6)
      return false;
    std::int64_t scale = 100000;
    for (; p < end; ++p, scale /= 10) {
      const unsigned d = static_cast<unsigned>(*p - '0');
      if (d > 9)
        return false;
      micro += d * scale;
    }
  }
  constexpr std::int64_t day = 86400000000;  // microseconds
  std::int64_t total = (std::int64_t{hours} * 3600 + minutes * 60 + seconds) * 1000000 + micro;
  if (negative)
    total = -total;
  // The day of the instant (rounded down) and its time of day.
  std::int64_t days = total / day;
  std::int64_t time_of_day = total % day;
  if (time_of_day < 0) {
    time_of_day += day;
    --days;
  }
  const double fraction = static_cast<double>(time_of_day) / static_cast<double>(day);
  out = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
  return true;
}

ole_variant sql_time_value(std::string_view text) {
  double date;
  if (!sql_time_to_ole_date(text, date))
    return ole_variant();
  // The breakdown of the whole second the instant falls in (its OLE date is
  // the day less the time of day before 1899-12-30, plus it after), with the
  // milliseconds of the fraction.
  constexpr double day_ms = 86400000.0;
  const double days = date >= 0 ? std::floor(date) : std::ceil(date);
  const double time_ms = std::floor(std::fabs(date - days) * day_ms + 1e-6);
  const double whole_ms = std::floor(time_ms / 1000.0) * 1000.0;
  const double second = days >= 0 ? days + whole_ms / day_ms : days - whole_ms / day_ms;
  ole_systemtime t;
  if (!ole_variant_time_to_system_time(second, t))
    return ole_variant::from_date(date);
  t.milliseconds = static_cast<std::uint16_t>(time_ms - whole_ms);
  return ole_variant::from_date(date, t);
}

namespace {

bool is_number_literal(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '-' || t[i] == '+'))
    ++i;
  const std::size_t first = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9')
    ++i;
  bool any = i > first;
  if (i < t.size() && t[i] == '.') {
    ++i;
    const std::size_t after = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
      ++i;
    any = any || i > after;
  }
  if (!any)
    return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
      ++i;
    const std::size_t exp = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
      ++i;
    if (i == exp)
      return false;
  }
  return i == t.size();
}

// 'text' with its quotes doubled or backslash-escaped, into out; false when
// the text is not one string literal.
bool unquote(std::string_view t, std::string& out) {
  if (t.size() < 2 || t.front() != '\'' || t.back() != '\'')
    return false;
  out.clear();
  const std::string_view body = t.substr(1, t.size() - 2);
  for (std::size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '\'') {
      if (i + 1 < body.size() && body[i + 1] == '\'') {
        out += '\'';
        ++i;
        continue;
      }
      return false;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == body.size())
      return false;
    switch (body[i]) {
      case '0':
        out += '\0';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'b':
        out += '\b';
        break;
      case 'Z':
        out += '\x1a';
        break;
      case '%':
      case '_':
        // Kept with their backslash, as in the server's own strings.
        out += '\\';
        out += body[i];
        break;
      default:
        out += body[i];
        break;
    }
  }
  return true;
}

std::string lower_without_blanks(std::string_view t) {
  std::string out;
  for (char c : t)
    if (c != ' ')
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// Whether the name, followed by nothing, "()" or "(digits)", is the text.
bool is_call(std::string_view t, std::string_view name, bool bare_allowed) {
  if (t.substr(0, name.size()) != name)
    return false;
  t.remove_prefix(name.size());
  if (t.empty())
    return bare_allowed;
  if (t.front() != '(' || t.back() != ')')
    return false;
  for (char c : t.substr(1, t.size() - 2))
    if (c < '0' || c > '9')
      return false;
  return true;
}

// The moment of insertion an expression default stands for, or 0.
std::uint8_t default_moment_of(std::string_view expression) {
  const std::string t = lower_without_blanks(expression);
  for (std::string_view name : {"current_timestamp", "localtime", "localtimestamp"})
    if (is_call(t, name, true))
      return udb_default_now;
  if (is_call(t, "now", false))
    return udb_default_now;
  if (is_call(t, "current_date", true) || is_call(t, "curdate", false))
    return udb_default_today;
  return 0;
}

}  // namespace

sql_default sql_read_quoted_default(const char* text) {
  sql_default def;
  if (text == nullptr)
    return def;
  const std::string_view t(text);
  if (t == "NULL" || t == "null")
    return def;
  if (unquote(t, def.text) || is_number_literal(t) ||
      (t.size() >= 3 && (t[0] == 'b' || t[0] == 'B') && t[1] == '\'' && t.back() == '\'')) {
    if (t.front() != '\'')
      def.text = t;
    def.what = sql_default::kind::literal;
    return def;
  }
  def.what = sql_default::kind::expression;
  def.text = t;
  return def;
}

sql_default sql_read_plain_default(const char* text, std::string_view extra) {
  sql_default def;
  if (text == nullptr)
    return def;
  def.text = text;
  def.what = extra.find("DEFAULT_GENERATED") != std::string_view::npos
                 ? sql_default::kind::expression
                 : sql_default::kind::literal;
  return def;
}

void sql_apply_default(t_ftd& ftd, const sql_default& def) {
  const bool time = ftd.vartype == VT_DATE && ftd.type_hint == udb_hint_time;
  if (ftd.vartype == VT_DATE && !time && def.what != sql_default::kind::none) {
    // CURRENT_TIMESTAMP is listed as it stands by MySQL, as an expression by
    // MariaDB; no date literal reads the same.
    if (const std::uint8_t moment = default_moment_of(def.text)) {
      ftd.default_moment = moment;
      return;
    }
  }
  switch (def.what) {
    case sql_default::kind::none:
      // No value, not even the empty text; a date column keeps the rule that
      // a NOT NULL column without a default loses its flag.
      if (ftd.vartype == VT_DATE)
        sql_apply_default(ftd, std::string_view());
      return;
    case sql_default::kind::expression:
      tk_trace(2, "Default expression not carried over: %s", def.text.c_str());
      return;
    case sql_default::kind::literal:
      break;
  }
  if (time && !def.text.empty()) {
    ftd.default_value = sql_time_value(def.text);
    return;
  }
  if (ftd.vartype == VT_BLOB || ftd.vartype == VT_BLOB_OBJECT ||
      (ftd.vartype == VT_BSTR && def.text.empty())) {
    ftd.default_value = ole_variant(std::string_view(def.text));
    return;
  }
  sql_apply_default(ftd, std::string_view(def.text));
}

void sql_field::assign(const sql_column& c, const char* data, unsigned long length) {
  ole_variant& v = value();
  if (data == nullptr) {
    size = 0;
    v.clear();
    return;
  }
  size = clamp32(length);
  const std::string_view text(data, length);
  switch (c.kind) {
    case sql_value_kind::text:
      v.attach_string(text);
      break;
    case sql_value_kind::text_cut:
      v.attach_string(std::string_view(data, strnlen(data, length)));
      break;
    case sql_value_kind::bytes:
      v.attach_binary(data, length);
      break;
    case sql_value_kind::bit_bool:
    case sql_value_kind::bit_uint: {
      std::uint64_t bits = 0;
      for (unsigned long i = 0; i < length; ++i)
        bits = (bits << 8) | static_cast<unsigned char>(data[i]);
      switch (c.vartype) {
        case VT_BOOL:
          v = ole_variant(bits != 0);
          break;
        case VT_UI1:
          v = ole_variant(static_cast<unsigned char>(bits));
          break;
        case VT_UI2:
          v = ole_variant(static_cast<unsigned short>(bits));
          break;
        case VT_UI4:
          v = ole_variant(static_cast<unsigned int>(bits));
          break;
        default:
          v = ole_variant(static_cast<unsigned long long>(bits));
          break;
      }
      break;
    }
    case sql_value_kind::date: {
      ole_systemtime t;
      if (c.type == k_time ? assign_time(text, v) : parse_date_time(text, t)) {
        if (c.type != k_time)
          v.set_date(t);
      } else {
        v.assign_from_string(text, VT_DATE);
      }
      break;
    }
    default:
      // Numbers and decimals: the text read as the column's type.
      v.assign_from_string(text, c.vartype);
      break;
  }
}

sql_binary_form sql_binary_form_of(const sql_column& c) {
  switch (c.type) {
    case k_tiny:
    case k_short:
    case k_long:
    case k_int24:
    case k_longlong:
    case k_year:
      return sql_binary_form::integer;
    case k_double:
      return sql_binary_form::real;
    case k_date:
    case k_datetime:
    case k_timestamp:
      return sql_binary_form::date;
    case k_decimal:
    case k_newdecimal:
    case k_varchar:
    case k_bit:
    case k_json:
    case k_enum:
    case k_set:
    case k_var_string:
    case k_string:
    case k_geometry:
      return sql_binary_form::bytes;
    default:
      return c.type >= k_tiny_blob && c.type <= k_blob ? sql_binary_form::bytes
                                                       : sql_binary_form::none;
  }
}

void sql_field::assign_integer(const sql_column& c, std::int64_t number, std::uint32_t length) {
  size = length;
  value().set_integer(c.vartype, number);
}

void sql_field::assign_real(double real) {
  size = sizeof real;
  value() = ole_variant(real);
}

void sql_field::assign_date(const ole_systemtime& time) {
  size = sizeof(double);
  value().set_date(time);
}

sql_record::sql_record(const std::vector<sql_column>& columns) {
  fields_.reserve(columns.size());
  for (const sql_column& c : columns)
    emplace<sql_field>(c.name);
}

void sql_record::fill(const std::vector<sql_column>& columns, char** data,
                      const unsigned long* lengths) {
  TK_ASSERT(columns.size() == fields_.size());
  for (std::size_t i = 0; i < columns.size(); ++i)
    field(i).assign(columns[i], data[i], lengths[i]);
}
