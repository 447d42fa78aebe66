/*
 * Loads code-to-text rows into a map when constructed and answers lookups, tracing each step; an
 * unknown code gives an empty string.
 */
#include "tk/tk_error_converter.h"

#include "tk/tk_exception.h"
#include "tk/tk_trace.h"

tk_error_converter::tk_error_converter(int count, const tk_error_row* rows) {
  tk_trace(2, "tk_error_converter::ctor (map size=%d)", count);
  load_map(count, rows);
}

void tk_error_converter::load_map(int count, const tk_error_row* rows) {
  tk_trace(2, "tk_error_converter::load_map (map size=%d)", count);
  TK_ASSERT(rows != nullptr && count >= 0);
  for (int i = 0; i < count; ++i) {
    TK_ASSERT(rows[i].text != nullptr);
    // emplace never overwrites, so a repeated code keeps the first text loaded, across separate
    // load_map calls too.
    messages_.emplace(rows[i].code, rows[i].text);  // keeps an existing code's text
  }
}

std::string tk_error_converter::convert(int code) const {
  tk_trace(2, "tk_error_converter::convert(%d)", code);
  auto it = messages_.find(code);
  if (it == messages_.end()) {
    tk_trace(1, "Error message not found!");
    return std::string();
  }
  tk_trace(1, "Error message has been found: %s", it->second.c_str());
  return it->second;
}
