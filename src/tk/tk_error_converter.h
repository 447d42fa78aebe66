// tk_error_converter: a map from error codes to the texts shown to the user.
//
// Drivers put their own error numbers in tk_exception::code (0x10000 plus the
// Access engine's number, 0x400000 plus the MySQL number). Before an error is
// shown, the error handler asks this map for a better text; an empty answer
// means "none", and the exception's own message is shown instead.
// Rows are only ever added; a code already present keeps its first text.
// Not locked: filled at start-up, then only read.
#pragma once

#include <map>
#include <string>

struct tk_error_row {
  int code;
  const char* text;
};

class tk_error_converter {
 public:
  // Loads `count` rows; a null `rows` is an internal error, also when count is 0.
  tk_error_converter(int count, const tk_error_row* rows);

  void load_map(int count, const tk_error_row* rows);

  // The text for `code`, or the empty string when the map has none.
  std::string convert(int code) const;

 private:
  std::map<int, std::string> messages_;
};
