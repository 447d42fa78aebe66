#include "jet/table_index.h"

#include <algorithm>
#include <cstring>

#include "jet/bytes.h"

namespace jet {

index_entries::index_entries(bool unique)
    : unique_(unique), keys_(16, hash_by_key{this}, equal_by_key{this}) {}

std::size_t index_entries::hash_by_key::operator()(std::uint32_t i) const {
  std::string_view k =
      i == UINT32_MAX ? std::string_view(owner->probe_) : owner->key(owner->entries_[i]);
  return std::hash<std::string_view>{}(k);
}

bool index_entries::equal_by_key::operator()(std::uint32_t a, std::uint32_t b) const {
  auto k = [this](std::uint32_t i) {
    return i == UINT32_MAX ? std::string_view(owner->probe_) : owner->key(owner->entries_[i]);
  };
  return k(a) == k(b);
}

bool index_entries::contains(std::string_view key) const {
  if (!unique_)
    return false;
  auto* self = const_cast<index_entries*>(this);
  self->probe_.assign(key);
  return keys_.find(UINT32_MAX) != keys_.end();
}

void index_entries::add(std::string_view key, std::uint32_t page, std::uint8_t row) {
  entry e{static_cast<std::uint32_t>(arena_.size()), static_cast<std::uint32_t>(key.size()), page,
          row};
  if (sorted_ && !entries_.empty()) {
    const entry& last = entries_.back();
    int c = key.compare(this->key(last));
    if (c < 0 || (c == 0 && (page < last.page || (page == last.page && row < last.row))))
      sorted_ = false;
  }
  arena_.append(key);
  entries_.push_back(e);
  if (unique_)
    keys_.insert(static_cast<std::uint32_t>(entries_.size() - 1));
}

void index_entries::sort() {
  if (sorted_)
    return;
  std::sort(entries_.begin(), entries_.end(), [this](const entry& a, const entry& b) {
    int c = key(a).compare(key(b));
    if (c != 0)
      return c < 0;
    if (a.page != b.page)
      return a.page < b.page;
    return a.row < b.row;
  });
  sorted_ = true;
  if (unique_) {
    keys_.clear();
    for (std::uint32_t i = 0; i < entries_.size(); ++i)
      keys_.insert(i);
  }
}

std::uint32_t index_entries::distinct_keys() {
  sort();
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (i == 0 || key(entries_[i]) != key(entries_[i - 1]))
      ++n;
  return n;
}

// Until the key encoder and the page builder of the index module are merged
// in, indexes are written empty: the definitions are complete, the B-trees
// hold no entries.
bool index_keys_available() {
  return false;
}

key_outcome build_index_key(const format_info&, const table_spec& table,
                            const real_index_spec& index, const record& r, std::string& key) {
  key_outcome out;
  out.all_null = true;
  for (const auto& ic : index.columns) {
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      if (table.columns[i].number != ic.column)
        continue;
      bool null = r[i].is_null() && table.columns[i].type != data_type::boolean;
      out.any_null |= null;
      out.all_null &= null;
    }
  }
  key.clear();
  return out;
}

std::uint32_t write_index_tree(const format_info& fmt, std::uint32_t tdef_page,
                               const index_entries&, const std::function<std::uint32_t()>& allocate,
                               const std::function<void(std::uint32_t, const std::uint8_t*)>& write,
                               std::vector<std::uint32_t>& pages) {
  std::vector<std::uint8_t> p(fmt.page_size, 0);
  p[0] = page_index_leaf;
  p[1] = 0x01;
  put_u16(&p[2], fmt.page_size - fmt.index_entries_at);
  put_u32(&p[4], tdef_page);
  std::uint32_t root = allocate();
  write(root, p.data());
  pages.assign(1, root);
  return root;
}

}  // namespace jet
