// Field type descriptors (t_ftd) and table schemas (udb_schema).
//
// A column is described by its type (a VARTYPE code), size, flags, default
// value and a type hint; a table by the ordered list of its columns. The
// source driver builds a schema per table, the destination driver turns it
// into a table definition, and the conversion checks with conform_to whether
// the rows of a source table can be appended to an existing destination table.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "ole/ole_variant.h"

class udb_field;

// The integer group: VT_BOOL, VT_I1, VT_I2, VT_I4, VT_I8, VT_UI1, VT_UI2,
// VT_UI4, VT_UI8. The numeric group adds VT_R4, VT_R8, VT_DECIMAL and VT_CY.
bool udb_is_integer(VARTYPE vt);
bool udb_is_numeric(VARTYPE vt);

// Type hints set by the source driver and kept by the destination.
inline constexpr std::int32_t udb_hint_datetime = 1;  // VT_DATE columns
inline constexpr std::int32_t udb_hint_date = 2;
inline constexpr std::int32_t udb_hint_time = 3;
inline constexpr std::int32_t udb_hint_signed = 1;  // 64-bit integer columns
inline constexpr std::int32_t udb_hint_unsigned = 2;
// A date column's default that is the moment a row is inserted (t_ftd's
// default_moment): its date and time, or its date alone.
inline constexpr std::uint8_t udb_default_now = 1;
inline constexpr std::uint8_t udb_default_today = 2;
// Exact decimal columns: precision * 256 + scale.
inline constexpr std::int32_t udb_decimal_hint(int precision, int scale) {
  return precision * 256 + scale;
}

struct t_ftd {
  t_ftd() = default;
  t_ftd(std::uint32_t size, std::string name, VARTYPE vartype, bool not_null = false,
        bool auto_increment = false, ole_variant default_value = {}, std::int32_t type_hint = 0);
  // Size, name, flags and vartype (get_vartype) taken from a record's field.
  t_ftd(const udb_field& field, ole_variant default_value = {}, std::int32_t type_hint = 0);

  // Same type: VT_DECIMAL and VT_CY are equal to each other; texts only with
  // equal sizes; names, flags, defaults and hints are not compared.
  bool operator==(const t_ftd& other) const;
  // Whether values of this (source) column can be stored in the destination
  // column: equal types; with room for them (destination size 0 or larger),
  // text into text or binary and binary into text; any number into VT_R8, any
  // number but VT_R8 into VT_R4; VT_R4 to and from VT_CY / VT_DECIMAL;
  // VT_BOOL into VT_I1 / VT_I2; VT_I1 / VT_UI1 into VT_I2; 8- and 16-bit
  // integers into VT_I4; integers but VT_UI8 into VT_I8; integers into VT_UI8;
  // VT_DATE to and from 19-character text.
  bool conform_to(const t_ftd& destination) const;
  bool is_integer() const { return udb_is_integer(vartype); }
  bool is_numeric() const { return udb_is_numeric(vartype); }

  // For text the maximum length in characters, for other types the source's
  // display length; 0 means no limit where a limit matters (long texts, BLOBs).
  std::uint32_t size = 0;
  std::string name;
  VARTYPE vartype = VT_EMPTY;
  bool auto_increment = false;
  bool not_null = false;
  ole_variant default_value;  // VT_EMPTY: no default
  // udb_default_now / udb_default_today for a VT_DATE column whose default is
  // taken when a row is inserted (default_value is then empty); else 0.
  std::uint8_t default_moment = 0;
  // VT_DATE: udb_hint_datetime / _date / _time; 64-bit integers:
  // udb_hint_signed / _unsigned; exact decimals: udb_decimal_hint; else 0.
  std::int32_t type_hint = 0;
};

// The columns of a table in order. Columns are appended by the drivers and
// never removed; references to them stay valid as further columns are
// appended. Name lookups are case-insensitive (tk_compare_nocase) and take the
// first match.
class udb_schema {
 public:
  using const_iterator = std::deque<t_ftd>::const_iterator;

  t_ftd& append(t_ftd field);

  std::size_t size() const { return fields_.size(); }
  bool empty() const { return fields_.empty(); }
  t_ftd& operator[](std::size_t i) { return fields_[i]; }
  const t_ftd& operator[](std::size_t i) const { return fields_[i]; }
  const_iterator begin() const { return fields_.begin(); }
  const_iterator end() const { return fields_.end(); }

  // Whether a column of that name exists.
  bool find_field(std::string_view name) const;
  // The column of that name; an internal error when there is none (ask
  // find_field first when a name may be missing).
  t_ftd& get_field(std::string_view name);
  const t_ftd& get_field(std::string_view name) const;
  std::uint32_t get_field_size(std::string_view name) const;
  VARTYPE get_field_type(std::string_view name) const;

  // Same number of columns and every source column conforms to the
  // destination column at the same position (names are not compared).
  bool conform_to(const udb_schema& destination) const;

 private:
  std::deque<t_ftd> fields_;
};
