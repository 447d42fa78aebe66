#include "dao/dao_types.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "ole/ole_date.h"
#include "ole/ole_exception.h"
#include "ole/ole_number.h"
#include "tk/tk_trace.h"

jet::data_type get_dao_type(const t_ftd& column, bool exact_int64) {
  const dao_type_rule* rule = dao_type_rule_of(column.vartype);
  if (rule == nullptr)
    throw ole_type_exception();
  if (exact_int64 && rule->exact_type != rule->type)
    return rule->exact_type;
  const bool short_size = column.size > 0 && column.size <= dao_max_text_size;
  return short_size ? rule->type : rule->long_type;
}

VARTYPE get_variant_type(jet::data_type type) {
  switch (type) {
    case jet::data_type::boolean:
      return VT_BOOL;
    case jet::data_type::byte:
      return VT_UI1;
    case jet::data_type::integer:
      return VT_I2;
    case jet::data_type::long_integer:
      return VT_I4;
    case jet::data_type::currency:
      return VT_CY;
    case jet::data_type::single:
      return VT_R4;
    case jet::data_type::double_:
    case jet::data_type::numeric:
      return VT_R8;
    case jet::data_type::date_time:
      return VT_DATE;
    case jet::data_type::text:
    case jet::data_type::memo:
      return VT_BSTR;
    default:
      return VT_BLOB;
  }
}

double dao_detail::decimal_to_double(const ole_variant& value) {
  return ole_r8_from_dec(value.get_decimal());
}

bool dao_is_indexable(const t_ftd& column) {
  switch (column.vartype) {
    case VT_BLOB:
    case VT_BLOB_OBJECT:
      return false;
    case VT_BSTR:
      // Size 0 (no limit) is a Memo field as much as a size above 255.
      return column.size > 0 && column.size <= dao_max_text_size;
    default:
      return true;
  }
}

