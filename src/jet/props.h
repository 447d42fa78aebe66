// Property blobs: the MSysObjects.LvProp value in which Access and DAO keep
// the properties of a table and of its columns (Required, AllowZeroLength,
// DefaultValue, ...). The blob starts with "KKD\0" (Jet 3) or "MR2\0" (Jet 4)
// and holds a block of property names, then one block of values per object
// (type 0 for the table itself, type 1 for a named column).
#pragma once

#ifndef QM_JET_INTERNAL
#error "jet/props.h is private to the Jet engine (public: src/jet/include/jet/)"
#endif

#include <cstdint>
#include <string>
#include <vector>

#include "jet/bytes.h"
#include "jet/format.h"
#include "jet/schema.h"
#include "jet/value.h"

namespace jet {

struct property {
  std::string name;
  data_type type = data_type::text;
  bool ddl = true;
  owned_value value;  // Boolean, integer, text (Text/Memo), binary
};

struct property_block {
  std::string object;  // empty: the table itself; else a column name
  std::vector<property> properties;
};

// Builds the blob of a table's column properties (Required, AllowZeroLength,
// DefaultValue where set); empty when no column has any.
bytes encode_table_properties(const format_info& fmt, const table_shape& t);

bytes encode_properties(const format_info& fmt, const std::vector<property_block>& blocks);
std::vector<property_block> decode_properties(const format_info& fmt, const std::uint8_t* data,
                                              std::size_t size);

}  // namespace jet
