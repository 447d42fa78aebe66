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
//   unprintable    no inline bytes; extra[0] goes to the unprintable section;
//   modifier       (Jet 4) no inline bytes; extra[0] is added to the previous
//                  character's extra code;
//   crazy          (Jet 4) inline bytes, optional extra bytes, and a 2-bit flag
//                  (crazy_flag, 0x02 or 0x03) for the kana flag section.
#pragma once

#include <cstddef>
#include <cstdint>

namespace jet::detail {

enum text_code_kind : std::uint8_t {
  k_ignore,
  k_simple,
  k_significant,
  k_international,
  k_unprintable,
  k_modifier,
  k_crazy,
};

struct text_code {
  text_code_kind kind;
  std::uint8_t inline_len;  // 0..4
  std::uint8_t extra_len;   // 0..2
  std::uint8_t crazy_flag;  // crazy only: 0x02 or 0x03
  std::uint8_t inline_bytes[4];
  std::uint8_t extra[2];
};

struct ext_special_code {
  std::uint16_t code_point;
  text_code code;
};

// Jet 3 "General 97", indexed by the code-page 1252 byte.
extern const text_code k_general97_codes[256];
// Jet 4 "General legacy", U+0000..U+00FF.
extern const text_code k_general_legacy_codes[256];
// Jet 4 "General legacy", U+0100..U+FFFF (surrogates excluded): page index by
// the high byte, then a 16-bit value by the low byte: 0 = ignored, 1 = listed
// in k_general_legacy_ext_specials, otherwise a simple code whose two inline
// bytes are the value, high byte first.
extern const std::uint8_t k_general_legacy_ext_index[256];
extern const std::uint16_t k_general_legacy_ext_pages[][256];
extern const ext_special_code k_general_legacy_ext_specials[];  // sorted by code point
extern const std::size_t k_general_legacy_ext_special_count;

}  // namespace jet::detail
