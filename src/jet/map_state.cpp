/*
 * Bridges a map_state and storage: write_map encodes the map's pages into its slot's row,
 * read_map_bitmaps reads a reference map's bitmap pages, and map_pages lists an existing map's
 * pages.
 */
#include "jet/map_state.h"

#include "jet/reader.h"

namespace jet {

void write_map(storage& st, map_state& m) {
  bytes row = encode_usage_map(
      st.fmt(), m.pages, m.bitmap_pages, [&st] { return st.allocate_reserved(); },
      [&st](std::uint32_t p, const std::uint8_t* d) { st.write_page(p, d); },
      st.map_row_size(m.slot));
  st.set_map_row(m.slot, row);
}

void read_map_bitmaps(reader& r, map_state& m) {
  if (m.slot.absent)
    return;
  const std::uint8_t* row;
  std::size_t n;
  r.row_bytes(m.slot.page, m.slot.row, row, n);
  // A row whose first byte is 0x01 is read as a reference map, followed by 4-byte page numbers.
  if (n > 0 && row[0] == 0x01)
    for (std::size_t i = 1; i + 4 <= n; i += 4)
      m.bitmap_pages.push_back(get_u32(row + i));
}

std::vector<std::uint32_t> map_pages(reader& r, std::uint32_t pointer) {
  return pointer ? r.usage_map(pointer) : std::vector<std::uint32_t>{};
}

}  // namespace jet
