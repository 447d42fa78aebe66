// The definition of a table as the engine stores it: columns with their
// types, sizes and places in a row, and the indexes over them. Jet keeps two
// kinds of index: a *real* index is a B-tree of index pages over some columns;
// a *logical* index is what users see (a name, primary key or not) and points
// at a real index. Several logical indexes may share one real index.
#pragma once

#ifndef QM_JET_INTERNAL
#error "jet/schema.h is private to the Jet engine (public: src/jet/include/jet/)"
#endif

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jet/format.h"
#include "jet/value.h"

namespace jet {

// What one table may have: Access refuses more, so a file that says more is
// damaged.
inline constexpr std::size_t max_table_columns = 255;
inline constexpr std::size_t max_table_indexes = 32;
inline constexpr std::size_t max_index_columns = 10;

bool is_known_type(std::uint8_t code);
// Types whose values have a fixed size in the row (Boolean included, though
// its value lives in the null mask only).
bool is_fixed_type(data_type t);
// Bytes a fixed type takes in the fixed area (0 for Boolean).
std::uint16_t fixed_storage_size(data_type t);
bool is_long_value_type(data_type t);  // Memo, OLE
bool is_textual(data_type t);          // Text, Memo
const char* type_name(data_type t);

// Column flag bits of the table definition.
inline constexpr std::uint8_t col_fixed = 0x01;
inline constexpr std::uint8_t col_updatable = 0x02;  // set on every column
inline constexpr std::uint8_t col_auto_long = 0x04;  // AutoNumber (Long)
inline constexpr std::uint8_t col_auto_guid = 0x40;  // Jet 4: Replication ID with a new GUID
inline constexpr std::uint8_t col_hyperlink = 0x80;
inline constexpr std::uint8_t col_extra_compressed = 0x01;  // Jet 4 extra flags

struct column_shape {
  std::string name;
  data_type type = data_type::long_integer;
  // Text: characters (1..255); Binary: bytes (1..255); otherwise ignored.
  std::uint16_t size = 0;
  bool auto_increment = false;
  // Properties Access keeps in the table's property blob.
  bool required = false;
  bool allow_zero_length = false;
  std::string default_value;  // an expression, as Access shows it ("0", "\"abc\"")
  bool has_required = false;  // the property was set (written even when false)
  bool has_allow_zero_length = false;
  // Bits Jet sets on the columns of its own system tables (0x10, 0x20).
  std::uint8_t system_flags = 0;

  // Where the column lives in a row (layout_columns fills these).
  std::uint16_t number = 0;        // null-mask bit, 0-based
  std::uint16_t var_index = 0;     // slot in the variable offsets (variable columns)
  std::uint16_t fixed_offset = 0;  // start in the fixed area (fixed columns)
  std::uint16_t length = 0;        // length field of the definition
  std::uint8_t flags = 0;
  std::uint8_t extra_flags = 0;  // Jet 4

  // As read from an existing table (new columns take the defaults).
  std::uint16_t sort_order = 0x0409;  // LCID of the text sort order (General)
  std::uint8_t sort_version = 0;      // Jet 4: 0 = General legacy
  std::uint8_t precision = 0;         // Decimal (Jet 4)
  std::uint8_t scale = 0;
};

// Bytes a fixed column takes in the fixed area of a row (0 for Boolean and
// variable columns; the definition's length for a type this engine does not
// know).
std::uint16_t fixed_column_size(const column_shape& c);

struct index_column_shape {
  std::uint16_t column = 0;  // column number
  bool ascending = true;
};

// Real-index flag bits (Jet 4 files also set 0x80 on every index).
inline constexpr std::uint8_t idx_unique = 0x01;
inline constexpr std::uint8_t idx_ignore_nulls = 0x02;
inline constexpr std::uint8_t idx_required = 0x08;
inline constexpr std::uint8_t idx_jet4_marker = 0x80;

struct real_index_shape {
  std::vector<index_column_shape> columns;
  std::uint8_t flags = 0;  // idx_* bits, without the Jet 4 marker
  // An index read from a file: its counter and descriptor bytes as stored
  // (written back with the fields this engine changes patched in).
  std::string raw_counter;
  std::string raw_descriptor;
};

inline constexpr std::uint8_t logical_normal = 0;
inline constexpr std::uint8_t logical_primary_key = 1;
inline constexpr std::uint8_t logical_foreign_key = 2;

struct logical_index_shape {
  std::string name;
  std::uint32_t number = 0;      // logical index number
  std::uint32_t real_index = 0;  // backing real index (position in real_indexes)
  std::uint8_t kind = logical_normal;
  // Foreign keys only (not written by this engine yet; kept when read).
  std::uint8_t fk_role = 0;
  std::uint32_t fk_other_index = 0xFFFFFFFF;
  std::uint32_t fk_other_table = 0;
  std::uint8_t cascade_update = 4;  // Jet writes 04 04 on indexes that are not foreign keys
  std::uint8_t cascade_delete = 4;
  // An index read from a file: its descriptor and name bytes as stored.
  std::string raw_descriptor;
  std::string raw_name;
};

struct table_shape {
  std::string name;
  bool system = false;                // table type 'S' instead of 'N'
  std::uint16_t max_columns = 0;      // column numbers ever used (layout_columns sets it)
  std::uint16_t var_columns = 0;      // variable columns in every row
  std::vector<column_shape> columns;  // in column-number order
  std::vector<real_index_shape> real_indexes;
  std::vector<logical_index_shape> logical_indexes;
  // Jet 4 system tables list their column descriptors by name; user tables
  // list them by number.
  bool columns_by_name = false;

  int find_column(std::string_view name) const;  // -1 when absent (case-insensitive)
  std::uint16_t fixed_area_size() const;
  std::uint16_t null_mask_size() const { return static_cast<std::uint16_t>((max_columns + 7) / 8); }
};

// Assigns column numbers, fixed offsets, variable indexes, lengths and flags
// the way Jet does for a new table (fixed columns packed in column order,
// variable columns numbered in column order).
void layout_columns(const format_info& fmt, table_shape& t);

// Names: Jet compares object names without regard to case.
bool names_equal(std::string_view a, std::string_view b);
// The form of a name that names_equal compares (for hashing).
std::string fold_name(std::string_view name);
// Checks an object name against Jet's rules (1..64 characters, no leading
// space, no control characters, none of . ! ` [ ]; Jet 3: code page 1252
// only; Jet 4: Latin-1 only, as names are keyed like text); raises 3125 when
// it breaks one.
void check_object_name(const format_info& fmt, std::string_view name);

}  // namespace jet
