/*
 * Manages the pages of one database file. New pages are only ever appended at next_page_; freed
 * pages are cleared and recorded in freed_ but never handed out again. Usage-map rows live either
 * on holder pages kept in memory or, for an existing file, in place on their own pages.
 * data_page_writer lays out data pages, rows from the page's end downwards with a 2-byte offset
 * entry each after the header, and data_page_rows reads them back. The existing-file constructor
 * loads page 1's global map into freed_; flush writes dirty holders, rebuilds page 1 and trims the
 * store to page_count().
 */
#include "jet/storage.h"

#include <algorithm>
#include <cstring>

#include "jet/error.h"
#include "jet/header.h"

namespace jet {

void init_data_page(const format_info& fmt, std::uint8_t* page, std::uint32_t owner) {
  std::memset(page, 0, fmt.page_size);
  page[0] = page_data;
  page[1] = 0x01;
  // Byte 2 holds the free bytes, so a new page starts with everything past the header free.
  put_u16(page + 2, fmt.page_size - fmt.data_header_size);
  put_u32(page + 4, owner);
}

void data_page_writer::reset(std::uint32_t owner) {
  init_data_page(fmt_, buf_.data(), owner);
  free_ = fmt_.page_size - fmt_.data_header_size;
  rows_ = 0;
  low_ = fmt_.page_size;
}

// Nothing here checks the room; fits() is that test. Example with a 4096-byte page: a first row of
// 100 bytes starts at 3996 and free space drops by 102; a next row of 50 bytes starts at 3946.
std::uint8_t* data_page_writer::add_row(std::size_t size, std::uint32_t& row_number) {
  low_ -= size;
  row_number = rows_;
  // The entry records only where the row starts; its end is the previous row's start, so rows must
  // be placed at falling addresses.
  put_u16(&buf_[fmt_.data_header_size + 2 * rows_], static_cast<std::uint32_t>(low_));
  ++rows_;
  free_ -= size + 2;
  put_u16(&buf_[2], static_cast<std::uint32_t>(free_));
  put_u16(&buf_[fmt_.data_row_count_at], rows_);
  return &buf_[low_];
}

void data_page_writer::mark_deleted(std::uint32_t row) {
  std::uint8_t* e = &buf_[fmt_.data_header_size + 2 * row];
  // The top two bits are the deleted flags; the low bits, the row's start, stay, so data_page_rows
  // still finds the row's bounds.
  put_u16(e, get_u16(e) | 0xC000u);
}

std::vector<page_row> data_page_rows(const format_info& fmt, const std::uint8_t* page) {
  const std::size_t n = get_u16(page + fmt.data_row_count_at);
  if (fmt.data_header_size + 2 * n > fmt.page_size)
    throw error(err::cannot_open_database, {}, "a data page counts more rows than it holds");
  std::vector<page_row> rows(n);
  std::size_t end = fmt.page_size;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint16_t e = get_u16(page + fmt.data_header_size + 2 * i);
    // Row i ends where row i-1 starts (row 0 at the page end), and must start after the offset
    // table. Example: starts 3996 and 3946 give rows 3996..4096 and 3946..3996.
    rows[i].start = e & 0x1FFF;
    rows[i].flags = e & 0xC000;
    rows[i].end = end;
    if (rows[i].start > end || rows[i].start < fmt.data_header_size + 2 * n)
      throw error(err::cannot_open_database, {}, "the rows of a data page overlap");
    end = rows[i].start;
  }
  return rows;
}

storage::storage(std::unique_ptr<page_store> store, file_format format, std::uint64_t max_file_size)
    : fmt_(format_of(format)), store_(std::move(store)) {
  std::uint64_t limit = max_file_size ? max_file_size : fmt_.max_file_size;
  max_pages_ = limit / fmt_.page_size;
  next_page_ = store_->page_count();
  // Page 1 holds an empty map as its second row in every Jet file.
  page1_rows_.emplace_back(fmt_.map_row_size, 0);
  page1_deleted_.push_back(false);
}

