#include "jet/table_store.h"

#include <algorithm>
#include <cstring>

#include "jet/error.h"
#include "jet/reader.h"

namespace jet {

namespace {

constexpr std::uint32_t k_lval_owner = 0x4C41564C;  // "LVAL"
constexpr std::size_t k_inline_limit = 64;          // long values up to this size stay in the row

}  // namespace

table_store::table_store(storage& st, table_shape shape, int map_group)
    : st_(st),
      fmt_(st.fmt()),
      shape_(std::move(shape)),
      map_group_(map_group),
      data_(st.fmt()),
      row_(st.fmt(), shape_),
      staging_(st.fmt(), shape_) {
  lval_of_column_.assign(shape_.columns.size(), -1);
  for (std::size_t i = 0; i < shape_.columns.size(); ++i) {
    if (is_long_value_type(shape_.columns[i].type)) {
      lval_of_column_[i] = static_cast<int>(lvals_.size());
      auto lv = std::make_unique<lval_state>(fmt_);
      lv->column = i;
      lvals_.push_back(std::move(lv));
    }
  }
  for (std::size_t k = 0; k < shape_.real_indexes.size(); ++k) {
    indexes_.push_back(std::make_unique<index_state>());
    keys_.emplace_back(index_format_of(fmt_));
  }
  key_outcomes_.resize(indexes_.size());
  inside_tree_.resize(indexes_.size());
  lv_cells_.resize(lvals_.size());
  inline_lv_.resize(lvals_.size());
  state_.real.resize(indexes_.size());
}

std::unique_ptr<table_store> table_store::open_existing(storage& st, reader& r,
                                                        std::uint32_t tdef_page, std::string name) {
  const auto& fmt = st.fmt();
  std::vector<std::uint32_t> pages;
  bytes raw = r.tdef_bytes(tdef_page, &pages);
  decoded_tdef d = decode_tdef(fmt, raw.data(), raw.size());
  d.shape.name = std::move(name);
  auto damaged = [&](const std::string& what) {
    return error(err::cannot_open_database, {}, "table '" + d.shape.name + "': " + what);
  };
  // What the rows and indexes rely on must hold together.
  for (const auto& c : d.shape.columns) {
    const auto code = static_cast<std::uint8_t>(c.type);
    if (is_known_type(code) && c.type != data_type::numeric &&
        is_fixed_type(c.type) != ((c.flags & col_fixed) != 0))
      throw damaged("column '" + c.name + "' is not stored the way its type is");
    if (c.number >= d.shape.max_columns)
      throw damaged("a column number is past the column count");
    if (!(c.flags & col_fixed) && c.var_index >= d.shape.var_columns)
      throw damaged("a variable column is past the variable column count");
    if ((c.flags & col_fixed) && c.fixed_offset + fixed_column_size(c) > 4096)
      throw damaged("a fixed column lies past any row");
  }
  for (const auto& ri : d.shape.real_indexes)
    for (const auto& ic : ri.columns) {
      bool found = false;
      for (const auto& c : d.shape.columns)
        found |= c.number == ic.column;
      if (!found)
        throw damaged("an index names a column the table does not have");
    }
  for (const auto& l : d.shape.logical_indexes)
    if (l.real_index >= d.shape.real_indexes.size())
      throw damaged("a logical index points at no real index");

  auto t = std::unique_ptr<table_store>(new table_store(st, d.shape, -1));
  t->existing_ = true;
  t->tdef_raw_ = std::move(raw);
  t->layout_ = d.layout;
  t->tdef_pages_ = std::move(pages);
  t->state_ = d.state;
  t->dirty_ = false;
  for (auto& ix : t->indexes_)
    ix->loaded = false;
  // A map pointer of 0 is a map the table does not have.
  auto map_pages = [&](std::uint32_t pointer) {
    return pointer ? r.usage_map(pointer) : std::vector<std::uint32_t>{};
  };
  if (d.state.owned_map == 0)
    throw damaged("it has no map of its pages");
  t->owned_.slot = st.existing_map_slot(d.state.owned_map);
  for (auto p : map_pages(d.state.owned_map))
    t->owned_.pages.add(p);
  t->free_.slot = st.existing_map_slot(d.state.free_map);
  for (auto p : map_pages(d.state.free_map))
    t->base_free_.add(p);
  for (auto& lv : t->lvals_) {
    const auto number = t->shape_.columns[lv->column].number;
    lv->has_maps = false;
    for (const auto& m : d.state.long_values) {
      if (m.column != number)
        continue;
      if (m.owned == 0)
        break;
      lv->owned.slot = st.existing_map_slot(m.owned);
      for (auto p : map_pages(m.owned))
        lv->owned.pages.add(p);
      lv->free.slot = st.existing_map_slot(m.free);
      for (auto p : map_pages(m.free))
        lv->base_free.add(p);
      lv->has_maps = true;
      break;
    }
  }
  for (std::size_t k = 0; k < t->indexes_.size(); ++k) {
    auto& ix = *t->indexes_[k];
    ix.root = d.state.real[k].root;
    if (d.state.real[k].map == 0)
      throw damaged("an index has no map of its pages");
    ix.map.slot = st.existing_map_slot(d.state.real[k].map);
    for (auto p : map_pages(d.state.real[k].map))
      ix.map.pages.add(p);
    ix.pages = ix.map.pages.pages();
    for (const auto& ic : t->shape_.real_indexes[k].columns)
      for (const auto& c : t->shape_.columns)
        if (c.number == ic.column && is_textual(c.type) &&
            (c.sort_order != 0x0409 || (fmt.jet4() && c.sort_version != 0)))
          ix.foreign_sort = true;
  }
  // Bitmap pages of reference maps, kept for the maps written back.
  auto bitmaps = [&](map_state& m) {
    if (m.slot.absent)
      return;
    const std::uint8_t* row;
    std::size_t n;
    r.row_bytes(m.slot.page, m.slot.row, row, n);
    if (n > 0 && row[0] == 0x01)
      for (std::size_t i = 1; i + 4 <= n; i += 4)
        m.bitmap_pages.push_back(get_u32(row + i));
  };
  bitmaps(t->owned_);
  bitmaps(t->free_);
  for (auto& lv : t->lvals_)
    if (lv->has_maps) {
      bitmaps(lv->owned);
      bitmaps(lv->free);
    }
  for (auto& ix : t->indexes_)
    bitmaps(ix->map);
  return t;
}

void table_store::allocate_definition() {
  tdef_state probe = state_;
  probe.long_values.resize(lvals_.size());
  bytes tdef = encode_tdef(fmt_, shape_, probe);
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
        shape_.columns[lv->column].number, lv->owned.slot.pointer(), lv->free.slot.pointer()});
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

