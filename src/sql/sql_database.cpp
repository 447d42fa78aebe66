#include "sql/sql_database.h"

#include <errmsg.h>
#include <mysql.h>

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <utility>

#include "sql/sql_counter.h"
#include "sql/sql_engine.h"
#include "sql/sql_exception.h"
#include "sql/sql_recordset.h"
#include "tk/tk_trace.h"

namespace {

// Runs one statement and hands each row of its result, as the client library
// gives it, with the fields' lengths, to `each`; the result is read to its
// end. A failed statement or fetch, or fewer than `fields` fields, throws
// sql_exception.
template <class Each>
void for_each_row(st_mysql* handle, const std::string& statement, unsigned fields, Each each) {
  tk_trace(2, "sql_database::query(%s)", statement.c_str());
  if (mysql_real_query(handle, statement.data(), statement.size()) != 0)
    throw sql_exception(handle);
  std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> result(mysql_use_result(handle),
                                                          mysql_free_result);
  if (result == nullptr)
    throw sql_exception(handle);
  const unsigned n = mysql_num_fields(result.get());
  if (n < fields)
    throw sql_exception(0, "The server gave fewer fields than asked for");
  while (MYSQL_ROW row = mysql_fetch_row(result.get()))
    each(row, mysql_fetch_lengths(result.get()), n);
  if (mysql_errno(handle) != 0)
    throw sql_exception(handle);
}

std::string field_text(MYSQL_ROW row, const unsigned long* lengths, unsigned i) {
  return row[i] != nullptr ? std::string(row[i], lengths[i]) : std::string();
}

}  // namespace

sql_database::sql_database(const std::string& name, st_mysql* handle, int mode)
    : udb_database(name, mode, true), handle_(handle) {
  tk_trace(2, "sql_database::sql_database(%s, mode=%d)", name.c_str(), mode);
  TK_ASSERT(handle_ != nullptr);
  MYSQL_RES* result = mysql_list_tables(handle_, nullptr);
  if (result == nullptr)
    throw sql_exception(handle_);
  sql_tmp_recordset rows(handle_, result);
  table_names_.reserve(rows.record_count());
  for (rows.move_first(); !rows.is_eof(); rows.move_next())
    table_names_.push_back(rows.text(0));
}

sql_database::~sql_database() = default;

sql_counter* sql_database::counter() {
  if (counter_ != nullptr && !counter_->alive()) {
    tk_trace(2, "sql_database: the counting connection was lost; making it again");
    counter_.reset();
  }
  if (counter_ == nullptr && !counter_refused_) {
    st_mysql* second = sql_engine::instance().connect_again(name());
    if (second == nullptr) {
      // Counted on the main connection from now on.
      counter_refused_ = true;
      return nullptr;
    }
    counter_ = std::make_unique<sql_counter>(second);
  }
  return counter_.get();
}

const sql_table_metadata* sql_database::metadata(const std::string& table) {
  if (!metadata_read_)
    read_metadata();
  const auto at = metadata_.find(table);
  return at != metadata_.end() ? &at->second : nullptr;
}

