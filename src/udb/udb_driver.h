// The driver interfaces: an engine opens databases, a database lists and
// hands out tables, a recordset reads or appends the rows of one table.
//
// The conversion works only through these operations, so any source can be
// converted into any destination that implements them. Objects returned as
// std::unique_ptr belong to the caller; a recordset must be destroyed before
// the database that made it, a database before its engine. All objects of
// one conversion are used on one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "udb/udb_index.h"
#include "udb/udb_record.h"
#include "udb/udb_relationship.h"
#include "udb/udb_schema.h"

// Open-mode bits given to open_db and kept by a database.
inline constexpr int udb_mode_read_only = 1;
inline constexpr int udb_mode_existing = 8;  // an existing database whose tables may exist
inline constexpr int udb_mode_exclusive = 16;
// get_table: only the table's definition is wanted; a source may then leave
// its rows unsent until they are asked for.
inline constexpr int udb_mode_definition_only = 32;

// One table, opened for reading its rows or for appending rows.
//
// Reading: move_first(); then, while !is_eof(): get_record(), use the record,
// move_next(). The record belongs to the recordset and stays valid until the
// next move. The base class reads as an empty table and refuses appends.
class udb_recordset {
 public:
  explicit udb_recordset(std::string table_name);
  udb_recordset(const udb_recordset&) = delete;
  udb_recordset& operator=(const udb_recordset&) = delete;
  virtual ~udb_recordset();

  // Writes one row; the record's fields are in the order of the source
  // table's columns. The base class: internal error.
  virtual void append_record(const udb_record& record);
  // Called once the last record of a table was appended; may raise a
  // level-0 report about the records as a whole. Nothing in the base class.
  virtual void end_of_records() {}
  virtual udb_record* get_record();  // null in the base class
  virtual bool is_eof();             // true in the base class
  virtual void move_next() {}
  virtual void move_prev() {}
  virtual void move_first() {}

  const std::string& table_name() const { return table_name_; }
  // The number of rows the table held when it was opened. A source may
  // still be counting while its rows are already read: the call then waits
  // for the count, and throws what counting failed with.
  virtual std::uint32_t record_count() const { return record_count_; }
  // Whether record_count() answers without waiting.
  virtual bool record_count_known() const { return true; }
  const udb_schema& schema() const { return schema_; }
  const udb_indexes& indexes() const { return indexes_; }

  // What writing the table lost or changed and has not yet reported, one
  // sentence each (an index the destination cannot hold, values it stores
  // otherwise than they came), handed over once. The base class has none.
  virtual std::vector<std::string> take_reports() { return {}; }
  // The schema of the table whose records are appended, with the source's
  // type hints (a MySQL TIME is a time of day, not a date on day zero).
  virtual void set_source_schema(const udb_schema& /*source*/) {}

 protected:
  std::string table_name_;
  std::uint32_t record_count_ = 0;
  udb_schema schema_;
  udb_indexes indexes_;
};

// One open database with its list of tables.
class udb_database {
 public:
  // ignore_case: table names are compared without regard to letter case
  // (tk_compare_nocase), as both MySQL and Access drivers do.
  udb_database(std::string name, int mode, bool ignore_case = true);
  udb_database(const udb_database&) = delete;
  udb_database& operator=(const udb_database&) = delete;
  virtual ~udb_database();

  // Creates the table (name already validated for this database) with the
  // schema's columns and the given indexes, appends the name to the table
  // list and returns it open for append_record. A database opened with
  // udb_mode_existing opens an existing table of that name for appending
  // instead and ignores schema and indexes.
  virtual std::unique_ptr<udb_recordset> create_table(const std::string& name,
                                                      const udb_schema& schema,
                                                      const udb_indexes& indexes) = 0;
  // Deletes the table. The base class removes the name from the table list
  // (an internal error when it is not there); drivers delete the table first,
  // then call it.
  virtual bool delete_tab(const std::string& name);
  // Opens a table of the list; a name not in the list is an internal error.
  virtual std::unique_ptr<udb_recordset> get_table(const std::string& name, int mode) = 0;
  // Runs one statement; null when it gives no rows. The base class: internal
  // error (the database runs no free statements).
  virtual std::unique_ptr<udb_recordset> query(const std::string& text);
  // Creates the relationships in the database (their tables and columns
  // named as in the source; the database maps them to its own names).
  // Returns what it could not keep as declared, one (child table, sentence)
  // pair each. The base class does nothing.
  virtual std::vector<std::pair<std::string, std::string>> create_relationships(
      const udb_relationships& relationships);

  // Whether the table list holds the name.
  bool is_table_exist(std::string_view name) const;

  int mode() const { return mode_; }
  const std::string& name() const { return name_; }
  // The tables in the order the driver listed them; kept up to date by
  // create_table and delete_tab.
  const std::vector<std::string>& table_names() const { return table_names_; }
  udb_relationships& relationships() { return relationships_; }
  const udb_relationships& relationships() const { return relationships_; }
  // The relationships the database lost with the tables delete_tab deleted
  // (a relationship goes with either of its tables), named as in this
  // database, in the order they went. Drivers fill it; none in the base class.
  const udb_relationships& removed_relationships() const { return removed_relationships_; }

 protected:
  bool names_equal(std::string_view a, std::string_view b) const;

  int mode_;
  std::string name_;
  std::vector<std::string> table_names_;
  udb_relationships relationships_;
  udb_relationships removed_relationships_;
  bool ignore_case_;
};

// A driver's entry point.
class udb_engine {
 public:
  udb_engine() = default;
  udb_engine(const udb_engine&) = delete;
  udb_engine& operator=(const udb_engine&) = delete;
  virtual ~udb_engine();

  virtual std::unique_ptr<udb_database> create_db(const std::string& name) = 0;
  virtual std::unique_ptr<udb_database> open_db(const std::string& name, int mode,
                                                const std::string& password) = 0;
  // For databases that are files: deletes the file (true), or throws
  // tk_exception_ex with the system's error.
  virtual bool db_delete(const std::string& name);
  // For databases that are files: whether a readable file of that name exists.
  virtual bool is_db_exist(const std::string& name);
};
