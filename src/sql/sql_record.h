// MySQL column types and value extraction.
//
// The single place where MySQL's description of a column (type code, length,
// flags, decimals, character set, as the client library reports them) becomes
// a field type descriptor (t_ftd) and where the text or bytes of a fetched
// value become an ole_variant:
//
//   MySQL column                         vartype          value
//   TINYINT / UNSIGNED                   VT_I1 / VT_UI1   number
//   SMALLINT / UNSIGNED                  VT_I2 / VT_UI2
//   INT / UNSIGNED                       VT_I4 / VT_UI4
//   MEDIUMINT (also UNSIGNED)            VT_I4
//   BIGINT / UNSIGNED                    VT_I8 / VT_UI8   hint 1 / 2
//   YEAR                                 VT_UI2
//   FLOAT, DOUBLE                        VT_R4, VT_R8
//   DECIMAL (old code 0 and code 246)    VT_DECIMAL       hint precision*256+scale
//     with more than 28 digits           VT_BSTR          the exact text
//   DATETIME, DATE, TIMESTAMP            VT_DATE          hint 1, 2, 0
//   TIME                                 VT_DATE          hint 3; 1899-12-30 plus the time
//   BIT(1) / BIT(n)                      VT_BOOL / the smallest unsigned type
//   CHAR, VARCHAR, TEXT, ENUM, SET, JSON VT_BSTR          UTF-8 text, its full length
//   BLOB family (binary character set)   VT_BLOB          the bytes
//     with blob_as_text                  VT_BSTR          text up to a first zero byte
//   BINARY, VARBINARY, GEOMETRY          VT_BLOB          the bytes
//   any other code                       VT_BSTR          text
//   SQL NULL in any column               the column's     VT_EMPTY
//
// A text column's size is its length in characters: the library reports the
// length in bytes of the connection's character set, which is divided by that
// character set's maximum bytes per character.
//
// Records are built once per result and refilled row after row: refilling a
// field reuses its text and byte buffers, so reading a table allocates nothing
// per row once the buffers are large enough.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "udb/udb_record.h"
#include "udb/udb_schema.h"

struct st_mysql_field;

// MySQL column flag bits used here.
inline constexpr unsigned sql_not_null_flag = 1;
inline constexpr unsigned sql_unsigned_flag = 32;
inline constexpr unsigned sql_binary_flag = 128;
inline constexpr unsigned sql_auto_increment_flag = 512;
// The number of the binary character set: strings in it are bytes.
inline constexpr unsigned sql_binary_charset = 63;
// The most digits an OLE DECIMAL holds for every value of the column.
inline constexpr unsigned sql_max_decimal_precision = 28;

// How a column's values are extracted.
enum class sql_value_kind : std::uint8_t {
  i1,
  ui1,
  i2,
  ui2,
  i4,
  ui4,
  i8,
  ui8,
  r4,
  r8,
  decimal,
  date,
  text,      // UTF-8 text of the reported length
  text_cut,  // text up to its first zero byte (BLOBs read as text)
  bytes,     // the reported number of bytes
  bit_bool,  // BIT(1): big-endian bits -> VT_BOOL
  bit_uint,  // BIT(n): big-endian bits -> the column's unsigned type
};

// One column of a result, as the client library describes it, with the
// driver's decisions about it.
struct sql_column {
  std::string name;
  unsigned type = 0;           // MySQL type code
  unsigned long length = 0;    // display length in bytes of the result's character set
  unsigned flags = 0;          // MySQL column flags
  unsigned decimals = 0;       // digits after the point
  unsigned charsetnr = 0;      // character set of the column's values in the result
  VARTYPE vartype = VT_EMPTY;  // the column's type in the schema
  sql_value_kind kind = sql_value_kind::text;
  std::uint32_t size = 0;  // t_ftd size
  std::int32_t hint = 0;   // t_ftd type hint
};

// How the values of a column are read through the binary protocol of a
// prepared statement, which sends numbers and dates as binary values and the
// rest as bytes. Each form gives the very value the text of the same column
// gives; a column without one (FLOAT, whose text the server rounds to six
// digits, TIME, any type not listed) has its table read as text.
enum class sql_binary_form : std::uint8_t {
  none,
  integer,  // the whole-number types and YEAR
  real,     // DOUBLE (the server's text of a DOUBLE reads back exactly)
  date,     // DATE, DATETIME, TIMESTAMP
  bytes,    // the value's bytes, read as its text is (strings, BLOBs, DECIMAL, BIT)
};
sql_binary_form sql_binary_form_of(const sql_column& column);

