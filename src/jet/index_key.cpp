#include "jet/index_key.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "jet/index_text_codes.h"
#include "jet/text.h"

namespace jet {
namespace {

// Code-page 1252 bytes 0x80..0x9F as UTF-16; the five undefined bytes map to
// the C1 control of the same value.
constexpr char16_t k_cp1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Jet 4 text: the end-of-text byte, the placeholder extra code of a
// character without one, and the unprintable-section marker.
constexpr std::uint8_t k_end_text = 0x01;
constexpr std::uint8_t k_extra_placeholder = 0x02;
constexpr std::uint8_t k_unprint_midfix = 0x06;
constexpr std::uint8_t k_surrogate_extra = 0x3F;
// The 2-bit codes of the characters that carry one (kana and a few others),
// packed three to a byte after a 0b10 prefix, then a fixed suffix; trailing
// 3s are left out. An unprintable section after them starts with 0xFF.
constexpr std::uint8_t k_flag_code_start = 0x80;
constexpr std::uint8_t k_flag_code_set = 0x02;
constexpr std::uint8_t k_flag_code_clear = 0x03;
constexpr std::uint8_t k_flag_codes_suffix[5] = {0xFF, 0x02, 0x80, 0xFF, 0x80};
constexpr std::uint8_t k_flag_codes_unprint_suffix = 0xFF;

// Surrogate code units sort by computed inline codes (two bytes), with the
// extra code 0x3F.
unsigned surrogate_inline(char16_t c) noexcept {
  if (c < 0xDC00)
    return c - 10238u;
  const unsigned o = (c - 0xDC00u) % 1024u;
  const unsigned k = o < 8 ? 9992 : o < 262 ? 9990 : o < 516 ? 9988 : o < 770 ? 9986 : 9984;
  return c - k;
}

// Appends the 1..4 bytes of a code (cheaper than a generic insert for so few).
template <class Bytes>
inline void append_small(Bytes& v, const std::uint8_t* b, std::size_t n) {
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

index_key_builder::index_key_builder(index_format format) : format_(format) {}

void index_key_builder::key_bytes::grow(std::size_t n) {
  data_.resize(std::max(2 * data_.size(), size_ + n));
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

void index_key_builder::put_value(bool ascending, std::uint64_t bits, int size) {
  all_null_ = false;
  std::uint8_t* out = key_.room(1 + static_cast<std::size_t>(size));
  out[0] = ascending ? k_key_flag_ascending : k_key_flag_descending;
  // Big-endian: the value's bytes at the top of a swapped word, copied at
  // once (the usual sizes are known here, so each is one store).
  const std::uint64_t big = std::endian::native == std::endian::little
                                ? __builtin_bswap64(bits << (64 - 8 * size))
                                : bits << (64 - 8 * size);
  switch (size) {
    case 2:
      std::memcpy(out + 1, &big, 2);
      break;
    case 4:
      std::memcpy(out + 1, &big, 4);
      break;
    case 8:
      std::memcpy(out + 1, &big, 8);
      break;
    default:
      std::memcpy(out + 1, &big, static_cast<std::size_t>(size));
      break;
  }
}

// Big-endian value of `size` bytes with its top bit inverted (two's
// complement numbers then sort as unsigned bytes); all bits inverted when
// descending; after the value's flag byte.
void index_key_builder::put_ordered(std::uint64_t bits, int size, bool ascending) {
  bits ^= std::uint64_t{1} << (size * 8 - 1);
  if (!ascending)
    bits = ~bits;
  put_value(ascending, bits, size);
}

// IEEE value: a non-negative one (sign bit clear) gets its sign bit set, a
// negative one is inverted entirely; descending inverts the result; after
// the value's flag byte.
void index_key_builder::put_float_bits(std::uint64_t bits, int size, bool ascending) {
  const std::uint64_t sign = std::uint64_t{1} << (size * 8 - 1);
  if (bits & sign)
    bits = ~bits;
  else
    bits ^= sign;
  if (!ascending)
    bits = ~bits;
  put_value(ascending, bits, size);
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
  put_ordered(static_cast<std::uint16_t>(value), 2, ascending);
}

void index_key_builder::add_int32(std::int32_t value, bool ascending) {
  put_ordered(static_cast<std::uint32_t>(value), 4, ascending);
}

void index_key_builder::add_currency(std::int64_t scaled, bool ascending) {
  put_ordered(static_cast<std::uint64_t>(scaled), 8, ascending);
}

void index_key_builder::add_single(float value, bool ascending) {
  put_float_bits(std::bit_cast<std::uint32_t>(value), 4, ascending);
}

void index_key_builder::add_double(double value, bool ascending) {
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

void index_key_builder::add_text(std::u16string_view value, bool ascending) {
  if (value.size() > k_max_key_text_chars)
    value = value.substr(0, k_max_key_text_chars);
  while (!value.empty() && value.back() == u' ')
    value.remove_suffix(1);
  if (format_ == index_format::jet4) {
    begin_value(ascending);
    encode_general_legacy(value.data(), value.size(), ascending);
    return;
  }
  // Jet 3 keys the code-page bytes the text is stored as (see
  // cp1252_best_fit; a surrogate pair is one character, one '?').
  cp_.clear();
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char16_t c = value[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < value.size() && value[i + 1] >= 0xDC00 &&
        value[i + 1] <= 0xDFFF)
      ++i;
    cp_.push_back(cp1252_best_fit(c));
  }
  begin_value(ascending);
  encode_general97(cp_.data(), cp_.size(), ascending);
}

void index_key_builder::add_text_cp1252(std::string_view value, bool ascending) {
  if (value.size() > k_max_key_text_chars)
    value = value.substr(0, k_max_key_text_chars);
  while (!value.empty() && value.back() == ' ')
    value.remove_suffix(1);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.data());
  begin_value(ascending);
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
    const detail::text_code& code = detail::k_general97_codes[text[i]];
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

// Jet 4 "General legacy": the inline codes of the characters, the
// end-of-text byte 0x01, then when needed:
//   the extra codes of accented and other international characters, one per
//   character position that has inline bytes (0x02 for a position without
//   one; a combining mark adds its amount to the extra code before it);
//   after 01 01, the 2-bit flag codes of the characters that have one;
//   after 01, the unprintable characters, each with its position.
// A descending value is inverted up to a final 0x00 that stays as is.
void index_key_builder::encode_general_legacy(const char16_t* text, std::size_t size,
                                              bool ascending) {
  using namespace detail;
  const std::size_t start = key_.size();
  extra_.clear();
  unprint_.clear();
  flags_.clear();
  bool extra_started = false;    // an extra code (or a modifier) was seen
  std::size_t extra_prefix = 0;  // a modifier that came before any extra code
  std::size_t pos = 0;           // characters that produced inline bytes
  std::size_t extra_chars = 0;   // character positions covered by extra_

  for (std::size_t i = 0; i < size; ++i) {
    const char16_t c = text[i];
    const std::uint32_t code = k_general_legacy_packed[c];
    const std::uint32_t kind = code >> 29;
    if (kind == pk_simple) {
      // The common case: one or two inline bytes.
      if (code & (1u << 28)) {
        std::uint8_t* out = key_.room(2);
        out[0] = static_cast<std::uint8_t>(code >> 16);
        out[1] = static_cast<std::uint8_t>(code >> 8);
      } else {
        key_.push_back(static_cast<std::uint8_t>(code >> 16));
      }
      ++pos;
      continue;
    }
    if (kind == pk_ignore)
      continue;

    // The code's parts.
    std::uint8_t inl[4], ext[2];
    std::size_t inline_len = (code >> 27) & 3, extra_len = (code >> 26) & 1;
    std::uint8_t modifier = 0, unprintable = 0;
    bool has_unprintable = false;
    inl[0] = static_cast<std::uint8_t>(code >> 16);
    inl[1] = static_cast<std::uint8_t>(code >> 8);
    ext[0] = static_cast<std::uint8_t>(code);
    switch (kind) {
      case pk_unprintable:
        has_unprintable = true;
        unprintable = ext[0];
        extra_len = 0;
        break;
      case pk_unprintable_ext:
        modifier = ext[0];
        extra_len = 0;
        break;
      case pk_surrogate: {
        const unsigned v = surrogate_inline(c);
        inl[0] = static_cast<std::uint8_t>(v >> 8);
        inl[1] = static_cast<std::uint8_t>(v);
        inline_len = 2;
        ext[0] = k_surrogate_extra;
        extra_len = 1;
        break;
      }
      case pk_long: {
        const long_code& l = k_general_legacy_long_codes[code & 0x1FFFFFFFu];
        inline_len = l.inline_len;
        extra_len = l.extra_len;
        std::memcpy(inl, l.inline_bytes, 4);
        std::memcpy(ext, l.extra, 2);
        break;
      }
      default:
        break;
    }

    const std::size_t cur = pos;
    if (inline_len != 0) {
      append_small(key_, inl, inline_len);
      ++pos;
    }
    if (extra_len != 0 || modifier != 0) {
      extra_started = true;
      if (extra_chars < cur) {
        extra_.insert(extra_.end(), cur - extra_chars, k_extra_placeholder);
        extra_chars = cur;
      }
      if (extra_len != 0) {
        append_small(extra_, ext, extra_len);
        ++extra_chars;
      } else if (!extra_.empty()) {
        extra_.back() = static_cast<std::uint8_t>(extra_.back() + modifier);
      } else {
        extra_.push_back(modifier);
        extra_prefix = 1;
      }
    }
    if (has_unprintable) {
      // The position counts the extra codes so far (those not written yet
      // included), less a modifier that came before any of them.
      const std::size_t p =
          extra_started ? extra_.size() + (cur - extra_chars) - extra_prefix : cur;
      const unsigned offset = 0x8000u | static_cast<unsigned>(7 + 4 * p);
      unprint_.push_back(static_cast<std::uint8_t>(offset >> 8));
      unprint_.push_back(static_cast<std::uint8_t>(offset));
      unprint_.push_back(k_unprint_midfix);
      unprint_.push_back(unprintable);
    }
    if (kind == pk_international_ext)
      flags_.push_back((code >> 25) & 1 ? k_flag_code_set : k_flag_code_clear);
  }
  key_.push_back(k_end_text);

  while (!extra_.empty() && extra_.back() <= k_extra_placeholder)
    extra_.pop_back();
  key_.append(extra_.data(), extra_.size());
  const bool has_flags = !flags_.empty();
  if (has_flags || !unprint_.empty()) {
    key_.push_back(k_end_text);
    key_.push_back(k_end_text);
    if (has_flags) {
      while (!flags_.empty() && flags_.back() == k_flag_code_clear)
        flags_.pop_back();
      std::uint8_t byte = k_flag_code_start;
      int in_byte = 0;
      for (std::uint8_t f : flags_) {
        byte = static_cast<std::uint8_t>(byte | f << ((2 - in_byte) * 2));
        if (++in_byte == 3) {
          key_.push_back(byte);
          byte = k_flag_code_start;
          in_byte = 0;
        }
      }
      if (in_byte != 0)
        key_.push_back(byte);
      key_.append(k_flag_codes_suffix, sizeof k_flag_codes_suffix);
      if (!unprint_.empty())
        key_.push_back(k_flag_codes_unprint_suffix);
    }
    if (!unprint_.empty()) {
      key_.push_back(k_end_text);
      key_.append(unprint_.data(), unprint_.size());
    }
  }
  if (!ascending) {
    key_.push_back(0x00);
    invert_from(start);
  }
  key_.push_back(0x00);
}

}  // namespace jet
