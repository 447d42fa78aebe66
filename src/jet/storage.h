// The pages of one open database: allocation at the end of the file, the
// file-size limit of the format, the pages that hold usage-map rows, and the
// global usage map on page 1. Internal to the engine.
#pragma once

#ifndef QM_JET_INTERNAL
#error "jet/storage.h is private to the Jet engine (public: src/jet/include/jet/)"
#endif

#include <cstdint>
#include <memory>
#include <vector>

#include "jet/bytes.h"
#include "jet/format.h"
#include "jet/page_store.h"
#include "jet/usage_map.h"

namespace jet {

class storage {
 public:
  // `max_file_size` 0 means the format's own limit (1 GB Jet 3, 2 GB Jet 4).
  storage(std::unique_ptr<page_store> store, file_format format, std::uint64_t max_file_size);
  // An existing database: its pages stay as they are, new pages go after
  // them, the pages its global map lists as free stay free, and the other
  // rows of page 1 are kept.
  struct existing_tag {};
  storage(existing_tag, std::unique_ptr<page_store> store, file_format format,
          std::uint64_t max_file_size);

  const format_info& fmt() const { return fmt_; }
  page_store& store() { return *store_; }

  // Pages allocated so far (the file's length once flushed).
  std::uint32_t page_count() const { return next_page_; }
  // Raises 3001 unless `pages` more pages (plus what is reserved) keep the
  // file within its limit. The check before any write keeps a refused row
  // from leaving anything behind.
  void check_room(std::uint64_t pages) const;
  // Pages set aside for structures built later (indexes at table close).
  void reserve(std::int64_t delta) { reserved_ += delta; }
  std::uint32_t allocate();
  // Allocation beyond the reserve check, for the structures the reserve
  // was kept for.
  std::uint32_t allocate_reserved();
  // Gives back every page allocated since page_count() was `mark` (nothing
  // may have been written to them): for a definition that failed halfway.
  void rollback(std::uint32_t mark);

  void write_page(std::uint32_t page, const std::uint8_t* data) {
    store_->write(page, data);
    modified_ = true;
  }
  // True once anything was written or allocated.
  bool modified() const { return modified_; }
  // Returns a page to the free space: it is cleared and the global map lists
  // it as free. It is not handed out again. Raises 3049 for pages 0..2 and
  // pages past the end.
  void free_page(std::uint32_t page);
  // True when `page` (past 2, before the end) has this type and owner (the
  // owner is not checked for definition and usage-map bitmap pages). Maps read from a
  // damaged file may list pages that are not what they say; nothing is
  // written to or freed from a page that fails this.
  bool page_is(std::uint32_t page, std::uint8_t type, std::uint32_t owner);
  const page_set& freed_pages() const { return freed_; }

  // Jet 3 index node pages carry 0x01 at byte 21, as Access writes them;
  // false writes 0x00 there, which Jackcess needs to search such trees.
  bool jet3_node_flag = true;
  // Bytes of index entries a table keeps in memory while rows are added;
  // past it they go to sorted runs in a temporary file.
  std::size_t index_memory = std::size_t{32} << 20;
  void read_page(std::uint32_t page, std::uint8_t* out) { store_->read(page, out); }
  // `count` consecutive pages from `first`.
  void read_pages(std::uint32_t first, std::uint32_t count, std::uint8_t* out) {
    store_->read_pages(first, count, out);
  }

  // Usage-map rows live on holder pages (data pages owned by no table), all
  // rows exactly fmt.map_row_size bytes.
  struct map_slot {
    std::uint32_t page = 0;
    std::uint8_t row = 0;
    // A row of an existing file: rewritten in place, keeping its length.
    bool existing = false;
    // An existing table without this map (Access leaves some pointers 0).
    bool absent = false;
    std::uint16_t size = 0;  // existing rows: their length
    std::uint32_t pointer() const { return row_pointer(page, row); }
  };
  // The slot of a usage-map row already in the file (raises 3049 when the
  // pointer does not lead to a row); pointer 0 is a map the table does not
  // have.
  map_slot existing_map_slot(std::uint32_t pointer);
  // Bytes of a usage-map row (new or existing).
  std::size_t map_row_size(const map_slot& slot) const {
    return slot.existing ? slot.size : fmt_.map_row_size;
  }
  // A slot on the current holder page of `group` (a new page when full).
  // Tables keep their maps together: each table is its own group.
  map_slot new_map_slot(int group);
  void set_map_row(const map_slot& slot, const bytes& row);
  // Removes a usage-map row that nothing points at any more: the row is
  // marked deleted on its page, and a holder page left without live rows is
  // freed.
  void release_map_slot(const map_slot& slot);

  // Writes the holder pages, the global map (page 1), makes the store exactly
  // page_count() pages long and, when `durable`, syncs it. Without, the
  // store is left as long as it is when that is already page_count() pages
  // (the pages it holds reach the file in their time): the file is then
  // consistent for whoever reads it through the store, and on disk after the
  // next durable flush.
  void flush(bool durable = true);

 private:
  struct holder_page {
    std::uint32_t page;
    int group;
    std::vector<bytes> rows;
    std::vector<bool> deleted;  // per row
    bool dirty = true;
  };
  void write_holder(holder_page& h);
  void write_global_map();

  const format_info& fmt_;
  std::unique_ptr<page_store> store_;
  std::uint64_t max_pages_;
  std::uint32_t next_page_ = 0;
  std::int64_t reserved_ = 0;
  std::vector<holder_page> holders_;
  std::vector<std::uint32_t> global_bitmap_pages_;
  page_set freed_;
  // Rows 1.. of page 1 (row 0 is the global map), with their deleted flags.
  std::vector<bytes> page1_rows_;
  std::vector<bool> page1_deleted_;
  bool modified_ = false;
  // Flushed without a sync since the last durable flush.
  bool unsynced_ = false;
};

// The rows of a data page: where each starts and ends and whether it is
// deleted (flags 0x8000 / 0x4000). Raises 3049 on offsets that do not fit
// the page.
struct page_row {
  std::size_t start = 0;
  std::size_t end = 0;
  std::uint16_t flags = 0;
};
std::vector<page_row> data_page_rows(const format_info& fmt, const std::uint8_t* page);

// Writes a data-page header into `page` (cleared to zeros first).
void init_data_page(const format_info& fmt, std::uint8_t* page, std::uint32_t owner);

// Places rows on a data page from its end downwards.
class data_page_writer {
 public:
  explicit data_page_writer(const format_info& fmt) : fmt_(fmt), buf_(fmt.page_size) {}
  void reset(std::uint32_t owner);
  // Room for one more row of `size` bytes (with its offset entry)?
  bool fits(std::size_t size) const { return rows_ < 255 && free_ >= size + 2; }
  std::size_t free_space() const { return free_; }
  std::uint32_t rows() const { return rows_; }
  // Reserves `size` bytes for a new row; returns where to write it and the
  // row number.
  std::uint8_t* add_row(std::size_t size, std::uint32_t& row_number);
  // Marks a row deleted (its bytes stay, as Jet leaves them).
  void mark_deleted(std::uint32_t row_number);
  const std::uint8_t* data() const { return buf_.data(); }
  std::uint8_t* data() { return buf_.data(); }

 private:
  const format_info& fmt_;
  std::vector<std::uint8_t> buf_;
  std::size_t free_ = 0;
  std::uint32_t rows_ = 0;
  std::size_t low_ = 0;  // start of the last row placed
};

}  // namespace jet