std::string quote_def_value(std::string_view text) {
  tk_trace(1, "dao_schema_initializer::quote_def_value(%.*s)", static_cast<int>(text.size()),
           text.data());
  const bool has_double = text.find('"') != std::string_view::npos;
  const bool has_single = text.find('\'') != std::string_view::npos;
  std::string out;
  out.reserve(text.size() + 2);
  if (has_double && !has_single) {
    out += '\'';
    out += text;
    out += '\'';
    return out;
  }
  out += '"';
  for (char c : text) {
    // A double quote inside is written twice, as Access reads it.
    if (c == '"')
      out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// The widened number of the type rule, as the variant of the wider type
// (the nearest value of the value's decimal text read back as that type).
ole_variant dao_get_valid_variant(const ole_variant& value) {
  tk_trace(1, "dao_get_valid_variant");
  ole_variant result;
  const dao_type_rule* rule = dao_type_rule_of(value.vt());
  if (rule != nullptr && rule->widening != dao_widening::none) {
    const dao_number n = *dao_widened_number(value);
    if (!n.is_integer)
      result = ole_variant(n.real);
    else if (rule->type == jet::data_type::integer)
      result = ole_variant(static_cast<short>(n.integer));
    else
      result = ole_variant(static_cast<int>(n.integer));
  }
  tk_trace(1, ">>> %s", result.to_string().c_str());
  return result;
}

namespace {

// The shortest text that reads back as the same number; a whole number below
// 10^21 in plain digits (4000000000, not 4e+09), an exponent as Access
// writes it (1E+300).
template <typename T>
std::string number_text(T value) {
  char buf[48];
  const double d = static_cast<double>(value);
  if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e21) {
    std::snprintf(buf, sizeof buf, "%.0f", d);
    return buf;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, r.ptr);
  const std::size_t e = text.find('e');
  if (e != std::string::npos)
    text[e] = 'E';
  return text;
}

// The number a numeric default stands for, widened by the type rule as the
// rows' values of the same type are (64-bit integers and decimals to the
// nearest double); currency and Boolean values as the numbers they hold.
std::optional<double> number_of(const ole_variant& v) {
  if (const std::optional<dao_number> n = dao_widened_number(v))
    return n->as_double();
  switch (v.vt()) {
    case VT_CY:
      return static_cast<double>(v.get_cy().int64) / 10000.0;
    case VT_BOOL:
      return v.get_bool() ? -1.0 : 0.0;
    default:
      return std::nullopt;
  }
}

bool is_exact_number(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_DECIMAL:
    case VT_CY:
      return true;
    default:
      return false;
  }
}

// An OLE date as an Access date literal (#1899-12-29 22:30:00#, the time left
// out at midnight) when it falls on a whole second, which is all a literal
// can hold; otherwise as the number, which Access takes as that date.
std::optional<std::string> date_expression(double date) {
  ole_systemtime t;
  double whole = 0;
  if (!ole_variant_time_to_system_time(date, t) || !ole_system_time_to_variant_time(t, whole))
    return std::nullopt;
  if (std::fabs(whole - date) * 86400.0 > 5e-7)
    return number_text(date);
  char buf[48];
  if (t.hour == 0 && t.minute == 0 && t.second == 0)
    std::snprintf(buf, sizeof buf, "#%04u-%02u-%02u#", t.year, t.month, t.day);
  else
    std::snprintf(buf, sizeof buf, "#%04u-%02u-%02u %02u:%02u:%02u#", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
  return std::string(buf);
}

// A date default given as the server's text: the date, and the time to the
// second (fractions are cut, as a row's value is); a zero date is the zero
// point of Access dates, as in a row.
std::optional<std::string> date_text_expression(std::string text) {
  const std::size_t colon = text.rfind(':');
  const std::size_t point = text.rfind('.');
  if (colon != std::string::npos && point != std::string::npos && point > colon)
    text.erase(point);
  const ole_date parsed(text);
  tk_trace(1, "After canonization: %s", parsed.to_string().c_str());
  if (!parsed.is_valid())
    return std::nullopt;
  ole_systemtime t = parsed.time;
  t.milliseconds = 0;
  if (t.year == 0 && t.month == 0 && t.day == 0) {
    t.year = 1899;
    t.month = 12;
    t.day = 30;
  }
  double date;
  if (!ole_system_time_to_variant_time(t, date))
    return std::nullopt;
  return date_expression(date);
}

}  // namespace

std::optional<std::string> dao_default_expression(const t_ftd& column, bool exact_int64) {
  if (column.vartype == VT_DATE && column.default_moment != 0) {
    // The moment of insertion, which Access reads from the clock as MySQL does.
    return std::string(
        column.default_moment == udb_default_today || column.type_hint == udb_hint_date ? "Date()"
                                                                                        : "Now()");
  }
  const ole_variant& def = column.default_value;
  if (def.is_empty() || def.is_null())
    return std::nullopt;
  const std::string text = def.to_string();
  tk_trace(1, "Putting default value: (%d, %s)", def.vt(), text.c_str());
  // What Access must insert follows the field's type: every digit that type
  // holds, the same nearest value a row's number becomes.
  switch (get_dao_type(column, exact_int64)) {
    case jet::data_type::boolean:
      if (!number_of(def) && def.vt() != VT_BOOL)
        return std::nullopt;
      return std::string(def.to_bool() ? "True" : "False");
    case jet::data_type::byte:
    case jet::data_type::integer:
    case jet::data_type::long_integer:
      if (is_exact_number(def.vt()) && def.vt() != VT_DECIMAL && def.vt() != VT_CY)
        return text;
      if (const std::optional<double> n = number_of(def))
        return number_text(*n);
      return std::nullopt;
    case jet::data_type::single:
      if (const std::optional<double> n = number_of(def))
        return number_text(static_cast<float>(*n));
      return std::nullopt;
    case jet::data_type::currency:
    case jet::data_type::numeric:
      // Exact types: the value's own digits.
      if (is_exact_number(def.vt()))
        return text;
      if (const std::optional<double> n = number_of(def))
        return number_text(*n);
      return std::nullopt;
    case jet::data_type::date_time:
      tk_trace(1, "Got DATE def value");
      if (def.vt() == VT_DATE && def.has_date())
        return date_expression(def.get_date());
      if (def.vt() != VT_BSTR)
        return std::nullopt;
      return date_text_expression(text);
    case jet::data_type::text:
    case jet::data_type::memo:
      if (def.vt() != VT_BSTR)
        return text.empty() ? std::nullopt : std::optional<std::string>(quote_def_value(text));
      return quote_def_value(def.get_string());
    case jet::data_type::binary:
    case jet::data_type::long_binary:
      // Access has no literal of bytes: a text default would be stored as
      // characters, not as the column's bytes.
      return std::nullopt;
    case jet::data_type::double_:
    default:
      if (const std::optional<double> n = number_of(def))
        return number_text(*n);
      return std::nullopt;
  }
}

const ole_variant* dao_fix_zero_date(const ole_variant& value, ole_variant& out) {
  if (value.vt() != VT_DATE || value.has_date())
    return &value;
  const ole_systemtime& t = value.get_systemtime();
  if (t.year != 0 || t.month != 0 || t.day != 0)
    return &value;
  tk_trace(1, "Null date has been found");
  // Day 0 of OLE dates is 1899-12-30: the date is the time of day alone, as a
  // fraction of a day (a MySQL TIME beyond 24 hours runs on into the next days).
  const double seconds = t.hour * 3600.0 + t.minute * 60.0 + t.second;
  out = ole_variant::from_date(seconds / 86400.0);
  return &out;
}