std::uint32_t table_store::write_lval_chain(
    lval_state& lv, std::size_t n, const std::function<void(std::uint8_t*, std::size_t)>& fill) {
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
    fill(out + 4, chunk);
    std::uint32_t page = where[i] >> 8;
    st_.write_page(page, full.data());
    lv.owned.pages.add(page);
  }
  std::uint32_t row;
  std::uint8_t* out = lv.page.add_row(last + 4, row);
  put_u32(out, 0);
  fill(out + 4, last);
  return where[0];
}

void table_store::update_reserve() {
  // Pages the index B-trees will need at close: the leaf bytes at half
  // filling, plus room for the upper levels and usage-map pages.
  const std::uint64_t area = fmt_.page_size - fmt_.index_entries_at;
  std::int64_t want = 0;
  for (auto& ix : indexes_) {
    want += static_cast<std::int64_t>((ix->key_bytes + 4 * ix->count()) * 2 / area + 4);
    // A tree built with the rows has its leaves in the file already; its
    // node levels are to come (a node lists a great many leaves).
    if (ix->stream != nullptr)
      want += static_cast<std::int64_t>(ix->stream->stream.leaf_pages() / 16);
  }
  if (want != reserved_) {
    st_.reserve(want - reserved_);
    reserved_ = want;
  }
}

void table_store::append(record& r) {
  const std::size_t ncols = shape_.columns.size();

  // Index entries past the budget go to the temporary file first, so that
  // a failure there refuses this row before anything of it is written.
  if (!indexes_.empty()) {
    std::size_t held = 0;
    bool in_order = runs_in_order_;
    for (const auto& ix : indexes_) {
      held += ix->entries.memory();
      in_order = in_order && ix->entries.keys_ascending();
    }
    if (held > spill_threshold(in_order))
      spill_indexes();
  }

  // Required values, zero-length strings, AutoNumber.
  std::int64_t autonumber = -1;
  for (std::size_t i = 0; i < ncols; ++i) {
    const auto& c = shape_.columns[i];
    const auto& s = r[i];
    if (c.type == data_type::guid && (c.flags & col_auto_guid) && fmt_.jet4() && s.is_null()) {
      // A Replication ID that Jet fills in.
      r.set(i, value::binary(new_replication_id()));
      continue;
    }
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
    if (!s.is_null() && is_textual(c.type) && s.stored_size() == 0 && !c.allow_zero_length)
      throw error(err::zero_length_refused, c.name);
  }
  std::size_t auto_column = ncols;
  if (autonumber >= 0) {
    for (std::size_t i = 0; i < ncols; ++i)
      if (shape_.columns[i].auto_increment && r[i].is_null()) {
        r.set(i, value::integer(autonumber));
        auto_column = i;
      }
  }
  try {
    prepare(r);
    // The row will be stored: an index tree its key falls inside is read
    // in now.
    for (std::size_t k = 0; k < indexes_.size(); ++k)
      if (inside_tree_[k])
        load_index(*indexes_[k]);
  } catch (...) {
    // The AutoNumber is handed out only with a row that is stored.
    if (auto_column < ncols)
      r.set(auto_column, value::null());
    throw;
  }
  commit(r);
}

void table_store::release_index_entries() {
  if (dirty_)
    return;
  for (auto& ix : indexes_) {
    if (!ix->loaded)
      continue;
    // The entries are in the tree now; its greatest one is all that new
    // rows in key order need.
    // (rebuild_index left the greatest entry in tail_key.)
    ix->tail_known = ix->count() > 0;
    forget_entries(*ix);
    ix->loaded = false;
  }
}

// While the keys come in order (every index's keys in memory ascending, and
// every run after the one before: rows read in the order of their primary
// key, the usual case), a small run costs nothing at all later: a key is
// never looked up in the runs (each is greater than the last), and merging
// them is reading one after the other. The entries are then spilled in
// runs of an eighth of the budget (4 MiB of the default 32), which stay in
// the processor's cache while they are added, sorted and written (a
// conversion of 2,000,000 such rows takes an eighth less time than with
// runs of the whole budget). The runs double every 16, up to the budget, so
// that a huge table is not left with thousands of runs to merge; a run
// takes at least 64 KiB (or the whole of a smaller budget), below which a
// run's own upkeep outweighs what it saves. Keys out of order are looked up
// in every run whose range they fall in, and fewer, larger runs are then
// better: the whole budget is used.
std::size_t table_store::spill_threshold(bool in_order) const {
  constexpr std::size_t k_runs_per_size = 16;
  constexpr std::size_t k_least_run = std::size_t{64} << 10;
  const std::size_t budget = st_.index_memory;
  if (!in_order)
    return budget;
  const std::size_t doublings = std::min<std::size_t>(spills_ / k_runs_per_size, 3);
  return std::max((budget / 8) << doublings, std::min(budget, k_least_run));
}

