#include "jet/format.h"

namespace jet {

namespace {

constexpr format_info jet3_info{
    .format = file_format::jet3,
    .page_size = 2048,
    .version_byte = 0,
    .max_file_size = 1ull << 30,
    .masked_header_size = 126,
    .data_header_size = 10,
    .data_row_count_at = 8,
    .tdef_header_size = 43,
    .tdef_row_count_at = 12,
    .tdef_autonumber_at = 16,
    .tdef_table_type_at = 20,
    .real_index_counter_size = 8,
    .column_descriptor_size = 18,
    .real_index_descriptor_size = 39,
    .logical_index_descriptor_size = 20,
    .name_length_size = 1,
    .inline_map_bytes = 128,
    .map_row_size = 133,
    .index_entries_at = 0xF8,
    .index_bitmask_at = 0x16,
    .index_prefix_at = 20,
    .index_prev_at = 8,
    .max_row_size = 2012,
    .lval_single_max = 2032,
    .lval_chunk_size = 2028,
};

constexpr format_info jet4_info{
    .format = file_format::jet4,
    .page_size = 4096,
    .version_byte = 1,
    .max_file_size = 1ull << 31,
    .masked_header_size = 128,
    .data_header_size = 14,
    .data_row_count_at = 12,
    .tdef_header_size = 63,
    .tdef_row_count_at = 16,
    .tdef_autonumber_at = 20,
    .tdef_table_type_at = 40,
    .real_index_counter_size = 12,
    .column_descriptor_size = 25,
    .real_index_descriptor_size = 52,
    .logical_index_descriptor_size = 28,
    .name_length_size = 2,
    .inline_map_bytes = 64,
    .map_row_size = 69,
    .index_entries_at = 0x1E0,
    .index_bitmask_at = 0x1B,
    .index_prefix_at = 24,
    .index_prev_at = 12,
    .max_row_size = 4060,
    .lval_single_max = 4076,
    .lval_chunk_size = 4072,
};

}  // namespace

const format_info& format_of(file_format f) {
  return f == file_format::jet3 ? jet3_info : jet4_info;
}

}  // namespace jet
