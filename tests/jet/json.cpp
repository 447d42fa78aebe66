#include "json.h"

#include <stdexcept>

namespace jet_test {

json::json() = default;
json::json(const json&) = default;
json::json(json&&) noexcept = default;
json& json::operator=(const json&) = default;
json& json::operator=(json&&) noexcept = default;
json::~json() = default;

namespace {

struct parser {
  std::string_view s;
  std::size_t at = 0;

  [[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("json: ") + what + " at " + std::to_string(at));
  }
  void ws() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\r' || s[at] == '\t'))
      ++at;
  }
  bool take(char c) {
    ws();
    if (at < s.size() && s[at] == c) {
      ++at;
      return true;
    }
    return false;
  }
  void append_utf8(std::string& out, unsigned c) {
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
  unsigned hex4() {
    if (at + 4 > s.size())
      fail("short escape");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s[at++];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<unsigned>(c - 'A' + 10);
      else
        fail("bad escape");
    }
    return v;
  }
  std::string string() {
    if (!take('"'))
      fail("string expected");
    std::string out;
    while (at < s.size() && s[at] != '"') {
      char c = s[at++];
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      char e = s[at++];
      switch (e) {
        case 'n':
          out.push_back('\n');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'u': {
          unsigned c1 = hex4();
          if (c1 >= 0xD800 && c1 <= 0xDBFF && at + 6 <= s.size() && s[at] == '\\' &&
              s[at + 1] == 'u') {
            at += 2;
            unsigned c2 = hex4();
            c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
          }
          append_utf8(out, c1);
          break;
        }
        default:
          out.push_back(e);
      }
    }
    if (at >= s.size())
      fail("unterminated string");
    ++at;
    return out;
  }
  json value() {
    ws();
    if (at >= s.size())
      fail("value expected");
    json v;
    char c = s[at];
    if (c == '{') {
      ++at;
      v.type = json::kind::object;
      if (take('}'))
        return v;
      do {
        std::string k = string();
        if (!take(':'))
          fail("colon expected");
        v.members.emplace_back(std::move(k), value());
      } while (take(','));
      if (!take('}'))
        fail("} expected");
    } else if (c == '[') {
      ++at;
      v.type = json::kind::array;
      if (take(']'))
        return v;
      do
        v.items.push_back(value());
      while (take(','));
      if (!take(']'))
        fail("] expected");
    } else if (c == '"') {
      v.type = json::kind::string;
      v.text = string();
    } else if (s.substr(at, 4) == "true") {
      at += 4;
      v.type = json::kind::boolean;
      v.boolean = true;
    } else if (s.substr(at, 5) == "false") {
      at += 5;
      v.type = json::kind::boolean;
    } else if (s.substr(at, 4) == "null") {
      at += 4;
    } else {
      std::size_t b = at;
      while (at < s.size() && (std::isdigit(static_cast<unsigned char>(s[at])) || s[at] == '-' ||
                               s[at] == '+' || s[at] == '.' || s[at] == 'e' || s[at] == 'E'))
        ++at;
      if (b == at)
        fail("unexpected character");
      v.type = json::kind::number;
      v.text = std::string(s.substr(b, at - b));
    }
    return v;
  }
};

void escape(const std::string& s, std::string& out) {
  out.push_back('"');
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
}

void dump_to(const json& v, std::string& out) {
  switch (v.type) {
    case json::kind::null:
      out += "null";
      break;
    case json::kind::boolean:
      out += v.boolean ? "true" : "false";
      break;
    case json::kind::number:
      out += v.text;
      break;
    case json::kind::string:
      escape(v.text, out);
      break;
    case json::kind::array:
      out.push_back('[');
      for (std::size_t i = 0; i < v.items.size(); ++i) {
        if (i)
          out.push_back(',');
        dump_to(v.items[i], out);
      }
      out.push_back(']');
      break;
    case json::kind::object:
      out.push_back('{');
      for (std::size_t i = 0; i < v.members.size(); ++i) {
        if (i)
          out.push_back(',');
        escape(v.members[i].first, out);
        out.push_back(':');
        dump_to(v.members[i].second, out);
      }
      out.push_back('}');
      break;
  }
}

}  // namespace

const json& json::operator[](std::string_view key) const {
  for (const auto& [k, v] : members)
    if (k == key)
      return v;
  throw std::runtime_error("json: no member " + std::string(key));
}

bool json::has(std::string_view key) const {
  for (const auto& [k, v] : members)
    if (k == key)
      return true;
  return false;
}

std::string json::dump() const {
  std::string out;
  dump_to(*this, out);
  return out;
}

json json::parse(std::string_view text) {
  parser p{text};
  json v = p.value();
  p.ws();
  if (p.at != text.size())
    p.fail("trailing text");
  return v;
}

}  // namespace jet_test
