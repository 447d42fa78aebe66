#include "udb/udb_driver.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "tk/tk_exception.h"
#include "tk/tk_trace.h"
#include "tk/tk_utils.h"

udb_recordset::udb_recordset(std::string table_name) : table_name_(std::move(table_name)) {}

udb_recordset::~udb_recordset() = default;

void udb_recordset::append_record(const udb_record&) {
  TK_FAIL();  // a table opened only for reading
}

udb_record* udb_recordset::get_record() {
  return nullptr;
}

bool udb_recordset::is_eof() {
  return true;
}

udb_database::udb_database(std::string name, int mode, bool ignore_case)
    : mode_(mode), name_(std::move(name)), ignore_case_(ignore_case) {
  tk_trace(1, "udb_database::ctor(%s)", name_.c_str());
}

udb_database::~udb_database() {
  tk_trace(1, "udb_database::dtor");
}

bool udb_database::names_equal(std::string_view a, std::string_view b) const {
  return ignore_case_ ? tk_equal_nocase(a, b) : a == b;
}

bool udb_database::is_table_exist(std::string_view name) const {
  tk_trace(1, "udb_database::is_table_exist(%.*s)", static_cast<int>(name.size()), name.data());
  for (const auto& table : table_names_) {
    tk_trace(1, "Compare with %s", table.c_str());
    if (names_equal(table, name)) {
      tk_trace(1, "table exists");
      return true;
    }
  }
  tk_trace(1, "table not found");
  return false;
}

bool udb_database::delete_tab(const std::string& name) {
  tk_trace(1, "udb_database::delete_tab (%s)", name.c_str());
  for (auto it = table_names_.begin(); it != table_names_.end(); ++it) {
    if (names_equal(*it, name)) {
      table_names_.erase(it);
      return true;
    }
  }
  TK_FAIL();
}

std::unique_ptr<udb_recordset> udb_database::query(const std::string&) {
  TK_FAIL();  // this database runs no free statements
}

std::vector<std::pair<std::string, std::string>> udb_database::create_relationships(
    const udb_relationships&) {
  return {};
}

udb_engine::~udb_engine() = default;

bool udb_engine::db_delete(const std::string& name) {
  if (std::remove(name.c_str()) != 0)
    throw tk_exception_ex(errno);
  return true;
}

bool udb_engine::is_db_exist(const std::string& name) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec))
    return false;
  std::FILE* f = std::fopen(name.c_str(), "rb");
  if (f == nullptr)
    return false;
  std::fclose(f);
  return true;
}
