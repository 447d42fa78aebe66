// One table of an open database as the engine writes it: its definition
// pages, its data pages (rows are packed into the current page, which goes
// to the file as soon as it is full), the LVAL pages of its Memo/OLE columns,
// its usage maps and the entries of its indexes. Internal to the engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jet/record.h"
#include "jet/row.h"
#include "jet/schema.h"
#include "jet/storage.h"
#include "jet/table_index.h"
#include "jet/tdef.h"

namespace jet {

class table_store {
 public:
  // `spec` must be laid out (layout_columns). Tables whose maps share holder
  // pages pass the same `map_group`.
  table_store(storage& st, table_spec spec, int map_group);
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

  std::uint32_t tdef_page() const { return tdef_pages_.front(); }
  const table_spec& spec() const { return spec_; }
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

  // After finalize(): lets the index entries go (they are in the B-trees
  // now), so that a closed table costs no memory; the next row appended
  // reads them back from the trees.
  void release_index_entries();

 private:
  struct map_state {
    storage::map_slot slot;
    page_set pages;
    std::vector<std::uint32_t> bitmap_pages;
  };
  struct lval_state {
    std::size_t column;  // position in spec_.columns
    data_page_writer page;
    std::uint32_t page_no = 0;
    map_state owned, free;
    explicit lval_state(const format_info& fmt) : page(fmt) {}
  };
  struct index_state {
    index_entry_list entries;
    std::uint64_t key_bytes = 0;  // sum of the key sizes, for the page reserve
    map_state map;
    std::vector<std::uint32_t> pages;
    std::uint32_t root = 0;
  };

  void reload_index_entries();
  void prepare(record& r);  // every check; nothing written
  void commit(record& r);   // writes the row prepared
  void open_data_page();
  void open_lval_page(lval_state& lv);
  std::uint32_t write_lval_single(lval_state& lv, const std::uint8_t* data, std::size_t n);
  std::uint32_t write_lval_chain(lval_state& lv, const std::uint8_t* data, std::size_t n);
  void write_map(map_state& m);
  void update_reserve();

  storage& st_;
  const format_info& fmt_;
  table_spec spec_;
  int map_group_;
  tdef_state state_;
  std::vector<std::uint32_t> tdef_pages_;
  map_state owned_, free_;
  std::vector<std::unique_ptr<lval_state>> lvals_;
  std::vector<int> lval_of_column_;  // column position -> index in lvals_, or -1
  std::vector<std::unique_ptr<index_state>> indexes_;
  data_page_writer data_;
  std::uint32_t data_page_no_ = 0;
  row_builder row_;
  record staging_;
  bool dirty_ = true;
  bool entries_released_ = false;
  std::int64_t reserved_ = 0;
  std::uint32_t max_autonumber_seen_ = 0;

  // Scratch reused from row to row.
  std::vector<index_key_builder> keys_;  // one per real index
  std::vector<key_outcome> key_outcomes_;
  std::vector<std::string> lv_cells_;  // in-row bytes of each Memo/OLE column
  std::vector<bool> inline_lv_;        // per Memo/OLE column: kept in the row
  std::size_t planned_row_size_ = 0;
};

}  // namespace jet
