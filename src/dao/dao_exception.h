// The error every failed call of the Access destination driver raises.
//
// Level 0: the user may skip it (a refused record, a table that cannot be
// written). The code is 0x10000 plus the engine's error number (error 3022,
// a duplicate key, gives 0x10BCE), which is how the error handler finds the
// program's own text for it; the message is the engine's description.
#pragma once

#include <string>

#include "jet/error.h"
#include "tk/tk_exception.h"

class dao_exception : public tk_exception {
 public:
  static constexpr int k_code_base = 0x10000;

  dao_exception(const std::string& description, int error_number) : tk_exception(description, 0) {
    code = k_code_base | (error_number & 0xFFFF);
  }

  // A failure of the Jet engine, with its number and description (what DAO
  // reports as the first entry of its Errors collection). A disk error (a
  // full disk, a failed write) ends the conversion (level 1): no later record
  // could be stored either, and the destination must stay as it was. So does
  // a destination found damaged (3049): nothing is written into it.
  explicit dao_exception(const jet::error& e) : dao_exception(e.description(), e.number()) {
    if (e.number() == jet::err::disk_io || e.number() == jet::err::cannot_open_database)
      level = 1;
  }

  // The engine's error number (3022, 3047, ...).
  int error_number() const { return code & 0xFFFF; }
};