storage::storage(existing_tag, std::unique_ptr<page_store> store, file_format format,
                 std::uint64_t max_file_size)
    : fmt_(format_of(format)), store_(std::move(store)) {
  std::uint64_t limit = max_file_size ? max_file_size : fmt_.max_file_size;
  // Taking the larger value lets a file already past the limit open; any allocation in it is still
  // refused.
  max_pages_ = std::max<std::uint64_t>(limit / fmt_.page_size, store_->page_count());
  next_page_ = store_->page_count();
  std::vector<std::uint8_t> p1(fmt_.page_size);
  store_->read(1, p1.data());
  if (p1[0] != page_data)
    throw error(err::cannot_open_database, {}, "page 1 does not hold the global usage map");
  const auto rows = data_page_rows(fmt_, p1.data());
  if (rows.empty() || rows[0].end - rows[0].start < 5)
    throw error(err::cannot_open_database, {}, "page 1 does not hold the global usage map");
  const std::uint8_t* map = p1.data() + rows[0].start;
  const std::size_t map_size = rows[0].end - rows[0].start;
  // Type 0x01 is the reference form: each 4-byte word after the type byte names a bitmap page, 0
  // meaning none.
  if (map[0] == 0x01)
    for (std::size_t i = 1; i + 4 <= map_size; i += 4)
      if (std::uint32_t p = get_u32(map + i)) {
        if (p < 3 || p >= next_page_)
          throw error(err::cannot_open_database, {}, "the global usage map points past the end");
        global_bitmap_pages_.push_back(p);
      }
  std::vector<std::uint8_t> buf(fmt_.page_size);
  auto free_pages = decode_usage_map(fmt_, map, map_size, [&](std::uint32_t p, std::uint8_t* out) {
    store_->read(p, out);
    if (out[0] != page_usage_map)
      throw error(err::cannot_open_database, {}, "the global usage map has a page of another kind");
  });
  // The map covers more pages than the file holds; free bits past its end, or on pages 0 and 1,
  // are dropped.
  for (auto p : free_pages)
    if (p >= 2 && p < next_page_)
      freed_.add(p);
  // Rows 1 onwards are kept with their deleted flags so write_global_map can put them back behind
  // a new row 0.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    page1_rows_.emplace_back(p1.data() + rows[i].start, p1.data() + rows[i].end);
    page1_deleted_.push_back(rows[i].flags != 0);
  }
}

void storage::check_room(std::uint64_t pages) const {
  // Besides the pages asked for and those kept for the indexes, room for the
  // bitmap pages that reference usage maps (the global one included) may
  // need when the database is flushed.
  constexpr std::uint64_t k_map_pages = 40;
  // Example: next_page_ 1000, one page asked for and a reserve of 50 need 1000+1+40+50 = 1091
  // pages. A negative reserve counts as 0.
  std::uint64_t wanted = next_page_ + pages + k_map_pages +
                         static_cast<std::uint64_t>(std::max<std::int64_t>(reserved_, 0));
  if (wanted > max_pages_)
    throw size_limit_error(max_pages_ * fmt_.page_size);
}

std::uint32_t storage::allocate() {
  check_room(1);
  modified_ = true;
  return next_page_++;
}

std::uint32_t storage::allocate_reserved() {
  // Only the hard limit is checked, not the reserve or the 40-page margin: these are the pages
  // that were kept for.
  if (std::uint64_t{next_page_} + 1 > max_pages_)
    throw size_limit_error(max_pages_ * fmt_.page_size);
  modified_ = true;
  return next_page_++;
}

void storage::rollback(std::uint32_t mark) {
  // Holders on pages at or above the mark go with them; freed_ and modified_ are left as they are.
  next_page_ = mark;
  holders_.erase(std::remove_if(holders_.begin(), holders_.end(),
                                [mark](const holder_page& h) { return h.page >= mark; }),
                 holders_.end());
}

storage::map_slot storage::new_map_slot(int group) {
  const std::size_t per_page = (fmt_.page_size - fmt_.data_header_size) / (fmt_.map_row_size + 2);
  holder_page* h = nullptr;
  // Only the last holder takes a row, and only for the same group, so two groups never share a
  // holder page.
  if (!holders_.empty() && holders_.back().group == group && holders_.back().rows.size() < per_page)
    h = &holders_.back();
  if (!h) {
    holders_.push_back(holder_page{allocate(), group, {}, {}, true});
    h = &holders_.back();
  }
  h->rows.emplace_back(fmt_.map_row_size, 0);
  h->rows.back()[0] = 0x00;  // an empty inline map
  h->deleted.push_back(false);
  h->dirty = true;
  return map_slot{h->page, static_cast<std::uint8_t>(h->rows.size() - 1)};
}

storage::map_slot storage::existing_map_slot(std::uint32_t pointer) {
  map_slot slot;
  slot.page = pointer >> 8;
  slot.row = static_cast<std::uint8_t>(pointer & 0xFF);
  slot.existing = true;
  if (pointer == 0) {
    slot.absent = true;
    return slot;
  }
  // Pages 0 and 1 never hold a table's map row.
  if (slot.page < 2 || slot.page >= store_->page_count())
    throw error(err::cannot_open_database, {}, "a usage map pointer leads past the end");
  std::vector<std::uint8_t> buf(fmt_.page_size);
  store_->read(slot.page, buf.data());
  if (buf[0] != page_data)
    throw error(err::cannot_open_database, {}, "a usage map pointer leads to no data page");
  const auto rows = data_page_rows(fmt_, buf.data());
  // A map row needs its type byte and 4-byte start page, hence at least 5 bytes.
  if (slot.row >= rows.size() || rows[slot.row].end - rows[slot.row].start < 5)
    throw error(err::cannot_open_database, {}, "a usage map pointer leads to no map");
  slot.size = static_cast<std::uint16_t>(rows[slot.row].end - rows[slot.row].start);
  return slot;
}

