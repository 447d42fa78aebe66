// String helpers shared by every module: blank trimming, splitting, the one
// case-insensitive comparison of names, UTF-8 <-> UTF-16 conversion and hex
// printing of bytes.
//
// Text inside the program is UTF-8. Names of databases, tables, columns and
// indexes are compared with tk_compare_nocase (or the comparators built on it)
// everywhere, so that every module agrees on which two names are "the same".
// All functions are thread-safe and keep no state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Remove blanks (' ' only; tabs and line ends stay) at the ends of the text.
std::string tk_trim(std::string_view text);
std::string tk_ltrim(std::string_view text);
std::string tk_rtrim(std::string_view text);

// Pieces of the text between separators, empty pieces included:
// "" -> {}, "a;;b" -> {a, "", b}, "a;b;" -> {a, b, ""}, ";" -> {"", ""}.
std::vector<std::string> tk_split(std::string_view text, char separator);

// Case-insensitive comparison of two UTF-8 texts: 0 when equal, negative when
// a sorts before b, positive otherwise. Letters are compared by Unicode simple
// case folding (so "Straße" == "STRAßE", "Ärger" == "ärger", but "ß" != "ss");
// the order is that of the folded code points, which is a total order usable
// for sorted containers. Bytes that are not valid UTF-8 are compared as
// themselves and sort after every character. Pure ASCII takes a fast path.
int tk_compare_nocase(std::string_view a, std::string_view b);

// Appends the code point `c` to `out` in UTF-8.
void tk_append_utf8(std::string& out, char32_t c);

// Folding may change the length in bytes (K and the Kelvin sign), so there is
// no shortcut on the sizes.
inline bool tk_equal_nocase(std::string_view a, std::string_view b) {
  return tk_compare_nocase(a, b) == 0;
}

// Comparator for std::map / std::set keyed by names.
struct tk_less_nocase {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    return tk_compare_nocase(a, b) < 0;
  }
};

// The text with every character case-folded as tk_compare_nocase folds it, so
// that tk_fold_case(a) == tk_fold_case(b) exactly when tk_compare_nocase(a, b)
// == 0 (for hashing names). Invalid bytes are kept as they are.
std::string tk_fold_case(std::string_view text);

// UTF-8 -> UTF-16. False (and out cleared) when the text is not valid UTF-8.
bool tk_to_wide(std::string_view text, std::u16string& out);
// UTF-16 -> UTF-8. False (and out cleared) on an unpaired surrogate.
bool tk_to_narrow(std::u16string_view text, std::string& out);

// Two uppercase hex digits per byte and a terminating zero into out, which
// must hold 2 * count + 1 characters; a null out is an internal error.
void tk_bin_to_hex(std::size_t count, const void* bytes, char* out);
std::string tk_bin_to_hex(const void* bytes, std::size_t count);

// The text as it may be shown on a terminal: control characters (C0, DEL and
// the C1 range encoded in UTF-8) and bytes that are not valid UTF-8 become
// "\xNN" escapes, so that a name read from a file or a server cannot move the
// cursor or change the terminal's state; every other character is kept.
std::string tk_printable(std::string_view text);
