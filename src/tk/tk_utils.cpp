#include "tk/tk_utils.h"

#include <unicode/uchar.h>

#include <cstdio>

#include "tk/tk_exception.h"

namespace {

constexpr char32_t k_invalid_base = 0x110000;  // invalid byte b decodes as k_invalid_base + b

bool is_cont(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Decodes the code point at text[i] and moves i past it. A byte that does not
// start a well-formed sequence (overlong forms, surrogates and values above
// U+10FFFF are not well-formed) decodes as k_invalid_base + byte and moves i
// by one.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const unsigned char b0 = s[i];
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  auto invalid = [&]() {
    ++i;
    return static_cast<char32_t>(k_invalid_base + b0);
  };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (i + 1 >= n || !is_cont(s[i + 1]))
      return invalid();
    char32_t c = (char32_t(b0 & 0x1F) << 6) | (s[i + 1] & 0x3F);
    i += 2;
    return c;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (i + 2 >= n)
      return invalid();
    const unsigned char b1 = s[i + 1];
    const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    if (b1 < lo || b1 > hi || !is_cont(s[i + 2]))
      return invalid();
    char32_t c = (char32_t(b0 & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | (s[i + 2] & 0x3F);
    i += 3;
    return c;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (i + 3 >= n)
      return invalid();
    const unsigned char b1 = s[i + 1];
    const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (b1 < lo || b1 > hi || !is_cont(s[i + 2]) || !is_cont(s[i + 3]))
      return invalid();
    char32_t c = (char32_t(b0 & 0x07) << 18) | (char32_t(b1 & 0x3F) << 12) |
                 (char32_t(s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
    i += 4;
    return c;
  }
  return invalid();
}

char32_t fold(char32_t c) {
  if (c < 0x80)
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c >= k_invalid_base)
    return c;
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT));
}

}  // namespace

void tk_append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string tk_rtrim(std::string_view text) {
  std::size_t end = text.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string tk_ltrim(std::string_view text) {
  std::size_t begin = text.find_first_not_of(' ');
  return begin == std::string_view::npos ? std::string() : std::string(text.substr(begin));
}

std::string tk_trim(std::string_view text) {
  std::size_t end = text.find_last_not_of(' ');
  if (end == std::string_view::npos)
    return std::string();
  std::size_t begin = text.find_first_not_of(' ');
  return std::string(text.substr(begin, end + 1 - begin));
}

std::vector<std::string> tk_split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  if (text.empty())
    return pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t pos = text.find(separator, start);
    if (pos == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, pos - start));
    start = pos + 1;
  }
}

int tk_compare_nocase(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    if ((ca | cb) < 0x80) {
      // Both ASCII: fold A-Z only. (A non-ASCII character may fold into ASCII,
      // such as the Kelvin sign into k, so mixed pairs take the general path.)
      const unsigned fa = (ca >= 'A' && ca <= 'Z') ? ca + 32u : ca;
      const unsigned fb = (cb >= 'A' && cb <= 'Z') ? cb + 32u : cb;
      if (fa != fb)
        return fa < fb ? -1 : 1;
      ++i;
      ++j;
      continue;
    }
    const char32_t fa = fold(next_code_point(a, i));
    const char32_t fb = fold(next_code_point(b, j));
    if (fa != fb)
      return fa < fb ? -1 : 1;
  }
  if (i < a.size())
    return 1;
  if (j < b.size())
    return -1;
  return 0;
}

std::string tk_fold_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    const char32_t c = next_code_point(text, i);
    if (c >= k_invalid_base)
      out += text[start];
    else
      tk_append_utf8(out, fold(c));
  }
  return out;
}

bool tk_to_wide(std::string_view text, std::u16string& out) {
  out.clear();
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t c = next_code_point(text, i);
    if (c >= k_invalid_base) {
      out.clear();
      return false;
    }
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      const char32_t v = c - 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    }
  }
  return true;
}

bool tk_to_narrow(std::u16string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) {
        out.clear();
        return false;
      }
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      out.clear();
      return false;
    }
    tk_append_utf8(out, c);
  }
  return true;
}

void tk_bin_to_hex(std::size_t count, const void* bytes, char* out) {
  TK_ASSERT(out != nullptr);
  static const char digits[] = "0123456789ABCDEF";
  const auto* p = static_cast<const unsigned char*>(bytes);
  for (std::size_t k = 0; k < count; ++k) {
    *out++ = digits[p[k] >> 4];
    *out++ = digits[p[k] & 15];
  }
  *out = '\0';
}

std::string tk_bin_to_hex(const void* bytes, std::size_t count) {
  std::string out(2 * count + 1, '\0');
  tk_bin_to_hex(count, bytes, out.data());
  out.resize(2 * count);
  return out;
}

namespace {

// The length of the valid UTF-8 sequence at the start of `s` (shortest form,
// no surrogates, at most U+10FFFF), or 0.
std::size_t utf8_sequence_length(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  std::size_t n;
  unsigned min;
  unsigned code;
  if (c < 0x80)
    return 1;
  if ((c & 0xE0) == 0xC0) {
    n = 2, min = 0x80, code = c & 0x1Fu;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, min = 0x800, code = c & 0x0Fu;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, min = 0x10000, code = c & 0x07u;
  } else {
    return 0;
  }
  if (s.size() < n)
    return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80)
      return 0;
    code = (code << 6) | (b(i) & 0x3Fu);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return n;
}

}  // namespace

std::string tk_printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto escape = [&](unsigned char byte) {
    char buf[5];
    std::snprintf(buf, sizeof buf, "\\x%02X", byte);
    out += buf;
  };
  while (!text.empty()) {
    const std::size_t n = utf8_sequence_length(text);
    const auto first = static_cast<unsigned char>(text[0]);
    const bool c1 = n == 2 && first == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0;
    if (n == 0 || first < 0x20 || first == 0x7F || c1) {
      if (c1) {
        escape(first);
        escape(static_cast<unsigned char>(text[1]));
      } else {
        escape(first);
      }
      text.remove_prefix(c1 ? 2 : 1);
      continue;
    }
    out.append(text.substr(0, n));
    text.remove_prefix(n);
  }
  return out;
}
