// The exception family every failure of the programs travels in.
//
// tk_exception carries the text shown to the user, a code that the error-code
// map may turn into a better text, and a severity (its level) that tells the
// error handler how far the error reaches (tk_severity: reported, ends the
// conversion, internal).
// tk_final_exception stands outside the family: the wizard throws it after an
// error has been shown, to unwind a conversion without a second report.
#pragma once

#include <exception>
#include <string>

#include "tk/tk_severity.h"

class tk_exception : public std::exception {
 public:
  static constexpr const char* k_unknown = "Unknown exception";

  explicit tk_exception(tk_severity level = tk_severity::ends_conversion);
  tk_exception(const std::string& text, tk_severity level);
  tk_exception(const char* text, tk_severity level)
      : tk_exception(std::string(text ? text : ""), level) {}
  // message = format applied to the one string argument (printf style, %s).
  tk_exception(const char* format, const std::string& argument, tk_severity level);

  const char* what() const noexcept override { return message.c_str(); }

  std::string message;
  int code = 0;
  tk_severity level = tk_severity::ends_conversion;
  // A line shown after the message (also after the text the error-code map
  // gives for the code): what to try next.
  std::string note;
};

// A failed system call: code is errno, message the system's text for it.
class tk_exception_ex : public tk_exception {
 public:
  tk_exception_ex();                  // from the current errno
  explicit tk_exception_ex(int err);  // from a given errno value
};

// A failed internal check. The message hides the source location as hex digits
// ("Internal error: \ncode=" + hex of "file\line"), an internal error.
class tk_mail_assertion : public tk_exception {
 public:
  tk_mail_assertion(const char* file, int line);
};

class tk_final_exception : public std::exception {
 public:
  tk_final_exception();
  const char* what() const noexcept override { return "conversion stopped"; }
};

// Asks the program's entry point to end the process with `status` (-1 is the
// failure status; the system reports it as 255). Thrown instead of calling
// exit() where an error must end the program, so that the stack unwinds and
// every object opened on the way (a half-written destination, a connection) is
// released, and so that tests can observe the decision. It derives from
// nothing: guards that catch tk_exception or std::exception let it pass, and
// only the entry point catches it.
class tk_exit_request {
 public:
  explicit tk_exit_request(int status_) : status(status_) {}
  int status;
};

// The support address that receives bug reports and that the error texts name.
#define TK_SUPPORT_ADDRESS "support@corvanta.example"

// The stem of a source path ("src/tk/tk_file_name.cpp" -> "tk_file_name"), which is what
// an assertion reports as its file.
std::string tk_source_stem(const char* path);

#define TK_ASSERT(cond)                                                    \
  do {                                                                     \
    if (!(cond))                                                           \
      throw tk_mail_assertion(tk_source_stem(__FILE__).c_str(), __LINE__); \
  } while (0)

#define TK_FAIL() throw tk_mail_assertion(tk_source_stem(__FILE__).c_str(), __LINE__)
