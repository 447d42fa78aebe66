#include "jet/index_key.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "jet/index_text_codes.h"

namespace jet {
namespace {

using detail::text_code;

// Code-page 1252 bytes 0x80..0x9F as UTF-16; the five undefined bytes map to
// the C1 control of the same value.
constexpr char16_t k_cp1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Jet 4 text: the end-of-text byte, the placeholder extra code of a
// character without one, the unprintable-section marker and the trailer of
// the kana flag section.
constexpr std::uint8_t k_end_text = 0x01;
constexpr std::uint8_t k_extra_placeholder = 0x02;
constexpr std::uint8_t k_unprint_midfix = 0x06;
constexpr std::uint8_t k_crazy_start = 0x80;
constexpr std::uint8_t k_crazy_flag_default = 0x03;
constexpr std::uint8_t k_crazy_suffix[] = {0xFF, 0x02, 0x80, 0xFF, 0x80};
constexpr std::uint8_t k_crazy_unprint_suffix = 0xFF;

// Characters above U+00FF (Jet 4). Returns the code by value: most of them
// are simple two-byte codes stored as a 16-bit value.
text_code ext_code(char16_t c) noexcept {
  const std::uint16_t v =
      detail::k_general_legacy_ext_pages[detail::k_general_legacy_ext_index[c >> 8]][c & 0xFF];
  if (v == 0)
    return text_code{detail::k_ignore, 0, 0, 0, {0}, {0}};
  if (v != 1) {
    return text_code{detail::k_simple,
                     2,
                     0,
                     0,
                     {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v), 0, 0},
                     {0}};
  }
  const auto* begin = detail::k_general_legacy_ext_specials;
  const auto* end = begin + detail::k_general_legacy_ext_special_count;
  const auto* it = std::lower_bound(
      begin, end, c,
      [](const detail::ext_special_code& e, char16_t x) { return e.code_point < x; });
  if (it != end && it->code_point == c)
    return it->code;
  return text_code{detail::k_ignore, 0, 0, 0, {0}, {0}};
}

// Surrogate code units sort by computed codes, with the extra code 0x3F.
text_code surrogate_code(char16_t c) noexcept {
  unsigned v;
  if (c < 0xDC00) {
    v = c - 10238u;
  } else {
    const unsigned o = (c - 0xDC00u) % 1024u;
    const unsigned k = o < 8 ? 9992 : o < 262 ? 9990 : o < 516 ? 9988 : o < 770 ? 9986 : 9984;
    v = c - k;
  }
  return text_code{detail::k_international,
                   2,
                   1,
                   0,
                   {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v), 0, 0},
                   {0x3F, 0}};
}

// Appends the 1..4 bytes of a code (cheaper than a generic insert for so few).
inline void append_small(std::vector<std::uint8_t>& v, const std::uint8_t* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    v.push_back(b[i]);
}

}  // namespace

int cp1252_from_utf16(char16_t c) noexcept {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
    return c;
  for (int i = 0; i < 32; ++i) {
    if (k_cp1252_high[i] == c)
      return 0x80 + i;
  }
  return -1;
}

char16_t utf16_from_cp1252(std::uint8_t b) noexcept {
  return (b >= 0x80 && b < 0xA0) ? k_cp1252_high[b - 0x80] : char16_t{b};
}

