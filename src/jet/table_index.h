// Glue between a table being written and the index module: the key of each
// real index for a staged record, and the B-tree pages built from a table's
// entries when it is closed.
#pragma once

#ifndef QM_JET_INTERNAL
#error "jet/table_index.h is private to the Jet engine (public: src/jet/include/jet/)"
#endif

#include <cstdint>
#include <functional>
#include <vector>

#include "jet/format.h"
#include "jet/index_key.h"
#include "jet/index_pages.h"
#include "jet/record.h"
#include "jet/schema.h"

namespace jet {

inline index_format index_format_of(const format_info& fmt) {
  return fmt.jet4() ? index_format::jet4 : index_format::jet3;
}

// What building one index key found.
struct key_outcome {
  bool any_null = false;  // some indexed column is Null
  bool all_null = false;  // every indexed column is Null
};

// Builds the key of `index` for the staged record `r` into `builder`.
key_outcome build_index_key(index_key_builder& builder, const table_shape& table,
                            const real_index_shape& index, const record& r);

// Writes the B-tree of one index from its sorted entries. Pages come from
// `allocate` and go out through `write`.
index_build_result write_index_tree(
    const format_info& fmt, bool jet3_node_flag, std::uint32_t tdef_page,
    const index_entry_list& sorted, const std::function<std::uint32_t()>& allocate,
    const std::function<void(std::uint32_t, const std::uint8_t*)>& write);

// The same from entries handed over in index order by `entries`, which
// calls its argument once per entry.
index_build_result write_index_tree(
    const format_info& fmt, bool jet3_node_flag, std::uint32_t tdef_page,
    const std::function<void(const std::function<void(const index_entry_ref&)>&)>& entries,
    const std::function<std::uint32_t()>& allocate,
    const std::function<void(std::uint32_t, const std::uint8_t*)>& write);

}  // namespace jet
