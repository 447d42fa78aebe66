// Glue between a table being written and the index module: the key of each
// real index for a staged record, the B-tree pages built from a table's
// entries, and table_index, which keeps the entries of a table's real
// indexes while its rows are added and writes their trees.
#pragma once

#ifndef QM_JET_INTERNAL
#error "jet/table_index.h is private to the Jet engine (public: src/jet/include/jet/)"
#endif

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "jet/format.h"
#include "jet/index_key.h"
#include "jet/index_pages.h"
#include "jet/index_runs.h"
#include "jet/map_state.h"
#include "jet/record.h"
#include "jet/schema.h"
#include "jet/storage.h"
#include "jet/tdef.h"

namespace jet {

inline index_format index_format_of(const format_info& fmt) {
  return fmt.jet4() ? index_format::jet4 : index_format::jet3;
}

// What building one index key found.
struct key_outcome {
  bool any_null = false;  // some indexed column is Null
  bool all_null = false;  // every indexed column is Null
};

// Where the columns of `index` are in table.columns, in the index's order.
std::vector<std::uint32_t> index_column_positions(const table_shape& table,
                                                  const real_index_shape& index);
// Builds the key of `index` for the staged record `r` into `builder`;
// `positions` are the index's columns' (index_column_positions, worked out
// once per table, not per row).
key_outcome build_index_key(index_key_builder& builder, const table_shape& table,
                            const real_index_shape& index, const record& r,
                            std::span<const std::uint32_t> positions);

// Writes the B-tree of one index from its sorted entries. Pages come from
// `allocate` and go out through `write`.
index_build_result write_index_tree(
    const format_info& fmt, bool jet3_node_flag, std::uint32_t tdef_page,
    const index_entry_list& sorted, const std::function<std::uint32_t()>& allocate,
    const std::function<void(std::uint32_t, const std::uint8_t*)>& write);

// The same from entries handed over in index order by `entries`, which
// calls its argument once per entry.
index_build_result write_index_tree(
    const format_info& fmt, bool jet3_node_flag, std::uint32_t tdef_page,
    const std::function<void(const std::function<void(const index_entry_ref&)>&)>& entries,
    const std::function<std::uint32_t()>& allocate,
    const std::function<void(std::uint32_t, const std::uint8_t*)>& write);

class reader;

// The real indexes of one table being written (table_store): the entries
// of each, in memory and past the memory budget in sorted runs of a
// temporary file, or straight into the tree while the keys come in order;
// the trees written from them when the table is finalized; and their usage
// maps. The table's shape (real_indexes, the logical indexes naming them)
// and its definition's counters (tdef_state::real) belong to the table and
// are kept up to date here; so are the reserved pages the trees will need.
class table_index {
 public:
  // `shape`, `state` and `tdef_pages` (whose first page is the table's
  // definition) are the table's and must outlive this object.
  table_index(storage& st, table_shape& shape, tdef_state& state,
              const std::vector<std::uint32_t>& tdef_pages);
  table_index(const table_index&) = delete;
  table_index& operator=(const table_index&) = delete;

  std::size_t size() const { return indexes_.size(); }
  bool empty() const { return indexes_.empty(); }

  // A table created here: a map row per index (in map group `map_group`),
  // then an empty root page per index.
  void allocate_maps(int map_group);
  void allocate_roots();
  // A table already in the file (its definition read into `d`): the roots
  // and maps of its trees, read through `r`; their entries are read only
  // when needed. Raises 3049 for an index without a map.
  void open_existing(reader& r, const decoded_tdef& d);
  // Then the bitmap pages of the maps that are reference maps.
  void read_bitmaps(reader& r);

  // Before a row is checked: index entries past the budget go to the
  // temporary file, so that a failure there refuses the row before
  // anything of it is written.
  void spill_if_over_budget();
  // The keys of the staged record `r` for every index; refuses a Null in a
  // required index, a key too long and a duplicate in a unique index.
  // Nothing is written.
  void check(const record& r);
  // The row will be stored: the trees its keys fall inside are walked
  // (checked, their leaves listed) and will be merged with the new entries
  // when they are written.
  void load_trees_hit() {
    for (std::size_t k = 0; k < inside_tree_.size(); ++k)
      if (inside_tree_[k])
        begin_merge(k);
  }
  // Adds the keys check() built for the row stored at (`data_page`, `row`).
  void add(std::uint32_t data_page, std::uint8_t row);

  // Before the table's pending pages are written: gives the reserved pages
  // back and finishes the trees built while the rows came.
  void release_reserve();
  void finish_streams();
  // Writes every tree whose entries changed.
  void write_trees();
  void write_maps();
  // Asks the storage for the pages the trees will need at close.
  void update_reserve();
  // The entries are in the trees now: lets them go, so that a closed table
  // costs no memory.
  void release_entries();

  // Rows deleted: their entries leave every index (`gone` sorted, without
  // repeats).
  void remove_rows(const std::vector<std::uint32_t>& gone);
  // Adds a real index over the rows already stored, its entries built from
  // every row `r` reads through `staged` (the table's staging record).
  // Returns its position.
  std::size_t add_real_index(real_index_shape index, reader& r, record& staged, int map_group);
  // Takes out real index k, its pages freed and its map row released; the
  // logical indexes on it go too and those after it are renumbered.
  void remove_real_index(std::size_t k, bool existing);
  // Adds the pages of every index (trees, bitmap pages) to `pages`, only
  // those that are what the maps say in an `existing` table.
  void collect_pages(bool existing, page_set& pages);
  void release_maps();

