/*
 * Converts text between UTF-8, UTF-16 and Windows-1252, and packs UTF-16 into the Jet 4 stored
 * form. UTF-8 is decoded through next_code_point, which rejects malformed, overlong and surrogate
 * sequences, and encoded through append_utf8. The 32-entry table for bytes 0x80..0x9F serves both
 * directions of Windows-1252. Jet 4 text stores either two bytes per unit or, after an FF FE
 * prefix, one byte per character, with zero bytes switching between the two modes on decode.
 */
#include "jet/text.h"

#include <cstring>

#include "jet/jet4_text.h"

namespace jet {

namespace {

// Windows-1252 bytes 0x80..0x9F; the five bytes the code page leaves
// undefined map to the C1 controls of the same value, as Windows does.
constexpr char16_t k_cp1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

int cp1252_byte_of(char32_t c) {
  // Bytes 0..0x7F and 0xA0..0xFF equal their code points; anything else is looked up in the table,
  // and -1 means no Windows-1252 byte holds it.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
    return static_cast<int>(c);
  for (int i = 0; i < 32; ++i)
    if (k_cp1252_high[i] == c)
      return 0x80 + i;
  return -1;
}

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i,
// or returns 0xFFFFFFFF on malformed input.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  // The lead byte gives the count n of continuation bytes (1 to 3) and its payload bits; a
  // continuation byte or 0xF8 and above in lead position fails at once. Example: C3 A9 gives n = 1
  // and c = 3 << 6 | 0x29 = 0xE9.
  int n;
  char32_t c;
  if ((b0 & 0xE0) == 0xC0) {
    n = 1;
    c = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 2;
    c = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 3;
    c = b0 & 0x07;
  } else {
    return 0xFFFFFFFF;
  }
  // All n continuation bytes must lie inside s. On any failure, i is left unchanged.
  if (i + n >= s.size())
    return 0xFFFFFFFF;
  for (int k = 1; k <= n; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80)
      return 0xFFFFFFFF;
    c = (c << 6) | (b & 0x3F);
  }
  // Reject overlong forms, surrogates and values past U+10FFFF.
  static constexpr char32_t k_min[4] = {0, 0x80, 0x800, 0x10000};
  if (c < k_min[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    return 0xFFFFFFFF;
  i += n + 1;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string utf8_of(char32_t c) {
  std::string s;
  append_utf8(s, c);
  return s;
}

bool utf8_to_cp1252(std::string_view utf8, std::string& out) {
  // Each input byte yields at most one output byte, so the buffer is sized to the input and
  // trimmed once at the end.
  out.resize(utf8.size());
  char* o = out.data();
  const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  std::size_t i = 0;
  bool exact = true;
  while (i < n) {
    if (in[i] < 0x80) {
      *o++ = static_cast<char>(in[i++]);
      continue;
    }
    const char32_t c = next_code_point(utf8, i);
    // A failed sequence leaves i where it was, so it is skipped one byte at a time, each byte
    // becoming '?'.
    if (c == 0xFFFFFFFF) {
      ++i;
      *o++ = '?';
      exact = false;
      continue;
    }
    if (c >= 0xA0 && c <= 0xFF) {
      *o++ = static_cast<char>(c);
      continue;
    }
    if (c >= 0x100) {
      // One look-up: the byte Windows gives, exact when the code page's
      // character at that byte is this one.
      const std::uint8_t byte = cp1252_best_fit(c);
      *o++ = static_cast<char>(byte);
      // exact stays true only when the byte is in 0x80..0x9F and the table maps that byte back to
      // c.
      if (!(byte >= 0x80 && byte < 0xA0 && k_cp1252_high[byte - 0x80] == c))
        exact = false;
      continue;
    }
    // Only U+0080..U+009F reach here. Those the table holds keep their own byte; the rest go to
    // the best-fit byte and clear exact.
    const int byte = cp1252_byte_of(c);  // U+0080..U+009F
    if (byte >= 0) {
      *o++ = static_cast<char>(byte);
    } else {
      *o++ = static_cast<char>(cp1252_best_fit(c));
      exact = false;
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return exact;
}

void cp1252_to_utf8(std::string_view cp1252, std::string& out) {
  out.clear();
  out.reserve(cp1252.size());
  for (char ch : cp1252) {
    auto b = static_cast<unsigned char>(ch);
    if (b < 0x80)
      out.push_back(ch);
    else if (b < 0xA0)
      append_utf8(out, k_cp1252_high[b - 0x80]);
    else
      append_utf8(out, b);
  }
}

bool utf8_to_utf16(std::string_view utf8, std::u16string& out) {
  // At most one code unit per byte; written in place, trimmed at the end.
  out.resize(utf8.size());
  char16_t* o = out.data();
  const auto* in = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t n = utf8.size();
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII, eight bytes at a time.
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, in + i, 8);
      // A set high bit in any of the eight bytes ends the fast path, and the byte-wise code below
      // takes over.
      if (w & 0x8080808080808080ull)
        break;
      for (int k = 0; k < 8; ++k)
        o[k] = in[i + k];
      o += 8;
      i += 8;
    }
    if (i >= n)
      break;
    if (in[i] < 0x80) {
      *o++ = in[i++];
      continue;
    }
    char32_t c = next_code_point(utf8, i);
    // Malformed input ends the conversion with false, leaving out partly written and untrimmed.
    if (c == 0xFFFFFFFF)
      return false;
    // Above U+FFFF, a surrogate pair is written. For U+1F600, 0xF600 gives 0xD800 + 0x3D = 0xD83D
    // and 0xDC00 + 0x200 = 0xDE00. Four input bytes yield two units, so the size bound holds.
    if (c >= 0x10000) {
      c -= 0x10000;
      *o++ = static_cast<char16_t>(0xD800 + (c >> 10));
      *o++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      *o++ = static_cast<char16_t>(c);
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return true;
}

void utf16_to_utf8(std::u16string_view s, std::string& out) {
  out.clear();
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // A high surrogate followed by a low one is combined into one code point; an unpaired
    // surrogate is written as its own 3-byte sequence.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    append_utf8(out, c);
  }
}

void encode_jet4_text(std::u16string_view text, bool may_compress, std::size_t max_compressed_chars,
                      std::string& out) {
  // Compression needs permission, more than 2 units, a length within max_compressed_chars (0
  // meaning no limit) and every unit in 1..0xFF. A zero unit would be read back as a mode switch.
  // Example: "abc" becomes FF FE 61 62 63, 5 bytes instead of 6.
  bool compress = may_compress && text.size() > 2 &&
                  (max_compressed_chars == 0 || text.size() <= max_compressed_chars);
  if (compress) {
    for (char16_t c : text) {
      if (c == 0 || c > 0xFF) {
        compress = false;
        break;
      }
    }
  }
  if (compress) {
    out.resize(2 + text.size());
    out[0] = static_cast<char>(0xFF);
    out[1] = static_cast<char>(0xFE);
    char* o = out.data() + 2;
    for (std::size_t i = 0; i < text.size(); ++i)
      o[i] = static_cast<char>(text[i]);
  } else {
    out.resize(2 * text.size());
    auto* o = reinterpret_cast<std::uint8_t*>(out.data());
    for (std::size_t i = 0; i < text.size(); ++i)
      put_u16(o + 2 * i, text[i]);
  }
}

void append_jet4_text(std::u16string_view text, bool may_compress, std::size_t max_compressed_chars,
                      bytes& out) {
  std::string enc;
  encode_jet4_text(text, may_compress, max_compressed_chars, enc);
  out.insert(out.end(), enc.begin(), enc.end());
}

bool append_jet4_text_after_bom(std::u16string_view text, bytes& out) {
  // The units follow FF FE 00, whose 00 switches decode_jet4_text to two-byte mode. A unit with a
  // zero low byte would be read as another switch, so such text is refused and nothing is
  // appended.
  for (char16_t c : text)
    if ((c & 0xFF) == 0)
      return false;
  std::size_t at = out.size();
  out.resize(at + 3 + 2 * text.size());
  out[at] = 0xFF;
  out[at + 1] = 0xFE;
  out[at + 2] = 0x00;
  for (std::size_t i = 0; i < text.size(); ++i)
    put_u16(&out[at + 3 + 2 * i], text[i]);
  return true;
}

void decode_jet4_text(const std::uint8_t* data, std::size_t size, std::u16string& out) {
  out.clear();
  // With the FF FE prefix, decoding starts in one-byte mode and each 0 byte flips the mode; a lone
  // byte left at the end in two-byte mode is dropped. Without the prefix, the data is read as
  // two-byte units and an odd last byte is ignored.
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    bool compressed = true;
    std::size_t i = 2;
    while (i < size) {
      if (data[i] == 0) {
        compressed = !compressed;
        ++i;
      } else if (compressed) {
        out.push_back(data[i]);
        ++i;
      } else {
        if (i + 1 >= size)
          break;
        out.push_back(static_cast<char16_t>(get_u16(data + i)));
        i += 2;
      }
    }
    return;
  }
  out.reserve(size / 2);
  for (std::size_t i = 0; i + 1 < size; i += 2)
    out.push_back(static_cast<char16_t>(get_u16(data + i)));
}

}  // namespace jet
