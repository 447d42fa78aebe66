// One table of an open database as the engine writes it: its definition
// pages, its data pages (rows are packed into the current page, which goes
// to the file as soon as it is full), the LVAL pages of its Memo/OLE columns,
// its usage maps and the entries of its indexes. Internal to the engine.
#pragma once

#ifndef QM_JET_INTERNAL
#error "jet/table_store.h is private to the Jet engine (public: src/jet/include/jet/)"
#endif

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "jet/index_pages.h"
#include "jet/index_runs.h"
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
  struct map_state {
    storage::map_slot slot;
    page_set pages;
    std::vector<std::uint32_t> bitmap_pages;
  };
  struct lval_state {
    std::size_t column;  // position in shape_.columns
    data_page_writer page;
    std::uint32_t page_no = 0;
    map_state owned, free;
    page_set base_free;    // existing table: pages its free map listed
    bool has_maps = true;  // existing table: the definition lists its maps
    explicit lval_state(const format_info& fmt) : page(fmt) {}
  };
  // The tree of an index whose keys have all come in increasing order so
  // far, built while the rows come: each entry goes straight into the
  // current leaf, which is written when full (see commit and finish_stream).
  // Its first pages are those the index had (the empty root of a table
  // created here).
  struct tree_stream : index_page_sink {
    tree_stream(table_store& t, std::vector<std::uint32_t> old, const index_build_options& o)
        : owner(t), reuse(std::move(old)), stream(o, *this) {}
    std::uint32_t allocate_page() override {
      return next < reuse.size() ? reuse[next++] : owner.st_.allocate_reserved();
    }
    void write_page(std::uint32_t page, std::span<const std::uint8_t> data) override {
      owner.st_.write_page(page, data.data());
    }
    table_store& owner;
    std::vector<std::uint32_t> reuse;
    std::size_t next = 0;
    index_tree_stream stream;
  };
  struct index_state {
    // The newest entries; older ones, past the memory budget, are in
    // sorted runs in `spill`.
    index_entry_list entries;
    index_runs runs;
    spill_file spill;
    std::uint64_t key_bytes = 0;  // sum of the key sizes, for the page reserve
    std::size_t count() const { return entries.size() + runs.entries(); }
    map_state map;
    std::vector<std::uint32_t> pages;
    std::uint32_t root = 0;
    // A text column of the index sorts in an order other than General:
    // this engine cannot build its keys.
    bool foreign_sort = false;
    // `entries` and `runs` hold every entry of the index (a table created
    // here, or a tree read back); otherwise only those added since the tree
    // was last written, all after its greatest entry, in the order they came
    // (which is index order). `tail_key`, once known, is the greatest key of
    // the tree or of the runs (empty: both are empty).
    bool loaded = true;
    bool tail_known = false;
    std::vector<std::uint8_t> tail_key;
    // While not null the index holds no entries: they are in the tree the
    // stream builds (`loaded` stays true: the tree is every entry).
    std::unique_ptr<tree_stream> stream;
  };

  // Writes the rest of the tree built while the rows came: the index is
  // then a tree in the file with no entries in memory, as in a table opened
  // from a file (later rows extend it, or read it back).
  void finish_stream(std::size_t k);
  void finish_streams();
  void load_index(index_state& ix);
  bool tree_contains(const index_state& ix, std::span<const std::uint8_t> key);
  // Reads and decodes `page` into `out` (with `buf` as the page buffer);
  // false when it is not an index page of this table or does not decode.
  bool read_tree_page(std::uint32_t page, std::vector<std::uint8_t>& buf, index_page_contents& out);
  void spill_indexes();
  // Bytes of index entries held in memory before they are spilled, while the
  // keys come in order or not.
  std::size_t spill_threshold(bool in_order) const;
  void gather_runs(index_state& ix);
  void forget_entries(index_state& ix);
  void find_tree_tail(index_state& ix);
  void rebuild_index(std::size_t k);
  // Index k's tree is now `built` (its root, pages, map and counter); the
  // pages of the tree before it that it did not take are freed.
  void take_tree(std::size_t k, const index_build_result& built,
                 std::span<const std::uint32_t> unused);
  // How this table's index pages are laid out.
  index_build_options tree_options() const;
  void extend_index(std::size_t k);
  void prepare(record& r);  // every check; nothing written
  void commit(record& r);   // writes the row prepared
  void open_data_page();
  void open_lval_page(lval_state& lv);
  std::uint32_t write_lval_single(lval_state& lv, const std::uint8_t* data, std::size_t n);
  // A value of n bytes as a chain of LVAL rows; `fill` gives its bytes,
  // front to back, a row's worth at a time.
  std::uint32_t write_lval_chain(lval_state& lv, std::size_t n,
                                 const std::function<void(std::uint8_t*, std::size_t)>& fill);
  void write_map(map_state& m);
  void update_reserve();
  void write_definition();
  std::vector<std::uint32_t> index_pages_to_free(index_state& ix);
  void remove_real_index(std::size_t k);
  std::string index_names(std::size_t k) const;  // logical names on real index k

  storage& st_;
  const format_info& fmt_;
  table_shape shape_;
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
  std::int64_t reserved_ = 0;
  std::uint32_t max_autonumber_seen_ = 0;
  // Spills of this table's index entries so far, and whether every run
  // spilled came in key order after the runs before it.
  std::size_t spills_ = 0;
  bool runs_in_order_ = true;

  // Existing tables: the definition as read (patched and written back),
  // where its parts are, and the data pages the free-space map listed.
  bool existing_ = false;
  bytes tdef_raw_;
  tdef_layout layout_;
  page_set base_free_;

  // Scratch reused from row to row.
  std::vector<index_key_builder> keys_;  // one per real index
  std::vector<key_outcome> key_outcomes_;
  // Per real index: the row's key falls inside a tree not read yet, which
  // is read in once the row is sure to be stored.
  std::vector<bool> inside_tree_;
  std::vector<std::string> lv_cells_;  // in-row bytes of each Memo/OLE column
  std::vector<bool> inline_lv_;        // per Memo/OLE column: kept in the row
  std::size_t planned_row_size_ = 0;
};

}  // namespace jet
