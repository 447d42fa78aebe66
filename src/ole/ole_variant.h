// ole_variant: one value of one column, and every column default.
//
// The model is OLE Automation's VARIANT: a type tag (a VARTYPE code, see
// ole_types.h) and the value in the form that type defines, plus side storage
// for what a VARIANT cannot carry exactly: 64-bit integers (VT_I8, VT_UI8) and
// dates with milliseconds (VT_DATE keeps its ole_systemtime; the OLE date
// double beside it holds the same instant to the second, when the date is one
// an OLE date can hold).
//
//   vt                          value held in
//   VT_EMPTY, VT_NULL           nothing
//   VT_I1 .. VT_UI4, VT_BOOL,   the variant part (VT_BOOL: -1 true, 0 false)
//   VT_R4, VT_R8, VT_CY,
//   VT_DECIMAL
//   VT_BSTR                     a byte string (UTF-8 text), get_string()
//   VT_DATE                     get_systemtime() (+ get_date(), the OLE date)
//   VT_I8 / VT_UI8              get_i8() / get_ui8()
//   VT_ARRAY|VT_UI1             a byte vector, get_bytes()
//
// A value is copied, never shared. Assigning to an existing ole_variant
// reuses its text and byte buffers, so a driver that refills the same fields
// row after row allocates nothing once the buffers are large enough.
// Conversions from and to text are the same in every locale (see
// ole_number.h and ole_date.h). Not thread-safe; a value belongs to one thread
// at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ole/ole_types.h"

class ole_variant {
 public:
  static constexpr VARTYPE k_byte_array = VT_ARRAY | VT_UI1;
  // to_string prints at most this many bytes of a byte array.
  static constexpr std::size_t k_max_printed_bytes = 0x50000;

  ole_variant() noexcept {}
  explicit ole_variant(bool value);
  explicit ole_variant(char value);
  explicit ole_variant(signed char value) : ole_variant(static_cast<char>(value)) {}
  explicit ole_variant(unsigned char value);
  explicit ole_variant(short value);
  explicit ole_variant(unsigned short value);
  explicit ole_variant(int value);
  explicit ole_variant(unsigned int value);
  explicit ole_variant(long value);
  explicit ole_variant(unsigned long value);
  explicit ole_variant(long long value);
  explicit ole_variant(unsigned long long value);
  explicit ole_variant(float value);
  explicit ole_variant(double value);
  explicit ole_variant(std::string_view text);
  explicit ole_variant(const std::string& text) : ole_variant(std::string_view(text)) {}
  explicit ole_variant(const char* text) : ole_variant(std::string_view(text ? text : "")) {}
  explicit ole_variant(const std::vector<std::uint8_t>& bytes);
  explicit ole_variant(const ole_systemtime& time);
  explicit ole_variant(ole_cy value);
  explicit ole_variant(const ole_decimal& value);

  ole_variant(const ole_variant& other);
  ole_variant(ole_variant&& other) noexcept;
  ole_variant& operator=(const ole_variant& other);
  ole_variant& operator=(ole_variant&& other) noexcept;
  virtual ~ole_variant();

  // VT_NULL (SQL NULL).
  static ole_variant null();
  // VT_DATE from an OLE date; the ole_systemtime is filled from it (to the
  // second). A date outside 100..9999 keeps an all-zero ole_systemtime.
  static ole_variant from_date(double date);
  // VT_DATE from an OLE date and the same instant broken down, milliseconds
  // included (from_date's own breakdown stops at the nearest second).
  static ole_variant from_date(double date, const ole_systemtime& time);
  // A value of type vt read from text (see assign_from_string).
  static ole_variant from_string(std::string_view text, VARTYPE vt);

  // The value as text:
  //   VT_BSTR   the text up to its first zero byte
  //   integers  decimal; VT_BOOL "1" or "0"
  //   VT_R4     %.6e, VT_R8 %.15e, with three exponent digits (1.5 ->
  //             "1.500000000000000e+000")
  //   VT_CY, VT_DECIMAL  exact decimal text ("12.34"); '.' always
  //   VT_DATE   ole_date's canonical text
  //   byte array "0x" and two uppercase hex digits per byte (at most
  //             k_max_printed_bytes bytes); "" when empty
  //   others    ""
  virtual std::string to_string() const;

  // Replaces the value by one of type vt read from text:
  //   - empty text with any vt but VT_BSTR gives VT_EMPTY;
  //   - integers as atoi / sscanf read them (garbage gives 0), VT_R4 / VT_R8
  //     as atof with ',' read as '.';
  //   - VT_CY, VT_DECIMAL: ',' read as '.', the whole text must be a number,
  //     otherwise VT_EMPTY;
  //   - VT_DATE through ole_date; VT_EMPTY when it is not a date or time;
  //   - VT_BOOL: yes/true, no/false (any case), else atoi != 0;
  //   - VT_BLOB, VT_ARRAY|VT_UI1: hex digits, two per byte, after an optional
  //     0x; VT_EMPTY for an odd length or a character that is not a hex digit;
  //   - VT_BSTR: the text; any other vt through change_type, which throws
  //     ole_type_exception when it cannot produce that type.
  void assign_from_string(std::string_view text, VARTYPE vt);

  // VariantChangeType in place. Supported: to the same type, to VT_EMPTY, and
  // to VT_BSTR from every type to_string prints. Anything else leaves the
  // value unchanged and returns ole_e_type_mismatch.
  ole_result change_type(VARTYPE vt);

