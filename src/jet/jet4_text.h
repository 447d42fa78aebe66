// Jet 4's storage form of text: UCS-2 (UTF-16 code units), optionally in
// Jet's "compressed unicode" form. Private to the engine.
#pragma once

#ifndef QM_JET_INTERNAL
#error "jet/jet4_text.h is private to the Jet engine (public: src/jet/include/jet/)"
#endif

#include <cstdint>
#include <string>
#include <string_view>

#include "jet/bytes.h"
#include "jet/text.h"

namespace jet {

// Appends the Jet 4 storage form of `text`: compressed ("FF FE" then one byte
// per character) when `may_compress` and every character is in
// U+0001..U+00FF and the text is longer than two characters (and, when
// `max_compressed_chars` is not 0, not longer than that), UCS-2LE otherwise.
void append_jet4_text(std::u16string_view text, bool may_compress, std::size_t max_compressed_chars,
                      bytes& out);

// A text whose first character is U+FEFF would read as compressed when
// stored as plain UCS-2 (it starts with FF FE). Such a text is stored as
// "FF FE", a 00 that switches to two bytes per character, then UCS-2; false
// when that cannot be read back (a character whose low byte is 0).
bool append_jet4_text_after_bom(std::u16string_view text, bytes& out);

// The same, replacing `out` (no allocation once `out` has grown).
void encode_jet4_text(std::u16string_view text, bool may_compress, std::size_t max_compressed_chars,
                      std::string& out);

// Decodes a stored Jet 4 text value (compressed or not) to UTF-16.
void decode_jet4_text(const std::uint8_t* data, std::size_t size, std::u16string& out);

}  // namespace jet
