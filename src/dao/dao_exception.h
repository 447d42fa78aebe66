// The error every failed call of the Access destination driver raises.
//
// Level 0: the user may skip it (a refused record, a table that cannot be
// written). The code is 0x10000 plus the engine's error number (error 3022,
// a duplicate key, gives 0x10BCE), which is how the error handler finds the
// program's own text for it; the message is the engine's description.
#pragma once

#include <cstdint>
#include <string>

#include "jet/error.h"
#include "tk/tk_exception.h"

class dao_exception : public tk_exception {
 public:
  static constexpr int k_code_base = 0x10000;

  dao_exception(const std::string& description, int error_number)
      : tk_exception(description, tk_severity::reported) {
    code = k_code_base | (error_number & 0xFFFF);
  }

  // A failure of the Jet engine, with its number and description (what DAO
  // reports as the first entry of its Errors collection). A disk error (a
  // full disk, a failed write) ends the conversion (level 1): no later record
  // could be stored either, and the destination must stay as it was. So does
  // a destination found damaged (3049): nothing is written into it.
  explicit dao_exception(const jet::error& e) : dao_exception(e.description(), e.number()) {
    if (e.number() == jet::err::disk_io || e.number() == jet::err::cannot_open_database)
      level = tk_severity::ends_conversion;
  }

  // The database would pass its format's size limit: no later record or
  // table would fit either, so the conversion ends (level 1) and the
  // destination stays as it was. The text names the limit and what the user
  // can do instead.
  explicit dao_exception(const jet::size_limit_error& e)
      : dao_exception(size_limit_text(e.limit_bytes()), e.number()) {
    level = tk_severity::ends_conversion;
  }
  static std::string size_limit_text(std::uint64_t limit_bytes) {
    const std::uint64_t mib = limit_bytes / (1024 * 1024);
    const std::string limit = mib >= 1024 && mib % 1024 == 0 ? std::to_string(mib / 1024) + " GB"
                                                             : std::to_string(mib) + " MB";
    return "The database would grow past the size limit of its format (" + limit +
           "): the conversion stops here and the destination is left as it was. Convert fewer "
           "tables (a table list), only the table definitions, or, from an Access 95/97 "
           "database (1 GB at most), into the Access 2000 format (2 GB at most).";
  }

  // The temporary file of index entries could not be written: the run ends
  // as for the database file, and the message names the folder.
  explicit dao_exception(const jet::temp_file_error& e)
      : dao_exception(e.description() + " " + e.detail(), e.number()) {
    level = tk_severity::ends_conversion;
  }

  // The engine's error number (3022, 3047, ...).
  int error_number() const { return code & 0xFFFF; }
};
