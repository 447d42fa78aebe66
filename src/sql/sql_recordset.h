// sql_recordset: reads one table (or view) of an sql_database.
//
// Construction learns everything the destination needs before the first
// row: the default values (SHOW COLUMNS), the indexes (SHOW INDEX) and the
// foreign keys (the table-status comment and, where the server has it,
// information_schema), or takes them from what the database read for all
// its tables at once (checked against the columns the SELECT describes:
// a table changed since is asked about alone), then opens ONE streaming SELECT of all columns (an
// unbuffered result: the server sends the rows as the reader takes them)
// whose column descriptions give the schema. One statement reads the whole
// table, so no row is skipped or repeated and the server scans the table
// once. The SELECT is a prepared statement (binary protocol) when every
// column has a binary form, else a plain query. The rows are fetched and
// read ahead on a thread of their own (sql_row_stream), a few blocks of rows
// at most. A reader made for the definition only describes the columns
// without the SELECT's rows, and starts them only if they are asked for.
//
// The row count (SELECT COUNT(*)) runs on the database's second connection
// while the rows stream (record_count waits for it; record_count_known
// tells whether it would), or, without a second connection, first on this
// one. Once taken it is not corrected: rows beyond it are not delivered, and
// a table that delivers fewer rows than counted ends early (is_eof). When
// the engine does not count ahead (sql_engine::count_ahead) and there is a
// second connection, the count is the number of rows the SELECT delivers,
// known once the stream has read them all; asked for before, it is taken
// then with COUNT(*) on the second connection.
//
// While the reader streams its table, the connection is busy: no other
// statement may run on it until the reader is destroyed (or has read to the
// end). Destroying a reader before its end makes the client library read and
// drop the rest of the rows. A failure while rows are fetched throws
// sql_exception and leaves the reader at its end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sql/sql_database.h"
#include "sql/sql_record.h"
#include "sql/sql_row_stream.h"
#include "udb/udb_driver.h"

struct st_mysql_res;
struct st_mysql_stmt;
class sql_database;
class sql_counter;

class sql_recordset : public udb_recordset {
 public:
  // Throws sql_exception when a statement fails (the table was dropped, the
  // connection was lost ...).
  // read_rows: the rows start streaming at once; otherwise (only the
  // definition is wanted) not before they are asked for.
  sql_recordset(sql_database& database, const std::string& name, udb_relationships& relationships,
                bool read_rows = true);
  ~sql_recordset() override;

  void append_record(const udb_record& record) override;
  // The current row; valid until the next move. Null at the end.
  udb_record* get_record() override;
  bool is_eof() override;
  void move_next() override;
  // Holds one row only: does nothing.
  void move_prev() override {}
  // Back to the first row: right after construction nothing is to do;
  // later the table is read again with a new statement.
  void move_first() override;

  std::uint32_t cursor() const { return cursor_; }

  // While the count runs on the database's counting connection the rows are
  // read already, up to the end of the table; once the count is taken (here,
  // or by move_first) no row beyond it is given.
  std::uint32_t record_count() const override;
  bool record_count_known() const override;

 private:
  struct result_deleter {
    void operator()(st_mysql_res* result) const;
  };
  struct statement_deleter {
    void operator()(st_mysql_stmt* statement) const;
  };

  std::uint32_t get_rec_count();
  std::string count_statement() const;
  // Takes the count from the counting connection (waits for it).
  void take_count();
  // The count is known and the cursor has reached it.
  bool past_count() const;
  // Whether the count is still to come (running, or left to the rows).
  bool count_pending() const { return counting_ != nullptr || count_later_ != nullptr; }
  // Rows the stream may read: the count, or all while it is not known.
  std::uint64_t stream_limit() const {
    return count_pending() ? sql_row_stream::k_no_limit : record_count_;
  }
  // Settles a count left to the rows: the stream's rows when it has read
  // them all, else COUNT(*) started on the counting connection.
  void settle_count();
  // The count left to the rows, once the stream has read them all.
  bool count_from_rows();
  std::vector<sql_default> read_defaults();
  // The statements about this table alone read its indexes and foreign
  // keys; the take_ functions add what they found, or what the database
  // read for all its tables at once, to the table and the relationships.
  void read_indexes();
  void take_indexes(const std::vector<sql_table_metadata::index_column>& columns);
  void read_foreign_keys();
  void take_foreign_keys(const std::string& status_comment,
                         const std::vector<sql_table_metadata::foreign_key_column>& columns);
  void read_foreign_keys_from_comment();
  void read_foreign_keys_from_schema();
  void take_foreign_keys_from_schema(
      const std::vector<sql_table_metadata::foreign_key_column>& columns);
  // The columns described are those of the database's metadata, by name and
  // in order.
  bool same_columns(const sql_table_metadata& known) const;
  std::string select_statement() const;
  // The SELECT prepared, and its columns; null (columns untouched) when the
  // server does not prepare or describe it. A lost connection throws.
  std::unique_ptr<st_mysql_stmt, statement_deleter> prepare_select(
      const std::string& statement, std::vector<sql_column>& columns);
  // The columns of SELECT *, without its rows (prepared, or with LIMIT 0).
  void describe();
  // Starts reading the rows: the first time they are asked for.
  void open_rows();
  void open_stream();
  // Prepares the table's SELECT and, when every column has a binary form,
  // takes its columns and (with rows counted) starts the stream on it; false
  // (nothing kept) when the table is to be read as text instead.
  bool open_binary_stream(const std::string& statement);
  void take_columns(std::vector<sql_column> columns);
  void close_stream();
  // Takes the next row from the stream into current_; false at the end of
  // the rows.
  bool fetch();

  sql_database& database_;
  udb_relationships& relationships_;
  std::uint32_t cursor_ = 0;
  bool has_row_ = false;   // current_ is the row at cursor_
  bool at_start_ = false;  // the stream stands on its first row
  bool ended_ = false;     // no further row will come
  bool opened_ = false;    // the rows have been asked for
  std::unique_ptr<st_mysql_res, result_deleter> result_;
  std::unique_ptr<st_mysql_stmt, statement_deleter> statement_;
  std::vector<sql_column> columns_;
  // Declared after result_ and statement_: destroyed (the reader stopped)
  // before them.
  std::unique_ptr<sql_row_stream> stream_;
  sql_record* current_ = nullptr;
  // The count under way on the database's counting connection; null once
  // taken, or when the rows were counted first.
  sql_counter* counting_ = nullptr;
  // The counting connection while the count is left to the rows; null once
  // the count is taken from them or started there.
  sql_counter* count_later_ = nullptr;
};
