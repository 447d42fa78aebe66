#include "jet/usage_map.h"

#include <algorithm>
#include <cstring>

#include "jet/error.h"

namespace jet {

void page_set::add(std::uint32_t page) {
  if (pages_.empty() || pages_.back() < page) {
    pages_.push_back(page);
    return;
  }
  auto it = std::lower_bound(pages_.begin(), pages_.end(), page);
  if (it == pages_.end() || *it != page)
    pages_.insert(it, page);
}

void page_set::remove(std::uint32_t page) {
  auto it = std::lower_bound(pages_.begin(), pages_.end(), page);
  if (it != pages_.end() && *it == page)
    pages_.erase(it);
}

bool page_set::contains(std::uint32_t page) const {
  return std::binary_search(pages_.begin(), pages_.end(), page);
}

bytes encode_usage_map(const format_info& fmt, const page_set& set,
                       std::vector<std::uint32_t>& bitmap_pages,
                       const std::function<std::uint32_t()>& allocate,
                       const std::function<void(std::uint32_t, const std::uint8_t*)>& write_page,
                       std::size_t row_size) {
  if (row_size == 0)
    row_size = fmt.map_row_size;
  bytes row(row_size, 0);
  const auto& pages = set.pages();
  const std::uint32_t window = static_cast<std::uint32_t>(row_size - 5) * 8;
  std::uint32_t start = 0;
  bool fits = true;
  if (!pages.empty() && pages.back() >= window) {
    // Jet starts its maps at page 0; move the window only when needed.
    start = pages.front() & ~7u;
    fits = pages.back() - start < window;
  }
  if (fits) {
    row[0] = 0x00;
    put_u32(&row[1], start);
    for (auto p : pages) {
      std::uint32_t bit = p - start;
      row[5 + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
    }
    return row;
  }
  row[0] = 0x01;
  const std::uint32_t per_page = fmt.pages_per_map_page();
  const std::size_t slots = (row_size - 1) / 4;
  std::size_t windows = pages.back() / per_page + 1;
  if (windows > slots)
    throw error(err::invalid_argument, {}, "a usage map cannot list pages this far in the file");
  if (bitmap_pages.size() < windows)
    bitmap_pages.resize(windows, 0);
  std::vector<std::uint8_t> buf(fmt.page_size);
  std::size_t k = 0;
  for (std::size_t w = 0; w < windows && w < slots; ++w) {
    std::uint32_t lo = static_cast<std::uint32_t>(w) * per_page;
    std::uint32_t hi = lo + per_page;
    if (k >= pages.size() || pages[k] >= hi) {
      // An empty window keeps its page (if it had one) with an empty bitmap.
      if (bitmap_pages[w] == 0)
        continue;
    }
    if (bitmap_pages[w] == 0)
      bitmap_pages[w] = allocate();
    std::memset(buf.data(), 0, buf.size());
    buf[0] = page_usage_map;
    buf[1] = 0x01;
    for (; k < pages.size() && pages[k] < hi; ++k) {
      std::uint32_t bit = pages[k] - lo;
      buf[4 + bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
    }
    write_page(bitmap_pages[w], buf.data());
    put_u32(&row[1 + 4 * w], bitmap_pages[w]);
  }
  return row;
}

std::vector<std::uint32_t> decode_usage_map(
    const format_info& fmt, const std::uint8_t* row, std::size_t size,
    const std::function<void(std::uint32_t, std::uint8_t*)>& read_page) {
  std::vector<std::uint32_t> out;
  if (size < 5)
    return out;
  if (row[0] == 0x00) {
    std::uint32_t start = get_u32(row + 1);
    for (std::size_t i = 5; i < size; ++i)
      for (int b = 0; b < 8; ++b)
        if (row[i] & (1u << b))
          out.push_back(start + static_cast<std::uint32_t>((i - 5) * 8 + b));
    return out;
  }
  const std::uint32_t per_page = fmt.pages_per_map_page();
  std::vector<std::uint8_t> buf(fmt.page_size);
  for (std::size_t w = 0; 1 + 4 * w + 4 <= size; ++w) {
    std::uint32_t page = get_u32(row + 1 + 4 * w);
    if (page == 0)
      continue;
    read_page(page, buf.data());
    for (std::uint32_t i = 4; i < fmt.page_size; ++i)
      for (int b = 0; b < 8; ++b)
        if (buf[i] & (1u << b))
          out.push_back(static_cast<std::uint32_t>(w) * per_page + (i - 4) * 8 + b);
  }
  return out;
}

}  // namespace jet
