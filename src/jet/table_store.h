// One table of an open database as the engine writes it: its definition
// pages, its data pages (rows are packed into the current page, which goes
// to the file as soon as it is full) and its usage maps. The LVAL pages of
// its Memo/OLE columns are written by its long_value_writer, the entries and
// trees of its indexes kept by its table_index. Internal to the engine.
#pragma once

#ifndef QM_JET_INTERNAL
#error "jet/table_store.h is private to the Jet engine (public: src/jet/include/jet/)"
#endif

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jet/long_value_writer.h"
#include "jet/map_state.h"
#include "jet/record.h"
#include "jet/row.h"
#include "jet/schema.h"
#include "jet/storage.h"
#include "jet/table_index.h"
#include "jet/tdef.h"

namespace jet {

class reader;

class table_store {
 public:
  // `shape` must be laid out (layout_columns). Tables whose maps share holder
  // pages pass the same `map_group`.
  table_store(storage& st, table_shape shape, int map_group);
  table_store(const table_store&) = delete;
  table_store& operator=(const table_store&) = delete;

  // Allocates the definition pages, the usage-map rows and an empty root
  // page per index. Nothing is written before finalize().
  void create();
  // The same, in steps, for a catalog whose tables interleave their pages
  // the way Jet lays out a new file.
  void allocate_definition();
  void allocate_maps();
  void allocate_index_roots();

  // A table already in the file, read through `r` (a reader over the same
  // pages). Nothing is written until rows are appended or deleted; then
  // rows go to new data pages, long values to new LVAL pages, the index
  // trees are rebuilt from their entries and the new ones, the maps are
  // rewritten in their rows and the definition's counters and roots are
  // updated in place. Raises 3049 when its structures do not read.
  static std::unique_ptr<table_store> open_existing(storage& st, reader& r, std::uint32_t tdef_page,
                                                    std::string name);
  bool existing() const { return existing_; }

  std::uint32_t tdef_page() const { return tdef_pages_.front(); }
  const table_shape& shape() const { return shape_; }
  // The Required, AllowZeroLength and DefaultValue of a column of a table
  // already in the file: properties in the catalog, which the definition read
  // from the file does not hold. New records are checked against them and
  // take the default (recordset::add_new).
  void set_column_properties(std::size_t column, bool required, bool allow_zero_length,
                             std::string default_value) {
    column_shape& c = shape_.columns.at(column);
    c.required = required;
    c.allow_zero_length = allow_zero_length;
    c.default_value = std::move(default_value);
  }
  std::uint32_t row_count() const { return state_.row_count; }

  // The record this table stages its next row in.
  record& staging() { return staging_; }
  // Appends the staged record: checks Required and zero-length values, the
  // keys of unique indexes, the row size and the file's size limit, then
  // writes long values and the row. On failure nothing has been written and
  // the record is left as it was.
  void append(record& r);
  // Runs every check append() runs, without writing.
  void check(record& r) { prepare(r); }

  // Writes whatever is pending: the current data and LVAL pages, the index
  // B-trees, the usage maps and the definition. The table stays open for
  // more rows.
  void finalize();

  // Marks rows deleted (their bytes stay, as Jet leaves them): their entries
  // leave every index and the row count goes down.
  void delete_rows(const std::vector<std::uint32_t>& pointers);
  // Takes out the logical indexes `drop` picks, with their real index when
  // no other logical index uses it (its pages and map row freed); the rest
  // are numbered again from 0. Returns, by old logical number, the new one
  // (-1 for those taken out).
  std::vector<std::int64_t> remove_logical_indexes(
      const std::function<bool(const logical_index_shape&)>& drop);
  // After another table's logical indexes were numbered again: the foreign
  // keys of this table that point at them follow.
  void renumber_foreign_keys(std::uint32_t other_tdef, const std::vector<std::int64_t>& mapping);
  // Adds a real index over the rows already stored, its entries built from
  // every row `r` reads (the table's pages must be in the file: flush
  // first). Returns its position. Tables created here only.
  std::size_t add_real_index(real_index_shape index, reader& r);
  // Takes out real index k, which no logical index uses (one that
  // add_real_index added and that is not wanted after all).
  void drop_real_index(std::size_t k) { remove_real_index(k); }
  // Adds a logical index (a foreign key of a relationship); its number must
  // be free.
  void add_logical_index(logical_index_shape index);
  // Puts `index` in the place of the logical index of the same number.
  void replace_logical_index(logical_index_shape index);
  // The root page of real index k as last written.
  std::uint32_t index_root(std::size_t k) const { return state_.real.at(k).root; }
  // Frees every page of the table (definition, data, long values, index
  // trees, bitmap pages) and releases its map rows: for a table deleted.
  // The store is unusable afterwards.
  void release_all_pages();

  // After finalize(): lets the index entries go (they are in the B-trees
  // now), so that a closed table costs no memory; the next row appended
  // reads them back from the trees.
  void release_index_entries();

 private:
  void prepare(record& r);  // every check; nothing written
  void commit(record& r);   // writes the row prepared
  void open_data_page();
  void write_definition();
  void remove_real_index(std::size_t k);

  storage& st_;
  const format_info& fmt_;
  table_shape shape_;
  int map_group_;
  tdef_state state_;
  std::vector<std::uint32_t> tdef_pages_;
  map_state owned_, free_;
  long_value_writer long_values_;
  table_index indexes_;
  data_page_writer data_;
  std::uint32_t data_page_no_ = 0;
  row_builder row_;
  record staging_;
  bool dirty_ = true;
  std::uint32_t max_autonumber_seen_ = 0;

  // Existing tables: the definition as read (patched and written back),
  // where its parts are, and the data pages the free-space map listed.
  bool existing_ = false;
  bytes tdef_raw_;
  tdef_layout layout_;
  page_set base_free_;

  // The row prepared by prepare(), for commit().
  std::size_t planned_row_size_ = 0;
};

}  // namespace jet
