// Column types and values on their way into an Access table.
//
// Access knows fewer types than MySQL: the driver maps every column type (an
// OLE VARTYPE code, t_ftd) to one of Access's field types, turns the values
// Access cannot take as they are (64-bit and unsigned integers, signed bytes)
// into ones it can, and writes the MySQL zero date as the zero point of
// Access dates. Field types are the Jet engine's column types (DAO's field
// type codes, Decimal apart).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "jet/value.h"
#include "ole/ole_variant.h"
#include "udb/udb_schema.h"

// Longest Text and Binary field; longer columns become Memo / Long Binary.
inline constexpr std::uint32_t dao_max_text_size = 255;
// Index limits of an Access table.
inline constexpr std::size_t dao_max_index_fields = 10;
inline constexpr std::size_t dao_max_indexes = 32;

// The type rule: for each source type (an OLE vartype), the Access field type
// its columns get and how its values are widened on their way into that
// field. Access has no field for signed bytes, unsigned integers or 64-bit
// integers, and its Double is the nearest it has for DECIMAL: those values
// become the wider type (the nearest double for 64-bit integers beyond 2^53).
// Both the rows and the columns' default values go through this table.
enum class dao_widening : std::uint8_t {
  none,            // the value is stored as it is
  integer,         // the same number in the wider integer field
  nearest_double,  // the nearest double
};

struct dao_type_rule {
  VARTYPE vartype;
  jet::data_type type;        // the field type (of a text or bytes column of 1 to 255)
  jet::data_type long_type;   // a text or bytes column of no size or longer: Memo, OLE Object
  jet::data_type exact_type;  // with exact_int64: Decimal for 64-bit integers
  dao_widening widening;
};

inline constexpr dao_type_rule dao_type_rules[] = {
    // clang-format off
    // vartype         type                        long_type                   exact_type                  widening
    {VT_BOOL,        jet::data_type::boolean,      jet::data_type::boolean,      jet::data_type::boolean,      dao_widening::none},
    {VT_UI1,         jet::data_type::byte,         jet::data_type::byte,         jet::data_type::byte,         dao_widening::none},
    {VT_I1,          jet::data_type::integer,      jet::data_type::integer,      jet::data_type::integer,      dao_widening::integer},
    {VT_I2,          jet::data_type::integer,      jet::data_type::integer,      jet::data_type::integer,      dao_widening::none},
    {VT_UI2,         jet::data_type::long_integer, jet::data_type::long_integer, jet::data_type::long_integer, dao_widening::integer},
    {VT_I4,          jet::data_type::long_integer, jet::data_type::long_integer, jet::data_type::long_integer, dao_widening::none},
    {VT_UI4,         jet::data_type::double_,      jet::data_type::double_,      jet::data_type::double_,      dao_widening::nearest_double},
    {VT_I8,          jet::data_type::double_,      jet::data_type::double_,      jet::data_type::numeric,      dao_widening::nearest_double},
    {VT_UI8,         jet::data_type::double_,      jet::data_type::double_,      jet::data_type::numeric,      dao_widening::nearest_double},
    {VT_R4,          jet::data_type::single,       jet::data_type::single,       jet::data_type::single,       dao_widening::none},
    {VT_R8,          jet::data_type::double_,      jet::data_type::double_,      jet::data_type::double_,      dao_widening::none},
    {VT_DECIMAL,     jet::data_type::double_,      jet::data_type::double_,      jet::data_type::double_,      dao_widening::nearest_double},
    {VT_CY,          jet::data_type::currency,     jet::data_type::currency,     jet::data_type::currency,     dao_widening::none},
    {VT_DATE,        jet::data_type::date_time,    jet::data_type::date_time,    jet::data_type::date_time,    dao_widening::none},
    {VT_BSTR,        jet::data_type::text,         jet::data_type::memo,         jet::data_type::text,         dao_widening::none},
    {VT_BLOB,        jet::data_type::binary,       jet::data_type::long_binary,  jet::data_type::binary,       dao_widening::none},
    {VT_BLOB_OBJECT, jet::data_type::binary,       jet::data_type::long_binary,  jet::data_type::binary,       dao_widening::none},
    // clang-format on
};

// The rule of a vartype, or null for a type Access cannot take.
constexpr const dao_type_rule* dao_type_rule_of(VARTYPE vt) {
  for (const dao_type_rule& rule : dao_type_rules)
    if (rule.vartype == vt)
      return &rule;
  return nullptr;
}

// The Access field type of a column, by the type rule: the long type for a
// text or bytes column of size 0 or above 255. Any other vartype throws
// ole_type_exception (level 1). With `exact_int64` (Access 2000, which has an
// exact Decimal type of 28 digits), 64-bit integer columns take the exact
// type, so that no 64-bit integer is rounded.
jet::data_type get_dao_type(const t_ftd& column, bool exact_int64 = false);

// The Decimal precision that holds every value of a 64-bit integer column:
// 19 digits signed, 20 unsigned.
inline int dao_int64_precision(VARTYPE vt) {
  return vt == VT_UI8 ? 20 : 19;
}

