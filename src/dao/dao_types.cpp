#include "dao/dao_types.h"

#include <charconv>
#include <cstdint>

#include "ole/ole_date.h"
#include "ole/ole_exception.h"
#include "ole/ole_number.h"
#include "tk/tk_trace.h"

int get_dao_type(const t_ftd& column, bool exact_int64) {
  const bool short_size = column.size > 0 && column.size <= dao_max_text_size;
  switch (column.vartype) {
    case VT_I8:
    case VT_UI8:
      return exact_int64 ? dbDecimal : dbDouble;
    case VT_I2:
    case VT_I1:
      return dbInteger;
    case VT_I4:
    case VT_UI2:
      return dbLong;
    case VT_UI1:
      return dbByte;
    case VT_R4:
      return dbSingle;
    case VT_R8:
    case VT_DECIMAL:
    case VT_UI4:
      return dbDouble;
    case VT_CY:
      return dbCurrency;
    case VT_DATE:
      return dbDate;
    case VT_BSTR:
      return short_size ? dbText : dbMemo;
    case VT_BOOL:
      return dbBoolean;
    case VT_BLOB:
    case VT_BLOB_OBJECT:
      return short_size ? dbBinary : dbLongBinary;
    default:
      throw ole_type_exception();
  }
}

VARTYPE get_variant_type(int dao_type) {
  switch (dao_type) {
    case dbBoolean:
      return VT_BOOL;
    case dbByte:
      return VT_UI1;
    case dbInteger:
      return VT_I2;
    case dbLong:
      return VT_I4;
    case dbCurrency:
      return VT_CY;
    case dbSingle:
      return VT_R4;
    case dbDouble:
    case dbNumeric:
    case dbDecimal:
    case dbFloat:
      return VT_R8;
    case dbDate:
    case dbTime:
      return VT_DATE;
    case dbText:
    case dbMemo:
      return VT_BSTR;
    default:
      return VT_BLOB;
  }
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
  for (char c : text)
    out += c == '"' ? '\'' : c;
  out += '"';
  return out;
}

// The conversions are those of the value's decimal text read back as the wider
// type; reading the integer directly gives the same nearest value without the
// text in between (every row's BIGINT passes here).
ole_variant dao_get_valid_variant(const ole_variant& value) {
  tk_trace(1, "dao_get_valid_variant");
  ole_variant result;
  switch (value.vt()) {
    case VT_I8:
      tk_trace(1, "Converting BIGINT value to double");
      result = ole_variant(static_cast<double>(value.get_i8()));
      break;
    case VT_UI8:
      tk_trace(1, "Converting BIGINT value to double");
      result = ole_variant(static_cast<double>(value.get_ui8()));
      break;
    case VT_UI2:
      tk_trace(1, "Converting VT_UI2 value to integer");
      result = ole_variant(static_cast<int>(value.get_ui2()));
      break;
    case VT_UI4:
      tk_trace(1, "Converting VT_UI4 value to double");
      result = ole_variant(static_cast<double>(value.get_ui4()));
      break;
    case VT_I1:
      tk_trace(1, "Converting VT_I1 value to short");
      result = ole_variant(static_cast<short>(static_cast<signed char>(value.get_i1())));
      break;
    default:
      break;
  }
  tk_trace(1, ">>> %s", result.to_string().c_str());
  return result;
}

namespace {

template <typename T>
std::string shortest_text(T value) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

// The text Access stores for a default given as a value (what converting the
// value to a string gives: the shortest exact form of numbers).
std::optional<std::string> value_expression(const ole_variant& v) {
  switch (v.vt()) {
    case VT_EMPTY:
    case VT_NULL:
      return std::nullopt;
    case VT_R4:
      return shortest_text(v.get_r4());
    case VT_R8:
      return shortest_text(v.get_r8());
    case VT_BOOL:
      return std::string(v.get_bool() ? "True" : "False");
    default: {
      std::string text = v.to_string();
      if (text.empty())
        return std::nullopt;
      return text;
    }
  }
}

}  // namespace

std::optional<std::string> dao_default_expression(const t_ftd& column) {
  const ole_variant& def = column.default_value;
  if (def.is_empty() || def.is_null())
    return std::nullopt;
  std::string text = def.to_string();
  if (text.empty())
    return std::nullopt;
  tk_trace(1, "Putting default value: (%d, %s)", def.vt(), text.c_str());
  if (dao_needs_valid_variant(def.vt()))
    return value_expression(dao_get_valid_variant(def));
  if (column.vartype == VT_BSTR || column.vartype == VT_DATE) {
    if (column.vartype == VT_DATE) {
      tk_trace(1, "Got DATE def value");
      std::string canonical = ole_date(text).to_string();
      tk_trace(1, "After canonization: %s", canonical.c_str());
      if (canonical.empty())
        return std::nullopt;
    }
    return quote_def_value(text);
  }
  return value_expression(def);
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
