#include "ole/ole_variant.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "ole/ole_date.h"
#include "ole/ole_exception.h"
#include "ole/ole_number.h"
#include "tk/tk_exception.h"
#include "tk/tk_trace.h"
#include "tk/tk_utils.h"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

template <typename T>
std::string integer_text(T value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, r.ptr);
}

std::string exponent_text(double value, int precision) {
  char buf[32];
  return std::string(buf, ole_print_exponent(value, precision, buf));
}

// A real truncated toward zero into the int32 range (NaN gives 0).
std::int32_t truncate_to_long(double v) {
  if (std::isnan(v))
    return 0;
  if (v >= 2147483647.0)
    return std::numeric_limits<std::int32_t>::max();
  if (v <= -2147483648.0)
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// The text with ',' read as '.': a view of the text itself, or of scratch when
// a comma had to be replaced.
std::string_view comma_as_point(std::string_view text, std::string& scratch) {
  if (text.find(',') == std::string_view::npos)
    return text;
  scratch.assign(text);
  for (char& c : scratch)
    if (c == ',')
      c = '.';
  return scratch;
}

float to_float(double d) {
  // A double beyond the float range becomes an infinity (a plain cast would be
  // undefined behaviour).
  if (d > std::numeric_limits<float>::max())
    return std::numeric_limits<float>::infinity();
  if (d < -std::numeric_limits<float>::max())
    return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

}  // namespace

// --- construction ----------------------------------------------------------

ole_variant::ole_variant(bool value) {
  tk_trace(1, "ole_variant::ctor from bool (%d)", value ? 1 : 0);
  vt_ = VT_BOOL;
  value_.boolean = value ? ole_variant_true : ole_variant_false;
}

ole_variant::ole_variant(char value) {
  tk_trace(1, "ole_variant::ctor from char(%d)", value);
  vt_ = VT_I1;
  value_.i1 = value;
}

ole_variant::ole_variant(unsigned char value) {
  tk_trace(1, "ole_variant::ctor from byte(%d)", value);
  vt_ = VT_UI1;
  value_.ui1 = value;
}

ole_variant::ole_variant(short value) {
  tk_trace(1, "ole_variant::ctor from short(%d)", value);
  vt_ = VT_I2;
  value_.i2 = value;
}

ole_variant::ole_variant(unsigned short value) {
  tk_trace(1, "ole_variant::ctor from ushort(%d)", value);
  vt_ = VT_UI2;
  value_.ui2 = value;
}

ole_variant::ole_variant(int value) {
  tk_trace(1, "ole_variant::ctor from int(%d)", value);
  vt_ = VT_I4;
  value_.i4 = value;
}

ole_variant::ole_variant(unsigned int value) {
  tk_trace(1, "ole_variant::ctor from uint(%u)", value);
  vt_ = VT_UI4;
  value_.ui4 = value;
}

// long is 32 bits on Windows and 64 on Linux: it takes the type of its size.
ole_variant::ole_variant(long value) {
  if constexpr (sizeof(long) == 8) {
    tk_trace(1, "ole_variant::ctor(hyper, %lld)", static_cast<long long>(value));
    vt_ = VT_I8;
    hyper_ = value;
  } else {
    tk_trace(1, "ole_variant::ctor from int(%ld)", value);
    vt_ = VT_I4;
    value_.i4 = static_cast<std::int32_t>(value);
  }
}

ole_variant::ole_variant(unsigned long value) {
  if constexpr (sizeof(unsigned long) == 8) {
    tk_trace(1, "ole_variant::ctor(uhyper, %llu)", static_cast<unsigned long long>(value));
    vt_ = VT_UI8;
    uhyper_ = value;
  } else {
    tk_trace(1, "ole_variant::ctor from uint(%lu)", value);
    vt_ = VT_UI4;
    value_.ui4 = static_cast<std::uint32_t>(value);
  }
}

ole_variant::ole_variant(long long value) {
  tk_trace(1, "ole_variant::ctor(hyper, %lld)", value);
  vt_ = VT_I8;
  hyper_ = value;
}

ole_variant::ole_variant(unsigned long long value) {
  tk_trace(1, "ole_variant::ctor(uhyper, %llu)", value);
  vt_ = VT_UI8;
  uhyper_ = value;
}

ole_variant::ole_variant(float value) {
  tk_trace(1, "ole_variant::ctor from float(%f)", static_cast<double>(value));
  vt_ = VT_R4;
  value_.r4 = value;
}

ole_variant::ole_variant(double value) {
  tk_trace(1, "ole_variant::ctor from double(%e)", value);
  vt_ = VT_R8;
  value_.r8 = value;
}

ole_variant::ole_variant(std::string_view text) {
  tk_trace(1, "ole_variant::ctor from string(%.*s)", static_cast<int>(text.size()), text.data());
  attach_string(text);
}

ole_variant::ole_variant(const std::vector<std::uint8_t>& bytes) {
  attach_binary(bytes.data(), bytes.size());
}

ole_variant::ole_variant(const ole_systemtime& time) {
  tk_trace(1, "Construct ole_variant from SYSTEMTIME");
  set_date(time);
}

ole_variant::ole_variant(ole_cy value) {
  tk_trace(1, "Construct ole_variant from CY");
  vt_ = VT_CY;
  value_.cy = value.int64;
}

ole_variant::ole_variant(const ole_decimal& value) {
  tk_trace(1, "Construct ole_variant from DECIMAL");
  vt_ = VT_DECIMAL;
  value_.dec = value;
}

ole_variant::ole_variant(const ole_variant& other) {
  tk_trace(1, "ole_variant::copy ctor");
  copy_from(other);
}

ole_variant::ole_variant(ole_variant&& other) noexcept
    : hyper_(other.hyper_),
      uhyper_(other.uhyper_),
      time_(other.time_),
      vt_(other.vt_),
      date_valid_(other.date_valid_),
      value_(other.value_),
      text_(std::move(other.text_)),
      bytes_(std::move(other.bytes_)),
      lent_(other.lent_),
      lent_size_(other.lent_size_) {
  other.reset();
}

ole_variant& ole_variant::operator=(const ole_variant& other) {
  if (this != &other)
    copy_from(other);
  return *this;
}

ole_variant& ole_variant::operator=(ole_variant&& other) noexcept {
  if (this != &other) {
    hyper_ = other.hyper_;
    uhyper_ = other.uhyper_;
    time_ = other.time_;
    vt_ = other.vt_;
    date_valid_ = other.date_valid_;
    value_ = other.value_;
    text_.swap(other.text_);  // the other keeps our buffer for its next value
    bytes_.swap(other.bytes_);
    lent_ = other.lent_;
    lent_size_ = other.lent_size_;
    other.reset();
  }
  return *this;
}

ole_variant::~ole_variant() = default;

void ole_variant::copy_from(const ole_variant& other) {
  hyper_ = other.hyper_;
  uhyper_ = other.uhyper_;
  time_ = other.time_;
  vt_ = other.vt_;
  date_valid_ = other.date_valid_;
  value_ = other.value_;
  lent_ = nullptr;
  const std::string_view payload = other.payload();
  if (vt_ == VT_BSTR)
    text_.assign(payload);
  else
    text_.clear();
  if (vt_ == k_byte_array) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(payload.data());
    bytes_.assign(b, b + payload.size());
  } else {
    bytes_.clear();
  }
  if (vt_ == VT_DATE) {
    tk_trace(1, "Special processing for VT_DATE");
    tk_trace(1, "%04d-%02d-%02d %02d:%02d:%02d", time_.year, time_.month, time_.day, time_.hour,
             time_.minute, time_.second);
  }
}