void storage::set_map_row(const map_slot& slot, const bytes& row) {
  if (slot.absent)
    return;
  if (slot.existing) {
    std::vector<std::uint8_t> buf(fmt_.page_size);
    store_->read(slot.page, buf.data());
    const auto rows = data_page_rows(fmt_, buf.data());
    const auto& r = rows.at(slot.row);
    // An existing row is rewritten in place, so its length cannot change without moving the other
    // rows.
    if (row.size() != r.end - r.start)
      throw error(err::invalid_operation, {}, "a usage map row changed its length");
    // An unchanged row is not written, which leaves modified_ as it is.
    if (std::equal(row.begin(), row.end(), buf.begin() + static_cast<std::ptrdiff_t>(r.start)))
      return;
    std::copy(row.begin(), row.end(), buf.begin() + static_cast<std::ptrdiff_t>(r.start));
    write_page(slot.page, buf.data());
    return;
  }
  // A slot whose holder was released matches no page, and the row is dropped.
  for (auto& h : holders_) {
    if (h.page == slot.page) {
      if (h.rows[slot.row] != row) {
        h.rows[slot.row] = row;
        h.dirty = true;
      }
      return;
    }
  }
}

void storage::release_map_slot(const map_slot& slot) {
  if (slot.absent)
    return;
  if (slot.existing) {
    // The row is marked deleted; a page left with no live row is freed (it
    // held usage maps only).
    std::vector<std::uint8_t> buf(fmt_.page_size);
    store_->read(slot.page, buf.data());
    auto rows = data_page_rows(fmt_, buf.data());
    std::uint8_t* e = &buf[fmt_.data_header_size + 2 * slot.row];
    put_u16(e, get_u16(e) | 0xC000u);
    // The copy in rows is updated too, so the live check below sees this row as gone.
    rows.at(slot.row).flags = 0xC000;
    const bool live =
        std::any_of(rows.begin(), rows.end(), [](const page_row& r) { return r.flags == 0; });
    // A page with an owner in bytes 4..7 belongs to a table and is kept even with no live row.
    if (!live && get_u32(&buf[4]) == 0)
      free_page(slot.page);
    else
      write_page(slot.page, buf.data());
    return;
  }
  for (std::size_t i = 0; i < holders_.size(); ++i) {
    auto& h = holders_[i];
    if (h.page != slot.page)
      continue;
    h.deleted[slot.row] = true;
    h.dirty = true;
    // When every row is deleted, the page is freed and the holder dropped; later writes to that
    // slot find nothing.
    if (std::find(h.deleted.begin(), h.deleted.end(), false) == h.deleted.end()) {
      const std::uint32_t page = h.page;
      holders_.erase(holders_.begin() + static_cast<std::ptrdiff_t>(i));
      free_page(page);
    }
    return;
  }
}

bool storage::page_is(std::uint32_t page, std::uint8_t type, std::uint32_t owner) {
  if (page < 3 || page >= next_page_)
    return false;
  std::vector<std::uint8_t> buf(fmt_.page_size);
  store_->read(page, buf.data());
  // Bitmap pages have no owner; bytes 4..7 of a definition page link it to
  // its next page.
  const bool owned = type != page_usage_map && type != page_tdef;
  return buf[0] == type && buf[1] == 0x01 && (!owned || get_u32(&buf[4]) == owner);
}

void storage::free_page(std::uint32_t page) {
  // Pages 0..2 (header, global map, MSysObjects) are never free.
  if (page < 3 || page >= next_page_)
    throw error(err::cannot_open_database, {},
                "page " + std::to_string(page) + " cannot be freed: it is not one a table can own");
  // next_page_ is not lowered, so allocate never returns this page again.
  const std::vector<std::uint8_t> zeros(fmt_.page_size, 0);
  write_page(page, zeros.data());
  freed_.add(page);
}

void storage::write_holder(holder_page& h) {
  data_page_writer w(fmt_);
  w.reset(0);
  for (std::size_t i = 0; i < h.rows.size(); ++i) {
    const auto& r = h.rows[i];
    std::uint32_t n;
    // Rows go back in their first order, so row numbers, and the pointers built from them, stay
    // valid.
    std::memcpy(w.add_row(r.size(), n), r.data(), r.size());
    if (h.deleted[i])
      w.mark_deleted(n);
  }
  store_->write(h.page, w.data());
  h.dirty = false;
}