void table_store::spill_indexes() {
  ++spills_;
  for (auto& ix : indexes_) {
    if (ix->entries.empty())
      continue;
    if (!ix->entries.keys_ascending() ||
        (!ix->runs.empty() && compare_index_keys(ix->entries[0].key, ix->runs.greatest()) <= 0))
      runs_in_order_ = false;
    if (!ix->loaded) {
      // Entries added after the tree came in index order: the last is the
      // greatest, the key the next one is compared with.
      const auto last = ix->entries[ix->entries.size() - 1].key;
      ix->tail_key.assign(last.begin(), last.end());
    }
    ix->runs.spill(ix->entries, ix->spill);
  }
}

void table_store::gather_runs(index_state& ix) {
  if (ix.runs.empty())
    return;
  // Every entry back in memory, for the few operations that need them all
  // at hand (deleting rows).
  index_entry_list all;
  ix.entries.sort();
  ix.runs.merge(ix.spill, &ix.entries,
                [&](const index_entry_ref& e) { all.add(e.key, e.data_page, e.row); });
  ix.entries = std::move(all);
  ix.runs.clear();
  ix.spill.reset();
}

void table_store::forget_entries(index_state& ix) {
  ix.entries = index_entry_list{};
  ix.runs.clear();
  ix.spill.reset();
  ix.key_bytes = 0;
}

void table_store::finish_stream(std::size_t k) {
  auto& ix = *indexes_[k];
  if (ix.stream == nullptr)
    return;
  const std::unique_ptr<tree_stream> s = std::move(ix.stream);
  const index_build_result built = s->stream.finish();
  take_tree(k, built, std::span<const std::uint32_t>(s->reuse).subspan(s->next));
  ix.tail_key = built.greatest_key;
  ix.tail_known = true;
  ix.loaded = false;
}

void table_store::finish_streams() {
  for (std::size_t k = 0; k < indexes_.size(); ++k)
    finish_stream(k);
}

void table_store::load_index(index_state& ix) {
  if (ix.loaded)
    return;
  // The tree's entries, read leaf by leaf. Tree order is index order: once
  // past the memory budget, each chunk goes to the temporary file as a run.
  std::vector<std::uint8_t> buf(fmt_.page_size);
  index_entry_list tree;
  index_runs tree_runs;
  std::uint64_t key_bytes = 0;
  auto walk = walk_index(
      ix.root, index_format_of(fmt_), tdef_page(),
      [&](std::uint32_t p) {
        st_.read_page(p, buf.data());
        return std::span<const std::uint8_t>(buf);
      },
      [&](const index_page_entry& e) {
        if (tree.memory() > st_.index_memory)
          tree_runs.spill(tree, ix.spill);
        tree.add(e.key, e.data_page, e.row);
        key_bytes += e.key.size();
      });
  if (!walk.problems.empty())
    throw error(err::cannot_open_database, {},
                "an index of table '" + shape_.name + "' is damaged: " + walk.problems.front());
  if (tree_runs.empty()) {
    // The tree's entries, then those added since it was written.
    for (std::size_t i = 0; i < ix.entries.size(); ++i) {
      const auto e = ix.entries[i];
      tree.add(e.key, e.data_page, e.row);
    }
    ix.entries = std::move(tree);
  } else {
    tree_runs.spill(tree, ix.spill);
    ix.runs.absorb(std::move(tree_runs));
  }
  ix.key_bytes += key_bytes;
  // The tree's pages are rebuilt in place; the index pages its map listed
  // besides are reused too, or freed.
  page_set pages;
  for (auto p : walk.pages)
    pages.add(p);
  for (auto p : ix.map.pages.pages())
    if (!pages.contains(p) && (st_.page_is(p, page_index_leaf, tdef_page()) ||
                               st_.page_is(p, page_index_node, tdef_page())))
      pages.add(p);
  ix.pages = pages.pages();
  ix.loaded = true;
}

bool table_store::read_tree_page(std::uint32_t page, std::vector<std::uint8_t>& buf,
                                 index_page_contents& out) {
  if (!st_.page_is(page, page_index_leaf, tdef_page()) &&
      !st_.page_is(page, page_index_node, tdef_page()))
    return false;
  st_.read_page(page, buf.data());
  try {
    out = decode_index_page(buf, index_format_of(fmt_));
  } catch (const index_page_error&) {
    return false;
  }
  return true;
}

bool table_store::tree_contains(const index_state& ix, std::span<const std::uint8_t> key) {
  // Down the one child whose greatest entry is the first not below the key:
  // if the key is anywhere in the tree, it is under that child.
  std::vector<std::uint8_t> buf(fmt_.page_size);
  std::uint32_t page = ix.root;
  index_page_contents c;
  for (int depth = 0; depth < 16 && page != 0; ++depth) {
    if (!read_tree_page(page, buf, c))
      break;
    if (c.type == k_index_leaf_page) {
      for (const auto& e : c.entries) {
        const int o = compare_index_keys(e.key, key);
        if (o >= 0)
          return o == 0;
      }
      return false;
    }
    std::uint32_t next = c.tail_page;
    for (const auto& e : c.entries)
      if (compare_index_keys(e.key, key) >= 0) {
        next = e.child_page;
        break;
      }
    if (next == 0)
      return false;
    page = next;
  }
  throw error(
      err::cannot_open_database, {},
      "an index of table '" + shape_.name + "' is damaged: a look-up does not end on a leaf");
}