void ole_variant::save(flat_state& out) const {
  out.hyper = hyper_;
  out.uhyper = uhyper_;
  out.time = time_;
  static_assert(sizeof(out.value) == sizeof(value_));
  std::memcpy(out.value, &value_, sizeof value_);
  out.vt = vt_;
  out.date_valid = date_valid_;
}

void ole_variant::save_integer(flat_state& out, VARTYPE vt, std::int64_t value) {
  out = flat_state{};
  // The value's member of the union: the low bytes of raw[0], the rest 0.
  const auto bits = static_cast<std::uint64_t>(value);
  switch (vt) {
    case VT_I1:
    case VT_UI1:
      out.value[0] = bits & 0xFFu;
      break;
    case VT_I2:
    case VT_UI2:
      out.value[0] = bits & 0xFFFFu;
      break;
    case VT_I4:
    case VT_UI4:
      out.value[0] = bits & 0xFFFFFFFFu;
      break;
    case VT_I8:
      out.hyper = value;
      break;
    case VT_UI8:
      out.uhyper = bits;
      break;
    default:
      TK_FAIL();
  }
  out.vt = vt;
}

void ole_variant::save_real(flat_state& out, double value) noexcept {
  out = flat_state{};
  out.value[0] = std::bit_cast<std::uint64_t>(value);
  out.vt = VT_R8;
}

