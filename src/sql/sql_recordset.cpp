#include "sql/sql_recordset.h"

#include <mysql.h>

#include <map>
#include <stdexcept>

#include "sql/sql_counter.h"
#include "sql/sql_database.h"
#include "sql/sql_engine.h"
#include "sql/sql_exception.h"
#include "sql/sql_fk_parser.h"
#include "tk/tk_trace.h"

void sql_recordset::result_deleter::operator()(st_mysql_res* result) const {
  mysql_free_result(result);
}

void sql_recordset::statement_deleter::operator()(st_mysql_stmt* statement) const {
  // Reads and drops the rows not fetched, if any: the connection is free
  // again afterwards.
  mysql_stmt_close(statement);
}

sql_recordset::sql_recordset(sql_database& database, const std::string& name,
                             udb_relationships& relationships, bool read_rows)
    : udb_recordset(name), database_(database), relationships_(relationships) {
  tk_trace(2, "sql_recordset::sql_recordset");
  tk_trace(2, "sql_recordset::initialize");
  // Every statement about the table runs before the streaming SELECT, which
  // keeps the connection busy until the table has been read. The rows are
  // counted beside it on the database's second connection when there is
  // one, else first, on this one.
  sql_counter* counter = database_.counter();
  if (counter != nullptr && read_rows && !sql_engine::instance().count_ahead()) {
    tk_trace(2, "sql_recordset: %s counted by its rows", table_name_.c_str());
    count_later_ = counter;
  } else if (counter != nullptr) {
    tk_trace(2, "sql_recordset::get_rec_count (on the counting connection)");
    counting_ = counter;
    counting_->start(count_statement());
  } else {
    record_count_ = get_rec_count();
    tk_trace(1, "get_rec_count returns %d", static_cast<std::int32_t>(record_count_));
  }
  // What the database read of every table at once, when it did.
  const sql_table_metadata* known = database_.metadata(table_name_);
  std::vector<sql_default> defaults;
  const bool foreign_keys = sql_engine::instance().server_version() >= sql_version_fk_comment;
  if (known != nullptr) {
    if (foreign_keys)
      take_foreign_keys(known->status_comment, known->foreign_keys);
  } else {
    defaults = read_defaults();
    read_indexes();
    if (foreign_keys)
      read_foreign_keys();
  }

  // The rows start streaming now, which describes the columns too; when only
  // the definition is wanted the columns are described alone, and the table
  // is not sent for nothing (its rows are read if asked for after all).
  if (read_rows)
    open_rows();
  else
    describe();
  if (known != nullptr && !same_columns(*known)) {
    // The table's columns changed since the database's metadata were read:
    // it is asked about alone, and its rows are read again after that.
    tk_trace(1, "sql_recordset: %s changed since the run began", table_name_.c_str());
    database_.forget_metadata(table_name_);
    known = nullptr;
    close_stream();
    columns_.clear();
    opened_ = false;
    ended_ = false;
    has_row_ = false;
    defaults = read_defaults();
    read_indexes();
    if (read_rows)
      open_rows();
    else
      describe();
  }
  if (known != nullptr) {
    for (const sql_table_metadata::column& c : known->columns)
      defaults.push_back(
          sql_read_quoted_default(c.default_text ? c.default_text->c_str() : nullptr));
    take_indexes(known->index_columns);
  }
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    t_ftd& ftd = schema_.append(sql_make_ftd(columns_[i]));
    // SHOW COLUMNS lists the columns in the order of SELECT *.
    if (i < defaults.size()) {
      tk_trace(2, "Got default value: %s", defaults[i].text.c_str());
      sql_apply_default(ftd, defaults[i]);
    }
  }
  at_start_ = true;
}

std::string sql_recordset::select_statement() const {
  return "SELECT * FROM " + sql_engine::instance().quote_name(table_name_);
}

std::unique_ptr<st_mysql_stmt, sql_recordset::statement_deleter> sql_recordset::prepare_select(
    const std::string& statement, std::vector<sql_column>& columns) {
  std::unique_ptr<st_mysql_stmt, statement_deleter> prepared(mysql_stmt_init(database_.handle()));
  if (prepared == nullptr)
    return nullptr;
  if (mysql_stmt_prepare(prepared.get(), statement.data(), statement.size()) != 0) {
    if (sql_exception::is_connection_lost(mysql_stmt_errno(prepared.get())))
      throw sql_exception(mysql_stmt_errno(prepared.get()), mysql_stmt_error(prepared.get()));
    tk_trace(2, "sql_recordset: %s not prepared: %s", table_name_.c_str(),
             mysql_stmt_error(prepared.get()));
    return nullptr;
  }
  std::unique_ptr<st_mysql_res, result_deleter> meta(mysql_stmt_result_metadata(prepared.get()));
  if (meta == nullptr)
    return nullptr;
  columns = sql_describe_columns(mysql_fetch_fields(meta.get()), mysql_num_fields(meta.get()));
  return prepared;
}

