// Collation code tables of the "General" text sort order (internal to the
// index key encoder).
//
// Every character maps to one code:
//   ignore         contributes nothing to the key;
//   simple         inline bytes only;
//   significant    inline bytes; Jet 3 counts it for the position nibbles of a
//                  later international character;
//   international  inline bytes plus an extra code (Jet 3: a 4-bit nibble in
//                  extra[0]; Jet 4: extra bytes);
//   unprintable    no inline bytes; extra[0] goes to the unprintable section.
#pragma once

#ifndef QM_JET_INTERNAL
#error "jet/index_text_codes.h is private to the Jet engine (public: src/jet/include/jet/)"
#endif

#include <array>
#include <cstdint>

namespace jet::detail {

enum text_code_kind : std::uint8_t {
  k_ignore,
  k_simple,
  k_significant,
  k_international,
  k_unprintable,
};

struct text_code {
  text_code_kind kind;
  std::uint8_t inline_len;  // 0..4
  std::uint8_t extra_len;   // 0..2
  std::uint8_t unused;      // 0
  std::uint8_t inline_bytes[4];
  std::uint8_t extra[2];
};

// Jet 3 "General 97", indexed by the code-page 1252 byte.
extern const text_code k_general97_codes[256];

// Jet 4 "General legacy" (the sort order Access 2000-2007 write, version 0
// of sort order 0x0409), one packed code per UTF-16 code unit:
//   bits 29..31  kind (packed_kind);
//   bits 27..28  number of inline bytes (0..2);
//   bit  26      number of extra bytes (0..1);
//   bit  25      international_ext: its flag in the trailing 2-bit codes is
//                2 when set, 3 when clear;
//   bits 16..23, 8..15  the inline bytes;
//   bits 0..7    the extra byte (unprintable: its code; unprintable_ext: the
//                amount it adds to the previous extra byte).
// pk_long codes keep in bits 0..28 an index into k_general_legacy_long_codes;
// surrogate codes are computed from the code unit.
enum packed_kind : std::uint32_t {
  pk_ignore = 0,
  pk_simple = 1,
  pk_international = 2,
  pk_unprintable = 3,
  pk_unprintable_ext = 4,
  pk_international_ext = 5,
  pk_surrogate = 6,
  pk_long = 7,
};

// A code with more bytes than a packed code holds.
struct long_code {
  std::uint8_t kind;  // pk_simple or pk_international
  std::uint8_t inline_len;
  std::uint8_t extra_len;
  std::uint8_t inline_bytes[4];
  std::uint8_t extra[2];
};

extern const std::array<std::uint32_t, 0x10000> k_general_legacy_packed;
extern const long_code* const k_general_legacy_long_codes;

}  // namespace jet::detail
