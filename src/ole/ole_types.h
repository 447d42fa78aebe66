// The value types of the OLE layer: type codes, the SYSTEMTIME-shaped broken
// down time, currency (CY) and DECIMAL numbers, and the result codes of the
// conversions.
//
// Column types are OLE VARTYPE codes throughout the program; the numbers are
// those of OLE Automation so that they mean the same thing on every platform
// and in every trace. On Windows the codes come from the system headers.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#include <wtypes.h>
#else
using VARTYPE = std::uint16_t;

enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_BLOB = 65,
  VT_BLOB_OBJECT = 70,
  VT_ARRAY = 0x2000,
};
#endif

// VARIANT_BOOL values.
inline constexpr std::int16_t ole_variant_true = -1;
inline constexpr std::int16_t ole_variant_false = 0;

// Result codes of the conversions, with the values of the HRESULTs that OLE
// Automation gives for the same outcomes (so that traces show familiar codes).
using ole_result = std::uint32_t;
inline constexpr ole_result ole_s_ok = 0;
inline constexpr ole_result ole_e_type_mismatch = 0x80020005u;  // DISP_E_TYPEMISMATCH
inline constexpr ole_result ole_e_overflow = 0x8002000Au;       // DISP_E_OVERFLOW
inline constexpr bool ole_succeeded(ole_result r) {
  return (r & 0x80000000u) == 0;
}

// A broken-down date and time, member for member a Win32 SYSTEMTIME. An all
// zero value means "no date"; a zero year, month and day with a time is a
// time of day (see ole_date).
struct ole_systemtime {
  std::uint16_t year = 0;
  std::uint16_t month = 0;
  std::uint16_t day_of_week = 0;
  std::uint16_t day = 0;
  std::uint16_t hour = 0;
  std::uint16_t minute = 0;
  std::uint16_t second = 0;
  std::uint16_t milliseconds = 0;

  friend bool operator==(const ole_systemtime&, const ole_systemtime&) = default;
};

// Currency: a signed 64-bit integer counting ten-thousandths.
struct ole_cy {
  std::int64_t int64 = 0;
  friend bool operator==(const ole_cy&, const ole_cy&) = default;
};

// An exact decimal number: a 96-bit unsigned integer (hi32:lo64), a power of
// ten to divide it by (scale, 0 to 28) and a sign (0 or ole_decimal::negative),
// laid out as OLE's DECIMAL. A trivial type (it lives in ole_variant's value
// union): value-initialise it, ole_decimal{}, for zero.
struct ole_decimal {
  static constexpr std::uint8_t negative = 0x80;
  static constexpr std::uint8_t max_scale = 28;

  std::uint16_t reserved;
  std::uint8_t scale;
  std::uint8_t sign;
  std::uint32_t hi32;
  std::uint64_t lo64;

  friend bool operator==(const ole_decimal&, const ole_decimal&) = default;
};
static_assert(sizeof(ole_decimal) == 16);

// True for the types whose default values the drivers write between quotes
// (texts and dates).
inline constexpr bool ole_is_quoted_type(VARTYPE vt) {
  return vt == VT_BSTR || vt == VT_DATE;
}
