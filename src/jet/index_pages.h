// Index B-tree pages: collecting entries, building the pages bottom-up, and
// reading them back.
//
// An index entry is `key | data page (3 bytes, big-endian) | row (1 byte)`;
// entries are ordered by their key bytes (compare_index_keys) and, between
// equal keys, by data page and row. A tree has leaf pages (type 0x04) linked
// left to right and, above them, node pages (type 0x03) whose entries repeat
// the greatest leaf entry under a child plus the child's page number; the
// last child of a node goes in its "tail" field instead of an entry.
//
// Typical use by a table writer: one index_entry_list per real index; add an
// entry for every appended row (for a unique index, check contains_key first
// and refuse the row with the duplicate-key error); when the table is closed,
// sort() and build_index_pages() with the engine's page allocator.
#pragma once

#ifndef QM_JET_INTERNAL
#error "jet/index_pages.h is private to the Jet engine (public: src/jet/include/jet/)"
#endif

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "jet/index_key.h"

namespace jet {

// Where things are on an index page.
struct index_page_layout {
  std::size_t page_size;    // 2048 / 4096
  std::size_t prev_offset;  // previous page at this level
  std::size_t next_offset;  // next page at this level
  std::size_t tail_offset;  // node pages: last child
  std::size_t prefix_offset;
  std::size_t prefix_size;  // bytes of the prefix length field: 1 (Jet 3) / 2 (Jet 4)
  std::size_t node_flag_offset;
  std::size_t mask_offset;  // entry bitmask
  std::size_t mask_size;    // 226 / 453 bytes
  std::size_t entry_start;  // 0xF8 / 0x1E0
  std::size_t area_size;    // bytes available to entries: 1800 / 3616
};
const index_page_layout& index_layout(index_format format) noexcept;

// Longest key build_index_pages accepts: a node entry (key, row pointer,
// child page) must fit on a page.
inline std::size_t max_index_key_size(index_format format) noexcept {
  return index_layout(format).area_size - 8;
}

inline constexpr std::uint8_t k_index_node_page = 0x03;
inline constexpr std::uint8_t k_index_leaf_page = 0x04;

// One entry: the key bytes stay owned by the list or page they come from.
struct index_entry_ref {
  std::span<const std::uint8_t> key;
  std::uint32_t data_page;  // 24 bits
  std::uint8_t row;
};

// Entries of one index. Keys are copied into blocks (growing to 1 MiB) and
// entries into chunks, so appending never moves a key already stored; the
// entries of the first chunk move while it grows to its full size. Not
// thread safe.
class index_entry_list {
 public:
  index_entry_list() = default;
  index_entry_list(index_entry_list&&) noexcept = default;
  index_entry_list& operator=(index_entry_list&&) noexcept = default;

  // Appends an entry. Throws std::length_error for a key longer than 65535
  // bytes or past 4 GiB of keys. data_page must be < 2^24.
  void add(std::span<const std::uint8_t> key, std::uint32_t data_page, std::uint8_t row);
  // True when an entry with exactly these key bytes is in the list: for the
  // unique-key check before a row is added. O(log n) while keys arrive in
  // increasing order (an AutoNumber primary key); otherwise a hash of the
  // keys is built on first use and kept up to date.
  bool contains_key(std::span<const std::uint8_t> key);
  // Removes the entry added last: for a row refused after its entry was
  // added. Not after sort().
  void pop_back();
  // Sorts into index order (key bytes, then data page and row). Nothing to do
  // when the entries were added in order.
  void sort();
  void clear();
  // Empties the list but keeps its memory for the entries to come.
  void recycle();

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  // True while every key of the list is greater than the one before it.
  bool keys_ascending() const noexcept { return first_key_disorder_ == npos; }
  // Bytes the entries take: their items, keys and the hash of the keys.
  std::size_t memory() const noexcept {
    return size_ * sizeof(item) + buckets_.size() * sizeof(bucket) +
           (key_blocks_.empty() ? 0 : key_bytes_before(key_block_) + key_block_used_);
  }
  index_entry_ref operator[](std::size_t i) const noexcept {
    const item& it = at(i);
    return {key_of(it), it.pointer >> 8, static_cast<std::uint8_t>(it.pointer)};
  }
  // For a list in index order: the first entry whose key is not below
  // `key` (size() when there is none).
  std::size_t first_not_below(std::span<const std::uint8_t> key) const;
  // After sort(): number of distinct keys.
  std::size_t distinct_keys() const;
  // After sort(): index of the first entry at or after `from` whose key
  // equals the previous entry's key, or npos.
  std::size_t find_duplicate_key(std::size_t from = 1) const;
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

