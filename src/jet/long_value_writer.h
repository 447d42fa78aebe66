// The Memo and OLE values of a table being written: for each such column,
// its current LVAL page (values too long for the row go there, one row of
// the page per value, or a chain of rows for a value longer than a page
// holds) and the column's two usage maps (its LVAL pages, those with room).
// A value of up to 64 bytes stays in the row when the row has room. The
// table (table_store) decides the row's size with it and then has it write
// the values of each record it stores; the row takes each value's header
// from cell(). Private to the engine.
#pragma once

#ifndef QM_JET_INTERNAL
#error "jet/long_value_writer.h is private to the Jet engine (public: src/jet/include/jet/)"
#endif

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jet/format.h"
#include "jet/long_value.h"
#include "jet/map_state.h"
#include "jet/record.h"
#include "jet/row.h"
#include "jet/schema.h"
#include "jet/storage.h"
#include "jet/tdef.h"

namespace jet {

class reader;

class long_value_writer {
 public:
  // The Memo/OLE columns of `shape`, which must outlive the writer.
  long_value_writer(storage& st, const table_shape& shape);
  long_value_writer(const long_value_writer&) = delete;
  long_value_writer& operator=(const long_value_writer&) = delete;

  // Number of Memo/OLE columns.
  std::size_t size() const { return columns_.size(); }

  // A table created here: a usage-map row pair per column, in column order,
  // in map group `map_group`; `out` gets their pointers for the definition.
  void allocate_maps(int map_group, std::vector<long_value_maps>& out);
  // A table already in the file: the maps its definition lists (`maps`,
  // read through `r`). A column the definition lists no maps for takes no
  // value out of the row.
  void open_maps(reader& r, const std::vector<long_value_maps>& maps);
  // Then the bitmap pages of those that are reference maps.
  void read_bitmaps(reader& r);

  // Chooses, for the staged record `r`, which values stay in the row: those
  // of up to 64 bytes while the row (of `var_bytes` variable bytes so far,
  // each long value counted as its header) stays within the format's
  // limit. Returns the variable bytes with them.
  std::size_t place_in_row(const record& r, const row_builder& row, std::size_t var_bytes) {
    return columns_.empty() ? var_bytes : place_values(r, row, var_bytes);
  }
  // Then the LVAL pages the values not kept in the row may take; raises
  // 3251 (not supported) for a value of a column without maps.
  std::uint64_t pages_needed() const {
    if (without_maps_ >= 0)
      refuse_without_maps();
    return pages_;
  }
  // Writes the values of `r` as place_in_row chose (the record must be the
  // one it was given) and makes each one's cell; `wrote` is set once a
  // value is written.
  void write(const record& r, bool& wrote) {
    if (!columns_.empty())
      write_values(r, wrote);
  }
  // The bytes the row holds for column `column` (its header, and the value
  // when it stays in the row) after write(); null for a column that is not
  // Memo/OLE.
  const std::string* cell(std::size_t column) const {
    const int l = of_column_[column];
    return l < 0 ? nullptr : &cells_[static_cast<std::size_t>(l)];
  }

  // Writes each column's current LVAL page and sets its map of pages with
  // room (those listed before, and the current page).
  void flush_pages();
  // Writes the maps of the columns that have them.
  void write_maps();
  // Adds every LVAL page and map bitmap page of the columns to `pages`,
  // only those that are what the maps say in an `existing` table.
  void collect_pages(bool existing, page_set& pages) const;
  // Gives the columns' map rows back.
  void release_maps();

 private:
  struct column_state {
    std::size_t column;  // position in the table's columns
    data_page_writer page;
    std::uint32_t page_no = 0;
    map_state owned, free;
    page_set base_free;    // existing table: pages its free map listed
    bool has_maps = true;  // existing table: the definition lists its maps
    explicit column_state(const format_info& fmt) : page(fmt) {}
  };

  std::size_t place_values(const record& r, const row_builder& row, std::size_t var_bytes);
  [[noreturn]] void refuse_without_maps() const;
  void write_values(const record& r, bool& wrote);
  void open_page(column_state& lv);
  std::uint32_t write_single(column_state& lv, const std::uint8_t* data, std::size_t n);
  // A value of n bytes as a chain of LVAL rows; `fill` gives its bytes,
  // front to back, a row's worth at a time.
  std::uint32_t write_chain(column_state& lv, std::size_t n,
                            const std::function<void(std::uint8_t*, std::size_t)>& fill);

  storage& st_;
  const format_info& fmt_;
  const table_shape& shape_;
  std::vector<std::unique_ptr<column_state>> columns_;
  std::vector<int> of_column_;  // column position -> index in columns_, or -1
  // Scratch reused from row to row, per Memo/OLE column: its bytes in the
  // row, and whether the value stays in the row.
  std::vector<std::string> cells_;
  std::vector<bool> in_row_;
  // What place_in_row found: the LVAL pages the values out of the row may
  // take, and the first of them whose column has no maps (-1: none).
  std::uint64_t pages_ = 0;
  std::ptrdiff_t without_maps_ = -1;
};

}  // namespace jet