void sql_database::read_metadata() {
  metadata_read_ = true;
  sql_engine& engine = sql_engine::instance();
  if (!engine.quotes_defaults() || streaming_)
    return;
  // planned < tables / per_table_read, in whole numbers.
  const std::size_t per_read = tables_per_table_read_;
  if (planned_tables_ != 0 && per_read != 0 &&
      planned_tables_ < (table_names_.size() + per_read - 1) / per_read) {
    tk_trace(2, "sql_database: %zu of %zu tables planned: each asked about alone", planned_tables_,
             table_names_.size());
    return;
  }
  const std::string schema = engine.escape_string(name());
  std::unordered_map<std::string, sql_table_metadata> tables;
  try {
    // Every table and view, with the comment its foreign keys may be in.
    for_each_row(handle_, "SHOW TABLE STATUS FROM " + engine.quote_name(name()), 1,
                 [&](MYSQL_ROW row, const unsigned long* lengths, unsigned n) {
                   tables[field_text(row, lengths, 0)].status_comment =
                       field_text(row, lengths, n - 1);
                 });
    // The columns in the order of SELECT *, with their defaults.
    for_each_row(handle_,
                 "SELECT TABLE_NAME, COLUMN_NAME, COLUMN_DEFAULT FROM information_schema.COLUMNS"
                 " WHERE TABLE_SCHEMA = '" +
                     schema + "' ORDER BY TABLE_NAME, ORDINAL_POSITION",
                 3, [&](MYSQL_ROW row, const unsigned long* lengths, unsigned) {
                   const auto at = tables.find(field_text(row, lengths, 0));
                   if (at == tables.end())
                     return;
                   sql_table_metadata::column c;
                   c.name = field_text(row, lengths, 1);
                   if (row[2] != nullptr)
                     c.default_text = field_text(row, lengths, 2);
                   at->second.columns.push_back(std::move(c));
                 });
    // A table the server could not describe (a view whose tables are gone)
    // is asked about alone, as before.
    std::erase_if(tables, [](const auto& t) { return t.second.columns.empty(); });
    // The index columns in the order in which the server fills the table,
    // which is that of SHOW INDEX: by index as the table holds them, each
    // index's columns in key order.
    for_each_row(handle_,
                 "SELECT TABLE_NAME, NON_UNIQUE, INDEX_NAME, COLUMN_NAME"
                 " FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = '" +
                     schema + "'",
                 4, [&](MYSQL_ROW row, const unsigned long* lengths, unsigned) {
                   const auto at = tables.find(field_text(row, lengths, 0));
                   if (at == tables.end())
                     return;
                   sql_table_metadata::index_column c;
                   c.unique = row[1] == nullptr || std::strtol(row[1], nullptr, 10) == 0;
                   c.index = field_text(row, lengths, 2);
                   c.column = field_text(row, lengths, 3);
                   at->second.index_columns.push_back(std::move(c));
                 });
    if (engine.server_version() >= sql_version_fk_schema) {
      // The key columns of the foreign keys, then their rules: two
      // statements, not a join of the two views, which the server computes
      // by comparing every key column with every constraint of every
      // database on it, a cost that grows with the square of the tables.
      using constraint_key = std::pair<std::string, std::string>;
      std::vector<std::pair<constraint_key, sql_table_metadata::foreign_key_column>> keys;
      for_each_row(handle_,
                   "SELECT TABLE_NAME, CONSTRAINT_NAME, COLUMN_NAME, REFERENCED_TABLE_NAME,"
                   " REFERENCED_COLUMN_NAME FROM information_schema.KEY_COLUMN_USAGE"
                   " WHERE TABLE_SCHEMA = '" +
                       schema +
                       "' AND REFERENCED_TABLE_NAME IS NOT NULL"
                       " ORDER BY TABLE_NAME, CONSTRAINT_NAME, ORDINAL_POSITION",
                   5, [&](MYSQL_ROW row, const unsigned long* lengths, unsigned) {
                     sql_table_metadata::foreign_key_column c;
                     c.constraint = field_text(row, lengths, 1);
                     c.column = field_text(row, lengths, 2);
                     c.parent_table = field_text(row, lengths, 3);
                     c.parent_column = field_text(row, lengths, 4);
                     keys.push_back({{field_text(row, lengths, 0), c.constraint}, std::move(c)});
                   });
      std::map<constraint_key, std::pair<std::string, std::string>> rules;
      if (!keys.empty())
        for_each_row(handle_,
                     "SELECT TABLE_NAME, CONSTRAINT_NAME, DELETE_RULE, UPDATE_RULE"
                     " FROM information_schema.REFERENTIAL_CONSTRAINTS"
                     " WHERE CONSTRAINT_SCHEMA = '" +
                         schema + "'",
                     4, [&](MYSQL_ROW row, const unsigned long* lengths, unsigned) {
                       rules[{field_text(row, lengths, 0), field_text(row, lengths, 1)}] = {
                           field_text(row, lengths, 2), field_text(row, lengths, 3)};
                     });
      for (auto& [key, c] : keys) {
        const auto table = tables.find(key.first);
        const auto rule = rules.find(key);
        // A key whose constraint the server does not list is no foreign key.
        if (table == tables.end() || rule == rules.end())
          continue;
        c.delete_rule = rule->second.first;
        c.update_rule = rule->second.second;
        table->second.foreign_keys.push_back(std::move(c));
      }
    }
  } catch (const sql_exception& e) {
    // Each table is then asked about alone, which reports what fails.
    tk_trace(1, "sql_database: the tables' metadata not read at once: %s", e.what());
    return;
  }
  metadata_ = std::move(tables);
  tk_trace(2, "sql_database: metadata of %zu tables read", metadata_.size());
}