void ole_variant::save_date(flat_state& out) {
  double date = 0.0;
  out.date_valid = ole_system_time_to_variant_time(out.time, date);
  if (!out.date_valid) {
    date = 0.0;
    tk_trace(2, "Failed to convert SYSTEMTIME->VARIANT");
  }
  out.hyper = 0;
  out.uhyper = 0;
  out.value[0] = std::bit_cast<std::uint64_t>(date);
  out.value[1] = 0;
  out.vt = VT_DATE;
}

std::string_view ole_variant::payload() const {
  if (lent_ != nullptr)
    return {lent_, lent_size_};
  if (vt_ == VT_BSTR)
    return text_;
  if (vt_ == k_byte_array)
    return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()};
  return {};
}

void ole_variant::restore(const flat_state& in, std::string_view payload) {
  hyper_ = in.hyper;
  uhyper_ = in.uhyper;
  time_ = in.time;
  std::memcpy(&value_, in.value, sizeof value_);
  vt_ = in.vt;
  date_valid_ = in.date_valid;
  lent_ = nullptr;
  if (vt_ == VT_BSTR)
    text_.assign(payload);
  else
    text_.clear();
  if (vt_ == k_byte_array) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(payload.data());
    bytes_.assign(b, b + payload.size());
  } else {
    bytes_.clear();
  }
}

void ole_variant::restore_lent(const flat_state& in, std::string_view payload) {
  restore(in, {});
  if ((vt_ == VT_BSTR || vt_ == k_byte_array) && payload.data() != nullptr) {
    lent_ = payload.data();
    lent_size_ = payload.size();
  }
}

ole_variant ole_variant::null() {
  ole_variant v;
  v.vt_ = VT_NULL;
  return v;
}

ole_variant ole_variant::from_date(double date) {
  ole_variant v;
  v.vt_ = VT_DATE;
  v.value_.date = date;
  if (ole_variant_time_to_system_time(date, v.time_)) {
    v.date_valid_ = true;
  } else {
    tk_trace(2, "Failed to convert VARIANT->SYSTEMTIME");
  }
  return v;
}

ole_variant ole_variant::from_date(double date, const ole_systemtime& time) {
  ole_variant v;
  v.vt_ = VT_DATE;
  v.value_.date = date;
  v.time_ = time;
  v.date_valid_ = true;
  return v;
}

ole_variant ole_variant::from_string(std::string_view text, VARTYPE vt) {
  ole_variant v;
  v.assign_from_string(text, vt);
  return v;
}

// --- in-place setters --------------------------------------------------------

void ole_variant::reset() noexcept {
  hyper_ = 0;
  uhyper_ = 0;
  time_ = ole_systemtime{};
  vt_ = VT_EMPTY;
  date_valid_ = false;
  value_.raw[0] = 0;
  value_.raw[1] = 0;
  text_.clear();
  bytes_.clear();
  lent_ = nullptr;
}

void ole_variant::clear() {
  reset();
}

void ole_variant::set_null() {
  reset();
  vt_ = VT_NULL;
}

void ole_variant::attach_string(std::string_view text) {
  tk_trace(1, "ole_variant::attach_string('%.*s')", static_cast<int>(text.size()), text.data());
  if (vt_ != VT_BSTR)
    reset();
  vt_ = VT_BSTR;
  lent_ = nullptr;
  text_.assign(text);
}

void ole_variant::attach_binary(const void* bytes, std::size_t count) {
  tk_trace(1, "ole_variant::attach_binary(1)");
  allocate_safe_array(count);
  if (count != 0)
    std::memcpy(bytes_.data(), bytes, count);
}