void table_store::find_tree_tail(index_state& ix) {
  // Down the last child of each node to the last leaf.
  std::vector<std::uint8_t> buf(fmt_.page_size);
  std::uint32_t page = ix.root;
  ix.tail_key.clear();
  index_page_contents c;
  for (int depth = 0; depth < 16; ++depth) {
    if (!read_tree_page(page, buf, c))
      break;
    if (c.type == k_index_leaf_page) {
      if (!c.entries.empty())
        ix.tail_key = c.entries.back().key;
      ix.tail_known = true;
      return;
    }
    page = c.tail_page ? c.tail_page : (c.entries.empty() ? 0 : c.entries.back().child_page);
  }
  throw error(err::cannot_open_database, {},
              "an index of table '" + shape_.name + "' is damaged: its last page is not a leaf");
}

void table_store::prepare(record& r) {
  const std::size_t ncols = shape_.columns.size();

  // Keys: refuse a duplicate before anything is written.
  const std::size_t max_key = max_index_key_size(index_format_of(fmt_));
  for (std::size_t k = 0; k < indexes_.size(); ++k) {
    inside_tree_[k] = false;
    if (indexes_[k]->foreign_sort)
      throw error(err::not_supported, {},
                  "index '" + index_names(k) + "' of table '" + shape_.name +
                      "' sorts text in an order other than General, whose keys this engine "
                      "cannot build; rows cannot be added to the table");
    const auto& def = shape_.real_indexes[k];
    key_outcomes_[k] = build_index_key(keys_[k], shape_, def, r);
    const auto& o = key_outcomes_[k];
    if ((def.flags & idx_required) && o.any_null)
      throw error(err::null_in_index);
    if (keys_[k].size() > max_key)
      throw error(err::invalid_argument, {}, "the index key is longer than an index page holds");
    auto& ix = *indexes_[k];
    const bool unique = (def.flags & idx_unique) && !o.all_null;
    const bool added = !((def.flags & idx_ignore_nulls) && o.all_null);
    if (ix.stream != nullptr && added) {
      // After every key so far: into the current leaf, with no look-up.
      const int c = compare_index_keys(keys_[k].bytes(), ix.stream->stream.last_key());
      if (c > 0)
        continue;
      if (unique &&
          (c == 0 || ix.stream->stream.contains_key(
                         keys_[k].bytes(), [&](std::uint32_t p, std::vector<std::uint8_t>& b) {
                           b.resize(fmt_.page_size);
                           st_.read_page(p, b.data());
                         })))
        throw error(err::duplicate_key);
      // A row out of order: the tree is finished as it stands, then read
      // back and built again at close, as one in a file would be.
      finish_stream(k);
    }
    if (!ix.loaded && added) {
      // Entries that come after every one in the tree are added without
      // reading it; a key before the greatest one so far is looked up in
      // the tree, and the tree is read in only for a row that is stored.
      if (!ix.tail_known)
        find_tree_tail(ix);
      const std::span<const std::uint8_t> last = ix.entries.empty()
                                                     ? std::span<const std::uint8_t>(ix.tail_key)
                                                     : ix.entries[ix.entries.size() - 1].key;
      const bool any = !ix.entries.empty() || !ix.tail_key.empty();
      const int c = any ? compare_index_keys(keys_[k].bytes(), last) : 1;
      if (c == 0 && unique)
        throw error(err::duplicate_key);
      if (c >= 0)
        continue;
      if (unique && tree_contains(ix, keys_[k].bytes()))
        throw error(err::duplicate_key);
      inside_tree_[k] = true;
    }
    if (unique && (ix.entries.contains_key(keys_[k].bytes()) ||
                   ix.runs.contains_key(keys_[k].bytes(), ix.spill)))
      throw error(err::duplicate_key);
  }

  // Long values: inline when small and the row has room, else on LVAL pages.
  std::size_t var_bytes = 0;
  for (std::size_t i = 0; i < ncols; ++i) {
    const auto& c = shape_.columns[i];
    if ((c.flags & col_fixed) || r[i].is_null())
      continue;
    var_bytes += is_long_value_type(c.type) ? k_long_value_header : r[i].data.size();
  }
  std::vector<bool>& inline_lv = inline_lv_;
  for (std::size_t l = 0; l < lvals_.size(); ++l) {
    inline_lv[l] = false;
    const auto& s = r[lvals_[l]->column];
    if (s.is_null() || s.stored_size() > k_inline_limit)
      continue;
    if (row_.length_for(var_bytes + s.data.size()) <= fmt_.max_row_size) {
      inline_lv[l] = true;
      var_bytes += s.data.size();
    }
  }
  const std::size_t row_size = row_.length_for(var_bytes);
  if (row_size > fmt_.max_row_size)
    throw error(err::record_too_large);

  // Pages this row may take, checked against the file's limit.
  std::uint64_t pages = 1;
  for (std::size_t l = 0; l < lvals_.size(); ++l) {
    const auto& s = r[lvals_[l]->column];
    if (s.is_null() || inline_lv[l])
      continue;
    if (!lvals_[l]->has_maps)
      throw error(err::not_supported, {},
                  "the definition of table '" + shape_.name +
                      "' lists no pages for the long values "
                      "of column '" +
                      shape_.columns[lvals_[l]->column].name + "'");
    pages +=
        s.stored_size() <= fmt_.lval_single_max ? 1 : s.stored_size() / fmt_.lval_chunk_size + 2;
  }
  st_.check_room(pages);
  planned_row_size_ = row_size;
}

