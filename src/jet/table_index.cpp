#include "jet/table_index.h"

#include <algorithm>

#include "jet/bytes.h"
#include "jet/error.h"
#include "jet/reader.h"

namespace jet {

std::vector<std::uint32_t> index_column_positions(const table_shape& table,
                                                  const real_index_shape& index) {
  std::vector<std::uint32_t> positions;
  for (const auto& ic : index.columns) {
    std::size_t i = 0;
    while (i < table.columns.size() && table.columns[i].number != ic.column)
      ++i;
    positions.push_back(static_cast<std::uint32_t>(i));
  }
  return positions;
}

key_outcome build_index_key(index_key_builder& b, const table_shape& table,
                            const real_index_shape& index, const record& r,
                            std::span<const std::uint32_t> positions) {
  key_outcome out;
  out.all_null = true;
  b.reset();
  for (std::size_t n = 0; n < index.columns.size(); ++n) {
    const auto& ic = index.columns[n];
    const std::size_t i = positions[n];
    const column_shape& c = table.columns[i];
    const staged_value& s = r[i];
    const bool asc = ic.ascending;
    if (c.type == data_type::boolean) {
      // A Yes/No value is never Null; Jet indexes it as stored.
      b.add_bool(!s.is_null() && s.boolean, asc);
      out.all_null = false;
      continue;
    }
    if (s.is_null()) {
      b.add_null(asc);
      out.any_null = true;
      continue;
    }
    out.all_null = false;
    switch (c.type) {
      case data_type::byte:
        b.add_byte(s.fixed[0], asc);
        break;
      case data_type::integer:
        b.add_int16(static_cast<std::int16_t>(get_u16(s.fixed)), asc);
        break;
      case data_type::long_integer:
        b.add_int32(static_cast<std::int32_t>(get_u32(s.fixed)), asc);
        break;
      case data_type::currency:
        b.add_currency(static_cast<std::int64_t>(get_u64(s.fixed)), asc);
        break;
      case data_type::single:
        b.add_single(get_f32(s.fixed), asc);
        break;
      case data_type::double_:
        b.add_double(get_f64(s.fixed), asc);
        break;
      case data_type::date_time:
        b.add_date(get_f64(s.fixed), asc);
        break;
      case data_type::text:
      case data_type::memo:
        if (b.format() == index_format::jet4)
          b.add_text(s.text16, asc);
        else
          b.add_text_cp1252(s.data, asc);
        break;
      case data_type::guid:
        b.add_guid(std::span<const std::uint8_t, 16>(s.fixed, 16), asc);
        break;
      case data_type::numeric: {
        // Stored: sign byte, then four little-endian 32-bit words, the most
        // significant first; the key wants the magnitude big-endian.
        const std::uint8_t* d =
            (c.flags & col_fixed) ? s.fixed : reinterpret_cast<const std::uint8_t*>(s.data.data());
        std::uint8_t magnitude[16];
        for (int w = 0; w < 4; ++w)
          for (int k = 0; k < 4; ++k)
            magnitude[w * 4 + k] = d[1 + w * 4 + (3 - k)];
        b.add_decimal((d[0] & 0x80) != 0, magnitude, asc);
        break;
      }
      default:
        b.add_binary(std::span<const std::uint8_t>(
                         reinterpret_cast<const std::uint8_t*>(s.data.data()), s.data.size()),
                     asc);
    }
  }
  return out;
}

namespace {

// Reads the pages of a tree, a run of consecutive pages at once where the
// pages asked for follow one another: the leaves of a tree written in one
// go lie in order. Nothing in a run read may be written while it is held
// (forget() drops it).
class run_reader {
 public:
  explicit run_reader(storage& st) : st_(st), page_size_(st.fmt().page_size) {}
  // The page's bytes, valid until the next call.
  std::span<const std::uint8_t> read(std::uint32_t page, std::uint32_t run = 0) {
    if (page < first_ || page - first_ >= count_) {
      // Asked for the page after the last one: the next ones are read too.
      std::uint32_t n = run != 0 ? run : (page == last_ + 1 ? k_run : 1);
      n = page < st_.page_count() ? std::max<std::uint32_t>(std::min(n, st_.page_count() - page), 1)
                                  : 1;
      buf_.resize(std::size_t{n} * page_size_);
      st_.read_pages(page, n, buf_.data());
      first_ = page;
      count_ = n;
    }
    last_ = page;
    return {buf_.data() + std::size_t{page - first_} * page_size_, page_size_};
  }
  void forget() { count_ = 0; }
  static constexpr std::uint32_t k_run = 16;

