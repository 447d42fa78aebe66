/*
 * Stores one table's rows and keeps its definition, page maps, long values and indexes in step
 * with them. append checks each row's required, zero-length and AutoNumber columns, then runs
 * prepare and commit in that order. prepare (index check, long-value placement, row size, page
 * room) may refuse the row before anything is written, and commit writes its long values, its
 * bytes on the current data page and its index entries. finalize writes what is pending in a fixed
 * order, ending with the definition. dirty_ is shared by every method and decides whether finalize
 * has anything to write.
 */
#include "jet/table_store.h"

#include <algorithm>
#include <cstring>

#include "jet/error.h"
#include "jet/reader.h"

namespace jet {

// indexes_ is handed references to shape_, state_ and tdef_pages_, so it sees every later change
// to them, including those open_existing makes after construction.
table_store::table_store(storage& st, table_shape shape, int map_group)
    : st_(st),
      fmt_(st.fmt()),
      shape_(std::move(shape)),
      map_group_(map_group),
      long_values_(st, shape_),
      indexes_(st, shape_, state_, tdef_pages_),
      data_(st.fmt()),
      row_(st.fmt(), shape_),
      staging_(st.fmt(), shape_) {}

std::unique_ptr<table_store> table_store::open_existing(storage& st, reader& r,
                                                        std::uint32_t tdef_page, std::string name) {
  std::vector<std::uint32_t> pages;
  // Besides the bytes, `pages` receives the pages the definition spans; they become tdef_pages_.
  bytes raw = r.tdef_bytes(tdef_page, &pages);
  decoded_tdef d = decode_tdef(st.fmt(), raw.data(), raw.size());
  d.shape.name = std::move(name);
  // Returns the error rather than throwing it, so each check below reads as `throw damaged(...)`.
  auto damaged = [&](const std::string& what) {
    return error(err::cannot_open_database, {}, "table '" + d.shape.name + "': " + what);
  };
  // What the rows and indexes rely on must hold together.
  for (const auto& c : d.shape.columns) {
    const auto code = static_cast<std::uint8_t>(c.type);
    // Only known type codes are checked, and numeric is left out; for the rest the fixed flag must
    // agree with is_fixed_type.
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
  // Columns are matched by their number, not by their position in the list.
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

  // A map group of -1 is passed, since an existing table's maps already have slots.
  auto t = std::unique_ptr<table_store>(new table_store(st, d.shape, -1));
  t->existing_ = true;
  t->tdef_raw_ = std::move(raw);
  t->layout_ = d.layout;
  t->tdef_pages_ = std::move(pages);
  t->state_ = d.state;
  // An opened table has nothing to write until a row, index or deletion changes it.
  t->dirty_ = false;
  if (d.state.owned_map == 0)
    throw damaged("it has no map of its pages");
  t->owned_.slot = st.existing_map_slot(d.state.owned_map);
  // Pages found in the owned map go to owned_.pages, so release_all_pages can later free them.
  for (auto p : map_pages(r, d.state.owned_map))
    t->owned_.pages.add(p);
  t->free_.slot = st.existing_map_slot(d.state.free_map);
  for (auto p : map_pages(r, d.state.free_map))
    t->base_free_.add(p);
  t->long_values_.open_maps(r, d.state.long_values);
  t->indexes_.open_existing(r, d);
  // Bitmap pages of reference maps, kept for the maps written back.
  read_map_bitmaps(r, t->owned_);
  read_map_bitmaps(r, t->free_);
  t->long_values_.read_bitmaps(r);
  t->indexes_.read_bitmaps(r);
  return t;
}

void table_store::allocate_definition() {
  // The definition is sized with one long-value entry per long-value column before those maps
  // exist, so the page count matches the definition written later.
  tdef_state probe = state_;
  probe.long_values.resize(long_values_.size());
  bytes tdef = encode_tdef(fmt_, shape_, probe);
  std::size_t n = tdef_page_count(fmt_, tdef.size());
  for (std::size_t i = 0; i < n; ++i)
    tdef_pages_.push_back(st_.allocate());
}

void table_store::allocate_maps() {
  // The slot pointers go into state_ so that the definition written at finalize names these maps.
  owned_.slot = st_.new_map_slot(map_group_);
  free_.slot = st_.new_map_slot(map_group_);
  state_.owned_map = owned_.slot.pointer();
  state_.free_map = free_.slot.pointer();
  std::vector<long_value_maps> long_value_maps;
  long_values_.allocate_maps(map_group_, long_value_maps);
  indexes_.allocate_maps(map_group_);
  state_.long_values = std::move(long_value_maps);
}

void table_store::allocate_index_roots() {
  indexes_.allocate_roots();
}

void table_store::create() {
  // The definition's pages are allocated first, so tdef_page() (the front one) exists before any
  // map, root or data page is made.
  allocate_definition();
  allocate_maps();
  allocate_index_roots();
  dirty_ = true;
}

void table_store::open_data_page() {
  // Page 0 means no page is open; otherwise the current page is written out before it is replaced.
  if (data_page_no_)
    st_.write_page(data_page_no_, data_.data());
  data_page_no_ = st_.allocate();
  data_.reset(tdef_page());
  owned_.pages.add(data_page_no_);
}

void table_store::append(record& r) {
  const std::size_t ncols = shape_.columns.size();

  // Index entries past the budget go to the temporary file first, so that
  // a failure there refuses this row before anything of it is written.
  indexes_.spill_if_over_budget();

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
    // The number is max(last_autonumber, max_autonumber_seen_) + 1; with 41 and 40 the row gets
    // 42. Past INT32_MAX the row is refused, and every Null AutoNumber column of the row gets the
    // same value.
    if (c.auto_increment && s.is_null()) {
      std::uint64_t next =
          std::uint64_t{std::max(state_.last_autonumber, max_autonumber_seen_)} + 1;
      if (next > INT32_MAX)
        throw error(err::numeric_overflow);
      autonumber = static_cast<std::int64_t>(next);
      continue;
    }
    // Booleans are excused because commit stores a Null boolean as false.
    if (s.is_null() && c.type != data_type::boolean && c.required)
      throw error(err::required_is_null, c.name);
    if (!s.is_null() && is_textual(c.type) && s.stored_size() == 0 && !c.allow_zero_length)
      throw error(err::zero_length_refused, c.name);
  }
  // auto_column equal to ncols means no column was filled in.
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
    indexes_.load_trees_hit();
  } catch (...) {
    // The AutoNumber is handed out only with a row that is stored.
    if (auto_column < ncols)
      r.set(auto_column, value::null());
    throw;
  }
  commit(r);
}