void table_store::commit(record& r) {
  const std::size_t ncols = shape_.columns.size();
  const std::size_t row_size = planned_row_size_;
  // From here on only I/O can fail.
  for (std::size_t l = 0; l < lvals_.size(); ++l) {
    auto& lv = *lvals_[l];
    const auto& s = r[lv.column];
    if (s.is_null())
      continue;
    std::string& cell = lv_cells_[l];
    const auto n = static_cast<std::uint32_t>(s.stored_size());
    const auto* data = reinterpret_cast<const std::uint8_t*>(s.data.data());
    cell.assign(k_long_value_header, '\0');
    auto* h = reinterpret_cast<std::uint8_t*>(cell.data());
    if (s.is_held()) {
      // Long enough for a chain, always (record::set holds no shorter value).
      held_value_bytes bytes(fmt_, shape_.columns[lv.column].type, s.held);
      put_u32(h, n);
      put_u32(h + 4, write_lval_chain(
                         lv, n, [&](std::uint8_t* out, std::size_t k) { bytes.read(out, k); }));
    } else if (inline_lv_[l]) {
      put_u32(h, n | 0x80000000u);
      cell.append(s.data);
    } else if (n <= fmt_.lval_single_max) {
      put_u32(h, n | 0x40000000u);
      put_u32(h + 4, write_lval_single(lv, data, n));
    } else {
      put_u32(h, n);
      put_u32(h + 4, write_lval_chain(lv, n, [&](std::uint8_t* out, std::size_t k) {
                std::memcpy(out, data, k);
                data += k;
              }));
    }
    dirty_ = true;
  }

  row_.clear();
  for (std::size_t i = 0; i < ncols; ++i) {
    const auto& c = shape_.columns[i];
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
    const auto& def = shape_.real_indexes[k];
    if ((def.flags & idx_ignore_nulls) && key_outcomes_[k].all_null)
      continue;
    auto& ix = *indexes_[k];
    if (ix.stream == nullptr && ix.loaded && ix.entries.empty() && ix.runs.empty()) {
      // The index is empty: its tree is built with the rows from here on,
      // for as long as their keys come in order.
      ix.stream = std::make_unique<tree_stream>(*this, ix.pages, tree_options());
    }
    if (ix.stream != nullptr) {
      ix.stream->stream.add(
          index_entry_ref{keys_[k].bytes(), data_page_no_, static_cast<std::uint8_t>(row_no)});
      continue;
    }
    ix.entries.add(keys_[k].bytes(), data_page_no_, static_cast<std::uint8_t>(row_no));
    ix.key_bytes += keys_[k].size();
  }
  if (!indexes_.empty())
    update_reserve();
  for (std::size_t i = 0; i < ncols; ++i) {
    if (shape_.columns[i].auto_increment && !r[i].is_null()) {
      auto v = static_cast<std::int32_t>(get_u32(r[i].fixed));
      if (v > 0 && static_cast<std::uint32_t>(v) > max_autonumber_seen_)
        max_autonumber_seen_ = static_cast<std::uint32_t>(v);
    }
  }
  state_.last_autonumber = std::max(state_.last_autonumber, max_autonumber_seen_);
  ++state_.row_count;
  dirty_ = true;
}

std::string table_store::index_names(std::size_t k) const {
  std::string out;
  for (const auto& l : shape_.logical_indexes)
    if (l.real_index == k)
      out += (out.empty() ? "" : "', '") + l.name;
  return out;
}

void table_store::write_map(map_state& m) {
  bytes row = encode_usage_map(
      fmt_, m.pages, m.bitmap_pages, [this] { return st_.allocate_reserved(); },
      [this](std::uint32_t p, const std::uint8_t* d) { st_.write_page(p, d); },
      st_.map_row_size(m.slot));
  st_.set_map_row(m.slot, row);
}

void table_store::write_definition() {
  bytes tdef = existing_ ? reencode_tdef(fmt_, tdef_raw_, layout_, shape_, state_)
                         : encode_tdef(fmt_, shape_, state_);
  const std::size_t need = tdef_page_count(fmt_, tdef.size());
  while (need > tdef_pages_.size())
    tdef_pages_.push_back(st_.allocate_reserved());
  while (need < tdef_pages_.size()) {
    st_.free_page(tdef_pages_.back());
    tdef_pages_.pop_back();
  }
  auto pages = split_tdef(fmt_, tdef, tdef_pages_);
  for (std::size_t i = 0; i < pages.size(); ++i)
    st_.write_page(tdef_pages_[i], pages[i].data());
}

void table_store::finalize() {
  if (!dirty_)
    return;
  st_.reserve(-reserved_);
  reserved_ = 0;
  finish_streams();

  // The free-space maps list the pages that still have room: those listed
  // before (an existing table's) and the current page.
  free_.pages = base_free_;
  if (data_page_no_) {
    st_.write_page(data_page_no_, data_.data());
    free_.pages.add(data_page_no_);
  }
  for (auto& lv : lvals_) {
    lv->free.pages = lv->base_free;
    if (lv->page_no) {
      st_.write_page(lv->page_no, lv->page.data());
      lv->free.pages.add(lv->page_no);
    }
  }
  for (std::size_t k = 0; k < indexes_.size(); ++k) {
    auto& ix = *indexes_[k];
    if (ix.loaded)
      rebuild_index(k);
    else if (!ix.entries.empty() || !ix.runs.empty())
      extend_index(k);
    // else: a tree nothing was added to stays as it is.
  }

  write_map(owned_);
  write_map(free_);
  for (auto& lv : lvals_) {
    if (!lv->has_maps)
      continue;
    write_map(lv->owned);
    write_map(lv->free);
  }
  for (auto& ix : indexes_)
    write_map(ix->map);

  write_definition();
  dirty_ = false;
  update_reserve();
}

