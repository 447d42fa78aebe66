// sql_fk_parser: the foreign keys of an InnoDB table from its table-status
// comment, as servers before MySQL 5.1 list them.
//
// The comment is the table's free-space note followed by one clause per
// foreign key, separated by semicolons:
//   InnoDB free: 3072 kB; (`cust_id`) REFER `shop/customers`(`id`) ON DELETE CASCADE
// Each well-formed clause becomes a udb_relationship (child table = the
// parsed table, parent table = the referenced table without its database)
// that is added, under a generated name, to a relationship list unless an
// equal one is there already. Malformed clauses are skipped with a trace line;
// nothing here throws.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "udb/udb_relationship.h"

class sql_fk_parser {
 public:
  sql_fk_parser(std::string table_name, std::string_view comment);

  // Parses every piece of the comment but the first (the free-space note)
  // and adds the relationships found to the list.
  void do_parse(udb_relationships& relationships) const;

  // Appends the names between backquotes in text to columns (an unclosed
  // backquote at the end drops the name after it); returns true.
  static bool get_columns(std::string_view text, std::vector<std::string>& columns);

 private:
  std::string table_name_;
  std::vector<std::string> items_;
};

// The rules of a foreign key as InnoDB wrote them after the reference
// ("ON DELETE CASCADE ON UPDATE SET NULL"): RESTRICT, the default, is left out.
std::string sql_fk_rules(std::string_view delete_rule, std::string_view update_rule);
