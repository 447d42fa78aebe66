// Name validators of the Access side.
//
// Before a table, column or index is created in an Access database its name
// passes one of these validators: a name Access accepts stays as it is, any
// other becomes an acceptable name that no other object of the same kind has.
// Access refuses an empty name, a name that begins or ends with a blank and a
// name holding one of ` ! [ ] . ; every other character is kept. An Access
// 95/97 database holds names in code page 1252: there a name with a character
// the code page lacks is first converted as Windows converts it (its best
// fit, else '?', see jet::cp1252_best_fit). Names of any length pass here (the Jet
// engine refuses what is too long when the object is created). The caller
// adds every name it assigns to the reserved words, and every generated name
// to the names in use, so a later object can never receive the same name; the
// validator itself remembers nothing of its answers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "udb/udb_index.h"
#include "udb/udb_schema.h"
#include "udb/udb_validator.h"

class dao_validator : public udb_validator {
 public:
  // `code_page_names`: the database keeps names in code page 1252 (Jet 3).
  explicit dao_validator(bool code_page_names = false);

  // Not empty, no blank at either end, every character in the code page
  // (code-page names), then the base rules (reserved words, forbidden
  // characters).
  bool is_acceptable(std::string_view name) const override;
  // Code-page names converted to the code page, blanks removed at both ends,
  // then the base repair: forbidden characters become '_', and "%s%05d" numbering while
  // the result is refused or in use.
  std::string get_safe_name(std::string_view name) const override;

  // Source name -> generated name of every renamed object (filled by the
  // caller; the index builder reads the column map).
  t_names_map names_map;

 private:
  bool code_page_names_;
};

// Column names: the source schema's columns are the names in use.
class dao_fn_validator : public dao_validator {
 public:
  dao_fn_validator(const udb_schema& schema, bool code_page_names);
};

// Index names: the source table's index names are the names in use.
class dao_in_validator : public dao_validator {
 public:
  dao_in_validator(const udb_indexes& indexes, bool code_page_names);
};

// Table names: the tables being converted and the tables already in the
// destination are the names in use.
class dao_tn_validator : public dao_validator {
 public:
  dao_tn_validator(const std::vector<std::string>& first, const std::vector<std::string>& second,
                   bool code_page_names);
};