// Describes one column. blob_as_text: the engine's switch that reads every
// BLOB-family column (codes 249 to 252) as text.
sql_column sql_describe_column(const char* name, unsigned type, unsigned long length,
                               unsigned flags, unsigned decimals, unsigned charsetnr,
                               bool blob_as_text);
sql_column sql_describe_column(const st_mysql_field& field, bool blob_as_text);
// Every column of a result (the engine's blob_as_text is read through the
// engine singleton, which must exist).
std::vector<sql_column> sql_describe_columns(const st_mysql_field* fields, unsigned count);

// The column rule: the t_ftd of a column (size, name, vartype, not-null and
// auto-increment flags, hint; no default yet).
t_ftd sql_make_ftd(const sql_column& column);

// The default rule: sets the descriptor's default from the text the server
// lists for its column (empty for an SQL NULL). A DATE, DATETIME or TIMESTAMP
// column whose default is empty or a zero date gets no default and loses its
// not-null flag.
void sql_apply_default(t_ftd& ftd, std::string_view text);

// A column's default as the server means it.
struct sql_default {
  enum class kind : std::uint8_t {
    none,        // no default, or DEFAULT NULL
    literal,     // a value: text holds it without quotes or escapes
    expression,  // computed on insert: text holds the expression
  };
  kind what = kind::none;
  std::string text;
};

// The default as information_schema.COLUMNS lists it where the server quotes
// literals (sql_server_quotes_defaults; null: the column has none): NULL; a
// string or date literal in single quotes, a quote inside doubled or
// backslash-escaped and the other backslash escapes of the server's strings
// (\0 \n \r \t \b \Z \\) read; a number or a bit literal (b'101') as it
// stands; anything else is an expression (current_timestamp(), (1 + 1)).
sql_default sql_read_quoted_default(const char* text);
// The default as SHOW COLUMNS lists it on other servers (null: none): the
// literal itself, or an expression when the Extra field says
// DEFAULT_GENERATED.
sql_default sql_read_plain_default(const char* text, std::string_view extra);

// The default rule for a default read by the above. No default leaves the
// descriptor without one (a date column loses its not-null flag, as above).
// Literals go through the
// text rule above, except that an empty string literal is the empty text
// whether or not the column is NOT NULL, a TIME literal becomes the instant
// it stands for (sql_time_to_ole_date), and a binary column keeps the bytes as
// text. A DATE, DATETIME or TIMESTAMP column whose default is the moment of
// insertion (CURRENT_TIMESTAMP, NOW(), CURDATE() in their forms) gets
// default_moment; any other expression gives no default.
void sql_apply_default(t_ftd& ftd, const sql_default& def);

// The server's text of a TIME ("[-]hh:mm:ss[.ffffff]", hours up to 838) as
// the OLE date of the instant 1899-12-30 00:00:00 plus that duration, to the
// microsecond: -01:30:00 is 1899-12-29 22:30:00, 25:00:00 is 1899-12-31
// 01:00:00. Before 1899-12-30 an OLE date is the negative day number minus
// the time of day, so the first is -1.9375. False when the text is no TIME.
bool sql_time_to_ole_date(std::string_view text, double& out);
// The same as a VT_DATE value (its broken-down instant to the millisecond,
// the further digits dropped); an empty value when the text is no TIME.
ole_variant sql_time_value(std::string_view text);

// A value of a typed text (an empty value for a null text), as
// ole_variant::from_string reads it.
ole_variant sql_get_variant(VARTYPE vartype, const char* text);

// One field of a fetched row: the value and the column's name; size is this
// row's length of the value in bytes (0 for an SQL NULL).
class sql_field : public udb_field {
 public:
  explicit sql_field(std::string name_) { name = std::move(name_); }
  // Sets the value from the row's data (null for an SQL NULL).
  void assign(const sql_column& column, const char* data, unsigned long length);
  // The same from a binary value: an integer of the column's type, a
  // DOUBLE, or a DATE, DATETIME or TIMESTAMP's fields (fractions of a second
  // beyond the millisecond dropped). size is the value's binary length.
  void assign_integer(const sql_column& column, std::int64_t number, std::uint32_t length);
  void assign_real(double real);
  void assign_date(const ole_systemtime& time);
};

// One row. Built for a result's columns; fill() replaces every field's value
// with the next row's.
class sql_record : public udb_record {
 public:
  sql_record() = default;
  explicit sql_record(const std::vector<sql_column>& columns);
  // data and lengths as mysql_fetch_row and mysql_fetch_lengths give them;
  // the record must have been built for these columns.
  void fill(const std::vector<sql_column>& columns, char** data, const unsigned long* lengths);

  sql_field& field(std::size_t i) { return static_cast<sql_field&>(*fields_[i]); }
};
