// The error handler and the conversion bracket.
//
// Every error of a conversion ends up in the program's one error_handler (a
// tk_singleton, created first in the entry point and destroyed last). It turns
// a tk_exception into the text the user reads: the context (table, record),
// then the error-code map's text for the exception's code or, when the map has
// none, the exception's own message, on one line. Each program shows it its own
// way (console_error_handler prints; the wizard has a dialog variant) and
// decides from the severity (tk_severity; its number is the error's level)
// whether the conversion goes on:
//   reported (0)         handle() returns, the caller goes on;
//   ends_conversion (1)  the conversion ends;
//   internal (2)         internal error: the program ends.
// The handler ends the program by throwing tk_exit_request, never by exit(), so
// that whatever the conversion has open is released on the way out; callers'
// guards catch tk_exception and std::exception only and let it pass.
// Not locked: one conversion at a time uses it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#include "tk/tk_error_converter.h"
#include "tk/tk_exception.h"
#include "tk/tk_singleton.h"

// The texts for the Access engine's error numbers (0x10000 + number) and for
// MySQL's (0x400000 + number). Both programs load both tables.
std::span<const tk_error_row> access_error_rows();
std::span<const tk_error_row> mysql_error_rows();

class error_handler : public tk_singleton<error_handler> {
 public:
  error_handler(int count, const tk_error_row* rows);
  virtual ~error_handler();

  void load_err_map(int count, const tk_error_row* rows);

  void set_context(std::string text) { context_ = std::move(text); }
  // Context "<table>, record #<number>".
  void set_record_context(const std::string& table, std::uint32_t number);
  const std::string& context() const { return context_; }

  // The message of an exception of level 0 or 1, as every program shows it:
  // "<context>: " (when there is a context), then the mapped text or the
  // exception's own, with each line feed replaced by a blank.
  std::string compose_message(const tk_exception& e) const;

  // Reports one exception. `outer` is true where the caller ends the
  // conversion anyway (the conversion's outermost guard). Returns when the
  // caller may go on; otherwise throws (see the file comment).
  virtual void handle(const tk_exception& e, bool outer) = 0;

  // Wizard only: set once the user asked to see no more error dialogs.
  bool dont_show_again = false;

 protected:
  std::string context_;
  tk_error_converter map_;
};

// The agent's handler: prints on `out` (the standard output) and ends the
// program with status -1 on errors of level 1 and 2.
class console_error_handler : public error_handler {
 public:
  // Loads the Access rows, then the MySQL rows.
  explicit console_error_handler(std::FILE* out = stdout);

  void handle(const tk_exception& e, bool outer) override;

 private:
  std::FILE* out_;
};

// The conversion bracket: lives exactly as long as one conversion. Its end
// sets the converter's `done` flag, the last thing a conversion changes, and
// both ends write the start and end time to the trace.
class init_conversion {
 public:
  explicit init_conversion(std::atomic<bool>& done);
  ~init_conversion();
  init_conversion(const init_conversion&) = delete;
  init_conversion& operator=(const init_conversion&) = delete;

 private:
  std::atomic<bool>& done_;
};
