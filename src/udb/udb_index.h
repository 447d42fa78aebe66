// Indexes of a table: name, flags and the indexed columns in index order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct udb_index {
  std::string name;  // as the source gives it; a MySQL primary key is "PRIMARY"
  bool unique = false;
  bool primary = false;
  std::vector<std::string> fields;  // column names in index order
};

// The indexes of one table in the order the driver first met them. Names are
// compared case-insensitively (tk_compare_nocase). A plain value: copied where
// the destination needs it.
class udb_indexes {
 public:
  using const_iterator = std::vector<udb_index>::const_iterator;

  // True when no index has that name yet.
  bool is_acceptable_name(std::string_view name) const;
  // The first index of that name; an internal error when there is none.
  udb_index& get_index(std::string_view name);
  const udb_index& get_index(std::string_view name) const;

  udb_index& append(udb_index index);
  // One row of an index listing (index name, column, flags), in listing
  // order: a new index, or a further column of an index already met (whose
  // flags then stay those of its first row).
  void add_column(std::string_view index_name, std::string_view column, bool unique, bool primary);

  std::size_t size() const { return indexes_.size(); }
  bool empty() const { return indexes_.empty(); }
  const udb_index& operator[](std::size_t i) const { return indexes_[i]; }
  udb_index& operator[](std::size_t i) { return indexes_[i]; }
  const_iterator begin() const { return indexes_.begin(); }
  const_iterator end() const { return indexes_.end(); }

 private:
  std::vector<udb_index> indexes_;
};