void sql_recordset::describe() {
  const std::string statement = select_statement();
  // Preparing the SELECT describes its columns without running it.
  std::vector<sql_column> columns;
  if (sql_engine::instance().binary_rows() && prepare_select(statement, columns) != nullptr) {
    take_columns(std::move(columns));
    return;
  }
  st_mysql* handle = database_.handle();
  const std::string none = statement + " LIMIT 0";
  if (mysql_real_query(handle, none.data(), none.size()) != 0)
    throw sql_exception(handle);
  std::unique_ptr<st_mysql_res, result_deleter> result(mysql_store_result(handle));
  if (result == nullptr)
    throw sql_exception(handle);
  take_columns(
      sql_describe_columns(mysql_fetch_fields(result.get()), mysql_num_fields(result.get())));
}

void sql_recordset::open_rows() {
  opened_ = true;
  if (!count_pending() && record_count_ == 0) {
    // Nothing to read; the columns are wanted all the same.
    if (columns_.empty())
      describe();
    ended_ = true;
    return;
  }
  open_stream();
  if (!fetch()) {
    // No rows: the connection is free at once.
    close_stream();
    ended_ = true;
  }
}

sql_recordset::~sql_recordset() {
  tk_trace(1, "sql_recordset::dtor");
  close_stream();
  // The counting connection is free for the next table only once its count
  // is in.
  if (counting_ != nullptr)
    counting_->wait();
}

std::string sql_recordset::count_statement() const {
  return "SELECT COUNT(*) FROM " + sql_engine::instance().quote_name(table_name_);
}

std::uint32_t sql_recordset::record_count() const {
  auto* self = const_cast<sql_recordset*>(this);
  if (count_later_ != nullptr)
    self->settle_count();
  if (counting_ != nullptr)
    self->take_count();
  return record_count_;
}

bool sql_recordset::record_count_known() const {
  if (count_later_ != nullptr)
    return stream_ != nullptr && stream_->result_rows() != sql_row_stream::k_unknown;
  return counting_ == nullptr || counting_->ready();
}

bool sql_recordset::count_from_rows() {
  if (stream_ == nullptr)
    return false;
  const std::uint64_t rows = stream_->result_rows();
  if (rows == sql_row_stream::k_unknown)
    return false;
  count_later_ = nullptr;
  record_count_ = static_cast<std::uint32_t>(rows);
  tk_trace(1, "%s: %u rows read", table_name_.c_str(), record_count_);
  return true;
}

void sql_recordset::settle_count() {
  if (count_later_ == nullptr || count_from_rows())
    return;
  // Asked for before the rows have all been read (or after they failed):
  // counted now, beside the rows still streaming.
  tk_trace(2, "sql_recordset::get_rec_count (on the counting connection, late)");
  counting_ = count_later_;
  count_later_ = nullptr;
  counting_->start(count_statement());
}

void sql_recordset::take_count() {
  sql_counter* counter = counting_;
  counting_ = nullptr;
  // A failed count fails the table as it did when it came first.
  record_count_ = counter->result();
  tk_trace(1, "get_rec_count returns %d", static_cast<std::int32_t>(record_count_));
  // Rows the reader has not read yet beyond the count are not read.
  if (stream_ != nullptr)
    stream_->set_limit(record_count_);
}

bool sql_recordset::past_count() const {
  return !count_pending() && cursor_ >= record_count_;
}

std::uint32_t sql_recordset::get_rec_count() {
  tk_trace(2, "sql_recordset::get_rec_count");
  std::unique_ptr<sql_tmp_recordset> rows = database_.run_query(count_statement());
  if (rows == nullptr || rows->is_eof())
    throw sql_exception(0, "SELECT COUNT(*) gave no row");
  return static_cast<std::uint32_t>((*rows->get_record())[0].to_long());
}