// The vartype of the values of an Access field type (the reverse map, used
// when a table's definition is read back): Decimal reads as VT_R8, Text and
// Memo as VT_BSTR, every other unknown type as VT_BLOB.
VARTYPE get_variant_type(jet::data_type type);

// A number as the type rule widens it: an integer, or a double. Null for a
// value that is not a number (Boolean and currency values, which Access
// stores as they are, included).
struct dao_number {
  bool is_integer = true;
  std::int64_t integer = 0;
  double real = 0;
  double as_double() const { return is_integer ? static_cast<double>(integer) : real; }
};

namespace dao_detail {
template <VARTYPE VT, typename T>
constexpr dao_number widen(T value) {
  constexpr dao_widening widening = dao_type_rule_of(VT)->widening;
  if constexpr (widening == dao_widening::nearest_double || std::is_floating_point_v<T>)
    return {false, 0, static_cast<double>(value)};
  else
    return {true, static_cast<std::int64_t>(value), 0};
}
double decimal_to_double(const ole_variant& value);
}  // namespace dao_detail

// The number a value stands for in its Access field, widened by the type
// rule of its vartype; nothing for a value of another type.
inline std::optional<dao_number> dao_widened_number(const ole_variant& v) {
  using dao_detail::widen;
  switch (v.vt()) {
    case VT_I1:
      return widen<VT_I1>(static_cast<signed char>(v.get_i1()));
    case VT_UI1:
      return widen<VT_UI1>(v.get_ui1());
    case VT_I2:
      return widen<VT_I2>(v.get_i2());
    case VT_UI2:
      return widen<VT_UI2>(v.get_ui2());
    case VT_I4:
      return widen<VT_I4>(v.get_i4());
    case VT_UI4:
      return widen<VT_UI4>(v.get_ui4());
    case VT_I8:
      return widen<VT_I8>(v.get_i8());
    case VT_UI8:
      return widen<VT_UI8>(v.get_ui8());
    case VT_R4:
      return widen<VT_R4>(v.get_r4());
    case VT_R8:
      return widen<VT_R8>(v.get_r8());
    case VT_DECIMAL:
      return widen<VT_DECIMAL>(dao_detail::decimal_to_double(v));
    default:
      return std::nullopt;
  }
}

// Whether an index may hold the column: Access does not index Memo, Binary or
// Long Binary fields.
bool dao_is_indexable(const t_ftd& column);

// A text default made into the quoted literal Access takes as a default
// expression: "text" when the text has no double quote; 'text' when it has
// double quotes but no single quote; with both, in double quotes with every
// double quote inside written twice (Access reads "" as one).
std::string quote_def_value(std::string_view text);

// A value of a type Access has no field for (a widening other than none in
// the type rule), as the wider type: VT_R8 for the nearest double, VT_I2 or
// VT_I4 for the wider integer. Any other type gives VT_EMPTY.
ole_variant dao_get_valid_variant(const ole_variant& value);
// True for the types dao_get_valid_variant converts.
constexpr bool dao_needs_valid_variant(VARTYPE vt) {
  const dao_type_rule* rule = dao_type_rule_of(vt);
  return rule != nullptr && rule->widening != dao_widening::none;
}

// The default of a new Access field as the expression text Access stores, or
// nothing when the column has none. It is what Access must insert to store the
// value MySQL inserts, written for the field's Access type (get_dao_type):
//   Yes/No             True or False
//   Byte, Integer,     the number's digits; Double the nearest double of the
//   Long, Single,      value (as a row's BIGINT, INT UNSIGNED or DECIMAL
//   Double             becomes), Single the nearest float, each in the
//                      shortest text that reads back the same (whole numbers
//                      in plain digits, 4000000001)
//   Currency, Decimal  the exact digits of the value
//   Date/Time          #yyyy-mm-dd hh:mm:ss# (#yyyy-mm-dd# at midnight) to the
//                      second, as a row's date is stored (the zero date is
//                      1899-12-30); a TIME's instant (1899-12-30 plus the
//                      time) with a fraction of a second as its OLE date
//                      number, the only form that keeps the fraction; Now() or
//                      Date() for the moment of insertion (default_moment)
//   Text, Memo         the quoted literal (quote_def_value), the empty text too
//   Binary, OLE        none: Access has no literal of bytes
// A date text that is no valid date gets none. `exact_int64`: as for
// get_dao_type (a 64-bit integer column is a Decimal field).
std::optional<std::string> dao_default_expression(const t_ftd& column, bool exact_int64 = false);

// The zero-date rule: MySQL's zero date 0000-00-00 (alone or with a time) is
// the day 1899-12-30, the zero point of Access dates, keeping the time. A date
// value that holds no such zero date is returned unchanged. Writes into out
// and returns it, or returns &value when nothing changes.
const ole_variant* dao_fix_zero_date(const ole_variant& value, ole_variant& out);