std::unique_ptr<udb_recordset> sql_database::get_table(const std::string& name, int mode) {
  tk_trace(2, "sql_database::get_table (%s)", name.c_str());
  TK_ASSERT(is_table_exist(name));
  return std::make_unique<sql_recordset>(*this, name, relationships_,
                                         (mode & udb_mode_definition_only) == 0);
}

std::unique_ptr<udb_recordset> sql_database::query(const std::string& text) {
  return run_query(text);
}

std::unique_ptr<sql_tmp_recordset> sql_database::run_query(std::string_view text) {
  tk_trace(2, "sql_database::query(%.*s)", static_cast<int>(text.size()), text.data());
  if (streaming_)
    throw sql_exception(CR_COMMANDS_OUT_OF_SYNC,
                        "Commands out of sync; you can't run this command now");
  if (mysql_real_query(handle_, text.data(), text.size()) != 0)
    throw sql_exception(handle_);
  MYSQL_RES* result = mysql_use_result(handle_);
  if (result == nullptr) {
    if (mysql_errno(handle_) != 0)
      throw sql_exception(handle_);
    return nullptr;
  }
  return std::make_unique<sql_tmp_recordset>(handle_, result);
}

std::unique_ptr<udb_recordset> sql_database::create_table(const std::string& /*name*/,
                                                          const udb_schema& /*schema*/,
                                                          const udb_indexes& /*indexes*/) {
  TK_FAIL();
}

bool sql_database::delete_tab(const std::string& /*name*/) {
  TK_FAIL();
}

// --- sql_tmp_recordset -------------------------------------------------------

sql_tmp_recordset::sql_tmp_recordset(st_mysql* handle, st_mysql_res* result)
    : udb_recordset(std::string()) {
  tk_trace(1, "sql_tmp_recordset::sql_tmp_recordset");
  TK_ASSERT(handle != nullptr && result != nullptr);
  std::unique_ptr<MYSQL_RES, void (*)(MYSQL_RES*)> owned(result, mysql_free_result);
  const unsigned n = mysql_num_fields(result);
  columns_ = sql_describe_columns(mysql_fetch_fields(result), n);
  while (MYSQL_ROW row = mysql_fetch_row(result)) {
    const unsigned long* lengths = mysql_fetch_lengths(result);
    auto record = std::make_unique<sql_record>(columns_);
    record->fill(columns_, row, lengths);
    rows_.push_back(std::move(record));
  }
  // A fetch that ends with an error (a connection lost in the middle) must
  // not pass for the end of the rows.
  if (mysql_errno(handle) != 0)
    throw sql_exception(handle);
  record_count_ = static_cast<std::uint32_t>(rows_.size());
}

sql_tmp_recordset::~sql_tmp_recordset() = default;

void sql_tmp_recordset::append_record(const udb_record& /*record*/) {
  TK_FAIL();
}

udb_record* sql_tmp_recordset::get_record() {
  return cursor_ < rows_.size() ? rows_[cursor_].get() : nullptr;
}

std::string sql_tmp_recordset::text(std::size_t i) const {
  if (cursor_ >= rows_.size())
    throw std::out_of_range("sql_tmp_recordset: no current row");
  const sql_record& row = *rows_[cursor_];
  if (i >= row.size())
    throw std::out_of_range("sql_tmp_recordset: no such field");
  return row[i].to_string();
}

std::size_t sql_tmp_recordset::field_count() const {
  return columns_.size();
}
