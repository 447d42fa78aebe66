// Helpers for tests against the real MariaDB server that the test script
// starts (scripts/mysql-sandbox): the connection settings from the
// environment, a plain client connection for setting up and disturbing a
// test, loading .sql files with the mariadb client (once per server, also
// when test processes run in parallel), and a text form of values that the
// tables of cases compare.
#pragma once

#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ole/ole_variant.h"
#include "sql/sql_database.h"
#include "sql/sql_engine.h"

namespace sql_test {

struct server_settings {
  std::string host;
  std::uint32_t port = 0;
  std::string socket;
  std::string user;
  std::string password;
};

// The settings from QM_TEST_MYSQL_*, or nothing when the tests run without a
// server.
std::optional<server_settings> settings_from_env();

// A folder of the project's test data (tests/sql/data) and the shared
// fixtures folder (QM_SHARED_DIR/fixtures).
std::string data_file(const std::string& name);
std::string shared_fixture(const std::string& relative);

// A plain client connection (not the engine's) as the test user.
class admin_connection {
 public:
  explicit admin_connection(const server_settings& s);
  ~admin_connection();
  admin_connection(const admin_connection&) = delete;
  admin_connection& operator=(const admin_connection&) = delete;

  // Runs statements (several separated by semicolons); fails the test on error.
  void exec(const std::string& sql);
  // The first column of the first row as text ("NULL" for an SQL NULL).
  std::string scalar(const std::string& sql);
  MYSQL* handle() { return mysql_; }

 private:
  MYSQL* mysql_;
};

// Loads the .sql files (in order, with the mariadb client) unless the same
// content was loaded before under `key`. Serialised across processes by a
// server lock.
void load_once(const server_settings& s, const std::string& key,
               const std::vector<std::string>& files);

// Loads types.sql (database qm_types) and sakila, and sets the server's time
// zone to UTC so that TIMESTAMP values read the same everywhere.
void load_standard_fixtures(const server_settings& s);

// The value as text for comparisons: "EMPTY", "I1:-128", "UI8:1", "BOOL:1",
// "R4:1.5" (%.9g), "R8:..." (%.17g), "DEC:12.34", "S:text" (a zero byte as
// \0), "B:00FF" (bytes as hex), "D:2005-08-29 10:11:12.345" (the broken-down
// date and time with milliseconds).
std::string render(const ole_variant& v);

// A test that needs the server: skipped when the environment names none.
// Creates and connects the engine in SetUp.
class server_test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Opens a database through the engine.
  std::unique_ptr<sql_database> open(const std::string& name);
  // Reads every row of a table as rendered values.
  static std::vector<std::vector<std::string>> read_all(udb_recordset& rs);

  server_settings settings_;
  std::unique_ptr<sql_engine> engine_;
};

}  // namespace sql_test