 private:
  struct item {
    std::uint64_t head;     // first 8 key bytes, big-endian, zero-padded
    std::uint32_t key_pos;  // key block << 20 | offset in the block
    std::uint32_t pointer;  // data page << 8 | row
    std::uint16_t size;     // key bytes
  };
  struct bucket {
    std::uint32_t index;  // item index + 1, 0 = empty
    std::uint32_t hash;
  };
  static constexpr unsigned k_item_chunk_bits = 15;
  static constexpr std::size_t k_item_chunk = std::size_t{1} << k_item_chunk_bits;
  static constexpr unsigned k_key_block_bits = 20;
  static constexpr std::size_t k_key_block = std::size_t{1} << k_key_block_bits;

  // Key blocks grow from 4 KiB to 1 MiB (a key's offset in its block stays
  // below 2^20): a list of a few keys takes little memory.
  static constexpr unsigned k_small_key_blocks = 8;
  static constexpr std::size_t k_first_key_block = k_key_block >> k_small_key_blocks;
  static constexpr std::size_t key_block_capacity(std::size_t block) noexcept {
    return block < k_small_key_blocks ? k_first_key_block << block : k_key_block;
  }
  // Bytes of the blocks before `block`.
  static constexpr std::size_t key_bytes_before(std::size_t block) noexcept {
    return block < k_small_key_blocks
               ? k_first_key_block * ((std::size_t{1} << block) - 1)
               : k_first_key_block * ((std::size_t{1} << k_small_key_blocks) - 1) +
                     (block - k_small_key_blocks) * k_key_block;
  }

  item& at(std::size_t i) noexcept {
    return item_chunks_[i >> k_item_chunk_bits][i & (k_item_chunk - 1)];
  }
  const item& at(std::size_t i) const noexcept {
    return item_chunks_[i >> k_item_chunk_bits][i & (k_item_chunk - 1)];
  }
  std::span<const std::uint8_t> key_of(const item& it) const noexcept {
    return {key_blocks_[it.key_pos >> k_key_block_bits].get() + (it.key_pos & (k_key_block - 1)),
            it.size};
  }
  bool less(const item& a, const item& b) const noexcept;
  void hash_insert(std::size_t index, std::uint32_t hash);
  void rebuild_hash();

  std::vector<std::unique_ptr<item[]>> item_chunks_;
  std::size_t first_chunk_capacity_ = 0;  // items the first chunk holds
  std::vector<std::unique_ptr<std::uint8_t[]>> key_blocks_;
  std::size_t size_ = 0;
  std::size_t key_block_ = 0;       // the block keys go to
  std::size_t key_block_used_ = 0;  // bytes used in it
  // First entry whose key is not greater than the one before (npos: keys
  // strictly increasing so far), and first entry out of index order.
  std::size_t first_key_disorder_ = npos;
  std::size_t first_disorder_ = npos;
  std::vector<bucket> buckets_;  // open addressing; empty = not built
  bool hash_valid_ = false;
};

// Receives the pages of a tree being built.
class index_page_sink {
 public:
  virtual ~index_page_sink() = default;
  // A new page number for the index (the caller marks it used).
  virtual std::uint32_t allocate_page() = 0;
  // The complete page (layout.page_size bytes) for a page number from
  // allocate_page(); called once per page.
  virtual void write_page(std::uint32_t page_number, std::span<const std::uint8_t> page) = 0;
};

struct index_build_options {
  index_format format = index_format::jet4;
  std::uint32_t tdef_page = 0;  // owner written in every page header
  // Leaves store the bytes that all their entries share only once, as Access
  // does.
  bool prefix_compression = true;
  // Jet 3 node pages: byte 21 = 0x01 as Access writes it. Jackcess reads
  // bytes 20..21 as one prefix length and then misses most look-ups through
  // such pages; false writes 0x00 there.
  bool jet3_node_flag = true;
  // At most this many entries per page (0 = as many as fit). For tests that
  // want deep trees from few rows.
  std::size_t max_entries_per_page = 0;
};

struct index_build_result {
  std::uint32_t root_page = 0;
  std::vector<std::uint32_t> pages;  // every page of the tree, in allocation order
  std::size_t leaf_pages = 0;
  std::size_t levels = 0;  // 1 = the root is a leaf
  std::size_t entries = 0;
  std::size_t distinct_keys = 0;           // for the real-index counter of the table definition
  std::vector<std::uint8_t> greatest_key;  // of the tree's last entry (empty: no entry)
};

// A leaf of an existing tree that stays as it is: its page and its greatest
// entry (the key bytes owned here).
struct index_kept_leaf {
  std::uint32_t page = 0;
  std::vector<std::uint8_t> key;
  std::uint32_t data_page = 0;
  std::uint8_t row = 0;
};

// Builds a tree from entries handed over one at a time in index order: the
// same pages, in the same allocation order, as build_index_pages gives for
// the same entries, while only the current leaf's entries and the greatest
// entry of every leaf written are held. add() throws std::invalid_argument
// like build_index_pages (pages already written stay allocated).
class index_tree_stream {
 public:
  index_tree_stream(const index_build_options& options, index_page_sink& sink);
  // Extends a tree whose leaves `kept` stay as they are (see
  // append_index_pages): the entries added all come after the last kept one.
  index_tree_stream(const index_build_options& options, index_page_sink& sink,
                    const std::vector<index_kept_leaf>& kept);
  ~index_tree_stream();
  index_tree_stream(const index_tree_stream&) = delete;
  index_tree_stream& operator=(const index_tree_stream&) = delete;

