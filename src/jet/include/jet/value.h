// The data types of fields, and one value handed to or read from a column. A
// value is a small, non-owning view: text and binary data point at the
// caller's memory, which must stay valid only until the call that takes the
// value returns (the engine copies what it keeps). Text is UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace jet {

// Jet's column type codes; DAO's field type constants (dbBoolean = 1 ...
// dbMemo = 12) have the same values.
enum class data_type : std::uint8_t {
  boolean = 0x01,
  byte = 0x02,
  integer = 0x03,
  long_integer = 0x04,
  currency = 0x05,
  single = 0x06,
  double_ = 0x07,
  date_time = 0x08,
  binary = 0x09,
  text = 0x0A,
  long_binary = 0x0B,  // OLE Object
  memo = 0x0C,
  guid = 0x0F,
  numeric = 0x10,
};

enum class value_kind : std::uint8_t { null, boolean, integer, currency, real, date, text, binary };

class value {
 public:
  value() = default;  // Null
  static value null() { return value(); }
  static value boolean(bool b) { return value(value_kind::boolean, b ? 1 : 0); }
  static value integer(std::int64_t v) { return value(value_kind::integer, v); }
  // Currency in units of 1/10000 (Jet's scaled 64-bit integer).
  static value currency_scaled(std::int64_t v) { return value(value_kind::currency, v); }
  static value real(double d) {
    value x;
    x.kind_ = value_kind::real;
    x.d_ = d;
    return x;
  }
  // A date as Jet stores it: days since 1899-12-30 (see to_jet_date).
  static value date(double jet_date) {
    value x = real(jet_date);
    x.kind_ = value_kind::date;
    return x;
  }
  static value text(std::string_view utf8) { return value(value_kind::text, utf8); }
  static value binary(std::string_view data) { return value(value_kind::binary, data); }

  value_kind kind() const { return kind_; }
  bool is_null() const { return kind_ == value_kind::null; }
  bool as_bool() const { return i_ != 0; }
  std::int64_t as_int() const { return i_; }
  double as_double() const { return d_; }
  std::string_view as_bytes() const { return s_; }

 private:
  value(value_kind k, std::int64_t i) : kind_(k), i_(i) {}
  value(value_kind k, std::string_view s) : kind_(k), s_(s) {}

  value_kind kind_ = value_kind::null;
  std::int64_t i_ = 0;
  double d_ = 0;
  std::string_view s_;
};

// A value that owns its bytes (what readers return).
class owned_value {
 public:
  owned_value() = default;
  explicit owned_value(const value& v) : v_(v) {
    if (v.kind() == value_kind::text || v.kind() == value_kind::binary) {
      data_.assign(v.as_bytes());
      v_ = v.kind() == value_kind::text ? value::text(data_) : value::binary(data_);
    }
  }
  owned_value(const owned_value& o) : owned_value(o.v_) {}
  owned_value& operator=(const owned_value& o) {
    if (this != &o) {
      v_ = o.v_;
      data_ = o.data_;
      rebind();
    }
    return *this;
  }
  owned_value(owned_value&& o) noexcept : v_(o.v_), data_(std::move(o.data_)) { rebind(); }
  owned_value& operator=(owned_value&& o) noexcept {
    if (this != &o) {
      v_ = o.v_;
      data_ = std::move(o.data_);
      rebind();
    }
    return *this;
  }

  const value& get() const { return v_; }
  value_kind kind() const { return v_.kind(); }
  bool is_null() const { return v_.is_null(); }

 private:
  // Points a text or binary value at this object's own bytes.
  void rebind() {
    if (v_.kind() == value_kind::text)
      v_ = value::text(data_);
    else if (v_.kind() == value_kind::binary)
      v_ = value::binary(data_);
  }

  value v_;
  std::string data_;
};

// Jet dates: a double counting days from 1899-12-30 00:00; before that day the
// time of day is subtracted from the (negative) day number rather than added.
// Valid dates run from 0100-01-01 to 9999-12-31.
double to_jet_date(int year, int month, int day, int hour = 0, int minute = 0, double second = 0);
struct civil_time {
  int year, month, day, hour, minute;
  double second;
};
civil_time from_jet_date(double jet_date);
inline constexpr double k_min_jet_date = -657434.0;  // 0100-01-01
inline constexpr double k_max_jet_date = 2958466.0;  // 10000-01-01 (exclusive)
// A date Jet stores: within 0100-01-01 and 9999-12-31 (never NaN).
inline constexpr bool is_jet_date(double d) {
  return d >= k_min_jet_date && d < k_max_jet_date;
}

// "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS[.fff]" or "HH:MM:SS" (a time on
// 1899-12-30); false when the text is not one of these or out of range.
bool parse_jet_date(std::string_view text, double& out);
// "YYYY-MM-DD HH:MM:SS" (the time is left out when it is midnight).
std::string format_jet_date(double jet_date);

}  // namespace jet