 private:
  storage& st_;
  std::uint32_t page_size_;
  std::vector<std::uint8_t> buf_;
  std::uint32_t first_ = 0, count_ = 0;
  std::uint32_t last_ = 0xFFFFFFF0u;
};

class sink : public index_page_sink {
 public:
  sink(const std::function<std::uint32_t()>& allocate,
       const std::function<void(std::uint32_t, const std::uint8_t*)>& write)
      : allocate_(allocate), write_(write) {}
  std::uint32_t allocate_page() override { return allocate_(); }
  void write_page(std::uint32_t page, std::span<const std::uint8_t> data) override {
    write_(page, data.data());
  }

 private:
  const std::function<std::uint32_t()>& allocate_;
  const std::function<void(std::uint32_t, const std::uint8_t*)>& write_;
};

index_build_options build_options(const format_info& fmt, bool jet3_node_flag,
                                  std::uint32_t tdef_page) {
  index_build_options options;
  options.format = index_format_of(fmt);
  options.tdef_page = tdef_page;
  options.jet3_node_flag = jet3_node_flag;
  return options;
}

}  // namespace

index_build_result write_index_tree(
    const format_info& fmt, bool jet3_node_flag, std::uint32_t tdef_page,
    const index_entry_list& sorted, const std::function<std::uint32_t()>& allocate,
    const std::function<void(std::uint32_t, const std::uint8_t*)>& write) {
  const index_build_options options = build_options(fmt, jet3_node_flag, tdef_page);
  sink s(allocate, write);
  return build_index_pages(sorted, options, s);
}

index_build_result write_index_tree(
    const format_info& fmt, bool jet3_node_flag, std::uint32_t tdef_page,
    const std::function<void(const std::function<void(const index_entry_ref&)>&)>& entries,
    const std::function<std::uint32_t()>& allocate,
    const std::function<void(std::uint32_t, const std::uint8_t*)>& write) {
  const index_build_options options = build_options(fmt, jet3_node_flag, tdef_page);
  sink s(allocate, write);
  index_tree_stream stream(options, s);
  entries([&](const index_entry_ref& e) { stream.add(e); });
  return stream.finish();
}

table_index::table_index(storage& st, table_shape& shape, tdef_state& state,
                         const std::vector<std::uint32_t>& tdef_pages)
    : st_(st), fmt_(st.fmt()), shape_(shape), state_(state), tdef_pages_(tdef_pages) {
  for (std::size_t k = 0; k < shape_.real_indexes.size(); ++k) {
    indexes_.push_back(std::make_unique<index_state>());
    keys_.emplace_back(index_format_of(fmt_));
  }
  key_outcomes_.resize(indexes_.size());
  inside_tree_.resize(indexes_.size());
  state_.real.resize(indexes_.size());
}

void table_index::allocate_maps(int map_group) {
  for (std::size_t i = 0; i < indexes_.size(); ++i) {
    indexes_[i]->map.slot = st_.new_map_slot(map_group);
    state_.real[i].map = indexes_[i]->map.slot.pointer();
  }
}

void table_index::allocate_roots() {
  for (std::size_t i = 0; i < indexes_.size(); ++i) {
    auto& ix = *indexes_[i];
    ix.root = st_.allocate();
    ix.pages.assign(1, ix.root);
    ix.map.pages.add(ix.root);
    state_.real[i].root = ix.root;
  }
}

void table_index::open_existing(reader& r, const decoded_tdef& d) {
  for (auto& ix : indexes_)
    ix->loaded = false;
  for (std::size_t k = 0; k < indexes_.size(); ++k) {
    auto& ix = *indexes_[k];
    ix.root = d.state.real[k].root;
    if (d.state.real[k].map == 0)
      throw error(err::cannot_open_database, {},
                  "table '" + shape_.name + "': an index has no map of its pages");
    ix.map.slot = st_.existing_map_slot(d.state.real[k].map);
    for (auto p : map_pages(r, d.state.real[k].map))
      ix.map.pages.add(p);
    ix.pages = ix.map.pages.pages();
    for (const auto& ic : shape_.real_indexes[k].columns)
      for (const auto& c : shape_.columns)
        if (c.number == ic.column && is_textual(c.type) &&
            (c.sort_order != 0x0409 || (fmt_.jet4() && c.sort_version != 0)))
          ix.foreign_sort = true;
  }
}

void table_index::read_bitmaps(reader& r) {
  for (auto& ix : indexes_)
    read_map_bitmaps(r, ix->map);
}

void table_index::spill_if_over_budget() {
  if (indexes_.empty())
    return;
  std::size_t held = 0;
  bool in_order = runs_in_order_;
  for (const auto& ix : indexes_) {
    held += ix->entries.memory();
    in_order = in_order && ix->entries.keys_ascending();
  }
  if (held > spill_threshold(in_order))
    spill_indexes();
}

void table_index::check(const record& r) {
  if (!keys_planned_) {
    key_positions_.clear();
    for (const auto& def : shape_.real_indexes)
      key_positions_.push_back(index_column_positions(shape_, def));
    keys_planned_ = true;
  }
  // Keys: refuse a duplicate before anything is written.
  const std::size_t max_key = max_index_key_size(index_format_of(fmt_));
  for (std::size_t k = 0; k < indexes_.size(); ++k) {
    inside_tree_[k] = 0;
    if (indexes_[k]->foreign_sort)
      throw error(err::not_supported, {},
                  "index '" + index_names(k) + "' of table '" + shape_.name +
                      "' sorts text in an order other than General, whose keys this engine "
                      "cannot build; rows cannot be added to the table");
    const auto& def = shape_.real_indexes[k];
    key_outcomes_[k] = build_index_key(keys_[k], shape_, def, r, key_positions_[k]);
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
      // An equal key in an index that allows it follows the last entry too
      // when its row is stored after that one's (add() sees to it): the
      // entries of a key over the first columns of the primary key, as
      // rows read in the key's order bring them, stream as the key's own.
      if (c > 0 || (c == 0 && !unique))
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
    if (ix.merge != nullptr) {
      // Rows inside the tree came before: it is looked up, not read in.
      if (unique && added && merge_tree_contains(keys_[k].bytes(), *ix.merge))
        throw error(err::duplicate_key);
    } else if (!ix.loaded && added) {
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
      inside_tree_[k] = 1;
    }
    if (unique && (ix.entries.contains_key(keys_[k].bytes()) ||
                   ix.runs.contains_key(keys_[k].bytes(), ix.spill)))
      throw error(err::duplicate_key);
  }
}

void table_index::add(std::uint32_t data_page, std::uint8_t row) {
  // The reserve follows the entries held and the leaves written; a row
  // whose entries all went into current leaves changes neither.
  bool changed = !reserve_current_;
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
      const index_entry_ref e{keys_[k].bytes(), data_page, row};
      if (((data_page & 0xFFFFFF) << 8 | row) > ix.stream->stream.last_pointer() ||
          compare_index_keys(e.key, ix.stream->stream.last_key()) > 0) {
        changed |= ix.stream->stream.add(e);
        continue;
      }
      // An equal key whose row was stored before the last entry's (a page
      // reused from the free space): out of index order. The tree is
      // finished, and merged with the entries to come at close.
      finish_stream(k);
      begin_merge(k);
    }
    ix.entries.add(keys_[k].bytes(), data_page, row);
    ix.key_bytes += keys_[k].size();
    changed = true;
  }
  if (changed && !indexes_.empty())
    update_reserve();
}

