// sql_database: one database of the server, opened by sql_engine; and
// sql_tmp_recordset, the reader of a short statement's whole result.
//
// The database keeps the names of its tables (views included) as the server
// listed them when it was opened, and the foreign keys that its table readers
// find. It shares the engine's connection: every statement's result is read
// to its end before the next statement is sent, and while a table is being
// read (sql_recordset streams it) no other statement may run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sql/sql_record.h"
#include "udb/udb_db.h"

struct st_mysql;
struct st_mysql_res;
class sql_tmp_recordset;
class sql_counter;

class sql_database : public udb_database {
 public:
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

 private:
  st_mysql* handle_;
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