  // Returns true when the entry went to a new leaf, the one before it
  // written.
  bool add(const index_entry_ref& e);
  // The key of the entry added last (or of the last kept leaf; empty before
  // any).
  std::span<const std::uint8_t> last_key() const;
  // The row pointer (page << 8 | row) of that entry (0 before any): an entry
  // with an equal key must point after it.
  std::uint32_t last_pointer() const;
  // Leaves written so far.
  std::size_t leaf_pages() const;
  // Whether an entry with exactly these key bytes was added: looked up in
  // the one leaf that would hold it, a leaf written (read back through
  // `read`, which fills its argument with the page) or the current one.
  bool contains_key(
      std::span<const std::uint8_t> key,
      const std::function<void(std::uint32_t, std::vector<std::uint8_t>&)>& read) const;
  // Writes the last leaf and the node levels. Call once.
  index_build_result finish();

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

// Builds the tree for entries in index order (an empty list gives one empty
// leaf). Leaves are filled as far as they go; node pages list their children
// except the last, which goes in the tail field, and are linked to their
// siblings under the same parent. Throws std::invalid_argument when the
// entries are out of order or a key is longer than max_index_key_size().
index_build_result build_index_pages(const index_entry_list& entries,
                                     const index_build_options& options, index_page_sink& sink);

// Extends a tree whose leaves `kept` stay as they are (in order; possibly
// none) with leaves for the entries `entries` hands over (it calls its
// argument once per entry, in index order), which all come after the last
// kept entry (typically: the entries of the tree's last leaf and the new
// ones), and builds the node levels above all of them anew. The first new
// leaf links back to the last kept one; the caller makes sure the kept
// leaf's next page is the first page `sink` hands out. The result's pages
// are the pages written (new leaves and nodes); distinct_keys counts the
// keys handed over that differ from the one before (the first compared with
// the last kept entry). Throws std::invalid_argument like
// index_tree_stream::add (pages already written stay allocated): callers
// check what they did not build themselves first.
index_build_result append_index_pages(
    const std::vector<index_kept_leaf>& kept,
    const std::function<void(const std::function<void(const index_entry_ref&)>&)>& entries,
    const index_build_options& options, index_page_sink& sink);

// ---- Reading ----

class index_page_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct index_page_entry {
  std::vector<std::uint8_t> key;
  std::uint32_t data_page = 0;
  std::uint8_t row = 0;
  std::uint32_t child_page = 0;  // node entries only
};

struct index_page_contents {
  std::uint8_t type = 0;  // k_index_node_page or k_index_leaf_page
  std::uint16_t free_space = 0;
  std::uint32_t owner = 0;
  std::uint32_t prev_page = 0;
  std::uint32_t next_page = 0;
  std::uint32_t tail_page = 0;
  std::uint16_t prefix_size = 0;
  std::uint8_t node_flag = 0;
  std::size_t stored_bytes = 0;           // entry bytes on the page
  std::vector<index_page_entry> entries;  // prefix restored
};

// Decodes one index page. Throws index_page_error when it is not a well-formed
// index page (type, bitmask, entry sizes, prefix).
index_page_contents decode_index_page(std::span<const std::uint8_t> page, index_format format);
// The same into `out`, whose entries (and their keys' memory) are reused: for
// reading page after page. `out` is unspecified after a throw.
void decode_index_page(std::span<const std::uint8_t> page, index_format format,
                       index_page_contents& out);

// The entries of one leaf page, one at a time, straight from the page's
// bytes: the same entries as decode_index_page gives, without building
// them, for walks over many leaves that only compare keys. The page must
// stay where it is until the next start().
class index_leaf_scan {
 public:
  // Checks the page as decode_index_page does and reads its header;
  // throws index_page_error when it is not an index page.
  void start(std::span<const std::uint8_t> page, index_format format);
  std::uint8_t type() const { return type_; }
  std::uint32_t owner() const { return owner_; }
  std::uint32_t next_page() const { return next_page_; }
  // Moves to the next entry (the first after start()); false past the
  // last. Throws index_page_error for an entry decode_index_page refuses.
  bool next() {
    // The usual entry, inline: not the first, its end among the mask bits
    // at hand, short enough to be copied sixteen bytes at once.
    if (mask_ != 0 && count_ != 0) {
      const std::size_t end = mask_base_ + static_cast<std::size_t>(std::countr_zero(mask_));
      const std::size_t stored_size = end - bit_;
      if (end <= quick_end_ && stored_size <= 16 && prefix_ + stored_size >= trailer_) {
        std::memcpy(entry_.data() + prefix_, page_ + entry_start_ + bit_, 16);
        mask_ &= mask_ - 1;
        key_size_ = prefix_ + stored_size - trailer_;
        bit_ = end;
        ++count_;
        return true;
      }
    }
    return next_entry();
  }
  // The current entry: its key (valid until the next call of next() or
  // start()) and row.
  std::span<const std::uint8_t> key() const { return {entry_.data(), key_size_}; }
  std::uint32_t data_page() const {
    return static_cast<std::uint32_t>(entry_[key_size_]) << 16 |
           static_cast<std::uint32_t>(entry_[key_size_ + 1]) << 8 | entry_[key_size_ + 2];
  }
  std::uint8_t row() const { return entry_[key_size_ + 3]; }

