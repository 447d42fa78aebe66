// Data rows: a column count, the fixed-size values at their offsets, the
// variable-size values back to back, the table of variable offsets (stored
// in reverse, with Jet 3's jump table for rows over 256 bytes), and a null
// mask with one bit per column (1 = present; for Boolean columns the value).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "jet/bytes.h"
#include "jet/format.h"
#include "jet/schema.h"

namespace jet {

// Assembles one row at a time for a table; reused from row to row without
// allocating.
class row_builder {
 public:
  row_builder(const format_info& fmt, const table_shape& table);

  void clear();
  // The column's stored bytes (fixed_storage_size of its type).
  void set_fixed(const column_shape& c, const std::uint8_t* data);
  void set_boolean(const column_shape& c, bool v);
  // Stored bytes of a variable column (for Memo/OLE: the long-value header
  // and any inline data). The bytes must stay valid until write().
  void set_variable(const column_shape& c, const std::uint8_t* data, std::size_t size);
  void set_null(const column_shape& c);

  // Length of the encoded row.
  std::size_t size() const;
  // Writes the row to `out`, which has room for size() bytes.
  void write(std::uint8_t* out) const;
  // Length of the row if variable column `c` held `size` bytes instead.
  std::size_t size_with(const column_shape& c, std::size_t size) const;

 private:
  std::size_t size_for_var_bytes(std::size_t var_bytes) const;
  std::size_t jump_bytes(std::size_t length_without_jumps) const;

  const format_info& fmt_;
  const table_shape& table_;
  std::size_t fixed_size_;
  std::size_t count_size_;  // 1 (Jet 3) or 2 (Jet 4)
  std::vector<std::uint8_t> fixed_;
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
