// The builders of a new Access table's definition.
//
// dao_database::create_table hands the source table's schema and index list
// to two builders before the table is added to the database:
// dao_schema_initializer gives every column its Access name (repairing the
// names Access refuses) and adds one field per column; dao_indexes_initializer
// picks the indexes Access can hold (at most 10 fields each, no Memo or binary
// field, at most 32 per table), names them and adds them. Both live only for
// that call; nothing reaches the database before both have finished, so a
// failure leaves no table behind.
#pragma once

#include <string>
#include <vector>

#include "dao/dao_validator.h"
#include "udb/udb_index.h"
#include "udb/udb_schema.h"

namespace jet {
class table_def;
}

class dao_schema_initializer {
 public:
  // Resolves the column names: a name the validator accepts stays, any other
  // is repaired and recorded in the name map.
  // `code_page_names`: see dao_validator. `exact_int64`: 64-bit integer
  // columns become Decimal fields (Access 2000), see get_dao_type.
  dao_schema_initializer(const udb_schema& source, bool code_page_names, bool exact_int64 = false);

  // Adds the fields to the new table's definition: type, size, Required,
  // AllowZeroLength, default value and the counter attribute.
  void initialize(jet::table_def& table);

  // The source columns with their Access names, in source order.
  const udb_schema& schema() const { return schema_; }
  // Source column name -> Access name, for every renamed column.
  const t_names_map& names_map() const { return validator_.names_map; }

 private:
  udb_schema schema_;
  dao_fn_validator validator_;
  bool exact_int64_;
};

class dao_indexes_initializer {
 public:
  // Selects and names the indexes; field names are translated through the
  // schema initializer's name map.
  dao_indexes_initializer(const dao_schema_initializer& schema, const udb_indexes& source,
                          bool code_page_names);

  void initialize(jet::table_def& table);

  // The indexes to create, with their Access names and field names.
  const std::vector<udb_index>& indexes() const { return indexes_; }
  // One sentence per source index left out, naming it and saying why.
  const std::vector<std::string>& dropped() const { return dropped_; }

 private:
  const udb_schema& schema_;
  std::vector<udb_index> indexes_;
  std::vector<std::string> dropped_;
  dao_in_validator validator_;
};