void table_store::rebuild_index(std::size_t k) {
  auto& ix = *indexes_[k];
  std::vector<std::uint32_t> old = ix.pages;
  std::size_t next_old = 0;
  auto allocate = [&]() -> std::uint32_t {
    if (next_old < old.size())
      return old[next_old++];
    return st_.allocate_reserved();
  };
  auto write = [this](std::uint32_t p, const std::uint8_t* d) { st_.write_page(p, d); };
  index_build_result built;
  if (ix.runs.empty()) {
    ix.entries.sort();
    built = write_index_tree(fmt_, st_.jet3_node_flag, tdef_page(), ix.entries, allocate, write);
    if (!ix.entries.empty()) {
      const auto last = ix.entries[ix.entries.size() - 1].key;
      ix.tail_key.assign(last.begin(), last.end());
    }
  } else {
    // Past the memory budget: the runs and the entries in memory are
    // merged straight into the tree.
    ix.entries.sort();
    built = write_index_tree(
        fmt_, st_.jet3_node_flag, tdef_page(),
        [&](const std::function<void(const index_entry_ref&)>& each) {
          ix.runs.merge(ix.spill, &ix.entries, each);
        },
        allocate, write);
    ix.tail_key = built.greatest_key;
  }
  take_tree(k, built, std::span<const std::uint32_t>(old).subspan(next_old));
}

void table_store::take_tree(std::size_t k, const index_build_result& built,
                            std::span<const std::uint32_t> unused) {
  for (auto p : unused)
    st_.free_page(p);
  auto& ix = *indexes_[k];
  ix.root = built.root_page;
  ix.pages = built.pages;
  ix.map.pages.clear();
  for (auto p : built.pages)
    ix.map.pages.add(p);
  state_.real[k].root = ix.root;
  state_.real[k].unique_keys = static_cast<std::uint32_t>(built.distinct_keys);
}

index_build_options table_store::tree_options() const {
  index_build_options options;
  options.format = index_format_of(fmt_);
  options.tdef_page = tdef_page();
  options.jet3_node_flag = st_.jet3_node_flag;
  return options;
}

void table_store::extend_index(std::size_t k) {
  // The new entries all come after the tree's: its leaves stay but the
  // last, which is written again with them, and the node levels are built
  // anew from the node pages' entries (each repeats its child's greatest
  // entry), without reading the other leaves.
  auto& ix = *indexes_[k];
  const auto format = index_format_of(fmt_);
  std::vector<std::uint8_t> buf(fmt_.page_size);
  std::vector<index_kept_leaf> leaves;
  std::vector<std::uint32_t> nodes;
  page_set seen;
  auto damaged = [&]() {
    return error(err::cannot_open_database, {},
                 "an index of table '" + shape_.name + "' is damaged");
  };
  std::function<void(std::uint32_t, const index_page_entry*, int)> visit =
      [&](std::uint32_t page, const index_page_entry* greatest, int depth) {
        if (depth > 16 || page < 3 || page >= st_.page_count() || seen.contains(page))
          throw damaged();
        seen.add(page);
        st_.read_page(page, buf.data());
        if ((buf[0] != k_index_leaf_page && buf[0] != k_index_node_page) || buf[1] != 0x01 ||
            get_u32(&buf[4]) != tdef_page())
          throw damaged();
        if (buf[0] == k_index_leaf_page) {
          index_kept_leaf l;
          l.page = page;
          if (greatest) {
            l.key = greatest->key;
            l.data_page = greatest->data_page;
            l.row = greatest->row;
          }
          leaves.push_back(std::move(l));
          return;
        }
        index_page_contents c;
        try {
          c = decode_index_page(buf, format);
        } catch (const index_page_error&) {
          throw damaged();
        }
        nodes.push_back(page);
        for (const auto& e : c.entries)
          visit(e.child_page, &e, depth + 1);
        if (c.tail_page)
          visit(c.tail_page, greatest, depth + 1);
      };
  visit(ix.root, nullptr, 0);
  if (leaves.empty())
    throw damaged();

  // The last leaf's entries, then the new ones.
  const std::uint32_t last_page = leaves.back().page;
  leaves.pop_back();
  st_.read_page(last_page, buf.data());
  index_page_contents last;
  try {
    last = decode_index_page(buf, format);
  } catch (const index_page_error&) {
    throw damaged();
  }
  // Checked before anything is written: the new entries come in index
  // order after the tree's (the runs and the list are merged), the last
  // leaf's must follow the kept ones.
  std::size_t last_distinct = 0;
  {
    const index_page_entry* prev = nullptr;
    index_page_entry kept_last;
    if (!leaves.empty()) {
      kept_last.key = leaves.back().key;
      kept_last.data_page = leaves.back().data_page;
      kept_last.row = leaves.back().row;
      prev = &kept_last;
    }
    for (const auto& e : last.entries) {
      const int c = prev ? compare_index_keys(prev->key, e.key) : -1;
      if (c > 0 || (c == 0 && (prev->data_page << 8 | prev->row) >= (e.data_page << 8 | e.row)))
        throw damaged();
      if (c != 0)
        ++last_distinct;
      prev = &e;
    }
  }
  ix.entries.sort();

  // The last leaf's page comes first, so that the leaf before it still
  // links to the right page; the node pages are reused.
  std::vector<std::uint32_t> pool{last_page};
  pool.insert(pool.end(), nodes.begin(), nodes.end());
  std::size_t next = 0;
  const index_build_options options = tree_options();
  class sink_t : public index_page_sink {
   public:
    sink_t(table_store& t, std::vector<std::uint32_t>& pool, std::size_t& next)
        : t_(t), pool_(pool), next_(next) {}
    std::uint32_t allocate_page() override {
      return next_ < pool_.size() ? pool_[next_++] : t_.st_.allocate_reserved();
    }
    void write_page(std::uint32_t page, std::span<const std::uint8_t> data) override {
      t_.st_.write_page(page, data.data());
    }

   private:
    table_store& t_;
    std::vector<std::uint32_t>& pool_;
    std::size_t& next_;
  } sink(*this, pool, next);
  index_build_result built;
  try {
    built = append_index_pages(
        leaves,
        [&](const std::function<void(const index_entry_ref&)>& each) {
          for (const auto& e : last.entries)
            each(index_entry_ref{e.key, e.data_page, e.row});
          ix.runs.merge(ix.spill, &ix.entries, each);
        },
        options, sink);
  } catch (const std::invalid_argument&) {
    throw damaged();
  }
  for (std::size_t i = next; i < pool.size(); ++i) {
    st_.free_page(pool[i]);
    ix.map.pages.remove(pool[i]);
  }
  for (auto p : built.pages)
    ix.map.pages.add(p);
  std::vector<std::uint32_t> pages;
  for (const auto& l : leaves)
    pages.push_back(l.page);
  pages.insert(pages.end(), built.pages.begin(), built.pages.end());
  ix.pages = std::move(pages);
  ix.root = built.root_page;
  state_.real[k].root = ix.root;
  state_.real[k].unique_keys =
      static_cast<std::uint32_t>(state_.real[k].unique_keys + built.distinct_keys -
                                 std::min(built.distinct_keys, last_distinct));
  // The entries are in the tree now; the greatest is the last in memory,
  // else the greatest of the runs (already in tail_key).
  if (!ix.entries.empty()) {
    const auto tail = ix.entries[ix.entries.size() - 1].key;
    ix.tail_key.assign(tail.begin(), tail.end());
  }
  ix.tail_known = true;
  forget_entries(ix);
}