 private:
  const std::uint8_t* page_ = nullptr;
  const index_page_layout* layout_ = nullptr;
  std::uint8_t type_ = 0;
  std::uint32_t owner_ = 0;
  std::uint32_t next_page_ = 0;
  std::size_t prefix_ = 0;
  std::size_t trailer_ = 0;
  std::size_t bit_ = 0;    // where the current entry ends
  std::size_t count_ = 0;  // entries read so far
  // The bits of the mask not yet looked at: those of mask_ (its bit 0 is
  // bit mask_base_ of the mask), then the mask's bytes from mask_next_.
  std::uint64_t mask_ = 0;
  std::size_t mask_base_ = 0;
  std::size_t mask_next_ = 0;
  std::size_t entry_start_ = 0;
  // Entries that end here at the latest are within the entry area and
  // have 16 bytes of the page from where they start.
  std::size_t quick_end_ = 0;

  bool next_entry();
  // The current entry whole: the page's prefix (from its first entry),
  // then the bytes stored for it.
  std::vector<std::uint8_t> entry_;
  std::size_t key_size_ = 0;
};

struct index_walk_result {
  std::vector<index_page_entry> entries;  // leaf entries in tree order
  std::vector<std::uint32_t> pages;       // root first, then depth first
  std::vector<std::uint32_t> leaves;      // the leaf pages, in tree order
  std::size_t levels = 0;
  std::size_t leaf_pages = 0;
  std::vector<std::string> problems;  // empty when the tree is sound
};

// Walks a tree from its root and checks it: page types and owner, uniform
// depth, entries in strictly increasing order across the index, node entries
// equal to the greatest leaf entry under their child, leaves linked in order,
// node siblings linked, free-space counts. read_page returns the bytes of a
// page (page_size of them) or throws. Decoding errors end up in problems.
index_walk_result walk_index(
    std::uint32_t root_page, index_format format, std::uint32_t owner,
    const std::function<std::span<const std::uint8_t>(std::uint32_t)>& read_page);

// The same for a tree too large to hold: each leaf entry goes to `each`, in
// tree order, as its page is read (result.entries stays empty). The checks
// and problems are the same; entries handed over before a problem was found
// are not taken back.
index_walk_result walk_index(
    std::uint32_t root_page, index_format format, std::uint32_t owner,
    const std::function<std::span<const std::uint8_t>(std::uint32_t)>& read_page,
    const std::function<void(const index_page_entry&)>& each);

// The same, each leaf handed to `each_leaf` whole as it is read, in tree
// order: its page number and its contents (valid during the call only).
index_walk_result walk_index_leaves(
    std::uint32_t root_page, index_format format, std::uint32_t owner,
    const std::function<std::span<const std::uint8_t>(std::uint32_t)>& read_page,
    const std::function<void(std::uint32_t, const index_page_contents&)>& each_leaf);

}  // namespace jet
