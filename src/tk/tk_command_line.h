// tk_cmdli: walks a program's arguments and classifies each one against a
// table of option prefixes.
//
// The table is an array of rows (identifier, prefix) ended by a row whose
// prefix is empty (or null). An argument matches the first row whose prefix it
// begins with (a plain prefix test, case-sensitive: "--helpme" matches
// "--help"); its value is the text after the prefix. An argument that matches
// no row gets the identifier -1, its whole text as value, and is counted as
// unrecognised (the first k_max_kept of them are kept).
//
//   tk_cmdli cl(argc, argv, options);
//   for (; cl.more(); cl.next()) { switch (cl.id()) { ... cl.value() ... } }
//
// next() and value() with no argument left are internal errors. The tokenizer
// traces nothing: values may be passwords.
#pragma once

#include <string>
#include <vector>

struct tk_cmdli_option {
  int id;
  const char* prefix;
};

class tk_cmdli {
 public:
  static constexpr int k_max_kept = 20;

  // argv[0] is the program name; the first argument classified is argv[1].
  tk_cmdli(int argc, const char* const* argv, const tk_cmdli_option* options);

  bool more() const { return remaining_ > 0; }
  void next();
  int id() const { return id_; }
  const std::string& value() const;
  // Position of the current argument in argv.
  int index() const { return index_; }

  int unrecognised_count() const { return unrecognised_count_; }
  const std::vector<std::string>& unrecognised() const { return unrecognised_; }

 private:
  void classify();

  const char* const* argv_;
  const tk_cmdli_option* options_;
  int index_ = 1;
  int remaining_ = 0;
  int id_ = -1;
  std::string value_;
  std::vector<std::string> unrecognised_;
  int unrecognised_count_ = 0;
};