void ole_variant::allocate_safe_array(std::size_t size) {
  tk_trace(1, "ole_variant::allocate_safe_array (size=%zu)", size);
  if (vt_ != k_byte_array) {
    reset();
    vt_ = k_byte_array;
  }
  lent_ = nullptr;
  bytes_.resize(size);
}

void ole_variant::set_integer(VARTYPE vt, std::int64_t value) {
  reset();
  switch (vt) {
    case VT_I1:
      value_.i1 = static_cast<char>(value);
      break;
    case VT_UI1:
      value_.ui1 = static_cast<std::uint8_t>(value);
      break;
    case VT_I2:
      value_.i2 = static_cast<std::int16_t>(value);
      break;
    case VT_UI2:
      value_.ui2 = static_cast<std::uint16_t>(value);
      break;
    case VT_I4:
      value_.i4 = static_cast<std::int32_t>(value);
      break;
    case VT_UI4:
      value_.ui4 = static_cast<std::uint32_t>(value);
      break;
    case VT_I8:
      hyper_ = value;
      break;
    case VT_UI8:
      uhyper_ = static_cast<std::uint64_t>(value);
      break;
    default:
      TK_FAIL();
  }
  vt_ = vt;
}

void ole_variant::set_date(const ole_systemtime& time) {
  reset();
  vt_ = VT_DATE;
  time_ = time;
  if (ole_system_time_to_variant_time(time, value_.date)) {
    date_valid_ = true;
  } else {
    value_.date = 0.0;
    tk_trace(2, "Failed to convert SYSTEMTIME->VARIANT");
  }
}

void ole_variant::set_from_hex(std::string_view text) {
  if (text.size() % 2 != 0) {
    tk_trace(2, "Incorrect BLOB (size is odd)");
    reset();
    return;
  }
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text.remove_prefix(2);
  allocate_safe_array(text.size() / 2);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    int hi = hex_value(text[2 * i]);
    int lo = hex_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      tk_trace(2, "Incorrect BLOB (not hexadecimal)");
      reset();
      return;
    }
    bytes_[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
}

void ole_variant::assign_from_string(std::string_view text, VARTYPE vt) {
  tk_trace(1, "ole_variant::from_string('%.*s', 0x%08X)", static_cast<int>(text.size()),
           text.data(), vt);
  if (text.empty() && vt != VT_BSTR) {
    reset();
    return;
  }
  std::string scratch;
  switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_I4:
      set_integer(vt, ole_atoi(text));
      return;
    case VT_UI4:
      set_integer(vt, ole_scan_uint(text));
      return;
    case VT_I8:
      set_integer(vt, ole_atoi64(text));
      return;
    case VT_UI8:
      set_integer(vt, static_cast<std::int64_t>(ole_scan_uint64(text)));
      return;
    case VT_R4: {
      float f = to_float(ole_atof(comma_as_point(text, scratch)));
      reset();
      value_.r4 = f;
      break;
    }
    case VT_R8: {
      double d = ole_atof(comma_as_point(text, scratch));
      reset();
      value_.r8 = d;
      break;
    }
    case VT_CY: {
      tk_trace(1, "GOT VT_CY");
      ole_cy cy;
      ole_result r = ole_cy_from_str(comma_as_point(text, scratch), cy);
      if (!ole_succeeded(r)) {
        tk_trace(3, "VarCyFromStr failed: %08X", r);
        reset();
        return;
      }
      reset();
      value_.cy = cy.int64;
      break;
    }
    case VT_DECIMAL: {
      tk_trace(1, "GOT VT_DECIMAL");
      ole_decimal dec;
      ole_result r = ole_dec_from_str(comma_as_point(text, scratch), dec);
      if (!ole_succeeded(r)) {
        tk_trace(3, "VarDecFromStr failed: %08X", r);
        reset();
        return;
      }
      reset();
      value_.dec = dec;
      break;
    }
    case VT_DATE: {
      tk_trace(1, "GOT VT_DATE");
      ole_date date(text);
      if (date.is_valid())
        set_date(date.time);
      else
        reset();
      return;
    }
    case VT_BOOL: {
      bool b;
      if (tk_equal_nocase(text, "yes") || tk_equal_nocase(text, "true"))
        b = true;
      else if (tk_equal_nocase(text, "no") || tk_equal_nocase(text, "false"))
        b = false;
      else
        b = ole_atoi(text) != 0;
      reset();
      value_.boolean = b ? ole_variant_true : ole_variant_false;
      break;
    }
    case VT_BLOB:
    case k_byte_array:
      set_from_hex(text);
      return;
    default:
      attach_string(text);
      if (!ole_succeeded(change_type(vt)))
        throw ole_type_exception();
      tk_trace(1, "VariantChangeType succeeded");
      return;
  }
  vt_ = vt;  // the numeric cases above, which leave the switch with the value set
}