std::vector<sql_default> sql_recordset::read_defaults() {
  sql_engine& engine = sql_engine::instance();
  std::vector<sql_default> defaults;
  if (engine.quotes_defaults()) {
    // information_schema tells a default of NULL from none and from the
    // text 'NULL', and lists literals quoted; the equality on TABLE_NAME
    // (compared without regard to case) lets the server open this table
    // only, the binary one keeps out a table whose name differs in case.
    const std::string name = engine.escape_string(table_name_);
    std::unique_ptr<sql_tmp_recordset> rows = database_.run_query(
        "SELECT COLUMN_DEFAULT FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE()"
        " AND TABLE_NAME = '" +
        name + "' AND BINARY TABLE_NAME = '" + name + "' ORDER BY ORDINAL_POSITION");
    if (rows == nullptr)
      return defaults;
    for (rows->move_first(); !rows->is_eof(); rows->move_next()) {
      const udb_field& field = (*rows->get_record())[0];
      const std::string text = rows->text(0);
      defaults.push_back(sql_read_quoted_default(field.is_empty() ? nullptr : text.c_str()));
    }
    return defaults;
  }
  std::string statement = "SHOW COLUMNS FROM ";
  statement += engine.quote_name(table_name_);
  std::unique_ptr<sql_tmp_recordset> rows = database_.run_query(statement);
  if (rows == nullptr)
    return defaults;
  for (rows->move_first(); !rows->is_eof(); rows->move_next()) {
    const udb_record& row = *rows->get_record();
    const std::size_t n = row.size();
    if (n < 2)
      throw std::out_of_range("SHOW COLUMNS row without a Default field");
    const std::string text = rows->text(n - 2);
    defaults.push_back(
        sql_read_plain_default(row[n - 2].is_empty() ? nullptr : text.c_str(), rows->text(n - 1)));
  }
  return defaults;
}

bool sql_recordset::same_columns(const sql_table_metadata& known) const {
  if (known.columns.size() != columns_.size())
    return false;
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (known.columns[i].name != columns_[i].name)
      return false;
  return true;
}

void sql_recordset::read_indexes() {
  std::string statement = "SHOW INDEX FROM ";
  statement += sql_engine::instance().quote_name(table_name_);
  std::unique_ptr<sql_tmp_recordset> rows = database_.run_query(statement);
  if (rows == nullptr)
    return;
  std::vector<sql_table_metadata::index_column> columns;
  for (rows->move_first(); !rows->is_eof(); rows->move_next()) {
    const udb_record& row = *rows->get_record();
    if (row.size() < 5)
      throw std::out_of_range("SHOW INDEX row with fewer than five fields");
    columns.push_back({rows->text(2), rows->text(4), !row[1].to_bool()});
  }
  take_indexes(columns);
}

void sql_recordset::take_indexes(const std::vector<sql_table_metadata::index_column>& columns) {
  for (const sql_table_metadata::index_column& c : columns) {
    const bool primary = c.index == "PRIMARY";
    tk_trace(2, "Got index '%s' (primary=%d, unique=%d)", c.index.c_str(), primary, c.unique);
    indexes_.add_column(c.index, c.column, c.unique, primary);
  }
}

void sql_recordset::read_foreign_keys() {
  read_foreign_keys_from_comment();
  if (sql_engine::instance().server_version() >= sql_version_fk_schema)
    read_foreign_keys_from_schema();
}

void sql_recordset::take_foreign_keys(
    const std::string& status_comment,
    const std::vector<sql_table_metadata::foreign_key_column>& columns) {
  sql_fk_parser(table_name_, status_comment).do_parse(relationships_);
  if (sql_engine::instance().server_version() >= sql_version_fk_schema)
    take_foreign_keys_from_schema(columns);
}

void sql_recordset::read_foreign_keys_from_comment() {
  sql_engine& engine = sql_engine::instance();
  std::string statement = "SHOW TABLE STATUS FROM ";
  statement += engine.quote_name(database_.name());
  statement += " LIKE '";
  statement += engine.escape_string(table_name_);
  statement += '\'';
  std::unique_ptr<sql_tmp_recordset> rows = database_.run_query(statement);
  if (rows == nullptr)
    return;
  for (rows->move_first(); !rows->is_eof(); rows->move_next()) {
    const std::size_t n = rows->get_record()->size();
    if (n == 0 || rows->text(0) != table_name_)
      continue;
    sql_fk_parser(table_name_, rows->text(n - 1)).do_parse(relationships_);
    break;
  }
}