 private:
  // The tree of an index whose keys have all come in increasing order so
  // far, built while the rows come: each entry goes straight into the
  // current leaf, which is written when full (see add and finish_stream).
  // Its first pages are those the index had (the empty root of a table
  // created here).
  struct tree_stream : index_page_sink {
    tree_stream(table_index& t, std::vector<std::uint32_t> old, const index_build_options& o)
        : owner(t), reuse(std::move(old)), stream(o, *this) {}
    std::uint32_t allocate_page() override {
      return next < reuse.size() ? reuse[next++] : owner.st_.allocate_reserved();
    }
    void write_page(std::uint32_t page, std::span<const std::uint8_t> data) override {
      owner.st_.write_page(page, data.data());
    }
    table_index& owner;
    std::vector<std::uint32_t> reuse;
    std::size_t next = 0;
    index_tree_stream stream;
  };
  // A tree in the file that entries inside its key range are to join: it
  // is not read in, but merged leaf by leaf with the new entries when it is
  // written again (merge_index). What its walk found when the first such
  // row came: its leaves, and for the look-ups of the unique-key check the
  // greatest entry of each leaf and a filter of its keys.
  struct tree_merge {
    std::vector<std::uint32_t> leaves;  // in tree order
    // The leaves that hold entries, and the greatest entry of each.
    std::vector<std::uint32_t> lookup_leaves;
    index_entry_list maxes;
    std::vector<std::uint8_t> greatest;  // the tree's greatest key (empty: none)
    // Bits set by the tree's keys (key_filter_bits); empty: no filter.
    std::vector<std::uint64_t> filter;
    // The pages of the old tree the new one may take from the start (its
    // node pages and the other index pages its map lists), and every page of
    // the old tree.
    std::vector<std::uint32_t> spare;
    page_set pages;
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
    // While not null (and `loaded` false) the tree is to be merged with the
    // entries, which are those added since it was written, in no order.
    std::unique_ptr<tree_merge> merge;
  };

  std::uint32_t tdef_page() const { return tdef_pages_.front(); }
  // Writes the rest of the tree built while the rows came: the index is
  // then a tree in the file with no entries in memory, as in a table opened
  // from a file (later rows extend it, or read it back).
  void finish_stream(std::size_t k);
  void load_index(index_state& ix);
  bool tree_contains(const index_state& ix, std::span<const std::uint8_t> key);
  // Walks index k's tree (raising 3049 when it is damaged) for a merge with
  // the entries when it is written; nothing is read in.
  void begin_merge(std::size_t k);
  // Whether the tree to be merged holds an entry with exactly these key
  // bytes.
  bool merge_tree_contains(std::span<const std::uint8_t> key, tree_merge& m);
  // Writes index k's tree and entries merged as a new tree: the old leaves
  // are read one at a time, and a page goes to the new tree only once it was
  // read (or was no leaf).
  void merge_index(std::size_t k);
  // Reads and decodes `page` into `out` (with `buf` as the page buffer);
  // false when it is not an index page of this table or does not decode.
  bool read_tree_page(std::uint32_t page, std::vector<std::uint8_t>& buf, index_page_contents& out);
  // The same for a leaf, read once (the page is not checked first).
  bool read_leaf(std::uint32_t page, std::vector<std::uint8_t>& buf, index_page_contents& out);
  bool decode_leaf(std::span<const std::uint8_t> page, index_page_contents& out);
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
  std::vector<std::uint32_t> index_pages_to_free(index_state& ix, bool existing);
  std::string index_names(std::size_t k) const;  // logical names on real index k

  storage& st_;
  const format_info& fmt_;
  table_shape& shape_;
  tdef_state& state_;
  const std::vector<std::uint32_t>& tdef_pages_;
  std::vector<std::unique_ptr<index_state>> indexes_;
  std::int64_t reserved_ = 0;
  // reserved_ is what update_reserve() would ask for: nothing changed the
  // entries or the trees' leaves since.
  bool reserve_current_ = false;
  // Spills of this table's index entries so far, and whether every run
  // spilled came in key order after the runs before it.
  std::size_t spills_ = 0;
  bool runs_in_order_ = true;

  // Per real index, where its columns are in the table's (worked out
  // again when the indexes change).
  std::vector<std::vector<std::uint32_t>> key_positions_;
  bool keys_planned_ = false;
  // Scratch reused from row to row.
  std::vector<index_key_builder> keys_;  // one per real index
  std::vector<key_outcome> key_outcomes_;
  // Per real index: the row's key falls inside a tree not read yet, which
  // is read in once the row is sure to be stored. A byte each: set and read
  // for every index of every row, which std::vector<bool> would make bit
  // operations.
  std::vector<std::uint8_t> inside_tree_;
  // A leaf read for a look-up in a tree to be merged.
  std::vector<std::uint8_t> lookup_page_;
  index_page_contents lookup_leaf_;
};

}  // namespace jet
