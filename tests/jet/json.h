// A small JSON reader for the output of the test tools (mdb-reader's dump).
// Numbers keep their source text so that tests can compare them exactly.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace jet_test {

struct json {
  enum class kind { null, boolean, number, string, array, object };
  kind type = kind::null;
  bool boolean = false;
  std::string text;  // number (as written) or string
  std::vector<json> items;
  std::vector<std::pair<std::string, json>> members;

  // Defined where json is complete: a vector of pairs holding json cannot be
  // destroyed or copied inside the class's own definition (clang refuses).
  json();
  json(const json&);
  json(json&&) noexcept;
  json& operator=(const json&);
  json& operator=(json&&) noexcept;
  ~json();

  const json& operator[](std::string_view key) const;
  const json& operator[](std::size_t i) const { return items.at(i); }
  bool has(std::string_view key) const;
  std::size_t size() const { return type == kind::array ? items.size() : members.size(); }
  bool is_null() const { return type == kind::null; }
  // The value written back as compact JSON.
  std::string dump() const;

  static json parse(std::string_view text);
};

}  // namespace jet_test