ole_result ole_variant::change_type(VARTYPE vt) {
  if (vt == vt_)
    return ole_s_ok;
  if (vt == VT_EMPTY) {
    reset();
    return ole_s_ok;
  }
  if (vt == VT_BSTR) {
    switch (vt_) {
      case VT_EMPTY:
      case VT_I1:
      case VT_UI1:
      case VT_I2:
      case VT_UI2:
      case VT_I4:
      case VT_UI4:
      case VT_I8:
      case VT_UI8:
      case VT_R4:
      case VT_R8:
      case VT_CY:
      case VT_DECIMAL:
      case VT_DATE:
      case VT_BOOL: {
        std::string text = vt_ == VT_EMPTY ? std::string() : ole_variant::to_string();
        attach_string(text);
        return ole_s_ok;
      }
      default:
        return ole_e_type_mismatch;
    }
  }
  return ole_e_type_mismatch;
}

// --- reading -------------------------------------------------------------------

std::string ole_variant::to_string() const {
  tk_trace(1, "ole_variant::to_string (vt=%08X)", vt_);
  switch (vt_) {
    case k_byte_array: {
      tk_trace(1, "Converting VT_ARRAY");
      const std::string_view bytes = payload();
      std::size_t n = bytes.size() < k_max_printed_bytes ? bytes.size() : k_max_printed_bytes;
      if (n == 0)
        return {};
      std::string s(2 * n + 3, '\0');
      s[0] = '0';
      s[1] = 'x';
      tk_bin_to_hex(n, reinterpret_cast<const std::uint8_t*>(bytes.data()), s.data() + 2);
      s.resize(2 * n + 2);
      return s;
    }
    case VT_DECIMAL:
      tk_trace(1, "Converting VT_DECIMAL");
      return ole_dec_to_string(value_.dec);
    case VT_DATE:
      tk_trace(1, "Converting VT_DATE");
      return ole_date(time_).to_string();
    case VT_CY:
      tk_trace(1, "Converting VT_CY");
      return ole_cy_to_string(ole_cy{value_.cy});
    case VT_BSTR: {
      const std::string_view text = payload();
      auto zero = text.find('\0');
      return std::string(zero == std::string::npos ? text : text.substr(0, zero));
    }
    case VT_BOOL:
      tk_trace(1, "to_string - bool: %d", value_.boolean);
      return value_.boolean == ole_variant_true ? "1" : "0";
    case VT_I1:
      return integer_text(static_cast<int>(value_.i1));
    case VT_I2:
      return integer_text(value_.i2);
    case VT_I4:
      return integer_text(value_.i4);
    case VT_UI1:
      return integer_text(value_.ui1);
    case VT_UI2:
      return integer_text(value_.ui2);
    case VT_UI4:
      return integer_text(value_.ui4);
    case VT_R4:
      return exponent_text(value_.r4, 6);
    case VT_R8:
      return exponent_text(value_.r8, 15);
    case VT_I8:
      return integer_text(hyper_);
    case VT_UI8:
      return integer_text(uhyper_);
    default:
      return {};
  }
}

std::int32_t ole_variant::to_long() const {
  tk_trace(1, "ole_variant::to_long(vt=%08X)", vt_);
  switch (vt_) {
    case VT_EMPTY:
    case VT_NULL:
      return 0;
    case VT_I2:
      return value_.i2;
    case VT_BOOL:
      return value_.boolean;
    case VT_I4:
      return value_.i4;
    case VT_UI4:
      return static_cast<std::int32_t>(value_.ui4);
    case VT_R4:
      return truncate_to_long(value_.r4);
    case VT_R8:
      return truncate_to_long(value_.r8);
    case VT_DECIMAL: {
      std::int32_t v = 0;
      ole_result r = ole_i4_from_dec(value_.dec, v);
      tk_trace(1, "from DECIMAL, hr=%08X", r);
      return ole_succeeded(r) ? v : 0;
    }
    case VT_I1:
      return static_cast<signed char>(value_.i1);
    case VT_UI1:
      return value_.ui1;
    case VT_UI2:
      return value_.ui2;
    case VT_I8:
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(hyper_));
    case VT_UI8:
      return static_cast<std::int32_t>(static_cast<std::uint32_t>(uhyper_));
    default:
      TK_FAIL();
  }
}