int compare_index_keys(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  if (n != 0) {
    const int c = std::memcmp(a.data(), b.data(), n);
    if (c != 0)
      return c;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

index_key_builder::index_key_builder(index_format format) : format_(format) {
  key_.reserve(256);
}

void index_key_builder::reset() noexcept {
  key_.clear();
  all_null_ = true;
}

void index_key_builder::begin_value(bool ascending) {
  key_.push_back(ascending ? k_key_flag_ascending : k_key_flag_descending);
  all_null_ = false;
}

void index_key_builder::invert_from(std::size_t start) noexcept {
  for (std::size_t i = start; i < key_.size(); ++i)
    key_[i] = static_cast<std::uint8_t>(~key_[i]);
}

// Big-endian value of `size` bytes with its top bit inverted (two's
// complement numbers then sort as unsigned bytes); all bits inverted when
// descending.
void index_key_builder::put_ordered(std::uint64_t bits, int size, bool ascending) {
  bits ^= std::uint64_t{1} << (size * 8 - 1);
  if (!ascending)
    bits = ~bits;
  for (int i = size - 1; i >= 0; --i)
    key_.push_back(static_cast<std::uint8_t>(bits >> (i * 8)));
}

// IEEE value: a non-negative one (sign bit clear) gets its sign bit set, a
// negative one is inverted entirely; descending inverts the result.
void index_key_builder::put_float_bits(std::uint64_t bits, int size, bool ascending) {
  const std::uint64_t sign = std::uint64_t{1} << (size * 8 - 1);
  if (bits & sign)
    bits = ~bits;
  else
    bits ^= sign;
  if (!ascending)
    bits = ~bits;
  for (int i = size - 1; i >= 0; --i)
    key_.push_back(static_cast<std::uint8_t>(bits >> (i * 8)));
}

void index_key_builder::add_null(bool ascending) {
  key_.push_back(ascending ? k_key_flag_ascending_null : k_key_flag_descending_null);
}

void index_key_builder::add_bool(bool value, bool ascending) {
  begin_value(ascending);
  key_.push_back(value == ascending ? 0x00 : 0xFF);
}

void index_key_builder::add_byte(std::uint8_t value, bool ascending) {
  begin_value(ascending);
  key_.push_back(ascending ? value : static_cast<std::uint8_t>(~value));
}

void index_key_builder::add_int16(std::int16_t value, bool ascending) {
  begin_value(ascending);
  put_ordered(static_cast<std::uint16_t>(value), 2, ascending);
}

void index_key_builder::add_int32(std::int32_t value, bool ascending) {
  begin_value(ascending);
  put_ordered(static_cast<std::uint32_t>(value), 4, ascending);
}

void index_key_builder::add_currency(std::int64_t scaled, bool ascending) {
  begin_value(ascending);
  put_ordered(static_cast<std::uint64_t>(scaled), 8, ascending);
}

void index_key_builder::add_single(float value, bool ascending) {
  begin_value(ascending);
  put_float_bits(std::bit_cast<std::uint32_t>(value), 4, ascending);
}

void index_key_builder::add_double(double value, bool ascending) {
  begin_value(ascending);
  put_float_bits(std::bit_cast<std::uint64_t>(value), 8, ascending);
}

// Binary values go in groups of 8 bytes: each full group that has more data
// after it is followed by 0x09; the last group is zero-padded to 8 bytes and
// followed by the number of real bytes in it. Descending inverts the data
// bytes and the final count, not the 0x09 markers.
void index_key_builder::put_binary_groups(const std::uint8_t* data, std::size_t size,
                                          bool ascending) {
  const std::uint8_t mask = ascending ? 0x00 : 0xFF;
  while (size > 8) {
    for (int i = 0; i < 8; ++i)
      key_.push_back(data[i] ^ mask);
    key_.push_back(0x09);
    data += 8;
    size -= 8;
  }
  if (size == 0)
    return;
  for (std::size_t i = 0; i < 8; ++i)
    key_.push_back((i < size ? data[i] : 0) ^ mask);
  key_.push_back(static_cast<std::uint8_t>(size) ^ mask);
}

void index_key_builder::add_binary(std::span<const std::uint8_t> value, bool ascending) {
  begin_value(ascending);
  put_binary_groups(value.data(), value.size(), ascending);
}

void index_key_builder::add_guid(std::span<const std::uint8_t, 16> s, bool ascending) {
  // Text order: the first three groups are little-endian in the row.
  const std::uint8_t text_order[16] = {s[3], s[2], s[1],  s[0],  s[5],  s[4],  s[7],  s[6],
                                       s[8], s[9], s[10], s[11], s[12], s[13], s[14], s[15]};
  begin_value(ascending);
  put_binary_groups(text_order, 16, ascending);
}

void index_key_builder::add_decimal(bool negative, std::span<const std::uint8_t, 16> magnitude_be,
                                    bool ascending) {
  begin_value(ascending);
  key_.push_back(negative ? 0x00 : 0xFF);
  const std::uint8_t mask = negative == ascending ? 0xFF : 0x00;
  for (std::uint8_t b : magnitude_be)
    key_.push_back(b ^ mask);
}

bool index_key_builder::add_text(std::u16string_view value, bool ascending) {
  if (value.size() > k_max_key_text_chars)
    value = value.substr(0, k_max_key_text_chars);
  while (!value.empty() && value.back() == u' ')
    value.remove_suffix(1);
  if (format_ == index_format::jet4) {
    begin_value(ascending);
    encode_general_legacy(value.data(), value.size(), ascending);
    return true;
  }
  cp_.clear();
  for (char16_t c : value) {
    const int b = cp1252_from_utf16(c);
    if (b < 0)
      return false;
    cp_.push_back(static_cast<std::uint8_t>(b));
  }
  begin_value(ascending);
  encode_general97(cp_.data(), cp_.size(), ascending);
  return true;
}

void index_key_builder::add_text_cp1252(std::string_view value, bool ascending) {
  if (value.size() > k_max_key_text_chars)
    value = value.substr(0, k_max_key_text_chars);
  while (!value.empty() && value.back() == ' ')
    value.remove_suffix(1);
  begin_value(ascending);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
  if (format_ == index_format::jet3) {
    encode_general97(bytes, value.size(), ascending);
    return;
  }
  u16_.clear();
  for (std::size_t i = 0; i < value.size(); ++i)
    u16_.push_back(utf16_from_cp1252(bytes[i]));
  encode_general_legacy(u16_.data(), u16_.size(), ascending);
}

// Jet 3 "General 97": inline codes per byte, then either 0x00 or a stream of
// 4-bit codes for the international (accented) characters: a leading 0, then
// for each such character one 2 per significant character seen since the
// previous one and its own code, then a closing 0, padded to whole bytes.
void index_key_builder::encode_general97(const std::uint8_t* text, std::size_t size,
                                         bool ascending) {
  const std::size_t start = key_.size();
  std::vector<std::uint8_t>& nibbles = extra_;
  nibbles.clear();
  unsigned pending = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const text_code& code = detail::k_general97_codes[text[i]];
    switch (code.kind) {
      case detail::k_ignore:
        break;
      case detail::k_significant:
        ++pending;
        [[fallthrough]];
      case detail::k_simple:
        append_small(key_, code.inline_bytes, code.inline_len);
        break;
      case detail::k_international:
        append_small(key_, code.inline_bytes, code.inline_len);
        if (nibbles.empty())
          nibbles.push_back(0);
        nibbles.insert(nibbles.end(), pending, 2);
        pending = 0;
        nibbles.push_back(code.extra[0]);
        break;
      default:
        break;
    }
  }
  if (nibbles.empty()) {
    key_.push_back(0x00);
  } else {
    nibbles.push_back(0);
    if (nibbles.size() % 2)
      nibbles.push_back(0);
    for (std::size_t i = 0; i < nibbles.size(); i += 2)
      key_.push_back(static_cast<std::uint8_t>(nibbles[i] << 4 | nibbles[i + 1]));
  }
  if (!ascending)
    invert_from(start);
}

// Jet 4 "General legacy": inline codes, the end-of-text byte 0x01, then when
// needed the extra codes of accented characters (one per character position,
// 0x02 for a position without one), and a section of kana flags and of
// unprintable characters with their positions. A descending value is
// inverted up to a final 0x00 that stays as is.
void index_key_builder::encode_general_legacy(const char16_t* text, std::size_t size,
                                              bool ascending) {
  const std::size_t start = key_.size();
  extra_.clear();
  unprint_.clear();
  crazy_.clear();
  std::size_t pos = 0;          // characters that produced inline bytes
  std::size_t extra_chars = 0;  // character positions covered by extra_
  std::size_t unprint_prefix = 0;

  auto pad_extra = [&](std::size_t cur) {
    if (extra_chars < cur) {
      extra_.insert(extra_.end(), cur - extra_chars, k_extra_placeholder);
      extra_chars = cur;
    }
  };

  for (std::size_t i = 0; i < size; ++i) {
    const char16_t c = text[i];
    text_code code;
    if (c < 0x100) {
      code = detail::k_general_legacy_codes[c];
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      code = surrogate_code(c);
    } else {
      code = ext_code(c);
    }
    const std::size_t cur = pos;
    switch (code.kind) {
      case detail::k_ignore:
        break;
      case detail::k_simple:
      case detail::k_significant:
        append_small(key_, code.inline_bytes, code.inline_len);
        ++pos;
        break;
      case detail::k_international:
        append_small(key_, code.inline_bytes, code.inline_len);
        ++pos;
        pad_extra(cur);
        append_small(extra_, code.extra, code.extra_len);
        ++extra_chars;
        break;
      case detail::k_crazy:
        append_small(key_, code.inline_bytes, code.inline_len);
        ++pos;
        crazy_.push_back(code.crazy_flag);
        if (code.extra_len != 0) {
          pad_extra(cur);
          append_small(extra_, code.extra, code.extra_len);
          ++extra_chars;
        }
        break;
      case detail::k_modifier:
        pad_extra(cur);
        if (!extra_.empty()) {
          extra_.back() = static_cast<std::uint8_t>(extra_.back() + code.extra[0]);
        } else {
          extra_.push_back(code.extra[0]);
          unprint_prefix = 1;
        }
        break;
      case detail::k_unprintable: {
        const std::size_t p =
            extra_.empty() ? cur : extra_.size() + (cur - extra_chars) - unprint_prefix;
        const unsigned offset = 0x8000u | static_cast<unsigned>(7 + 4 * p);
        unprint_.push_back(static_cast<std::uint8_t>(offset >> 8));
        unprint_.push_back(static_cast<std::uint8_t>(offset));
        unprint_.push_back(k_unprint_midfix);
        unprint_.push_back(code.extra[0]);
        break;
      }
    }
  }
  key_.push_back(k_end_text);

  while (!extra_.empty() && extra_.back() <= k_extra_placeholder)
    extra_.pop_back();
  if (!extra_.empty() || !unprint_.empty() || !crazy_.empty()) {
    key_.insert(key_.end(), extra_.begin(), extra_.end());
    if (!crazy_.empty() || !unprint_.empty()) {
      key_.push_back(k_end_text);
      key_.push_back(k_end_text);
      if (!crazy_.empty()) {
        while (!crazy_.empty() && crazy_.back() == k_crazy_flag_default)
          crazy_.pop_back();
        std::uint8_t cur = k_crazy_start;
        int n = 0;
        for (std::uint8_t f : crazy_) {
          cur |= static_cast<std::uint8_t>(f << ((2 - n) * 2));
          if (++n == 3) {
            key_.push_back(cur);
            cur = k_crazy_start;
            n = 0;
          }
        }
        if (n > 0)
          key_.push_back(cur);
        key_.insert(key_.end(), std::begin(k_crazy_suffix), std::end(k_crazy_suffix));
        if (!unprint_.empty())
          key_.push_back(k_crazy_unprint_suffix);
      }
      if (!unprint_.empty()) {
        key_.push_back(k_end_text);
        key_.insert(key_.end(), unprint_.begin(), unprint_.end());
      }
    }
  }
  if (!ascending) {
    key_.push_back(0x00);
    invert_from(start);
  }
  key_.push_back(0x00);
}

}  // namespace jet
