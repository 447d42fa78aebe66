#include "udb/udb_validator.h"

#include <cstdio>

#include "tk/tk_exception.h"
#include "tk/tk_trace.h"

namespace {

// Characters (UTF-8 code points) in the text: every byte that does not
// continue a sequence starts one.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (char c : s)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
      ++n;
  return n;
}

// The first count characters of s.
void cut_chars(std::string& s, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (seen == count) {
        s.resize(i);
        return;
      }
      ++seen;
    }
  }
}

}  // namespace

udb_validator::udb_validator(std::uint32_t max_length) : max_length_(max_length) {
  tk_trace(2, "udb_validator::ctor");
}

udb_validator::~udb_validator() = default;

bool udb_validator::is_acceptable(std::string_view name) const {
  tk_trace(1, "udb_validator::is_acceptable(%.*s)", static_cast<int>(name.size()), name.data());
  if (max_length_ != 0 && char_count(name) > max_length_) {
    tk_trace(1, "The name is too long");
    return false;
  }
  if (reserved_words_.find(name) != reserved_words_.end())
    return false;
  for (char c : invalid_chars_)
    if (name.find(c) != std::string_view::npos)
      return false;
  return true;
}

bool udb_validator::is_duplicated(std::string_view name) const {
  tk_trace(1, "udb_validator::is_duplicated(%.*s)", static_cast<int>(name.size()), name.data());
  return names_in_use_.find(name) != names_in_use_.end();
}

std::string udb_validator::get_safe_name(std::string_view name) const {
  tk_trace(1, "udb_validator::get_safe_name(%.*s)", static_cast<int>(name.size()), name.data());
  const std::size_t limit = max_length_;
  std::string s(name);
  if (limit != 0 && char_count(s) > limit)
    cut_chars(s, limit - 1);
  for (char& c : s)
    for (char bad : invalid_chars_)
      if (c == bad)
        c = '_';
  if (is_acceptable(s) && !is_duplicated(s))
    return s;
  if (limit != 0 && char_count(s) + 5 > limit)
    cut_chars(s, limit > 6 ? limit - 6 : 0);
  const std::size_t base = s.size();
  char digits[8];
  for (int i = 0; i < 100000; ++i) {
    std::snprintf(digits, sizeof digits, "%05d", i);
    s.resize(base);
    s += digits;
    if (is_acceptable(s) && !is_duplicated(s))
      return s;
  }
  TK_FAIL();
}

void t_names_map::add(std::string source, std::string generated) {
  tk_trace(1, "t_names_map::add(%s,%s)", source.c_str(), generated.c_str());
  pairs_.emplace(std::move(source), std::move(generated));
}

std::string t_names_map::get_mapped_name(std::string_view name, bool exact) const {
  tk_trace(1, "t_names_map::get_mapped_name(%.*s)", static_cast<int>(name.size()), name.data());
  if (exact) {
    auto it = pairs_.find(name);
    if (it != pairs_.end()) {
      tk_trace(1, "Got mapped name: %s", it->second.c_str());
      return it->second;
    }
    return std::string(name);
  }
  for (const auto& [source, generated] : pairs_) {
    if (tk_equal_nocase(source, name)) {
      tk_trace(1, "Got mapped name: %s", generated.c_str());
      return generated;
    }
  }
  return std::string(name);
}