// Entries are let go only when nothing is pending, that is after finalize or on a table never
// changed.
void table_store::release_index_entries() {
  if (dirty_)
    return;
  indexes_.release_entries();
}

void table_store::prepare(record& r) {
  const std::size_t ncols = shape_.columns.size();

  // Runs first: it refuses the row before any long value or page is touched.
  indexes_.check(r);

  // Long values: inline when small and the row has room, else on LVAL pages.
  std::size_t var_bytes = 0;
  for (std::size_t i = 0; i < ncols; ++i) {
    const auto& c = shape_.columns[i];
    if ((c.flags & col_fixed) || r[i].is_null())
      continue;
    // A long-value column counts only its header here; place_in_row decides which of them fit
    // inline and returns the new total.
    var_bytes += is_long_value_type(c.type) ? k_long_value_header : r[i].data.size();
  }
  var_bytes = long_values_.place_in_row(r, row_, var_bytes);
  const std::size_t row_size = row_.length_for(var_bytes);
  if (row_size > fmt_.max_row_size)
    throw error(err::record_too_large);

  // Pages this row may take, checked against the file's limit.
  st_.check_room(1 + long_values_.pages_needed());
  // commit reuses this size rather than working it out again.
  planned_row_size_ = row_size;
}

void table_store::commit(record& r) {
  const std::size_t ncols = shape_.columns.size();
  const std::size_t row_size = planned_row_size_;
  // From here on only I/O can fail.
  long_values_.write(r, dirty_);

  row_.clear();
  for (std::size_t i = 0; i < ncols; ++i) {
    const auto& c = shape_.columns[i];
    const auto& s = r[i];
    if (c.type == data_type::boolean) {
      // A boolean is set even when Null, as false.
      row_.set_boolean(c, !s.is_null() && s.boolean);
      continue;
    }
    if (s.is_null())
      continue;
    if (c.flags & col_fixed) {
      row_.set_fixed(c, s.fixed);
    } else if (const std::string* cell = long_values_.cell(i)) {
      row_.set_variable(c, reinterpret_cast<const std::uint8_t*>(cell->data()), cell->size());
    } else {
      row_.set_variable(c, reinterpret_cast<const std::uint8_t*>(s.data.data()), s.data.size());
    }
  }
  if (data_page_no_ == 0 || !data_.fits(row_size))
    open_data_page();
  std::uint32_t row_no;
  row_.write(data_.add_row(row_size, row_no));

  // The row number is kept in a byte: a row pointer is page << 8 | row, as delete_rows unpacks it.
  indexes_.add(data_page_no_, static_cast<std::uint8_t>(row_no));
  for (std::size_t i = 0; i < ncols; ++i) {
    // Explicit AutoNumber values count too, so later numbers go past them; zero and negative
    // values are ignored.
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

void table_store::write_definition() {
  // An existing table's definition is rebuilt from its raw bytes and layout; a table created here
  // is encoded from scratch.
  bytes tdef = existing_ ? reencode_tdef(fmt_, tdef_raw_, layout_, shape_, state_)
                         : encode_tdef(fmt_, shape_, state_);
  const std::size_t need = tdef_page_count(fmt_, tdef.size());
  // New definition pages come from the reserve and surplus ones are freed from the end, so the
  // count matches the encoded size.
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
  // The reserve is given back first, so the trees and definition can take reserved pages.
  indexes_.release_reserve();
  indexes_.finish_streams();

  // The free-space maps list the pages that still have room: those listed
  // before (an existing table's) and the current page.
  free_.pages = base_free_;
  // The current data page is written and listed as having room.
  if (data_page_no_) {
    st_.write_page(data_page_no_, data_.data());
    free_.pages.add(data_page_no_);
  }
  long_values_.flush_pages();
  // Trees are written before the maps, since writing them changes the index pages.
  indexes_.write_trees();

  write_map(st_, owned_);
  write_map(st_, free_);
  long_values_.write_maps();
  indexes_.write_maps();

  // The definition goes last: it holds the counters and map pointers set above.
  write_definition();
  dirty_ = false;
  // Run after dirty_ is cleared, so the reserve is asked for again for the next close.
  indexes_.update_reserve();
}

void table_store::delete_rows(const std::vector<std::uint32_t>& pointers) {
  if (pointers.empty())
    return;
  // Sorted and deduplicated, so a row listed twice lowers the row count once and remove_rows gets
  // the order it needs.
  std::vector<std::uint32_t> gone = pointers;
  std::sort(gone.begin(), gone.end());
  gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
  indexes_.remove_rows(gone);
  std::vector<std::uint8_t> buf(fmt_.page_size);
  for (auto p : gone) {
    const std::uint32_t page = p >> 8, row = p & 0xFF;
    // The open data page lives in memory; marking it there keeps the later write from undoing the
    // deletion.
    if (page == data_page_no_ && data_page_no_ != 0) {
      data_.mark_deleted(row);
      continue;
    }
    st_.read_page(page, buf.data());
    // Besides the page type, the page must belong to this table and the row must exist, or nothing
    // is changed.
    if (buf[0] != page_data || get_u32(&buf[4]) != tdef_page() ||
        row >= get_u16(&buf[fmt_.data_row_count_at]))
      throw error(err::cannot_open_database, {},
                  "a row of table '" + shape_.name + "' is not where it was found");
    std::uint8_t* e = &buf[fmt_.data_header_size + 2 * row];
    // Sets the two high bits of the row's offset entry, leaving the offset itself.
    put_u16(e, get_u16(e) | 0xC000u);
    st_.write_page(page, buf.data());
  }
  // The count stops at zero rather than wrapping.
  state_.row_count = state_.row_count >= gone.size()
                         ? state_.row_count - static_cast<std::uint32_t>(gone.size())
                         : 0;
  dirty_ = true;
}

void table_store::remove_real_index(std::size_t k) {
  indexes_.remove_real_index(k, existing_);
  dirty_ = true;
}

std::vector<std::int64_t> table_store::remove_logical_indexes(
    const std::function<bool(const logical_index_shape&)>& drop) {
  // Streams are finished first, so every index is a tree in the file before indexes are removed.
  indexes_.finish_streams();
  auto& logical = shape_.logical_indexes;
  std::uint32_t max_number = 0;
  for (const auto& l : logical)
    max_number = std::max(max_number, l.number);
  // mapping takes each old logical number to its new one, or -1 when dropped; numbers 0, 1, 2 with
  // 1 dropped give {0, -1, 1}.
  std::vector<std::int64_t> mapping(logical.empty() ? 0 : max_number + 1, -1);
  const std::size_t before = logical.size();
  logical.erase(std::remove_if(logical.begin(), logical.end(), drop), logical.end());
  // When nothing is dropped, every number maps to itself and nothing changes.
  if (logical.size() == before) {
    for (const auto& l : logical)
      mapping[l.number] = l.number;
    return mapping;
  }
  // Scanned from the end, because removing real index k renumbers those after it, never those
  // before.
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
  // The remaining logical indexes are numbered 0, 1, 2 ... in their old order.
  for (std::size_t n = 0; n < by_number.size(); ++n) {
    mapping[by_number[n]->number] = static_cast<std::int64_t>(n);
    by_number[n]->number = static_cast<std::uint32_t>(n);
  }
  dirty_ = true;
  return mapping;
}

std::size_t table_store::add_real_index(real_index_shape index, reader& r) {
  // Only a table created here can gain a real index.
  if (existing_)
    throw error(err::not_supported, {},
                "table '" + shape_.name + "' was not created here: its indexes stay as they are");
  const std::size_t k = indexes_.add_real_index(std::move(index), r, staging_, map_group_);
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
    // Only foreign keys pointing at index numbers of `other_tdef` that the mapping covers are
    // updated; a dropped target (-1) is left as it is.
    if (l.fk_role == 0 || l.fk_other_table != other_tdef || l.fk_other_index >= mapping.size())
      continue;
    const std::int64_t now = mapping[l.fk_other_index];
    if (now >= 0 && static_cast<std::uint32_t>(now) != l.fk_other_index) {
      l.fk_other_index = static_cast<std::uint32_t>(now);
      dirty_ = true;
    }
  }
}

void table_store::release_all_pages() {
  indexes_.finish_streams();
  // Only pages that are what the maps say are freed: a damaged map cannot
  // take another table's page, the header or the catalog with it.
  page_set pages;
  auto add_if = [&](std::uint32_t p, std::uint8_t type, std::uint32_t owner) {
    // Page 0 is skipped; a table created here frees what its own lists name without checking.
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
  long_values_.collect_pages(existing_, pages);
  indexes_.collect_pages(existing_, pages);
  // The reserve goes back before the pages are freed.
  indexes_.release_reserve();
  for (auto p : pages.pages())
    st_.free_page(p);
  st_.release_map_slot(owned_.slot);
  st_.release_map_slot(free_.slot);
  long_values_.release_maps();
  indexes_.release_maps();
  // With everything released, finalize has nothing to write and no data page stays open.
  dirty_ = false;
  data_page_no_ = 0;
}

}  // namespace jet
