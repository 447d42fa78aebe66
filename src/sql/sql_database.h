// sql_database: one database of the server, opened by sql_engine; and
// sql_tmp_recordset, the reader of a short statement's whole result.
//
// The database keeps the names of its tables (views included) as the server
// listed them when it was opened, and the foreign keys that its table readers
// find. It shares the engine's connection: every statement's result is read
// to its end before the next statement is sent, and while a table is being
// read (sql_recordset streams it) no other statement may run.
//
// On a server that describes its tables fully in information_schema (MariaDB
// from 10.2.7 on), what the table readers need to know of every table before
// its rows (column defaults, indexes, foreign keys) is read for the whole
// database by five statements when the first table is asked for, instead of
// by four or five statements per table: with hundreds of small tables those
// statements, not the rows, were what a conversion waited for. Reading the
// whole database costs the server more than asking about a few of its
// tables, though: a run that plans to read few tables of a large database
// (plan_tables) asks about each alone.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sql/sql_record.h"
#include "udb/udb_driver.h"

struct st_mysql;
struct st_mysql_res;
class sql_tmp_recordset;
class sql_counter;

// What the server said of one table before its rows were read, in the forms
// of the statements about the table alone: its columns in order, with their
// information_schema COLUMN_DEFAULT (none for NULL); its index columns in the
// order of SHOW INDEX; the comment of SHOW TABLE STATUS; its foreign-key
// columns by constraint name, then key order.
struct sql_table_metadata {
  struct column {
    std::string name;
    std::optional<std::string> default_text;
  };
  struct index_column {
    std::string index;
    std::string column;
    bool unique = false;
  };
  struct foreign_key_column {
    std::string constraint;
    std::string column;
    std::string parent_table;
    std::string parent_column;
    std::string delete_rule;
    std::string update_rule;
  };
  std::vector<column> columns;
  std::vector<index_column> index_columns;
  std::string status_comment;
  std::vector<foreign_key_column> foreign_keys;
};

class sql_database : public udb_database {
 public:
  // Reading the metadata of the whole database costs the server about as
  // much as asking about one table in this many alone: a run that plans to
  // read fewer tables than the database's count divided by it asks about
  // each table alone.
  static constexpr std::size_t k_tables_per_table_read = 40;

  // Lists the tables; throws sql_exception when the listing fails.
  sql_database(const std::string& name, st_mysql* handle, int mode);
  ~sql_database() override;

  // A new reader of the table (sql_recordset); a name not in the table list
  // is an internal error. Throws sql_exception when a statement fails.
  std::unique_ptr<udb_recordset> get_table(const std::string& name, int mode) override;
  // Runs one statement: its rows, or null when it gives no result set.
  // Throws sql_exception when the statement fails.
  std::unique_ptr<udb_recordset> query(const std::string& text) override;
  std::unique_ptr<sql_tmp_recordset> run_query(std::string_view text);

  // The MySQL side is never written: internal errors.
  std::unique_ptr<udb_recordset> create_table(const std::string& name, const udb_schema& schema,
                                              const udb_indexes& indexes) override;
  bool delete_tab(const std::string& name) override;

  st_mysql* handle() const { return handle_; }
  // A table's rows are being read on the stream's thread, which alone may
  // use the connection meanwhile: statements are refused as the client
  // library refuses them while a result is unread.
  void set_streaming(bool on) { streaming_ = on; }

  // The counter of table rows on a second connection (made on first use),
  // or null when the server gives none: the rows are then counted on the
  // main connection before they are read. One table at a time uses it.
  sql_counter* counter();

  // The number of tables the run is to read (the tables listed), when the
  // caller knows it; before the first table is asked for. Unknown (0): the
  // whole database is assumed. Fewer than the database's tables divided by
  // `tables_per_table_read` are each asked about alone.
  void plan_tables(std::size_t count, std::size_t tables_per_table_read = k_tables_per_table_read) {
    planned_tables_ = count;
    tables_per_table_read_ = tables_per_table_read;
  }

  // The table's metadata from the statements about the whole database (made
  // on first call), or null when the reader is to ask about the table alone:
  // an older server, few tables planned beside the database's
  // (k_tables_per_table_read), a table the statements did not list, a failed
  // statement, or a table forgotten since. Only while no table streams.
  const sql_table_metadata* metadata(const std::string& table);
  // Drops the table's metadata (its columns changed since it was read).
  void forget_metadata(const std::string& table) { metadata_.erase(table); }

 private:
  void read_metadata();

  st_mysql* handle_;
  std::size_t planned_tables_ = 0;
  std::size_t tables_per_table_read_ = k_tables_per_table_read;
  bool metadata_read_ = false;
  std::unordered_map<std::string, sql_table_metadata> metadata_;
  bool streaming_ = false;
  std::unique_ptr<sql_counter> counter_;
  bool counter_refused_ = false;
};

// Every row of one result, read when the reader is built; the result is then
// released and the reader no longer touches the connection.
class sql_tmp_recordset : public udb_recordset {
 public:
  // Takes the result (from mysql_use_result or mysql_store_result) and reads
  // it to its end. A failure while rows are fetched throws sql_exception.
  sql_tmp_recordset(st_mysql* handle, st_mysql_res* result);
  ~sql_tmp_recordset() override;

  void append_record(const udb_record& record) override;
  udb_record* get_record() override;
  bool is_eof() override { return cursor_ >= rows_.size(); }
  void move_next() override { ++cursor_; }
  void move_prev() override {}
  void move_first() override { cursor_ = 0; }

  // The text of field i of the current row ("" for an SQL NULL); a missing
  // field throws std::out_of_range.
  std::string text(std::size_t i) const;
  std::size_t column_count() const { return columns_.size(); }
  std::size_t field_count() const;

 private:
  std::uint32_t cursor_ = 0;
  std::vector<sql_column> columns_;
  std::vector<std::unique_ptr<sql_record>> rows_;
};