void table_store::delete_rows(const std::vector<std::uint32_t>& pointers) {
  if (pointers.empty())
    return;
  finish_streams();
  for (auto& ix : indexes_) {
    load_index(*ix);
    gather_runs(*ix);
  }
  std::vector<std::uint32_t> gone = pointers;
  std::sort(gone.begin(), gone.end());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  auto is_gone = [&](std::uint32_t p) { return std::binary_search(gone.begin(), gone.end(), p); };
  for (auto& ix : indexes_) {
    index_entry_list kept;
    std::uint64_t key_bytes = 0;
    for (std::size_t i = 0; i < ix->entries.size(); ++i) {
      const auto e = ix->entries[i];
      if (is_gone(row_pointer(e.data_page, e.row)))
        continue;
      kept.add(e.key, e.data_page, e.row);
      key_bytes += e.key.size();
    }
    ix->entries = std::move(kept);
    ix->key_bytes = key_bytes;
  }
  std::vector<std::uint8_t> buf(fmt_.page_size);
  for (auto p : gone) {
    const std::uint32_t page = p >> 8, row = p & 0xFF;
    if (page == data_page_no_ && data_page_no_ != 0) {
      data_.mark_deleted(row);
      continue;
    }
    st_.read_page(page, buf.data());
    if (buf[0] != page_data || get_u32(&buf[4]) != tdef_page() ||
        row >= get_u16(&buf[fmt_.data_row_count_at]))
      throw error(err::cannot_open_database, {},
                  "a row of table '" + shape_.name + "' is not where it was found");
    std::uint8_t* e = &buf[fmt_.data_header_size + 2 * row];
    put_u16(e, get_u16(e) | 0xC000u);
    st_.write_page(page, buf.data());
  }
  state_.row_count = state_.row_count >= gone.size()
                         ? state_.row_count - static_cast<std::uint32_t>(gone.size())
                         : 0;
  dirty_ = true;
}

void table_store::remove_real_index(std::size_t k) {
  auto& ix = *indexes_[k];
  for (auto p : index_pages_to_free(ix))
    st_.free_page(p);
  st_.release_map_slot(ix.map.slot);
  const auto erase_at = [k](auto& v) { v.erase(v.begin() + static_cast<std::ptrdiff_t>(k)); };
  erase_at(indexes_);
  erase_at(keys_);
  erase_at(key_outcomes_);
  inside_tree_.erase(inside_tree_.begin() + static_cast<std::ptrdiff_t>(k));
  erase_at(state_.real);
  erase_at(shape_.real_indexes);
  auto& logical = shape_.logical_indexes;
  logical.erase(std::remove_if(logical.begin(), logical.end(),
                               [k](const logical_index_shape& l) { return l.real_index == k; }),
                logical.end());
  for (auto& l : logical)
    if (l.real_index > k)
      --l.real_index;
  dirty_ = true;
}

std::vector<std::int64_t> table_store::remove_logical_indexes(
    const std::function<bool(const logical_index_shape&)>& drop) {
  finish_streams();
  auto& logical = shape_.logical_indexes;
  std::uint32_t max_number = 0;
  for (const auto& l : logical)
    max_number = std::max(max_number, l.number);
  std::vector<std::int64_t> mapping(logical.empty() ? 0 : max_number + 1, -1);
  const std::size_t before = logical.size();
  logical.erase(std::remove_if(logical.begin(), logical.end(), drop), logical.end());
  if (logical.size() == before) {
    for (const auto& l : logical)
      mapping[l.number] = l.number;
    return mapping;
  }
  for (std::size_t k = shape_.real_indexes.size(); k-- > 0;) {
    const bool used = std::any_of(logical.begin(), logical.end(),
                                  [k](const logical_index_shape& l) { return l.real_index == k; });
    if (!used)
      remove_real_index(k);
  }
  std::vector<logical_index_shape*> by_number;
  for (auto& l : logical)
    by_number.push_back(&l);
  std::sort(by_number.begin(), by_number.end(),
            [](const auto* a, const auto* b) { return a->number < b->number; });
  for (std::size_t n = 0; n < by_number.size(); ++n) {
    mapping[by_number[n]->number] = static_cast<std::int64_t>(n);
    by_number[n]->number = static_cast<std::uint32_t>(n);
  }
  dirty_ = true;
  return mapping;
}

