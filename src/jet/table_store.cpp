#include "jet/table_store.h"

#include <algorithm>
#include <cstring>

#include "jet/error.h"

namespace jet {

namespace {

constexpr std::uint32_t k_lval_owner = 0x4C41564C;  // "LVAL"
constexpr std::size_t k_inline_limit = 64;          // long values up to this size stay in the row

}  // namespace

table_store::table_store(storage& st, table_spec spec, int map_group)
    : st_(st),
      fmt_(st.fmt()),
      spec_(std::move(spec)),
      map_group_(map_group),
      data_(st.fmt()),
      row_(st.fmt(), spec_),
      staging_(st.fmt(), spec_) {
  lval_of_column_.assign(spec_.columns.size(), -1);
  for (std::size_t i = 0; i < spec_.columns.size(); ++i) {
    if (is_long_value_type(spec_.columns[i].type)) {
      lval_of_column_[i] = static_cast<int>(lvals_.size());
      auto lv = std::make_unique<lval_state>(fmt_);
      lv->column = i;
      lvals_.push_back(std::move(lv));
    }
  }
  for (std::size_t k = 0; k < spec_.real_indexes.size(); ++k) {
    indexes_.push_back(std::make_unique<index_state>());
    keys_.emplace_back(index_format_of(fmt_));
  }
  key_outcomes_.resize(indexes_.size());
  lv_cells_.resize(lvals_.size());
  inline_lv_.resize(lvals_.size());
  state_.real.resize(indexes_.size());
}

void table_store::allocate_definition() {
  tdef_state probe = state_;
  probe.long_values.resize(lvals_.size());
  bytes tdef = encode_tdef(fmt_, spec_, probe);
  std::size_t n = tdef_page_count(fmt_, tdef.size());
  for (std::size_t i = 0; i < n; ++i)
    tdef_pages_.push_back(st_.allocate());
}

void table_store::allocate_maps() {
  owned_.slot = st_.new_map_slot(map_group_);
  free_.slot = st_.new_map_slot(map_group_);
  state_.owned_map = owned_.slot.pointer();
  state_.free_map = free_.slot.pointer();
  for (auto& lv : lvals_) {
    lv->owned.slot = st_.new_map_slot(map_group_);
    lv->free.slot = st_.new_map_slot(map_group_);
  }
  for (std::size_t i = 0; i < indexes_.size(); ++i) {
    indexes_[i]->map.slot = st_.new_map_slot(map_group_);
    state_.real[i].map = indexes_[i]->map.slot.pointer();
  }
  state_.long_values.clear();
  for (auto& lv : lvals_)
    state_.long_values.push_back(long_value_maps{
        spec_.columns[lv->column].number, lv->owned.slot.pointer(), lv->free.slot.pointer()});
}

void table_store::allocate_index_roots() {
  for (std::size_t i = 0; i < indexes_.size(); ++i) {
    auto& ix = *indexes_[i];
    ix.root = st_.allocate();
    ix.pages.assign(1, ix.root);
    ix.map.pages.add(ix.root);
    state_.real[i].root = ix.root;
  }
}

void table_store::create() {
  allocate_definition();
  allocate_maps();
  allocate_index_roots();
  dirty_ = true;
}

void table_store::open_data_page() {
  if (data_page_no_)
    st_.write_page(data_page_no_, data_.data());
  data_page_no_ = st_.allocate();
  data_.reset(tdef_page());
  owned_.pages.add(data_page_no_);
}

void table_store::open_lval_page(lval_state& lv) {
  if (lv.page_no)
    st_.write_page(lv.page_no, lv.page.data());
  lv.page_no = st_.allocate();
  lv.page.reset(k_lval_owner);
  lv.owned.pages.add(lv.page_no);
}

std::uint32_t table_store::write_lval_single(lval_state& lv, const std::uint8_t* data,
                                             std::size_t n) {
  if (lv.page_no == 0 || !lv.page.fits(n))
    open_lval_page(lv);
  std::uint32_t row;
  std::memcpy(lv.page.add_row(n, row), data, n);
  return row_pointer(lv.page_no, row);
}

std::uint32_t table_store::write_lval_chain(lval_state& lv, const std::uint8_t* data,
                                            std::size_t n) {
  const std::size_t chunk = fmt_.lval_chunk_size;
  const std::size_t count = (n + chunk - 1) / chunk;
  const std::size_t last = n - (count - 1) * chunk;
  // Every full chunk fills a page of its own; the last one joins the current
  // page when it fits.
  std::vector<std::uint32_t> where(count);
  for (std::size_t i = 0; i + 1 < count; ++i)
    where[i] = row_pointer(st_.allocate(), 0);
  if (lv.page_no == 0 || !lv.page.fits(last + 4))
    open_lval_page(lv);
  where[count - 1] = row_pointer(lv.page_no, lv.page.rows());

  data_page_writer full(fmt_);
  for (std::size_t i = 0; i + 1 < count; ++i) {
    full.reset(k_lval_owner);
    std::uint32_t row;
    std::uint8_t* out = full.add_row(4 + chunk, row);
    put_u32(out, where[i + 1]);
    std::memcpy(out + 4, data + i * chunk, chunk);
    std::uint32_t page = where[i] >> 8;
    st_.write_page(page, full.data());
    lv.owned.pages.add(page);
  }
  std::uint32_t row;
  std::uint8_t* out = lv.page.add_row(last + 4, row);
  put_u32(out, 0);
  std::memcpy(out + 4, data + (count - 1) * chunk, last);
  return where[0];
}

void table_store::update_reserve() {
  // Pages the index B-trees will need at close: the leaf bytes at half
  // filling, plus room for the upper levels and usage-map pages.
  const std::uint64_t area = fmt_.page_size - fmt_.index_entries_at;
  std::int64_t want = 0;
  for (auto& ix : indexes_)
    want += static_cast<std::int64_t>((ix->key_bytes + 4 * ix->entries.size()) * 2 / area + 4);
  if (want != reserved_) {
    st_.reserve(want - reserved_);
    reserved_ = want;
  }
}

void table_store::append(record& r) {
  const std::size_t ncols = spec_.columns.size();

  // Required values, zero-length strings, AutoNumber.
  std::int64_t autonumber = -1;
  for (std::size_t i = 0; i < ncols; ++i) {
    const auto& c = spec_.columns[i];
    const auto& s = r[i];
    if (c.auto_increment && s.is_null()) {
      std::uint64_t next =
          std::uint64_t{std::max(state_.last_autonumber, max_autonumber_seen_)} + 1;
      if (next > INT32_MAX)
        throw error(err::numeric_overflow);
      autonumber = static_cast<std::int64_t>(next);
      continue;
    }
    if (s.is_null() && c.type != data_type::boolean && c.required)
      throw error(err::required_is_null, c.name);
    if (!s.is_null() && is_textual(c.type) && s.data.empty() && !c.allow_zero_length)
      throw error(err::zero_length_refused, c.name);
  }
  std::size_t auto_column = ncols;
  if (autonumber >= 0) {
    for (std::size_t i = 0; i < ncols; ++i)
      if (spec_.columns[i].auto_increment && r[i].is_null()) {
        r.set(i, value::integer(autonumber));
        auto_column = i;
      }
  }
  try {
    prepare(r);
  } catch (...) {
    // The AutoNumber is handed out only with a row that is stored.
    if (auto_column < ncols)
      r.set(auto_column, value::null());
    throw;
  }
  commit(r);
}

void table_store::release_index_entries() {
  if (dirty_ || entries_released_)
    return;
  for (auto& ix : indexes_) {
    ix->entries = index_entry_list{};
    ix->key_bytes = 0;
  }
  entries_released_ = true;
}

void table_store::reload_index_entries() {
  std::vector<std::uint8_t> buf(fmt_.page_size);
  for (auto& ix : indexes_) {
    auto walk = walk_index(ix->root, index_format_of(fmt_), tdef_page(), [&](std::uint32_t p) {
      st_.read_page(p, buf.data());
      return std::span<const std::uint8_t>(buf);
    });
    if (!walk.problems.empty())
      throw error(err::invalid_operation, {},
                  "index of table '" + spec_.name + "': " + walk.problems.front());
    for (const auto& e : walk.entries) {
      ix->entries.add(e.key, e.data_page, e.row);
      ix->key_bytes += e.key.size();
    }
  }
  entries_released_ = false;
}

void table_store::prepare(record& r) {
  const std::size_t ncols = spec_.columns.size();
  if (entries_released_)
    reload_index_entries();

  // Keys: refuse a duplicate before anything is written.
  const std::size_t max_key = max_index_key_size(index_format_of(fmt_));
  for (std::size_t k = 0; k < indexes_.size(); ++k) {
    const auto& def = spec_.real_indexes[k];
    key_outcomes_[k] = build_index_key(keys_[k], spec_, def, r);
    const auto& o = key_outcomes_[k];
    if ((def.flags & idx_required) && o.any_null)
      throw error(err::null_in_index);
    if (keys_[k].size() > max_key)
      throw error(err::invalid_argument, {}, "the index key is longer than an index page holds");
    if ((def.flags & idx_unique) && !o.all_null &&
        indexes_[k]->entries.contains_key(keys_[k].bytes()))
      throw error(err::duplicate_key);
  }

  // Long values: inline when small and the row has room, else on LVAL pages.
  std::size_t var_bytes = 0;
  for (std::size_t i = 0; i < ncols; ++i) {
    const auto& c = spec_.columns[i];
    if ((c.flags & col_fixed) || r[i].is_null())
      continue;
    var_bytes += is_long_value_type(c.type) ? k_long_value_header : r[i].data.size();
  }
  std::vector<bool>& inline_lv = inline_lv_;
  for (std::size_t l = 0; l < lvals_.size(); ++l) {
    inline_lv[l] = false;
    const auto& s = r[lvals_[l]->column];
    if (s.is_null() || s.data.size() > k_inline_limit)
      continue;
    if (row_length(fmt_, spec_, var_bytes + s.data.size()) <= fmt_.max_row_size) {
      inline_lv[l] = true;
      var_bytes += s.data.size();
    }
  }
  const std::size_t row_size = row_length(fmt_, spec_, var_bytes);
  if (row_size > fmt_.max_row_size)
    throw error(err::record_too_large);

  // Pages this row may take, checked against the file's limit.
  std::uint64_t pages = 1;
  for (std::size_t l = 0; l < lvals_.size(); ++l) {
    const auto& s = r[lvals_[l]->column];
    if (s.is_null() || inline_lv[l])
      continue;
    pages += s.data.size() <= fmt_.lval_single_max ? 1 : s.data.size() / fmt_.lval_chunk_size + 2;
  }
  st_.check_room(pages);
  planned_row_size_ = row_size;
}

void table_store::commit(record& r) {
  const std::size_t ncols = spec_.columns.size();
  const std::size_t row_size = planned_row_size_;
  // From here on only I/O can fail.
  for (std::size_t l = 0; l < lvals_.size(); ++l) {
    auto& lv = *lvals_[l];
    const auto& s = r[lv.column];
    if (s.is_null())
      continue;
    std::string& cell = lv_cells_[l];
    const auto n = static_cast<std::uint32_t>(s.data.size());
    const auto* data = reinterpret_cast<const std::uint8_t*>(s.data.data());
    cell.assign(k_long_value_header, '\0');
    auto* h = reinterpret_cast<std::uint8_t*>(cell.data());
    if (inline_lv_[l]) {
      put_u32(h, n | 0x80000000u);
      cell.append(s.data);
    } else if (n <= fmt_.lval_single_max) {
      put_u32(h, n | 0x40000000u);
      put_u32(h + 4, write_lval_single(lv, data, n));
    } else {
      put_u32(h, n);
      put_u32(h + 4, write_lval_chain(lv, data, n));
    }
    dirty_ = true;
  }

  row_.clear();
  for (std::size_t i = 0; i < ncols; ++i) {
    const auto& c = spec_.columns[i];
    const auto& s = r[i];
    if (c.type == data_type::boolean) {
      row_.set_boolean(c, !s.is_null() && s.boolean);
      continue;
    }
    if (s.is_null())
      continue;
    if (c.flags & col_fixed) {
      row_.set_fixed(c, s.fixed);
    } else if (lval_of_column_[i] >= 0) {
      const std::string& cell = lv_cells_[static_cast<std::size_t>(lval_of_column_[i])];
      row_.set_variable(c, reinterpret_cast<const std::uint8_t*>(cell.data()), cell.size());
    } else {
      row_.set_variable(c, reinterpret_cast<const std::uint8_t*>(s.data.data()), s.data.size());
    }
  }
  if (data_page_no_ == 0 || !data_.fits(row_size))
    open_data_page();
  std::uint32_t row_no;
  row_.write(data_.add_row(row_size, row_no));

  for (std::size_t k = 0; k < indexes_.size(); ++k) {
    const auto& def = spec_.real_indexes[k];
    if ((def.flags & idx_ignore_nulls) && key_outcomes_[k].all_null)
      continue;
    indexes_[k]->entries.add(keys_[k].bytes(), data_page_no_, static_cast<std::uint8_t>(row_no));
    indexes_[k]->key_bytes += keys_[k].size();
  }
  if (!indexes_.empty())
    update_reserve();
  for (std::size_t i = 0; i < ncols; ++i) {
    if (spec_.columns[i].auto_increment && !r[i].is_null()) {
      auto v = static_cast<std::int32_t>(get_u32(r[i].fixed));
      if (v > 0 && static_cast<std::uint32_t>(v) > max_autonumber_seen_)
        max_autonumber_seen_ = static_cast<std::uint32_t>(v);
    }
  }
  state_.last_autonumber = std::max(state_.last_autonumber, max_autonumber_seen_);
  ++state_.row_count;
  dirty_ = true;
}

void table_store::write_map(map_state& m) {
  bytes row = encode_usage_map(
      fmt_, m.pages, m.bitmap_pages, [this] { return st_.allocate_reserved(); },
      [this](std::uint32_t p, const std::uint8_t* d) { st_.write_page(p, d); });
  st_.set_map_row(m.slot, row);
}

void table_store::finalize() {
  if (!dirty_)
    return;
  st_.reserve(-reserved_);
  reserved_ = 0;

  free_.pages.clear();
  if (data_page_no_) {
    st_.write_page(data_page_no_, data_.data());
    free_.pages.add(data_page_no_);
  }
  for (auto& lv : lvals_) {
    lv->free.pages.clear();
    if (lv->page_no) {
      st_.write_page(lv->page_no, lv->page.data());
      lv->free.pages.add(lv->page_no);
    }
  }
  for (std::size_t k = 0; k < indexes_.size(); ++k) {
    auto& ix = *indexes_[k];
    ix.entries.sort();
    std::vector<std::uint32_t> old = ix.pages;
    std::size_t next_old = 0;
    auto allocate = [&]() -> std::uint32_t {
      if (next_old < old.size())
        return old[next_old++];
      return st_.allocate_reserved();
    };
    auto built =
        write_index_tree(fmt_, st_.jet3_node_flag, tdef_page(), ix.entries, allocate,
                         [this](std::uint32_t p, const std::uint8_t* d) { st_.write_page(p, d); });
    ix.root = built.root_page;
    ix.pages = built.pages;
    ix.map.pages.clear();
    for (auto p : built.pages)
      ix.map.pages.add(p);
    state_.real[k].root = ix.root;
    state_.real[k].unique_keys = static_cast<std::uint32_t>(built.distinct_keys);
  }

  write_map(owned_);
  write_map(free_);
  for (auto& lv : lvals_) {
    write_map(lv->owned);
    write_map(lv->free);
  }
  for (auto& ix : indexes_)
    write_map(ix->map);

  bytes tdef = encode_tdef(fmt_, spec_, state_);
  while (tdef_page_count(fmt_, tdef.size()) > tdef_pages_.size())
    tdef_pages_.push_back(st_.allocate_reserved());
  auto pages = split_tdef(fmt_, tdef, tdef_pages_);
  for (std::size_t i = 0; i < pages.size(); ++i)
    st_.write_page(tdef_pages_[i], pages[i].data());
  dirty_ = false;
  update_reserve();
}

}  // namespace jet
