// Usage maps: which pages belong to a table, to an index or to a long-value
// column, and (the global map) which pages of the file are free. A map is a
// row on a data page; it is either *inline* (a start page and a bitmap in the
// row) or a *reference* map (the row lists pages of type 0x05 that hold the
// bitmaps, each covering (page_size - 4) * 8 pages).
#pragma once

#ifndef QM_JET_INTERNAL
#error "jet/usage_map.h is private to the Jet engine (public: src/jet/include/jet/)"
#endif

#include <cstdint>
#include <functional>
#include <vector>

#include "jet/bytes.h"
#include "jet/format.h"

namespace jet {

// A set of page numbers kept sorted (pages are mostly added in ascending
// order, which costs a push_back).
class page_set {
 public:
  void add(std::uint32_t page);
  void remove(std::uint32_t page);
  bool contains(std::uint32_t page) const;
  bool empty() const { return pages_.empty(); }
  std::size_t size() const { return pages_.size(); }
  void clear() { pages_.clear(); }
  const std::vector<std::uint32_t>& pages() const { return pages_; }

 private:
  std::vector<std::uint32_t> pages_;
};

// Encodes `pages` as a usage-map row of exactly `row_size` bytes (0: the
// format's map_row_size, what Jet writes for a new map): inline
// when one bitmap window covers every page, else a reference map. For a
// reference map, `bitmap_pages[i]` is the 0x05 page for window i (0 = none
// yet); `allocate` gives new page numbers for windows that need one, and
// `write_page` receives each bitmap page to store.
bytes encode_usage_map(const format_info& fmt, const page_set& pages,
                       std::vector<std::uint32_t>& bitmap_pages,
                       const std::function<std::uint32_t()>& allocate,
                       const std::function<void(std::uint32_t, const std::uint8_t*)>& write_page,
                       std::size_t row_size = 0);

// Decodes a usage-map row; `read_page` fetches 0x05 pages of reference maps.
// For the global map the set bits are free pages.
std::vector<std::uint32_t> decode_usage_map(
    const format_info& fmt, const std::uint8_t* row, std::size_t size,
    const std::function<void(std::uint32_t, std::uint8_t*)>& read_page);

}  // namespace jet
