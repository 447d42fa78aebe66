// Text in the engine's interface and in the code page of Access 95/97. The
// engine speaks UTF-8; Jet 3 keeps text in the database code page
// (Windows-1252), Jet 4 in UCS-2 (UTF-16 code units).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// "Xyz" -> UTF-8 of one code point, for messages.
std::string utf8_of(char32_t c);

}  // namespace jet
