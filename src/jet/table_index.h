// The indexes of a table being written: every appended row contributes one
// entry (key bytes, page, row) to each real index; unique indexes refuse a
// second entry with the same key as the row is appended; when the table is
// closed the entries are sorted and the B-tree pages built bottom-up.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "jet/format.h"
#include "jet/record.h"
#include "jet/schema.h"

namespace jet {

// What building one index key found.
struct key_outcome {
  bool any_null = false;  // some indexed column is Null
  bool all_null = false;  // every indexed column is Null
};

// False while index keys cannot be built (indexes are then written empty).
bool index_keys_available();

// Builds the key of `index` for the staged record into `key` (replacing it).
key_outcome build_index_key(const format_info& fmt, const table_spec& table,
                            const real_index_spec& index, const record& r, std::string& key);

// The entries of one real index, gathered while rows are appended.
class index_entries {
 public:
  explicit index_entries(bool unique);

  // True when an entry with the same key bytes is already present.
  bool contains(std::string_view key) const;
  void add(std::string_view key, std::uint32_t page, std::uint8_t row);
  std::size_t size() const { return entries_.size(); }
  // Bytes the entries take on leaf pages (keys plus the 4-byte pointers).
  std::uint64_t stored_bytes() const { return arena_.size() + 4 * entries_.size(); }
  // Distinct keys (for the table definition's counter).
  std::uint32_t distinct_keys();

  struct entry {
    std::uint32_t key_at;
    std::uint32_t key_size;
    std::uint32_t page;
    std::uint8_t row;
  };
  // Sorts the entries: by key bytes (a key that is a prefix of another sorts
  // first), then by page and row.
  void sort();
  const std::vector<entry>& entries() const { return entries_; }
  std::string_view key(const entry& e) const {
    return std::string_view(arena_.data() + e.key_at, e.key_size);
  }

 private:
  struct hash_by_key {
    const index_entries* owner;
    std::size_t operator()(std::uint32_t i) const;
  };
  struct equal_by_key {
    const index_entries* owner;
    bool operator()(std::uint32_t a, std::uint32_t b) const;
  };

  bool unique_;
  bool sorted_ = true;
  std::string arena_;
  std::vector<entry> entries_;
  std::unordered_set<std::uint32_t, hash_by_key, equal_by_key> keys_;
  std::string probe_;  // key looked up by contains(), at index UINT32_MAX
};

// Writes the B-tree of one index from its sorted entries. Pages come from
// `allocate` and go out through `write`; returns the root page and fills
// `pages` with every page of the tree.
std::uint32_t write_index_tree(const format_info& fmt, std::uint32_t tdef_page,
                               const index_entries& sorted,
                               const std::function<std::uint32_t()>& allocate,
                               const std::function<void(std::uint32_t, const std::uint8_t*)>& write,
                               std::vector<std::uint32_t>& pages);

}  // namespace jet
