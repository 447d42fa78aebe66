/*
 * Builds the exception messages so that each constructor ends with a non-empty message, falling
 * back to k_unknown when the given or formatted text is empty.
 */
#include "tk/tk_exception.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tk/tk_trace.h"

tk_exception::tk_exception(tk_severity level_) : message(k_unknown), level(level_) {}

tk_exception::tk_exception(const std::string& text, tk_severity level_)
    : message(text.empty() ? std::string(k_unknown) : text), level(level_) {}

tk_exception::tk_exception(const char* format, const std::string& argument, tk_severity level_)
    : level(level_) {
  std::vector<char> buffer(65536);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // A null format prints the argument as it is; output longer than the 64 KiB buffer is cut by
  // snprintf.
  int n = std::snprintf(buffer.data(), buffer.size(), format ? format : "%s", argument.c_str());
#pragma GCC diagnostic pop
  // A negative return, an encoding error, leaves the message empty, and k_unknown replaces it
  // below.
  message = n > 0 ? std::string(buffer.data()) : std::string();
  if (message.empty())
    message = k_unknown;
}

tk_exception_ex::tk_exception_ex() : tk_exception_ex(errno) {}

tk_exception_ex::tk_exception_ex(int err) : tk_exception(tk_severity::ends_conversion) {
  tk_trace(2, "tk_exception_ex::ctor");
  code = err;
  // errno 0, or an empty system text, keeps the k_unknown message set by the base.
  const char* text = err != 0 ? std::strerror(err) : nullptr;
  if (text != nullptr && *text != '\0') {
    message = text;
    tk_trace(2, "errno: %s", text);
  }
}

tk_mail_assertion::tk_mail_assertion(const char* file, int line)
    : tk_exception(tk_severity::internal) {
  char location[512];
  std::snprintf(location, sizeof location, "%s\\%d", file ? file : "", line);
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // Each byte becomes two lowercase hex digits, high nibble first: 'A' (0x41) gives "41".
  for (const char* p = location; *p != '\0'; ++p) {
    auto c = static_cast<unsigned char>(*p);
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  message = "Internal error: \ncode=" + hex;
  tk_trace(2, "tk_mail_assertion::ctor(%s)", file ? file : "");
}

tk_final_exception::tk_final_exception() {
  tk_trace(2, "tk_final_exception::ctor");
}

// Keeps the last component after '/' or '\\' and cuts it at its first dot: "a/b.tar.gz" gives "b".
std::string tk_source_stem(const char* path) {
  std::string s = path ? path : "";
  auto slash = s.find_last_of("/\\");
  if (slash != std::string::npos)
    s.erase(0, slash + 1);
  auto dot = s.find('.');
  if (dot != std::string::npos)
    s.erase(dot);
  return s;
}
