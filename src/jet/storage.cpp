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
  put_u16(page + 2, fmt.page_size - fmt.data_header_size);
  put_u32(page + 4, owner);
}

void data_page_writer::reset(std::uint32_t owner) {
  init_data_page(fmt_, buf_.data(), owner);
  free_ = fmt_.page_size - fmt_.data_header_size;
  rows_ = 0;
  low_ = fmt_.page_size;
}

std::uint8_t* data_page_writer::add_row(std::size_t size, std::uint32_t& row_number) {
  low_ -= size;
  row_number = rows_;
  put_u16(&buf_[fmt_.data_header_size + 2 * rows_], static_cast<std::uint32_t>(low_));
  ++rows_;
  free_ -= size + 2;
  put_u16(&buf_[2], static_cast<std::uint32_t>(free_));
  put_u16(&buf_[fmt_.data_row_count_at], rows_);
  return &buf_[low_];
}

storage::storage(std::unique_ptr<page_store> store, file_format format, std::uint64_t max_file_size)
    : fmt_(format_of(format)), store_(std::move(store)) {
  std::uint64_t limit = max_file_size ? max_file_size : fmt_.max_file_size;
  max_pages_ = limit / fmt_.page_size;
  next_page_ = store_->page_count();
}

void storage::check_room(std::uint64_t pages) const {
  // Besides the pages asked for and those kept for the indexes, room for the
  // bitmap pages that reference usage maps (the global one included) may
  // need when the database is flushed.
  constexpr std::uint64_t k_map_pages = 40;
  std::uint64_t wanted = next_page_ + pages + k_map_pages +
                         static_cast<std::uint64_t>(std::max<std::int64_t>(reserved_, 0));
  if (wanted > max_pages_)
    throw error(err::invalid_argument, {},
                "the database would grow past its size limit of " +
                    std::to_string(max_pages_ * fmt_.page_size / (1024 * 1024)) + " MB");
}

std::uint32_t storage::allocate() {
  check_room(1);
  return next_page_++;
}

std::uint32_t storage::allocate_reserved() {
  if (std::uint64_t{next_page_} + 1 > max_pages_)
    throw error(err::invalid_argument, {}, "the database would grow past its size limit");
  return next_page_++;
}

void storage::rollback(std::uint32_t mark) {
  next_page_ = mark;
  holders_.erase(std::remove_if(holders_.begin(), holders_.end(),
                                [mark](const holder_page& h) { return h.page >= mark; }),
                 holders_.end());
}

storage::map_slot storage::new_map_slot(int group) {
  const std::size_t per_page = (fmt_.page_size - fmt_.data_header_size) / (fmt_.map_row_size + 2);
  holder_page* h = nullptr;
  if (!holders_.empty() && holders_.back().group == group && holders_.back().rows.size() < per_page)
    h = &holders_.back();
  if (!h) {
    holders_.push_back(holder_page{allocate(), group, {}, true});
    h = &holders_.back();
  }
  h->rows.emplace_back(fmt_.map_row_size, 0);
  h->rows.back()[0] = 0x00;  // an empty inline map
  h->dirty = true;
  return map_slot{h->page, static_cast<std::uint8_t>(h->rows.size() - 1)};
}

void storage::set_map_row(const map_slot& slot, const bytes& row) {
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

void storage::write_holder(holder_page& h) {
  data_page_writer w(fmt_);
  w.reset(0);
  for (const auto& r : h.rows) {
    std::uint32_t n;
    std::memcpy(w.add_row(r.size(), n), r.data(), r.size());
  }
  store_->write(h.page, w.data());
  h.dirty = false;
}

void storage::write_global_map() {
  // Page 1 row 0: the global map, a set bit for every free page, including
  // the pages past the end of the file that the bitmap covers. Row 1: an
  // empty map, as Jet writes it.
  const std::size_t room = fmt_.page_size - fmt_.data_header_size - 4 - fmt_.map_row_size - 5;
  std::uint32_t pages = next_page_;
  bytes row;
  std::size_t bitmap = std::max<std::size_t>(fmt_.inline_map_bytes, (pages + 7) / 8);
  bitmap = (bitmap + 7) / 8 * 8;
  if (bitmap <= room) {
    row.assign(5 + bitmap, 0);
    row[0] = 0x00;
    for (std::uint32_t p = pages; p < bitmap * 8; ++p)
      row[5 + p / 8] |= static_cast<std::uint8_t>(1u << (p % 8));
  } else {
    // Reference form: bitmap pages, themselves allocated first so that the
    // count of pages below includes them.
    const std::uint32_t per_page = fmt_.pages_per_map_page();
    std::size_t needed = pages / per_page + 1;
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
      for (std::uint32_t bit = 0; bit < per_page; ++bit)
        if (lo + bit >= pages)
          buf[4 + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
      store_->write(global_bitmap_pages_[w], buf.data());
      put_u32(&row[1 + 4 * w], global_bitmap_pages_[w]);
    }
  }
  data_page_writer w(fmt_);
  w.reset(1);
  std::uint32_t n;
  std::memcpy(w.add_row(row.size(), n), row.data(), row.size());
  bytes second(fmt_.map_row_size, 0);
  std::memcpy(w.add_row(second.size(), n), second.data(), second.size());
  store_->write(1, w.data());
}

void storage::flush() {
  for (auto& h : holders_)
    if (h.dirty)
      write_holder(h);
  write_global_map();
  store_->resize(next_page_);
  store_->sync();
}

}  // namespace jet
