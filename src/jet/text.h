// Text as Jet stores it. The engine's interface speaks UTF-8; Jet 3 keeps
// text in the database code page (Windows-1252), Jet 4 in UCS-2 (UTF-16 code
// units), optionally in Jet's "compressed unicode" form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "jet/bytes.h"

namespace jet {

// The Windows-1252 byte Windows converts a character to (WideCharToMultiByte
// with its best-fit table): the exact byte, else the best fit (dotless i ->
// i, L with stroke -> L, infinity -> 8, box drawing -> + - |...), else '?'.
// A character outside the BMP (a surrogate pair in UTF-16) is one '?'.
std::uint8_t cp1252_best_fit(char32_t c) noexcept;

// Converts UTF-8 to Windows-1252, each character by cp1252_best_fit (a
// malformed UTF-8 byte becomes '?'). Returns true when every character was
// kept as it is, false when one was replaced. `out` is replaced.
bool utf8_to_cp1252(std::string_view utf8, std::string& out);
void cp1252_to_utf8(std::string_view cp1252, std::string& out);

// Converts UTF-8 to UTF-16; characters outside the BMP become surrogate pairs.
// Returns false on malformed UTF-8.
bool utf8_to_utf16(std::string_view utf8, std::u16string& out);
void utf16_to_utf8(std::u16string_view utf16, std::string& out);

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

// "Xyz" -> UTF-8 of one code point, for messages.
std::string utf8_of(char32_t c);

}  // namespace jet