void table_index::release_reserve() {
  st_.reserve(-reserved_);
  reserved_ = 0;
  reserve_current_ = false;
}

void table_index::write_trees() {
  reserve_current_ = false;
  for (std::size_t k = 0; k < indexes_.size(); ++k) {
    auto& ix = *indexes_[k];
    if (ix.loaded)
      rebuild_index(k);
    else if (ix.merge != nullptr)
      merge_index(k);
    else if (!ix.entries.empty() || !ix.runs.empty())
      extend_index(k);
    // else: a tree nothing was added to stays as it is.
  }
}

void table_index::write_maps() {
  for (auto& ix : indexes_)
    write_map(st_, ix->map);
}

void table_index::update_reserve() {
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
  reserve_current_ = true;
}

void table_index::release_entries() {
  reserve_current_ = false;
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

void table_index::remove_rows(const std::vector<std::uint32_t>& gone) {
  reserve_current_ = false;
  finish_streams();
  for (auto& ix : indexes_) {
    load_index(*ix);
    gather_runs(*ix);
  }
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
}

std::size_t table_index::add_real_index(real_index_shape index, reader& r, record& staged,
                                        int map_group) {
  reserve_current_ = false;
  const std::size_t k = indexes_.size();
  shape_.real_indexes.push_back(std::move(index));
  indexes_.push_back(std::make_unique<index_state>());
  keys_.emplace_back(index_format_of(fmt_));
  key_outcomes_.emplace_back();
  inside_tree_.push_back(0);
  keys_planned_ = false;
  state_.real.emplace_back();
  auto& ix = *indexes_[k];
  ix.map.slot = st_.new_map_slot(map_group);
  state_.real[k].map = ix.map.slot.pointer();
  ix.root = st_.allocate();
  ix.pages.assign(1, ix.root);
  ix.map.pages.add(ix.root);
  state_.real[k].root = ix.root;
  // The key of every row, staged the way an appended row is.
  const real_index_shape& shape = shape_.real_indexes[k];
  const std::vector<std::uint32_t> positions = index_column_positions(shape_, shape);
  r.scan(tdef_page(), [&](std::uint32_t pointer, const std::vector<owned_value>& values) {
    staged.clear();
    for (const std::size_t i : positions)
      if (i < values.size())
        staged.set(i, values[i].get());
    build_index_key(keys_[k], shape_, shape, staged, positions);
    ix.entries.add(keys_[k].bytes(), pointer >> 8, static_cast<std::uint8_t>(pointer & 0xFF));
    ix.key_bytes += keys_[k].size();
  });
  staged.clear();
  return k;
}

void table_index::remove_real_index(std::size_t k, bool existing) {
  reserve_current_ = false;
  auto& ix = *indexes_[k];
  for (auto p : index_pages_to_free(ix, existing))
    st_.free_page(p);
  st_.release_map_slot(ix.map.slot);
  const auto erase_at = [k](auto& v) { v.erase(v.begin() + static_cast<std::ptrdiff_t>(k)); };
  erase_at(indexes_);
  erase_at(keys_);
  erase_at(key_outcomes_);
  inside_tree_.erase(inside_tree_.begin() + static_cast<std::ptrdiff_t>(k));
  keys_planned_ = false;
  erase_at(state_.real);
  erase_at(shape_.real_indexes);
  auto& logical = shape_.logical_indexes;
  logical.erase(std::remove_if(logical.begin(), logical.end(),
                               [k](const logical_index_shape& l) { return l.real_index == k; }),
                logical.end());
  for (auto& l : logical)
    if (l.real_index > k)
      --l.real_index;
}

void table_index::collect_pages(bool existing, page_set& pages) {
  for (auto& ix : indexes_)
    for (auto p : index_pages_to_free(*ix, existing))
      pages.add(p);
}

void table_index::release_maps() {
  for (auto& ix : indexes_)
    st_.release_map_slot(ix->map.slot);
}

// While the keys come in order (every index's keys in memory ascending, and
// every run after the one before: rows read in the order of their primary
// key, the usual case), a small run costs nothing at all later: a key is
// never looked up in the runs (each is greater than the last), and merging
// them is reading one after the other. The entries are then spilled in
// runs of an eighth of the budget (4 MiB of the default 32), which stay in
// the processor's cache while they are added, sorted and written: quicker
// than runs of the whole budget (docs/performance.md). The runs double
// every 16, up to the budget, so that a huge table is not left with
// thousands of runs to merge; a run
// takes at least 64 KiB (or the whole of a smaller budget), below which a
// run's own upkeep outweighs what it saves. Keys out of order are looked up
// in every run whose range they fall in, and fewer, larger runs are then
// better: the whole budget is used.
std::size_t table_index::spill_threshold(bool in_order) const {
  constexpr std::size_t k_runs_per_size = 16;
  constexpr std::size_t k_least_run = std::size_t{64} << 10;
  const std::size_t budget = st_.index_memory;
  if (!in_order)
    return budget;
  const std::size_t doublings = std::min<std::size_t>(spills_ / k_runs_per_size, 3);
  return std::max((budget / 8) << doublings, std::min(budget, k_least_run));
}

void table_index::spill_indexes() {
  reserve_current_ = false;
  ++spills_;
  for (auto& ix : indexes_) {
    if (ix->entries.empty())
      continue;
    if (!ix->entries.keys_ascending() ||
        (!ix->runs.empty() && compare_index_keys(ix->entries[0].key, ix->runs.greatest()) <= 0))
      runs_in_order_ = false;
    if (!ix->loaded && ix->merge == nullptr) {
      // Entries added after the tree came in index order: the last is the
      // greatest, the key the next one is compared with.
      const auto last = ix->entries[ix->entries.size() - 1].key;
      ix->tail_key.assign(last.begin(), last.end());
    }
    ix->runs.spill(ix->entries, ix->spill);
  }
}

void table_index::gather_runs(index_state& ix) {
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

void table_index::forget_entries(index_state& ix) {
  ix.entries = index_entry_list{};
  ix.runs.clear();
  ix.spill.reset();
  ix.key_bytes = 0;
}

void table_index::finish_stream(std::size_t k) {
  reserve_current_ = false;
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

void table_index::finish_streams() {
  for (std::size_t k = 0; k < indexes_.size(); ++k)
    finish_stream(k);
}

void table_index::load_index(index_state& ix) {
  if (ix.loaded)
    return;
  // A tree that was to be merged is read in like any other: the entries
  // added since (in no order) join it, and are sorted when it is built.
  ix.merge.reset();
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

bool table_index::read_tree_page(std::uint32_t page, std::vector<std::uint8_t>& buf,
                                 index_page_contents& out) {
  if (!st_.page_is(page, page_index_leaf, tdef_page()) &&
      !st_.page_is(page, page_index_node, tdef_page()))
    return false;
  st_.read_page(page, buf.data());
  try {
    decode_index_page(buf, index_format_of(fmt_), out);
  } catch (const index_page_error&) {
    return false;
  }
  return true;
}

bool table_index::read_leaf(std::uint32_t page, std::vector<std::uint8_t>& buf,
                            index_page_contents& out) {
  if (page < 3 || page >= st_.page_count())
    return false;
  st_.read_page(page, buf.data());
  return decode_leaf(buf, out);
}

bool table_index::decode_leaf(std::span<const std::uint8_t> buf, index_page_contents& out) {
  if (buf[0] != k_index_leaf_page || buf[1] != 0x01 || get_u32(&buf[4]) != tdef_page())
    return false;
  try {
    decode_index_page(buf, index_format_of(fmt_), out);
  } catch (const index_page_error&) {
    return false;
  }
  return true;
}

bool table_index::tree_contains(const index_state& ix, std::span<const std::uint8_t> key) {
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

namespace {

// A key's hash for the filter of a tree's keys (FNV-1a folded to 32 bits:
// the hashes of a whole tree are held while it is walked).
std::uint32_t filter_hash(std::span<const std::uint8_t> key) noexcept {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint8_t b : key) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// The four bits of a filter of `mask + 1` bits a hash sets.
template <typename F>
void filter_bits(std::uint32_t hash, std::uint64_t mask, F&& each) {
  std::uint64_t h = (std::uint64_t{hash} << 32 | hash) * 0x9e3779b97f4a7c15ull;
  const std::uint64_t step = (h >> 29) | 1;
  for (int i = 0; i < 4; ++i) {
    each(h & mask);
    h += step;
  }
}

}  // namespace

void table_index::begin_merge(std::size_t k) {
  reserve_current_ = false;
  auto& ix = *indexes_[k];
  if (ix.loaded || ix.merge != nullptr)
    return;
  auto m = std::make_unique<tree_merge>();
  // For a unique index, the hash of every key, for a filter that spares
  // most look-ups of new keys a leaf read; none past the memory budget.
  const bool unique = (shape_.real_indexes[k].flags & idx_unique) != 0;
  std::vector<std::uint32_t> hashes;
  bool hashing = unique;
  run_reader pages(st_);
  auto walk = walk_index_leaves(
      ix.root, index_format_of(fmt_), tdef_page(), [&](std::uint32_t p) { return pages.read(p); },
      [&](std::uint32_t page, const index_page_contents& leaf) {
        m->leaves.push_back(page);
        if (leaf.entries.empty())
          return;
        const index_page_entry& last = leaf.entries.back();
        m->lookup_leaves.push_back(page);
        m->maxes.add(last.key, last.data_page, last.row);
        if (!hashing)
          return;
        if ((hashes.size() + leaf.entries.size()) * 5 > st_.index_memory) {
          hashing = false;
          hashes = {};
          return;
        }
        for (const auto& e : leaf.entries)
          hashes.push_back(filter_hash(e.key));
      });
  if (!walk.problems.empty())
    throw error(err::cannot_open_database, {},
                "an index of table '" + shape_.name + "' is damaged: " + walk.problems.front());
  if (!m->maxes.empty()) {
    const auto g = m->maxes[m->maxes.size() - 1].key;
    m->greatest.assign(g.begin(), g.end());
  }
  if (hashing && !hashes.empty()) {
    std::size_t bits = 512;
    while (bits < hashes.size() * 10)
      bits *= 2;
    m->filter.assign(bits / 64, 0);
    for (auto h : hashes)
      filter_bits(h, bits - 1, [&](std::uint64_t b) { m->filter[b >> 6] |= 1ull << (b & 63); });
  }
  // The tree's pages, and the index pages its map lists besides (reused
  // or freed, as when a tree is rebuilt).
  for (auto p : walk.pages)
    m->pages.add(p);
  for (auto p : ix.map.pages.pages())
    if (!m->pages.contains(p) && (st_.page_is(p, page_index_leaf, tdef_page()) ||
                                  st_.page_is(p, page_index_node, tdef_page())))
      m->pages.add(p);
  // No page may belong to two trees being merged: one would write over a
  // leaf the other has yet to read.
  for (const auto& other : indexes_)
    if (other->merge != nullptr)
      for (auto p : m->pages.pages())
        if (other->merge->pages.contains(p))
          throw error(err::cannot_open_database, {},
                      "an index of table '" + shape_.name + "' is damaged: page " +
                          std::to_string(p) + " is in two indexes");
  page_set leaves;
  for (auto p : m->leaves)
    leaves.add(p);
  for (auto p : m->pages.pages())
    if (!leaves.contains(p))
      m->spare.push_back(p);
  ix.pages = m->pages.pages();
  ix.merge = std::move(m);
}

bool table_index::merge_tree_contains(std::span<const std::uint8_t> key, tree_merge& m) {
  if (m.greatest.empty() || compare_index_keys(key, m.greatest) > 0)
    return false;
  if (!m.filter.empty()) {
    bool maybe = true;
    filter_bits(filter_hash(key), m.filter.size() * 64 - 1,
                [&](std::uint64_t b) { maybe = maybe && (m.filter[b >> 6] >> (b & 63) & 1); });
    if (!maybe)
      return false;
  }
  // The first leaf whose greatest key is not below the key: if the key is
  // in the tree, it is there.
  const std::size_t lo = m.maxes.first_not_below(key);
  if (lo == m.maxes.size())
    return false;
  lookup_page_.resize(fmt_.page_size);
  if (!read_leaf(m.lookup_leaves[lo], lookup_page_, lookup_leaf_))
    throw error(err::cannot_open_database, {},
                "an index of table '" + shape_.name + "' is damaged: a leaf changed");
  for (const auto& e : lookup_leaf_.entries) {
    const int o = compare_index_keys(e.key, key);
    if (o >= 0)
      return o == 0;
  }
  return false;
}

void table_index::merge_index(std::size_t k) {
  auto& ix = *indexes_[k];
  tree_merge& m = *ix.merge;
  auto damaged = [&]() {
    return error(err::cannot_open_database, {},
                 "an index of table '" + shape_.name + "' is damaged");
  };
  // Pages the new tree may take, in the order it may take them: the spare
  // ones, then each leaf once it has been read.
  std::vector<std::uint32_t> ready = m.spare;
  std::size_t next = 0;

  // The old tree's entries, leaf by leaf in tree order.
  class leaf_cursor final : public index_entry_cursor {
   public:
    leaf_cursor(table_index& t, const std::vector<std::uint32_t>& leaves,
                std::vector<std::uint32_t>& ready)
        : t_(t), leaves_(leaves), ready_(ready), pages_(t.st_) {}
    bool advance() final {
      while (at_ >= leaf_.entries.size()) {
        if (next_leaf_ >= leaves_.size())
          return false;
        const std::uint32_t page = leaves_[next_leaf_++];
        if (page < 3 || page >= t_.st_.page_count())
          throw index_page_error("a leaf changed");
        // The leaves that follow it in the file are read with it (none of
        // them is written before it is read).
        std::uint32_t run = 1;
        while (run < run_reader::k_run && next_leaf_ - 1 + run < leaves_.size() &&
               leaves_[next_leaf_ - 1 + run] == page + run)
          ++run;
        if (!t_.decode_leaf(pages_.read(page, run), leaf_))
          throw index_page_error("a leaf changed");
        // Its entries are held here now: the page is free to be written.
        ready_.push_back(page);
        at_ = 0;
      }
      const index_page_entry& e = leaf_.entries[at_++];
      current_ = {e.key, e.data_page, e.row};
      return true;
    }

   private:
    table_index& t_;
    const std::vector<std::uint32_t>& leaves_;
    std::vector<std::uint32_t>& ready_;
    run_reader pages_;
    index_page_contents leaf_;
    std::size_t next_leaf_ = 0;
    std::size_t at_ = 0;
  } cursor(*this, m.leaves, ready);

  class sink_t : public index_page_sink {
   public:
    sink_t(table_index& t, std::vector<std::uint32_t>& ready, std::size_t& next)
        : t_(t), ready_(ready), next_(next) {}
    std::uint32_t allocate_page() override {
      return next_ < ready_.size() ? ready_[next_++] : t_.st_.allocate_reserved();
    }
    void write_page(std::uint32_t page, std::span<const std::uint8_t> data) override {
      t_.st_.write_page(page, data.data());
    }

   private:
    table_index& t_;
    std::vector<std::uint32_t>& ready_;
    std::size_t& next_;
  } sink(*this, ready, next);

  ix.entries.sort();
  index_build_result built;
  try {
    index_tree_stream stream(tree_options(), sink);
    if (ix.runs.empty()) {
      // The new entries are all in memory: each goes in before the first
      // old entry it comes before.
      const std::size_t n = ix.entries.size();
      std::size_t i = 0;
      while (cursor.advance()) {
        const index_entry_ref& old = cursor.current();
        const std::uint32_t old_pointer = (old.data_page & 0xFFFFFF) << 8 | old.row;
        for (; i < n; ++i) {
          const index_entry_ref e = ix.entries[i];
          const int c = compare_index_keys(e.key, old.key);
          if (c > 0 || (c == 0 && ((e.data_page & 0xFFFFFF) << 8 | e.row) > old_pointer))
            break;
          stream.add(e);
        }
        stream.add(old);
      }
      for (; i < n; ++i)
        stream.add(ix.entries[i]);
    } else {
      ix.runs.merge(ix.spill, &ix.entries, &cursor,
                    [&](const index_entry_ref& e) { stream.add(e); });
    }
    built = stream.finish();
  } catch (const std::invalid_argument&) {
    throw damaged();
  } catch (const index_page_error&) {
    throw damaged();
  }
  ix.merge.reset();
  take_tree(k, built, std::span<const std::uint32_t>(ready).subspan(next));
  ix.tail_key = built.greatest_key;
  ix.tail_known = true;
  forget_entries(ix);
}

void table_index::find_tree_tail(index_state& ix) {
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

void table_index::rebuild_index(std::size_t k) {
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

void table_index::take_tree(std::size_t k, const index_build_result& built,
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

index_build_options table_index::tree_options() const {
  index_build_options options;
  options.format = index_format_of(fmt_);
  options.tdef_page = tdef_page();
  options.jet3_node_flag = st_.jet3_node_flag;
  return options;
}

void table_index::extend_index(std::size_t k) {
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
  run_reader tree_pages(st_);
  std::function<void(std::uint32_t, const index_page_entry*, int)> visit =
      [&](std::uint32_t page, const index_page_entry* greatest, int depth) {
        if (depth > 16 || page < 3 || page >= st_.page_count() || seen.contains(page))
          throw damaged();
        seen.add(page);
        const auto bytes = tree_pages.read(page);
        if ((bytes[0] != k_index_leaf_page && bytes[0] != k_index_node_page) || bytes[1] != 0x01 ||
            get_u32(&bytes[4]) != tdef_page())
          throw damaged();
        if (bytes[0] == k_index_leaf_page) {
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
          c = decode_index_page(bytes, format);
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
    sink_t(table_index& t, std::vector<std::uint32_t>& pool, std::size_t& next)
        : t_(t), pool_(pool), next_(next) {}
    std::uint32_t allocate_page() override {
      return next_ < pool_.size() ? pool_[next_++] : t_.st_.allocate_reserved();
    }
    void write_page(std::uint32_t page, std::span<const std::uint8_t> data) override {
      t_.st_.write_page(page, data.data());
    }

   private:
    table_index& t_;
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

std::string table_index::index_names(std::size_t k) const {
  std::string out;
  for (const auto& l : shape_.logical_indexes)
    if (l.real_index == k)
      out += (out.empty() ? "" : "', '") + l.name;
  return out;
}

std::vector<std::uint32_t> table_index::index_pages_to_free(index_state& ix, bool existing) {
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
    if (!existing || st_.page_is(p, page_index_leaf, tdef_page()) ||
        st_.page_is(p, page_index_node, tdef_page()))
      out.push_back(p);
  for (auto p : ix.map.bitmap_pages)
    if (p && (!existing || st_.page_is(p, page_usage_map, 0)))
      out.push_back(p);
  return out;
}

}  // namespace jet
