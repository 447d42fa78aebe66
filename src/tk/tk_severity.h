// tk_severity: how far an error reaches, which decides what the error handler
// does with it. The numbers are those the programs have always used for an
// error's level (traces and messages show them): 0, 1, 2.
#pragma once

enum class tk_severity {
  reported = 0,         // reported; the user may skip it and the conversion goes on
  ends_conversion = 1,  // ends the current conversion
  internal = 2,         // internal error: reported as such, then the program ends
};

// The number of a severity, where one is shown.
constexpr int tk_severity_number(tk_severity severity) {
  return static_cast<int>(severity);
}
