// Numbers from and to text, the same in every locale.
//
// The parsers here replace the C run-time's atoi / atof / sscanf and OLE's
// VarCyFromStr / VarDecFromStr / VarBstrFromCy / VarBstrFromDec. They read
// and print the C locale's forms ('.' as the decimal point, no grouping)
// whatever locale the process has set (the wizard's toolkit sets the user's),
// and they never allocate. Currency and DECIMAL conversions are exact: a text
// is rounded once, to the nearest value the type holds (ties to even, as OLE
// rounds), and printing gives back every digit the value holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ole/ole_types.h"

// atoi: blanks (C isspace) are skipped, then an optional sign and the longest
// run of digits; no digits gives 0. Out-of-range values stop at the limits of
// the result type.
std::int32_t ole_atoi(std::string_view text);
std::int64_t ole_atoi64(std::string_view text);
// sscanf "%u" / "%llu": as atoi, but a leading '-' negates modulo 2^32 / 2^64
// as strtoul does; too large a magnitude gives the largest value. Nothing read
// gives 0.
std::uint32_t ole_scan_uint(std::string_view text);
std::uint64_t ole_scan_uint64(std::string_view text);
// atof in the C locale: blanks skipped, the longest prefix that reads as a
// decimal floating-point number (or inf / nan); nothing gives 0. Too large
// gives +-HUGE_VAL, too small +-0.
double ole_atof(std::string_view text);

// Text -> currency. The whole text must be a number: blanks, an optional sign,
// digits with an optional '.', an optional exponent (e or E, optional sign,
// digits), blanks. Rounded to four decimals. ole_e_type_mismatch for other
// text, ole_e_overflow when the value does not fit; out is then unchanged.
ole_result ole_cy_from_str(std::string_view text, ole_cy& out);
// Text -> DECIMAL, same syntax. The scale is the number of decimals written
// (so "1.50" keeps scale 2), reduced with rounding when the value would need
// more than 28 decimals or more than 96 bits.
ole_result ole_dec_from_str(std::string_view text, ole_decimal& out);

// Currency -> text: the shortest exact form ("12.34", "-0.5", "7").
// Writes at most ole_cy_max_chars characters, no terminating zero; returns the
// count.
inline constexpr std::size_t ole_cy_max_chars = 21;
std::size_t ole_cy_to_chars(ole_cy value, char* out);
std::string ole_cy_to_string(ole_cy value);
// DECIMAL -> text: every digit of the scale is printed ("1.50"), a '-' for a
// negative non-zero value. Writes at most ole_dec_max_chars characters.
// A scale above 28 gives ole_e_type_mismatch (out is untouched).
inline constexpr std::size_t ole_dec_max_chars = 32;
ole_result ole_dec_to_chars(const ole_decimal& value, char* out, std::size_t& count);
std::string ole_dec_to_string(const ole_decimal& value);  // "" for an invalid scale

// DECIMAL -> 32-bit integer, rounded half to even; ole_e_overflow outside the
// int32 range.
ole_result ole_i4_from_dec(const ole_decimal& value, std::int32_t& out);
// DECIMAL / currency -> the nearest double.
double ole_r8_from_dec(const ole_decimal& value);
double ole_r8_from_cy(ole_cy value);

// printf "%.<precision>e" in the C locale with at least three exponent digits
// (1.500000e+000), the form the Windows C run-time prints. out must hold 32
// characters; returns the count written (no terminating zero).
std::size_t ole_print_exponent(double value, int precision, char* out);
