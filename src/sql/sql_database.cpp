#include "sql/sql_database.h"

#include <errmsg.h>
#include <mysql.h>

#include <stdexcept>

#include "sql/sql_counter.h"
#include "sql/sql_engine.h"
#include "sql/sql_exception.h"
#include "sql/sql_recordset.h"
#include "tk/tk_trace.h"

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