void sql_recordset::read_foreign_keys_from_schema() {
  // Two statements, not a join of the two views: in a join the server fills
  // REFERENTIAL_CONSTRAINTS with the constraints of every database on it for
  // each statement, whatever the conditions say; alone, it reads this
  // table's. The binary comparison keeps out a table whose name differs in
  // case only.
  sql_engine& engine = sql_engine::instance();
  const std::string schema = engine.escape_string(database_.name());
  const std::string name = engine.escape_string(table_name_);
  std::unique_ptr<sql_tmp_recordset> rows = database_.run_query(
      "SELECT CONSTRAINT_NAME, COLUMN_NAME, REFERENCED_TABLE_NAME, REFERENCED_COLUMN_NAME"
      " FROM information_schema.KEY_COLUMN_USAGE WHERE TABLE_SCHEMA = '" +
      schema + "' AND TABLE_NAME = '" + name + "' AND BINARY TABLE_NAME = '" + name +
      "' AND REFERENCED_TABLE_NAME IS NOT NULL ORDER BY CONSTRAINT_NAME, ORDINAL_POSITION");
  if (rows == nullptr || rows->record_count() == 0)
    return;
  std::vector<sql_table_metadata::foreign_key_column> columns;
  for (rows->move_first(); !rows->is_eof(); rows->move_next()) {
    if (rows->get_record()->size() < 4)
      throw std::out_of_range("foreign-key row with fewer than four fields");
    columns.push_back({rows->text(0), rows->text(1), rows->text(2), rows->text(3), {}, {}});
  }
  rows = database_.run_query(
      "SELECT CONSTRAINT_NAME, DELETE_RULE, UPDATE_RULE"
      " FROM information_schema.REFERENTIAL_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = '" +
      schema + "' AND TABLE_NAME = '" + name + "' AND BINARY TABLE_NAME = '" + name + "'");
  std::map<std::string, std::pair<std::string, std::string>> rules;
  if (rows != nullptr) {
    for (rows->move_first(); !rows->is_eof(); rows->move_next()) {
      if (rows->get_record()->size() < 3)
        throw std::out_of_range("constraint row with fewer than three fields");
      rules[rows->text(0)] = {rows->text(1), rows->text(2)};
    }
  }
  // A key whose constraint the server does not list is no foreign key.
  std::erase_if(columns, [&](sql_table_metadata::foreign_key_column& c) {
    const auto at = rules.find(c.constraint);
    if (at == rules.end())
      return true;
    c.delete_rule = at->second.first;
    c.update_rule = at->second.second;
    return false;
  });
  take_foreign_keys_from_schema(columns);
}

void sql_recordset::take_foreign_keys_from_schema(
    const std::vector<sql_table_metadata::foreign_key_column>& columns) {
  // One relationship per constraint; its columns come in key order.
  std::string constraint;
  udb_relationship relationship;
  auto flush = [&]() {
    if (constraint.empty())
      return;
    tk_trace(1, "Got FK %s from information_schema", constraint.c_str());
    if (!relationships_.add_unique(std::move(relationship)))
      tk_trace(2, "Duplicate relationship");
    relationship = udb_relationship();
  };
  for (const sql_table_metadata::foreign_key_column& c : columns) {
    if (c.constraint != constraint) {
      flush();
      constraint = c.constraint;
      relationship.child_table = table_name_;
      relationship.parent_table = c.parent_table;
      relationship.options = sql_fk_rules(c.delete_rule, c.update_rule);
    }
    relationship.fk_fields.push_back(c.column);
    relationship.pk_fields.push_back(c.parent_column);
  }
  flush();
}

void sql_recordset::open_stream() {
  tk_trace(1, "sql_recordset::open_stream");
  st_mysql* handle = database_.handle();
  const std::string statement = select_statement();
  if (sql_engine::instance().binary_rows() && open_binary_stream(statement))
    return;
  if (mysql_real_query(handle, statement.data(), statement.size()) != 0)
    throw sql_exception(handle);
  result_.reset(mysql_use_result(handle));
  if (result_ == nullptr)
    throw sql_exception(handle);
  const unsigned n = mysql_num_fields(result_.get());
  take_columns(sql_describe_columns(mysql_fetch_fields(result_.get()), n));
  // The rows counted, and no more, are read ahead on the stream's thread.
  if (count_pending() || record_count_ != 0) {
    stream_ = std::make_unique<sql_row_stream>(handle, result_.get(), columns_, stream_limit());
    database_.set_streaming(true);
  }
}

