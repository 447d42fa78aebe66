// The header a Memo or OLE value has in its row, as the writer lays it out
// and the reader follows it. Private to the engine.
//
// The first 4 bytes hold the value's length in bytes (the low 30 bits) and,
// in the high bits, where the value is: right after the header in the row
// (inline), in one row of an LVAL page, or, with neither bit, in a chain of
// LVAL rows, each a 4-byte pointer to the next (0 in the last) followed by
// its part of the value. The next 4 bytes point at the first LVAL row (0
// for an inline value); the last 4 are 0.
#pragma once

#ifndef QM_JET_INTERNAL
#error "jet/long_value.h is private to the Jet engine (public: src/jet/include/jet/)"
#endif

#include <cstddef>
#include <cstdint>

namespace jet {

// Size of a long value's header in the row.
inline constexpr std::size_t k_long_value_header = 12;

// The value follows the header in the row.
inline constexpr std::uint32_t k_lval_inline = 0x80000000u;
// The value is the whole of one row on an LVAL page.
inline constexpr std::uint32_t k_lval_single_row = 0x40000000u;
// The length of the value, below the bits that say where it is.
inline constexpr std::uint32_t k_lval_length_mask = 0x3FFFFFFFu;

// The owner field of an LVAL page ("LVAL"), where a data page names its
// table's definition page.
inline constexpr std::uint32_t k_lval_owner = 0x4C41564C;

}  // namespace jet
