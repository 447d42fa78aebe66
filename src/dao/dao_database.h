// An Access database seen as a udb_database: its table list, creating,
// opening for appending and deleting tables.
//
// Made by dao_engine only. The database is built in a temporary file (see
// dao_temp_file.h); commit() closes it and puts it in the destination's place.
// A database destroyed without commit() leaves the destination untouched and
// no file behind. Recordsets it hands out must be destroyed before it. Every
// failure of the Jet engine is raised as a dao_exception (level 0) with Jet's
// number and text. One thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tk/tk_utils.h"
#include "udb/udb_driver.h"
#include "udb/udb_validator.h"

namespace jet {
class database;
class table_def;
}  // namespace jet
class dao_temp_file;

class dao_database : public udb_database {
 public:
  // `name` is the destination path; `file` the temporary file the Jet
  // database `db` lives in.
  dao_database(std::string name, std::unique_ptr<jet::database> db,
               std::unique_ptr<dao_temp_file> file, int mode);
  ~dao_database() override;

  // Creates the table (columns, indexes) and opens it for appending; in a
  // database opened with mode bit 8 an existing table is opened for
  // appending instead, its definition untouched.
  std::unique_ptr<udb_recordset> create_table(const std::string& name, const udb_schema& schema,
                                              const udb_indexes& indexes) override;
  bool delete_tab(const std::string& name) override;
  // Opens a table of the list: read-only when mode bit 1 is set, otherwise
  // for appending; null for a linked or system table.
  std::unique_ptr<udb_recordset> get_table(const std::string& name, int mode) override;

  // Creates the relationships between tables created through this object
  // (tables and columns named as in the source: their Access names are
  // looked up). Each is written with referential integrity when Access can
  // enforce it, its ON DELETE / ON UPDATE CASCADE as cascades and ON DELETE
  // SET NULL as "cascade to Null" (Access 2000 only); otherwise it is written
  // without integrity or without the rule, and a sentence says so. Names:
  // Access's own default, the referenced table's name followed by the
  // referencing table's, numbered from 1 when taken.
  std::vector<std::pair<std::string, std::string>> create_relationships(
      const udb_relationships& relationships) override;

  // Writes everything, closes the database and puts its file in the
  // destination's place. Failures raise a level-1 tk_exception (a Jet error
  // while writing, or the system's error while renaming); the destination is
  // then unchanged. Once committed, the database accepts no further calls.
  void commit();
  bool committed() const;

  jet::database& jet_database() { return *db_; }
  // True for an Access 95/97 database, whose names are code-page 1252 text
  // (see dao_validator).
  bool code_page_names() const;

 private:
  std::unique_ptr<jet::database> db_;
  std::unique_ptr<dao_temp_file> file_;
  // The first failure to write a table when its recordset closed (a full
  // disk, say): the database is then not committed.
  std::string close_failure_;
  // The tables created through this object: their columns' Access names
  // where the source names were repaired.
  std::map<std::string, t_names_map, tk_less_nocase> created_;
};
