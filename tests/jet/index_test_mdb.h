// A small read-only .mdb decoder for the index tests: finds every table
// definition, its columns and real indexes, and decodes rows, so that the
// tests can rebuild index keys from row values and compare them with the
// pages Access wrote. Just enough of the format for that; it trusts its input.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "jet/index_key.h"

namespace jet_test {

struct mdb_column {
  std::uint8_t type = 0;
  std::uint16_t number = 0;
  std::uint16_t var_index = 0;
  std::uint16_t fixed_offset = 0;
  std::uint16_t length = 0;
  std::uint8_t flags = 0;
  std::string name;  // code-page 1252 or UTF-8 (Jet 4 names are converted)
  bool fixed() const { return flags & 0x01; }
};

struct mdb_real_index {
  struct column {
    std::uint16_t number;
    bool ascending;
  };
  std::vector<column> columns;
  std::uint32_t root_page = 0;
  std::uint8_t flags = 0;
  bool ignore_nulls() const { return flags & 0x02; }
};

struct mdb_table {
  std::uint32_t tdef_page = 0;
  std::uint16_t max_columns = 0;
  std::uint16_t var_columns = 0;
  std::uint32_t row_count = 0;
  std::uint32_t owned_map = 0;  // row pointer of the owned-pages usage map
  std::vector<mdb_column> columns;
  std::vector<mdb_real_index> indexes;
  std::vector<std::string> index_names;  // logical names of the real index (joined)
  const mdb_column* column_by_number(std::uint16_t number) const;
};

// One decoded value: raw stored bytes of the column (fixed width or
// variable), or nothing for NULL; Booleans have one byte 0/1.
using mdb_value = std::optional<std::vector<std::uint8_t>>;

class mdb_file {
 public:
  explicit mdb_file(const std::string& path);  // throws std::runtime_error

  jet::index_format format() const { return format_; }
  std::size_t page_size() const { return page_size_; }
  std::span<const std::uint8_t> page(std::uint32_t n) const;
  std::size_t page_count() const { return data_.size() / page_size_; }

  const std::vector<mdb_table>& tables() const { return tables_; }
  // Values of the given columns of the row at (page, row), in column order;
  // nothing when the row is deleted or missing.
  std::optional<std::vector<mdb_value>> read_row(const mdb_table& t, std::uint32_t page,
                                                 std::uint8_t row) const;
  // Pages set in a usage map (row pointer as stored in a table definition).
  std::vector<std::uint32_t> usage_map_pages(std::uint32_t pointer) const;
  // Every live row of the table: (page, row) pairs.
  std::vector<std::pair<std::uint32_t, std::uint8_t>> rows(const mdb_table& t) const;

  // Jet 4 text value (UCS-2 or compressed) as UTF-16; Jet 3 as code-page
  // bytes widened one to one.
  std::u16string text(const std::vector<std::uint8_t>& stored) const;

 private:
  void load_tables();
  std::span<const std::uint8_t> raw_row(std::uint32_t page, std::uint8_t row) const;
  std::vector<std::uint8_t> data_;
  jet::index_format format_;
  std::size_t page_size_;
  std::vector<mdb_table> tables_;
};

// Adds the value of one index column to a key the way Jet does.
void add_key_value(jet::index_key_builder& b, const mdb_file& f, const mdb_column& col,
                   const mdb_value& v, bool ascending);

}  // namespace jet_test