  // The value as a 32-bit integer: VT_EMPTY / VT_NULL 0, integers (VT_BOOL
  // true is -1), reals truncated toward zero (saturated), VT_DECIMAL rounded
  // (0 when out of range), VT_I8 / VT_UI8 their low 32 bits. Any other type is
  // an internal error.
  std::int32_t to_long() const;
  // VT_EMPTY / VT_NULL false, VT_BOOL true only for -1, numbers true when not
  // 0 (NaN is true). Any other type is an internal error.
  bool to_bool() const;

  // In-place setters (they keep the text and byte buffers' capacity).
  void clear();     // VT_EMPTY
  void set_null();  // VT_NULL
  void attach_string(std::string_view text);
  // An integer of type vt (VT_I1 to VT_UI8; VT_UI8 takes the bits of a
  // uint64), stored as assign_from_string stores a number read as that type.
  void set_integer(VARTYPE vt, std::int64_t value);
  // VT_DATE, as ole_variant(time) makes it.
  void set_date(const ole_systemtime& time);
  void attach_binary(const void* bytes, std::size_t count);
  void attach_binary(const std::vector<std::uint8_t>& bytes) {
    attach_binary(bytes.data(), bytes.size());
  }
  // Makes the value a byte array of size bytes (kept bytes stay, new ones 0).
  void allocate_safe_array(std::size_t size);

  // Everything of a value but its text and bytes, as plain data: a value is
  // handed to another thread as this and its text or bytes
  // (payload()), and set again there with restore().
  struct flat_state {
    std::int64_t hyper = 0;
    std::uint64_t uhyper = 0;
    ole_systemtime time;
    std::uint64_t value[2] = {0, 0};
    VARTYPE vt = VT_EMPTY;
    bool date_valid = false;
  };
  void save(flat_state& out) const;
  // What save() gives after set_integer(vt, value), after ole_variant(value)
  // and after set_date(out.time) (out.time filled by the caller), written
  // into `out` without a variant in between. A value's parts stored one by
  // one and read back at once, as a variant's are, make the processor wait
  // until every store before them has reached the cache; these write each
  // part once, for a reader that fills many states in a row.
  static void save_integer(flat_state& out, VARTYPE vt, std::int64_t value);
  static void save_real(flat_state& out, double value) noexcept;
  static void save_date(flat_state& out);
  // The text of a VT_BSTR, the bytes of a byte array, else empty.
  std::string_view payload() const;
  // The value saved, with its text or bytes (payload() of the value saved);
  // the buffers keep their capacity.
  void restore(const flat_state& in, std::string_view payload);
  // As restore(), but the value refers to `payload` where it lies instead of
  // holding a copy of it: for a very long text or byte array that a driver
  // keeps in its own buffer while the value is read. The bytes must stay
  // there, unchanged, until the value is next assigned or destroyed. Copies
  // of the value hold copies of the bytes; get_bytes() and bytes() give the
  // value a copy of its own first.
  void restore_lent(const flat_state& in, std::string_view payload);
  // True while the value refers to bytes it does not hold (restore_lent).
  bool is_lent() const { return lent_ != nullptr; }

  VARTYPE vt() const { return vt_; }
  bool is_empty() const { return vt_ == VT_EMPTY; }
  bool is_null() const { return vt_ == VT_NULL; }

  // Typed reads; reading another type than the value's is an internal error.
  char get_i1() const;
  std::uint8_t get_ui1() const;
  std::int16_t get_i2() const;
  std::uint16_t get_ui2() const;
  std::int32_t get_i4() const;
  std::uint32_t get_ui4() const;
  std::int64_t get_i8() const;
  std::uint64_t get_ui8() const;
  float get_r4() const;
  double get_r8() const;
  bool get_bool() const;
  ole_cy get_cy() const;
  const ole_decimal& get_decimal() const;
  const ole_systemtime& get_systemtime() const;
  // The OLE date of a VT_DATE value; has_date() tells whether the date is one
  // an OLE date can hold (year 100 to 9999, valid fields); without it the
  // value lives in the ole_systemtime only (a time of day, a zero date).
  double get_date() const;
  bool has_date() const;
  std::string_view get_string() const;
  const std::vector<std::uint8_t>& get_bytes() const;
  std::vector<std::uint8_t>& bytes();  // a byte array's bytes, for filling in place

 private:
  void reset() noexcept;  // VT_EMPTY, keeping buffer capacity
  void set_from_hex(std::string_view text);
  void copy_from(const ole_variant& other);

  // Side storage.
  std::int64_t hyper_ = 0;
  std::uint64_t uhyper_ = 0;
  ole_systemtime time_;
  // The variant part.
  VARTYPE vt_ = VT_EMPTY;
  bool date_valid_ = false;  // the OLE date in value_.date holds time_
  union value_t {
    std::uint64_t raw[2] = {0, 0};
    char i1;
    std::uint8_t ui1;
    std::int16_t i2;
    std::uint16_t ui2;
    std::int32_t i4;
    std::uint32_t ui4;
    float r4;
    double r8;
    std::int16_t boolean;
    std::int64_t cy;
    ole_decimal dec;
    double date;
  } value_;
  std::string text_;
  // A byte array whose bytes were lent (restore_lent) is given a copy of
  // its own by get_bytes(), a const reading.
  mutable std::vector<std::uint8_t> bytes_;
  // The text or bytes of the value, when lent: not held in text_ or bytes_.
  mutable const char* lent_ = nullptr;
  mutable std::size_t lent_size_ = 0;
};
