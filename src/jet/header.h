// Page 0 of a database: the signature, the format version byte, and a region
// masked with RC4 that holds the collation, the code page, the password and
// (Jet 4) the creation date.
#pragma once

#ifndef QM_JET_INTERNAL
#error "jet/header.h is private to the Jet engine (public: src/jet/include/jet/)"
#endif

#include <cstdint>
#include <span>
#include <vector>

#include "jet/format.h"

namespace jet {

// XORs the RC4 key stream of `key` into `data` (the operation is its own
// inverse).
void rc4_apply(std::span<const std::uint8_t> key, std::span<std::uint8_t> data);

// Applies or removes the mask Jet puts over the header region 0x18.. of page 0.
void toggle_header_mask(const format_info& fmt, std::uint8_t* page0);

// Builds page 0 of a new database (page_size bytes, masked, ready to write).
std::vector<std::uint8_t> build_header_page(const format_info& fmt);

struct header_info {
  file_format format;
  std::uint16_t code_page;       // 1252 for the files this engine writes
  std::uint16_t sort_order;      // LCID of the database's collation (0x0409 = General)
  std::uint8_t sort_version;     // Jet 4: 0 = General legacy
  std::uint32_t encryption_key;  // non-zero: pages are RC4-encrypted (not supported)
  double creation_date;          // Jet 4 only
};

// Reads the header of a file image (the first page_size bytes at least; the
// version byte at 0x14 tells the page size). Raises jet::error when the bytes
// are not a Jet 3 or Jet 4 header.
header_info parse_header(std::span<const std::uint8_t> page0);

// Values Jet writes into the header of a new Jet 4 file, taken as one
// consistent set from a database the Jet 4 engine created (see
// docs/jet-format.md, "Header of a new file"): the creation date, the word at
// 0x6A, and the mask Jet puts over the security ids (SIDs) of that file.
struct jet4_creation_set {
  std::uint8_t creation_date[8];
  std::uint8_t word_6a[4];
  std::uint8_t sid_mask[2];
};
const jet4_creation_set& jet4_new_file_set();

}  // namespace jet
