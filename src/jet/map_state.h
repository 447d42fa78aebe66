// A usage map as a table keeps it while the table is written: the row that
// holds it, the pages it lists and, for a reference map, its bitmap pages.
// A table has two (its pages, its pages with room), each Memo/OLE column two
// more and each real index one. Private to the engine.
#pragma once

#ifndef QM_JET_INTERNAL
#error "jet/map_state.h is private to the Jet engine (public: src/jet/include/jet/)"
#endif

#include <cstdint>
#include <vector>

#include "jet/storage.h"
#include "jet/usage_map.h"

namespace jet {

class reader;

struct map_state {
  storage::map_slot slot;
  page_set pages;
  std::vector<std::uint32_t> bitmap_pages;
};

// Writes the pages of `m` into its row (the bitmap pages a reference map
// needs come from the reserve).
void write_map(storage& st, map_state& m);

// A map of an existing table: the bitmap pages of its row read through `r`
// when it is a reference map, kept for the map written back.
void read_map_bitmaps(reader& r, map_state& m);

// The pages a map pointer of an existing table lists (none for 0: a map the
// table does not have).
std::vector<std::uint32_t> map_pages(reader& r, std::uint32_t pointer);

}  // namespace jet