void storage::write_global_map() {
  // Page 1 row 0: the global map, a set bit for every free page, including
  // the pages past the end of the file that the bitmap covers. Row 1: an
  // empty map, as Jet writes it.
  std::size_t others = 0;
  for (const auto& r : page1_rows_)
    others += r.size() + 2;
  // What is left for row 0's bitmap: the page less its header, row 0's offset entry, the kept rows
  // with their entries, and row 0's 5-byte head.
  const std::size_t room = fmt_.page_size - fmt_.data_header_size - 2 - others - 5;
  std::uint32_t pages = next_page_;
  bytes row;
  // Example: 1000 pages need 125 bytes, rounded to 128 (when inline_map_bytes is smaller),
  // covering 1024 pages; pages 1000..1023 are then marked free.
  std::size_t bitmap = std::max<std::size_t>(fmt_.inline_map_bytes, (pages + 7) / 8);
  bitmap = (bitmap + 7) / 8 * 8;
  // The old bitmap pages join freed_ before the bits are filled in, so the new inline map lists
  // them as free.
  if (bitmap <= room && !global_bitmap_pages_.empty()) {
    // A reference map read from the file fits inline now: its bitmap pages
    // go back to the free space.
    const std::vector<std::uint8_t> zeros(fmt_.page_size, 0);
    for (auto p : global_bitmap_pages_) {
      store_->write(p, zeros.data());
      freed_.add(p);
    }
    global_bitmap_pages_.clear();
  }
  if (bitmap <= room) {
    row.assign(5 + bitmap, 0);
    row[0] = 0x00;
    // Row 0's start page (bytes 1..4) stays 0, so bit p stands for page p.
    for (std::uint32_t p = pages; p < bitmap * 8; ++p)
      row[5 + p / 8] |= static_cast<std::uint8_t>(1u << (p % 8));
    for (std::uint32_t p : freed_.pages())
      row[5 + p / 8] |= static_cast<std::uint8_t>(1u << (p % 8));
  } else {
    // Reference form: bitmap pages, themselves allocated first so that the
    // count of pages below includes them.
    const std::uint32_t per_page = fmt_.pages_per_map_page();
    std::size_t needed = pages / per_page + 1;
    // Each bitmap page lengthens the file and may reach the range of one more, so needed is
    // recomputed. Example: with P pages per bitmap page and 2P-1 pages, two are needed; allocating
    // them makes 2P+1 pages, and a third follows.
    while (global_bitmap_pages_.size() < needed) {
      global_bitmap_pages_.push_back(allocate_reserved());
      needed = next_page_ / per_page + 1;
    }
    pages = next_page_;
    row.assign(fmt_.map_row_size, 0);
    row[0] = 0x01;
    std::vector<std::uint8_t> buf(fmt_.page_size);
    for (std::size_t w = 0; w < global_bitmap_pages_.size(); ++w) {
      std::memset(buf.data(), 0, buf.size());
      buf[0] = page_usage_map;
      buf[1] = 0x01;
      std::uint64_t lo = w * per_page;
      // A page is marked free when it is in freed_ or past the file's end.
      for (std::uint32_t bit = 0; bit < per_page; ++bit)
        if (lo + bit >= pages || freed_.contains(static_cast<std::uint32_t>(lo + bit)))
          buf[4 + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
      store_->write(global_bitmap_pages_[w], buf.data());
      put_u32(&row[1 + 4 * w], global_bitmap_pages_[w]);
    }
  }
  data_page_writer w(fmt_);
  // The new row 0 goes first, then the kept rows in order, so their row numbers on page 1 do not
  // change.
  w.reset(1);
  std::uint32_t n;
  std::memcpy(w.add_row(row.size(), n), row.data(), row.size());
  for (std::size_t i = 0; i < page1_rows_.size(); ++i) {
    const auto& r = page1_rows_[i];
    std::memcpy(w.add_row(r.size(), n), r.data(), r.size());
    if (page1_deleted_[i])
      w.mark_deleted(n);
  }
  store_->write(1, w.data());
}

void storage::flush(bool sync) {
  if (!modified_)
    return;
  for (auto& h : holders_)
    if (h.dirty)
      write_holder(h);
  write_global_map();
  store_->resize(next_page_);
  // Without a sync modified_ stays set, so the next durable flush writes everything again and then
  // syncs.
  if (!sync)
    return;
  store_->sync();
  modified_ = false;
}

}  // namespace jet
