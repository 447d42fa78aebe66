// Name validation for a destination database, and maps from source names to
// the names generated for them.
//
// A validator says whether a name is acceptable unchanged and, when it is not,
// makes a safe one: invalid characters become '_', the name is cut to the
// length limit, and a five-digit number is appended until the result is
// acceptable and not in use. Destination drivers derive one validator per
// kind of name, adding their own rules in is_acceptable and preparing the
// name in get_safe_name before calling the base. All comparisons of names are
// case-insensitive (tk_compare_nocase); lengths count characters (UTF-8 code
// points), and names are only cut between characters.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tk/tk_utils.h"

class udb_validator {
 public:
  // max_length 0: no limit.
  explicit udb_validator(std::uint32_t max_length = 0);
  virtual ~udb_validator();

  // Not too long, not a reserved word, no invalid character. (The empty name
  // passes the base rules.)
  virtual bool is_acceptable(std::string_view name) const;
  // Equal to a name in use.
  virtual bool is_duplicated(std::string_view name) const;
  // An acceptable, unused name made from name: cut to max_length - 1
  // characters, invalid characters replaced by '_'; if that is still refused,
  // the first of base + "00000" .. base + "99999" that is accepted (base cut to
  // max_length - 6 characters when longer than max_length - 5). All 100,000
  // refused is an internal error. The result is not remembered: the caller
  // adds it to the names in use or the reserved words.
  virtual std::string get_safe_name(std::string_view name) const;

  void add_invalid_char(char c) { invalid_chars_.push_back(c); }
  void add_reserved_word(std::string word) { reserved_words_.insert(std::move(word)); }
  void add_name_in_use(std::string name) { names_in_use_.insert(std::move(name)); }

  std::uint32_t max_length() const { return max_length_; }

 protected:
  std::uint32_t max_length_;
  std::vector<char> invalid_chars_;
  std::set<std::string, tk_less_nocase> reserved_words_;
  std::set<std::string, tk_less_nocase> names_in_use_;
};

// Source name -> generated name, ordered by the source name's bytes.
class t_names_map {
 public:
  // Keeps the first pair added for a source name (exact bytes).
  void add(std::string source, std::string generated);
  // The generated name of the first pair whose source name equals name
  // (exactly, or case-insensitively when exact is false, walking the pairs in
  // byte order); name itself when there is none.
  std::string get_mapped_name(std::string_view name, bool exact) const;

  std::size_t size() const { return pairs_.size(); }
  bool empty() const { return pairs_.empty(); }

 private:
  std::map<std::string, std::string, std::less<>> pairs_;
};
