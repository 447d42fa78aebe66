// The two on-disk formats this engine writes and the constants that differ
// between them. Everything that depends on the format reads it from here, so
// the rest of the engine is written once for both.
#pragma once

#include <cstdint>

namespace jet {

// Jet 3 is the format of Access 95/97 (2 KB pages, text in code page 1252);
// Jet 4 the format of Access 2000 (4 KB pages, UCS-2 text).
enum class file_format : std::uint8_t { jet3 = 0, jet4 = 1 };

struct format_info {
  file_format format;
  std::uint32_t page_size;
  std::uint8_t version_byte;         // header byte 0x14
  std::uint64_t max_file_size;       // what Access accepts for this format
  std::uint32_t masked_header_size;  // header bytes under the RC4 mask, from 0x18

  std::uint32_t data_header_size;  // data page header (row offset table follows)
  std::uint32_t data_row_count_at;

  std::uint32_t tdef_header_size;  // fixed TDEF header, page header included
  std::uint32_t tdef_row_count_at;
  std::uint32_t tdef_autonumber_at;
  std::uint32_t tdef_table_type_at;  // fields from here on have the same order in both
  std::uint32_t real_index_counter_size;
  std::uint32_t column_descriptor_size;
  std::uint32_t real_index_descriptor_size;
  std::uint32_t logical_index_descriptor_size;
  std::uint32_t name_length_size;  // 1 (code page bytes) or 2 (UCS-2 bytes)

  std::uint32_t inline_map_bytes;  // bitmap bytes of a usage map row as Jet creates it
  std::uint32_t map_row_size;      // 1 + 4 + inline_map_bytes

  std::uint32_t index_entries_at;  // first entry on an index page
  std::uint32_t index_bitmask_at;  // entry-end bitmask
  std::uint32_t index_prefix_at;   // shared prefix length
  std::uint32_t index_prev_at;     // previous, next, tail page numbers follow
  std::uint32_t max_row_size;      // largest data row this engine writes
  std::uint32_t lval_single_max;   // largest long value kept as one LVAL row
  std::uint32_t lval_chunk_size;   // data bytes per row of an LVAL chain

  bool jet4() const { return format == file_format::jet4; }
  // Pages a usage-map bitmap page (type 0x05) covers.
  std::uint32_t pages_per_map_page() const { return (page_size - 4) * 8; }
  std::uint32_t max_pages() const { return static_cast<std::uint32_t>(max_file_size / page_size); }
  // Largest row a data page can hold: one offset entry and the row.
  std::uint32_t page_row_capacity() const { return page_size - data_header_size - 2; }
};

const format_info& format_of(file_format f);

inline constexpr std::uint8_t page_header = 0x00;
inline constexpr std::uint8_t page_data = 0x01;
inline constexpr std::uint8_t page_tdef = 0x02;
inline constexpr std::uint8_t page_index_node = 0x03;
inline constexpr std::uint8_t page_index_leaf = 0x04;
inline constexpr std::uint8_t page_usage_map = 0x05;

}  // namespace jet