bool ole_variant::to_bool() const {
  tk_trace(1, "ole_variant::to_bool(vt=%08X)", vt_);
  switch (vt_) {
    case VT_EMPTY:
    case VT_NULL:
      return false;
    case VT_BOOL:
      return value_.boolean == ole_variant_true;
    case VT_DECIMAL:
      return to_long() != 0;
    case VT_I1:
      return value_.i1 != 0;
    case VT_UI1:
      return value_.ui1 != 0;
    case VT_I2:
      return value_.i2 != 0;
    case VT_UI2:
      return value_.ui2 != 0;
    case VT_I4:
      return value_.i4 != 0;
    case VT_UI4:
      return value_.ui4 != 0;
    case VT_R4:
      return value_.r4 != 0.0f;  // NaN compares unequal: true
    case VT_R8:
      return value_.r8 != 0.0;
    case VT_I8:
      return hyper_ != 0;
    case VT_UI8:
      return uhyper_ != 0;
    default:
      TK_FAIL();
  }
}

char ole_variant::get_i1() const {
  TK_ASSERT(vt_ == VT_I1);
  return value_.i1;
}
std::uint8_t ole_variant::get_ui1() const {
  TK_ASSERT(vt_ == VT_UI1);
  return value_.ui1;
}
std::int16_t ole_variant::get_i2() const {
  TK_ASSERT(vt_ == VT_I2);
  return value_.i2;
}
std::uint16_t ole_variant::get_ui2() const {
  TK_ASSERT(vt_ == VT_UI2);
  return value_.ui2;
}
std::int32_t ole_variant::get_i4() const {
  TK_ASSERT(vt_ == VT_I4);
  return value_.i4;
}
std::uint32_t ole_variant::get_ui4() const {
  TK_ASSERT(vt_ == VT_UI4);
  return value_.ui4;
}
std::int64_t ole_variant::get_i8() const {
  TK_ASSERT(vt_ == VT_I8);
  return hyper_;
}
std::uint64_t ole_variant::get_ui8() const {
  TK_ASSERT(vt_ == VT_UI8);
  return uhyper_;
}
float ole_variant::get_r4() const {
  TK_ASSERT(vt_ == VT_R4);
  return value_.r4;
}
double ole_variant::get_r8() const {
  TK_ASSERT(vt_ == VT_R8);
  return value_.r8;
}
bool ole_variant::get_bool() const {
  TK_ASSERT(vt_ == VT_BOOL);
  return value_.boolean != ole_variant_false;
}
ole_cy ole_variant::get_cy() const {
  TK_ASSERT(vt_ == VT_CY);
  return ole_cy{value_.cy};
}
const ole_decimal& ole_variant::get_decimal() const {
  TK_ASSERT(vt_ == VT_DECIMAL);
  return value_.dec;
}
const ole_systemtime& ole_variant::get_systemtime() const {
  TK_ASSERT(vt_ == VT_DATE);
  return time_;
}
double ole_variant::get_date() const {
  TK_ASSERT(vt_ == VT_DATE);
  return value_.date;
}
bool ole_variant::has_date() const {
  return vt_ == VT_DATE && date_valid_;
}
std::string_view ole_variant::get_string() const {
  TK_ASSERT(vt_ == VT_BSTR);
  return payload();
}
const std::vector<std::uint8_t>& ole_variant::get_bytes() const {
  TK_ASSERT(vt_ == k_byte_array);
  if (lent_ != nullptr) {
    const auto* b = reinterpret_cast<const std::uint8_t*>(lent_);
    bytes_.assign(b, b + lent_size_);
    lent_ = nullptr;
  }
  return bytes_;
}
std::vector<std::uint8_t>& ole_variant::bytes() {
  TK_ASSERT(vt_ == k_byte_array);
  get_bytes();
  return bytes_;
}
