// The table definition (TDEF): one logical buffer that starts on a page of
// type 0x02 and continues on further TDEF pages when it is longer than a page.
// It holds the table's counters, its column, index and long-value map
// descriptors, and the row pointers of its usage maps.
#pragma once

#ifndef QM_JET_INTERNAL
#error "jet/tdef.h is private to the Jet engine (public: src/jet/include/jet/)"
#endif

#include <cstdint>
#include <vector>

#include "jet/bytes.h"
#include "jet/format.h"
#include "jet/schema.h"

namespace jet {

struct real_index_state {
  std::uint32_t map = 0;          // row pointer of the index's usage map
  std::uint32_t root = 0;         // root page of the B-tree
  std::uint32_t unique_keys = 0;  // distinct keys in the index
};

struct long_value_maps {
  std::uint16_t column = 0;  // column number
  std::uint32_t owned = 0;   // row pointers of the column's two usage maps
  std::uint32_t free = 0;
};

// What a TDEF says beyond the table's definition.
struct tdef_state {
  std::uint32_t row_count = 0;
  std::uint32_t last_autonumber = 0;
  std::uint32_t owned_map = 0;
  std::uint32_t free_map = 0;
  std::vector<real_index_state> real;        // one per real index
  std::vector<long_value_maps> long_values;  // one per Memo/OLE column
};

// The logical TDEF buffer (page header included, length field filled).
bytes encode_tdef(const format_info& fmt, const table_shape& t, const tdef_state& s);

// Number of pages the buffer takes.
std::size_t tdef_page_count(const format_info& fmt, std::size_t tdef_length);

// Cuts the buffer into pages (each page_size bytes), linking them through
// the `pages` numbers given (one per page).
std::vector<bytes> split_tdef(const format_info& fmt, const bytes& tdef,
                              const std::vector<std::uint32_t>& pages);

// Where the parts of a decoded definition start in its logical buffer.
struct tdef_layout {
  std::size_t columns_at = 0;  // after the real-index counters
  std::size_t real_descriptors_at = 0;
  std::size_t logical_descriptors_at = 0;
  std::size_t logical_names_at = 0;
  std::size_t long_value_maps_at = 0;
  std::size_t end = 0;  // the FF FF terminator (or the buffer's end)
};

struct decoded_tdef {
  table_shape shape;
  tdef_state state;
  tdef_layout layout;
};

// Reads a logical TDEF buffer (as concatenated from its pages).
decoded_tdef decode_tdef(const format_info& fmt, const std::uint8_t* data, std::size_t size);

// Writes back a definition read from a file (`raw`, laid out as `layout`
// says) for `t` and `s`: the header with the counts, row count and last
// AutoNumber of `s`, the counters and descriptors of the indexes `t` still
// has (their stored bytes with unique-key count, map, root, numbers and
// foreign-key references patched in), and everything else as it was.
bytes reencode_tdef(const format_info& fmt, const bytes& raw, const tdef_layout& layout,
                    const table_shape& t, const tdef_state& s);

}  // namespace jet
