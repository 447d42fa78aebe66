// A text handed to the engine: either no text at all (null) or a byte string
// (UTF-8), possibly empty. An empty text is not null.
#pragma once

#include <string>
#include <string_view>

class ole_bstr {
 public:
  ole_bstr() = default;
  explicit ole_bstr(const char* text) : null_(text == nullptr), text_(text ? text : "") {}
  explicit ole_bstr(std::string_view text) : null_(false), text_(text) {}
  virtual ~ole_bstr() = default;

  bool is_null() const { return null_; }
  const std::string& text() const { return text_; }
  // For a function that hands back a text: clears the holder and returns its
  // storage, which then counts as set.
  std::string& out() {
    null_ = false;
    text_.clear();
    return text_;
  }

 private:
  bool null_ = true;
  std::string text_;
};
