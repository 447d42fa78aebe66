// Column types and values on their way into an Access table.
//
// Access knows fewer types than MySQL: the driver maps every column type (an
// OLE VARTYPE code, t_ftd) to one of Access's field types, turns the values
// Access cannot take as they are (64-bit and unsigned integers, signed bytes)
// into ones it can, and writes the MySQL zero date as the zero point of
// Access dates. Field type codes are DAO's, which are also the codes the Jet
// engine stores for its columns.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ole/ole_variant.h"
#include "udb/udb_schema.h"

// Access field types (DAO's DataTypeEnum).
inline constexpr int dbBoolean = 1;
inline constexpr int dbByte = 2;
inline constexpr int dbInteger = 3;
inline constexpr int dbLong = 4;
inline constexpr int dbCurrency = 5;
inline constexpr int dbSingle = 6;
inline constexpr int dbDouble = 7;
inline constexpr int dbDate = 8;
inline constexpr int dbBinary = 9;
inline constexpr int dbText = 10;
inline constexpr int dbLongBinary = 11;
inline constexpr int dbMemo = 12;
inline constexpr int dbGUID = 15;
inline constexpr int dbNumeric = 19;
inline constexpr int dbDecimal = 20;
inline constexpr int dbFloat = 21;
inline constexpr int dbTime = 22;

// Field attribute of a counter (auto-increment) column.
inline constexpr int dbAutoIncrField = 16;

// Longest Text and Binary field; longer columns become Memo / Long Binary.
inline constexpr std::uint32_t dao_max_text_size = 255;
// Index limits of an Access table.
inline constexpr std::size_t dao_max_index_fields = 10;
inline constexpr std::size_t dao_max_indexes = 32;

// The Access field type of a column, from its vartype and size:
//   VT_I2, VT_I1 -> dbInteger; VT_I4, VT_UI2 -> dbLong; VT_UI1 -> dbByte;
//   VT_R4 -> dbSingle; VT_R8, VT_DECIMAL, VT_UI4, VT_I8, VT_UI8 -> dbDouble;
//   VT_CY -> dbCurrency; VT_DATE -> dbDate; VT_BOOL -> dbBoolean;
//   VT_BSTR -> dbText when 0 < size < 256, else dbMemo;
//   VT_BLOB, VT_BLOB_OBJECT -> dbBinary when 0 < size < 256, else dbLongBinary.
// Any other vartype throws ole_type_exception (level 1).
// With `exact_int64` (Access 2000, which has an exact Decimal type of 28
// digits), VT_I8 and VT_UI8 become dbDecimal instead of dbDouble, so that no
// 64-bit integer is rounded.
int get_dao_type(const t_ftd& column, bool exact_int64 = false);

// The Decimal precision that holds every value of a 64-bit integer column:
// 19 digits signed, 20 unsigned.
inline int dao_int64_precision(VARTYPE vt) {
  return vt == VT_UI8 ? 20 : 19;
}

// The vartype of the values of an Access field type (the reverse map, used
// when a table's definition is read back): numeric and decimal types read as
// VT_R8, dbTime as VT_DATE, Text and Memo as VT_BSTR, every other unknown type
// as VT_BLOB.
VARTYPE get_variant_type(int dao_type);

// Whether an index may hold the column: Access does not index Memo, Binary or
// Long Binary fields.
bool dao_is_indexable(const t_ftd& column);

// A text default made into the quoted literal Access takes as a default
// expression: "text" when the text has no double quote; 'text' when it has
// double quotes but no single quote; with both, in double quotes with every
// double quote inside written twice (Access reads "" as one).
std::string quote_def_value(std::string_view text);

// VT_I8, VT_UI8 and VT_UI4 become VT_R8, VT_UI2 becomes VT_I4, VT_I1 becomes
// VT_I2 (the nearest value of the wider type, which for 64-bit integers beyond
// 2^53 is the nearest double). Any other type gives VT_EMPTY.
ole_variant dao_get_valid_variant(const ole_variant& value);
// True for the types dao_get_valid_variant converts.
constexpr bool dao_needs_valid_variant(VARTYPE vt) {
  return vt == VT_I1 || vt == VT_UI2 || vt == VT_UI4 || vt == VT_I8 || vt == VT_UI8;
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
