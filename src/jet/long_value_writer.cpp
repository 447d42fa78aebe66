/*
 * Writes a table's Memo and OLE values. The constructor gives each long-value column its own
 * state; a new table then gets map slots through allocate_maps, while an existing one takes its
 * maps through open_maps and read_bitmaps. For each record, place_values decides which values stay
 * in the row and estimates the LVAL pages the rest need, and write_values then builds each
 * column's 12-byte header cell, putting the value inline, in one LVAL row or in a chain of rows.
 * flush_pages, write_maps and collect_pages finish the table, and release_maps gives the map rows
 * back.
 */
#include "jet/long_value_writer.h"

#include <cstring>

#include "jet/error.h"

namespace jet {

namespace {

constexpr std::size_t k_inline_limit = 64;  // long values up to this size stay in the row

}  // namespace

long_value_writer::long_value_writer(storage& st, const table_shape& shape)
    : st_(st), fmt_(st.fmt()), shape_(shape) {
  // Every position starts at -1, so cell() returns null for columns that are not Memo/OLE.
  of_column_.assign(shape_.columns.size(), -1);
  for (std::size_t i = 0; i < shape_.columns.size(); ++i) {
    if (is_long_value_type(shape_.columns[i].type)) {
      of_column_[i] = static_cast<int>(columns_.size());
      auto lv = std::make_unique<column_state>(fmt_);
      lv->column = i;
      columns_.push_back(std::move(lv));
    }
  }
  // cells_ and in_row_ are indexed like columns_, not by the column's position in the table.
  cells_.resize(columns_.size());
  in_row_.resize(columns_.size());
}

void long_value_writer::allocate_maps(int map_group, std::vector<long_value_maps>& out) {
  for (auto& lv : columns_) {
    // Each column takes two slots, owned then free; `out` lists them in the order of columns_,
    // which is column order.
    lv->owned.slot = st_.new_map_slot(map_group);
    lv->free.slot = st_.new_map_slot(map_group);
  }
  out.clear();
  for (auto& lv : columns_)
    out.push_back(long_value_maps{shape_.columns[lv->column].number, lv->owned.slot.pointer(),
                                  lv->free.slot.pointer()});
}

void long_value_writer::open_maps(reader& r, const std::vector<long_value_maps>& maps) {
  for (auto& lv : columns_) {
    const auto number = shape_.columns[lv->column].number;
    lv->has_maps = false;
    for (const auto& m : maps) {
      if (m.column != number)
        continue;
      // A matching entry whose owned pointer is 0 leaves has_maps false. That column keeps only
      // values that fit in the row, and pages_needed refuses any value that does not.
      if (m.owned == 0)
        break;
      lv->owned.slot = st_.existing_map_slot(m.owned);
      for (auto p : map_pages(r, m.owned))
        lv->owned.pages.add(p);
      lv->free.slot = st_.existing_map_slot(m.free);
      // The free map's old pages go to base_free, not free.pages, because flush_pages rebuilds
      // free.pages from base_free each time.
      for (auto p : map_pages(r, m.free))
        lv->base_free.add(p);
      lv->has_maps = true;
      break;
    }
  }
}

void long_value_writer::read_bitmaps(reader& r) {
  for (auto& lv : columns_)
    if (lv->has_maps) {
      read_map_bitmaps(r, lv->owned);
      read_map_bitmaps(r, lv->free);
    }
}

std::size_t long_value_writer::place_values(const record& r, const row_builder& row,
                                            std::size_t var_bytes) {
  // Both results are reset on each call, so they describe only the record just placed.
  pages_ = 0;
  without_maps_ = -1;
  for (std::size_t l = 0; l < columns_.size(); ++l) {
    in_row_[l] = false;
    const auto& s = r[columns_[l]->column];
    if (s.is_null())
      continue;
    // The choice is greedy in column order: a value stays when its stored size is at most 64 and
    // the row, with its bytes added, still fits max_row_size. An earlier value that stays can
    // therefore push a later one out.
    if (s.stored_size() <= k_inline_limit &&
        row.length_for(var_bytes + s.data.size()) <= fmt_.max_row_size) {
      in_row_[l] = true;
      var_bytes += s.data.size();
      continue;
    }
    // Only the first column without maps is remembered; pages_needed raises the error for it.
    if (!columns_[l]->has_maps && without_maps_ < 0)
      without_maps_ = static_cast<std::ptrdiff_t>(l);
    // For example, with a 4000-byte chunk a 10000-byte value counts 10000/4000 + 2 = 4 pages. Its
    // chain takes two full pages and at most one more page for the last row.
    pages_ +=
        s.stored_size() <= fmt_.lval_single_max ? 1 : s.stored_size() / fmt_.lval_chunk_size + 2;
  }
  return var_bytes;
}

void long_value_writer::refuse_without_maps() const {
  // without_maps_ is an index into columns_, set by place_values. This is reached only when it is
  // 0 or more.
  const auto& lv = *columns_[static_cast<std::size_t>(without_maps_)];
  throw error(err::not_supported, {},
              "the definition of table '" + shape_.name +
                  "' lists no pages for the long values "
                  "of column '" +
                  shape_.columns[lv.column].name + "'");
}

void long_value_writer::write_values(const record& r, bool& wrote) {
  for (std::size_t l = 0; l < columns_.size(); ++l) {
    auto& lv = *columns_[l];
    const auto& s = r[lv.column];
    if (s.is_null())
      continue;
    std::string& cell = cells_[l];
    const auto n = static_cast<std::uint32_t>(s.stored_size());
    const auto* data = reinterpret_cast<const std::uint8_t*>(s.data.data());
    // The cell starts as 12 zero bytes, so the pointer and the trailing field stay 0 unless they
    // are set; an inline value keeps pointer 0.
    cell.assign(k_long_value_header, '\0');
    auto* h = reinterpret_cast<std::uint8_t*>(cell.data());
    if (s.is_held()) {
      // Long enough for a chain, always (record::set holds no shorter value).
      held_value_bytes bytes(fmt_, shape_.columns[lv.column].type, s.held);
      put_u32(h, n);
      put_u32(h + 4,
              write_chain(lv, n, [&](std::uint8_t* out, std::size_t k) { bytes.read(out, k); }));
    } else if (in_row_[l]) {
      put_u32(h, n | k_lval_inline);
      cell.append(s.data);
    } else if (n <= fmt_.lval_single_max) {
      put_u32(h, n | k_lval_single_row);
      put_u32(h + 4, write_single(lv, data, n));
    } else {
      put_u32(h, n);
      // Each call copies the next k bytes and moves `data` on, which relies on write_chain calling
      // fill front to back.
      put_u32(h + 4, write_chain(lv, n, [&](std::uint8_t* out, std::size_t k) {
                std::memcpy(out, data, k);
                data += k;
              }));
    }
    // Set only when a non-null value is written; it is never cleared here.
    wrote = true;
  }
}

void long_value_writer::open_page(column_state& lv) {
  // page_no 0 means the column has no page yet. Otherwise the current page is written out before
  // it is replaced, and the new page joins the owned map.
  if (lv.page_no)
    st_.write_page(lv.page_no, lv.page.data());
  lv.page_no = st_.allocate();
  lv.page.reset(k_lval_owner);
  lv.owned.pages.add(lv.page_no);
}

std::uint32_t long_value_writer::write_single(column_state& lv, const std::uint8_t* data,
                                              std::size_t n) {
  if (lv.page_no == 0 || !lv.page.fits(n))
    open_page(lv);
  std::uint32_t row;
  std::memcpy(lv.page.add_row(n, row), data, n);
  // The page number sits above the low 8 bits of a row pointer (write_chain takes it back with >>
  // 8).
  return row_pointer(lv.page_no, row);
}

std::uint32_t long_value_writer::write_chain(
    column_state& lv, std::size_t n, const std::function<void(std::uint8_t*, std::size_t)>& fill) {
  const std::size_t chunk = fmt_.lval_chunk_size;
  // For example, n = 10000 and chunk = 4000 give count 3 and last 2000; when n is a multiple of
  // chunk, last is a full chunk.
  const std::size_t count = (n + chunk - 1) / chunk;
  const std::size_t last = n - (count - 1) * chunk;
  // Every full chunk fills a page of its own; the last one joins the current
  // page when it fits.
  std::vector<std::uint32_t> where(count);
  // The pages for the full chunks are allocated first, each with its row at 0, so each row can
  // hold the pointer to the next row before it is written.
  for (std::size_t i = 0; i + 1 < count; ++i)
    where[i] = row_pointer(st_.allocate(), 0);
  // The last row needs 4 more bytes for its next pointer.
  if (lv.page_no == 0 || !lv.page.fits(last + 4))
    open_page(lv);
  where[count - 1] = row_pointer(lv.page_no, lv.page.rows());

  // One scratch page serves every full chunk; each page is written at once and added to the owned
  // map.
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
  // Returns the first row of the chain, which the header's second field points at.
  return where[0];
}

void long_value_writer::flush_pages() {
  for (auto& lv : columns_) {
    // The map of pages with room is the old list plus the current page, rebuilt on every call.
    lv->free.pages = lv->base_free;
    if (lv->page_no) {
      st_.write_page(lv->page_no, lv->page.data());
      lv->free.pages.add(lv->page_no);
    }
  }
}

void long_value_writer::write_maps() {
  for (auto& lv : columns_) {
    if (!lv->has_maps)
      continue;
    write_map(st_, lv->owned);
    write_map(st_, lv->free);
  }
}

void long_value_writer::collect_pages(bool existing, page_set& pages) const {
  auto add_if = [&](std::uint32_t p, std::uint8_t type, std::uint32_t owner) {
    // Page 0 is never added. In an existing table, a page is added only if its type and owner
    // match.
    if (p && (!existing || st_.page_is(p, type, owner)))
      pages.add(p);
  };
  for (auto& lv : columns_) {
    if (!lv->has_maps)
      continue;
    for (auto p : lv->owned.pages.pages())
      add_if(p, page_data, k_lval_owner);
    for (auto p : lv->owned.bitmap_pages)
      add_if(p, page_usage_map, 0);
    for (auto p : lv->free.bitmap_pages)
      add_if(p, page_usage_map, 0);
  }
}

void long_value_writer::release_maps() {
  // For a new table has_maps stays true, so every column's slots are released.
  for (auto& lv : columns_)
    if (lv->has_maps) {
      st_.release_map_slot(lv->owned.slot);
      st_.release_map_slot(lv->free.slot);
    }
}

}  // namespace jet