std::size_t table_store::add_real_index(real_index_shape index, reader& r) {
  if (existing_)
    throw error(err::not_supported, {},
                "table '" + shape_.name + "' was not created here: its indexes stay as they are");
  const std::size_t k = indexes_.size();
  shape_.real_indexes.push_back(std::move(index));
  indexes_.push_back(std::make_unique<index_state>());
  keys_.emplace_back(index_format_of(fmt_));
  key_outcomes_.emplace_back();
  inside_tree_.push_back(false);
  state_.real.emplace_back();
  auto& ix = *indexes_[k];
  ix.map.slot = st_.new_map_slot(map_group_);
  state_.real[k].map = ix.map.slot.pointer();
  ix.root = st_.allocate();
  ix.pages.assign(1, ix.root);
  ix.map.pages.add(ix.root);
  state_.real[k].root = ix.root;
  // The key of every row, staged the way an appended row is.
  const real_index_shape& shape = shape_.real_indexes[k];
  std::vector<std::size_t> positions;
  for (const auto& ic : shape.columns)
    for (std::size_t i = 0; i < shape_.columns.size(); ++i)
      if (shape_.columns[i].number == ic.column)
        positions.push_back(i);
  record& staged = staging_;
  r.scan(tdef_page(), [&](std::uint32_t pointer, const std::vector<owned_value>& values) {
    staged.clear();
    for (std::size_t i : positions)
      if (i < values.size())
        staged.set(i, values[i].get());
    build_index_key(keys_[k], shape_, shape, staged);
    ix.entries.add(keys_[k].bytes(), pointer >> 8, static_cast<std::uint8_t>(pointer & 0xFF));
    ix.key_bytes += keys_[k].size();
  });
  staged.clear();
  dirty_ = true;
  return k;
}

void table_store::add_logical_index(logical_index_shape index) {
  for (const auto& l : shape_.logical_indexes)
    if (l.number == index.number)
      throw error(err::invalid_operation);
  shape_.logical_indexes.push_back(std::move(index));
  dirty_ = true;
}

void table_store::replace_logical_index(logical_index_shape index) {
  for (auto& l : shape_.logical_indexes)
    if (l.number == index.number) {
      l = std::move(index);
      dirty_ = true;
      return;
    }
  throw error(err::invalid_operation);
}

void table_store::renumber_foreign_keys(std::uint32_t other_tdef,
                                        const std::vector<std::int64_t>& mapping) {
  for (auto& l : shape_.logical_indexes) {
    if (l.fk_role == 0 || l.fk_other_table != other_tdef || l.fk_other_index >= mapping.size())
      continue;
    const std::int64_t now = mapping[l.fk_other_index];
    if (now >= 0 && static_cast<std::uint32_t>(now) != l.fk_other_index) {
      l.fk_other_index = static_cast<std::uint32_t>(now);
      dirty_ = true;
    }
  }
}

std::vector<std::uint32_t> table_store::index_pages_to_free(index_state& ix) {
  page_set pages;
  for (auto p : ix.pages)
    pages.add(p);
  for (auto p : ix.map.pages.pages())
    pages.add(p);
  // A table created here frees what it allocated (a root may not be
  // written yet); one read from a file only pages that are what its map
  // says.
  std::vector<std::uint32_t> out;
  for (auto p : pages.pages())
    if (!existing_ || st_.page_is(p, page_index_leaf, tdef_page()) ||
        st_.page_is(p, page_index_node, tdef_page()))
      out.push_back(p);
  for (auto p : ix.map.bitmap_pages)
    if (p && (!existing_ || st_.page_is(p, page_usage_map, 0)))
      out.push_back(p);
  return out;
}

void table_store::release_all_pages() {
  finish_streams();
  // Only pages that are what the maps say are freed: a damaged map cannot
  // take another table's page, the header or the catalog with it.
  page_set pages;
  auto add_if = [&](std::uint32_t p, std::uint8_t type, std::uint32_t owner) {
    if (p && (!existing_ || st_.page_is(p, type, owner)))
      pages.add(p);
  };
  auto bitmaps = [&](const map_state& m) {
    for (auto p : m.bitmap_pages)
      add_if(p, page_usage_map, 0);
  };
  for (auto p : tdef_pages_)
    add_if(p, page_tdef, 0);
  for (auto p : owned_.pages.pages())
    add_if(p, page_data, tdef_page());
  bitmaps(owned_);
  bitmaps(free_);
  for (auto& lv : lvals_) {
    if (!lv->has_maps)
      continue;
    for (auto p : lv->owned.pages.pages())
      add_if(p, page_data, k_lval_owner);
    bitmaps(lv->owned);
    bitmaps(lv->free);
  }
  for (auto& ix : indexes_)
    for (auto p : index_pages_to_free(*ix))
      pages.add(p);
  st_.reserve(-reserved_);
  reserved_ = 0;
  for (auto p : pages.pages())
    st_.free_page(p);
  st_.release_map_slot(owned_.slot);
  st_.release_map_slot(free_.slot);
  for (auto& lv : lvals_)
    if (lv->has_maps) {
      st_.release_map_slot(lv->owned.slot);
      st_.release_map_slot(lv->free.slot);
    }
  for (auto& ix : indexes_)
    st_.release_map_slot(ix->map.slot);
  dirty_ = false;
  data_page_no_ = 0;
}

}  // namespace jet
