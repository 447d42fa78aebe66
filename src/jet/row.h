// Data rows: a column count, the fixed-size values at their offsets, the
// variable-size values back to back, the table of variable offsets (stored
// in reverse, with Jet 3's jump table for rows over 256 bytes), and a null
// mask with one bit per column (1 = present; for Boolean columns the value).
#pragma once

#ifndef QM_JET_INTERNAL
#error "jet/row.h is private to the Jet engine (public: src/jet/include/jet/)"
#endif

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "jet/bytes.h"
#include "jet/format.h"
#include "jet/schema.h"

namespace jet {

// The length of a row of one table from the bytes its variable columns take
// in it: built once per table (the column walk) and then asked per row.
class row_length_rule {
 public:
  row_length_rule(const format_info& fmt, const table_shape& table);
  std::size_t operator()(std::size_t var_bytes) const;
  // Bytes before the fixed-size values: the column count.
  std::size_t count_size() const { return jet4_ ? 2 : 1; }
  std::size_t fixed_size() const { return fixed_size_; }
  // Jet 3's jump bytes for a row of `length_without_jumps` bytes: one for
  // every 256-byte boundary the row crosses, counting the jump bytes.
  static std::size_t jump_bytes(std::size_t length_without_jumps);

 private:
  bool jet4_;
  std::size_t fixed_size_;
  std::size_t mask_size_;
  std::size_t var_columns_;
};

// Assembles one row at a time for a table; reused from row to row without
// allocating.
class row_builder {
 public:
  row_builder(const format_info& fmt, const table_shape& table);

  void clear();
  // The column's stored bytes (fixed_storage_size of its type).
  void set_fixed(const column_shape& c, const std::uint8_t* data) {
    std::uint8_t* to = &fixed_[c.fixed_offset];
    // The usual sizes are copied inline, without a call.
    switch (const std::size_t n = fixed_sizes_[c.number]) {
      case 4:
        std::memcpy(to, data, 4);
        break;
      case 8:
        std::memcpy(to, data, 8);
        break;
      default:
        std::memcpy(to, data, n);
        break;
    }
    mask_[c.number / 8] |= static_cast<std::uint8_t>(1u << (c.number % 8));
  }
  void set_boolean(const column_shape& c, bool v);
  // Stored bytes of a variable column (for Memo/OLE: the long-value header
  // and any inline data). The bytes must stay valid until write().
  void set_variable(const column_shape& c, const std::uint8_t* data, std::size_t size);
  void set_null(const column_shape& c);

  // Length of the encoded row.
  std::size_t size() const { return length_(var_total_); }
  // Length of a row of this table whose variable columns take `var_bytes`.
  std::size_t length_for(std::size_t var_bytes) const { return length_(var_bytes); }
  // Writes the row to `out`, which has room for size() bytes.
  void write(std::uint8_t* out) const;

 private:
  const format_info& fmt_;
  const table_shape& table_;
  row_length_rule length_;
  std::size_t fixed_size_;
  std::vector<std::uint8_t> fixed_;
  // Stored bytes of each fixed column, by column number (at most 17).
  std::vector<std::uint8_t> fixed_sizes_;
  std::vector<std::uint8_t> mask_;
  std::vector<const std::uint8_t*> var_data_;
  std::vector<std::size_t> var_size_;
  std::size_t var_total_ = 0;
};

// One column of a decoded row: null, or the stored bytes (a view into the
// page), or for Boolean columns the value.
struct stored_field {
  bool present = false;  // null-mask bit
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// Splits a stored row into its columns (indexed by position in
// table.columns). Raises jet::error on a row that does not parse.
void decode_row(const format_info& fmt, const table_shape& table, const std::uint8_t* row,
                std::size_t size, std::vector<stored_field>& out);

}  // namespace jet