bool sql_recordset::open_binary_stream(const std::string& statement) {
  st_mysql* handle = database_.handle();
  // A server or proxy that refuses to prepare the SELECT (or any failure the
  // plain query then reports itself) leaves the table to the text protocol.
  std::vector<sql_column> columns;
  std::unique_ptr<st_mysql_stmt, statement_deleter> prepared = prepare_select(statement, columns);
  if (prepared == nullptr)
    return false;
  for (const sql_column& c : columns)
    if (sql_binary_form_of(c) == sql_binary_form::none) {
      tk_trace(2, "sql_recordset: %s read as text (column %s)", table_name_.c_str(),
               c.name.c_str());
      return false;
    }
  const bool rows = count_pending() || record_count_ != 0;
  if (rows && mysql_stmt_execute(prepared.get()) != 0) {
    // The statement was accepted: its failure is the table's (a lock wait
    // timed out, the connection was lost ...), as the plain query's would be.
    throw sql_statement_exception(handle, prepared.get());
  }
  if (rows) {
    // The rows are decoded by the columns described at prepare time: a
    // table changed in between is not read by them.
    std::unique_ptr<st_mysql_res, result_deleter> meta(mysql_stmt_result_metadata(prepared.get()));
    const MYSQL_FIELD* fields = meta != nullptr ? mysql_fetch_fields(meta.get()) : nullptr;
    bool same = fields != nullptr && mysql_num_fields(meta.get()) == columns.size();
    for (std::size_t i = 0; same && i < columns.size(); ++i)
      same = static_cast<unsigned>(fields[i].type) == columns[i].type &&
             ((fields[i].flags ^ columns[i].flags) & UNSIGNED_FLAG) == 0;
    if (!same)
      throw tk_exception("The table %s changed while it was read.", table_name_,
                         tk_severity::reported);
  }
  take_columns(std::move(columns));
  statement_ = std::move(prepared);
  if (rows) {
    stream_ = std::make_unique<sql_row_stream>(handle, statement_.get(), columns_, stream_limit());
    database_.set_streaming(true);
  }
  return true;
}

void sql_recordset::take_columns(std::vector<sql_column> columns) {
  if (!columns_.empty() && columns.size() != columns_.size())
    throw tk_exception("The table %s changed while it was read.", table_name_,
                       tk_severity::reported);
  columns_ = std::move(columns);
}

void sql_recordset::close_stream() {
  // A stream that read every row has counted them.
  if (count_later_ != nullptr)
    count_from_rows();
  // The reader stops first: the connection is its own until then.
  stream_.reset();
  current_ = nullptr;
  statement_.reset();
  result_.reset();
  database_.set_streaming(false);
}

bool sql_recordset::fetch() {
  sql_record* row = nullptr;
  try {
    row = stream_ != nullptr ? stream_->next() : nullptr;
  } catch (...) {
    ended_ = true;
    has_row_ = false;
    close_stream();
    throw;
  }
  current_ = row;
  has_row_ = row != nullptr;
  return has_row_;
}

void sql_recordset::append_record(const udb_record& /*record*/) {
  TK_FAIL();
}

udb_record* sql_recordset::get_record() {
  if (!opened_)
    open_rows();
  return has_row_ ? current_ : nullptr;
}

bool sql_recordset::is_eof() {
  if (!opened_)
    open_rows();
  return ended_ || past_count();
}

void sql_recordset::move_next() {
  if (is_eof())
    return;
  ++cursor_;
  at_start_ = false;
  has_row_ = false;
  if (past_count()) {
    // Every counted row has been delivered: free the connection (rows added
    // since the count are read and dropped).
    close_stream();
    return;
  }
  if (!fetch()) {
    tk_trace(2, "Table %s ended after %u of %u rows", table_name_.c_str(), cursor_, record_count_);
    ended_ = true;
    close_stream();
  }
}

void sql_recordset::move_first() {
  if (!opened_) {
    open_rows();
    return;
  }
  if (at_start_)
    return;
  tk_trace(2, "sql_recordset::move_first: reading %s again", table_name_.c_str());
  close_stream();
  cursor_ = 0;
  has_row_ = false;
  ended_ = false;
  record_count();
  if (record_count_ == 0) {
    ended_ = true;
    at_start_ = true;
    return;
  }
  open_stream();
  if (!fetch()) {
    close_stream();
    ended_ = true;
  }
  at_start_ = true;
}
