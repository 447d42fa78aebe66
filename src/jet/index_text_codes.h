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
// Jet 4 "General legacy", U+0000..U+00FF.
extern const text_code k_general_legacy_codes[256];
// Characters above U+00FF have no table here: index keys of Jet 4 text
// holding them are not built (see index_key_builder::add_text).

}  // namespace jet::detail
