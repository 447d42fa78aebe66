#include "sql_test_support.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "ole/ole_types.h"
#include "tk/tk_utils.h"

namespace sql_test {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

std::string file_content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace

std::optional<server_settings> settings_from_env() {
  server_settings s;
  s.host = env("QM_TEST_MYSQL_HOST");
  std::string port = env("QM_TEST_MYSQL_PORT");
  s.user = env("QM_TEST_MYSQL_USER");
  if (s.host.empty() || port.empty() || s.user.empty())
    return std::nullopt;
  s.port = static_cast<std::uint32_t>(std::strtoul(port.c_str(), nullptr, 10));
  s.socket = env("QM_TEST_MYSQL_SOCKET");
  s.password = env("QM_TEST_MYSQL_PASSWORD");
  return s;
}

std::string data_file(const std::string& name) {
  std::string root = env("QM_SOURCE_DIR");
  if (root.empty())
    root = std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string();
  return root + "/tests/sql/data/" + name;
}

std::string shared_fixture(const std::string& relative) {
  std::string shared = env("QM_SHARED_DIR");
  if (shared.empty())
    return std::string();
  return shared + "/fixtures/" + relative;
}

admin_connection::admin_connection(const server_settings& s) : mysql_(mysql_init(nullptr)) {
  unsigned timeout = 10;
  mysql_optionsv(mysql_, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  mysql_optionsv(mysql_, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (mysql_real_connect(mysql_, s.host.c_str(), s.user.c_str(), s.password.c_str(), nullptr,
                         s.port, nullptr, CLIENT_MULTI_STATEMENTS) == nullptr)
    ADD_FAILURE() << "admin connection: " << mysql_error(mysql_);
}

admin_connection::~admin_connection() {
  mysql_close(mysql_);
}

void admin_connection::exec(const std::string& sql) {
  if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) {
    ADD_FAILURE() << sql << ": " << mysql_error(mysql_);
    return;
  }
  // Drain every result of a multi-statement text.
  do {
    if (MYSQL_RES* r = mysql_store_result(mysql_))
      mysql_free_result(r);
  } while (mysql_next_result(mysql_) == 0);
  if (mysql_errno(mysql_) != 0)
    ADD_FAILURE() << sql << ": " << mysql_error(mysql_);
}

std::string admin_connection::scalar(const std::string& sql) {
  if (mysql_real_query(mysql_, sql.data(), sql.size()) != 0) {
    ADD_FAILURE() << sql << ": " << mysql_error(mysql_);
    return std::string();
  }
  MYSQL_RES* r = mysql_store_result(mysql_);
  if (r == nullptr) {
    ADD_FAILURE() << sql << ": no result";
    return std::string();
  }
  std::string out;
  if (MYSQL_ROW row = mysql_fetch_row(r))
    out = row[0] != nullptr ? std::string(row[0], mysql_fetch_lengths(r)[0]) : "NULL";
  mysql_free_result(r);
  return out;
}

void load_once(const server_settings& s, const std::string& key,
               const std::vector<std::string>& files) {
  std::string content;
  for (const std::string& f : files) {
    ASSERT_TRUE(std::filesystem::exists(f)) << f;
    content += file_content(f);
  }
  const std::string stamp = std::to_string(std::hash<std::string>{}(content));

  admin_connection admin(s);
  ASSERT_EQ(admin.scalar("SELECT GET_LOCK('qm_sql_fixtures', 600)"), "1");
  admin.exec(
      "CREATE DATABASE IF NOT EXISTS qm_fixture_state;"
      "CREATE TABLE IF NOT EXISTS qm_fixture_state.loaded"
      " (name VARCHAR(64) PRIMARY KEY, stamp VARCHAR(64))");
  const std::string current = admin.scalar(
      "SELECT IFNULL((SELECT stamp FROM qm_fixture_state.loaded WHERE name = '" + key + "'), '')");
  if (current != stamp) {
    for (const std::string& f : files) {
      std::string command = "MYSQL_PWD=" + shell_quote(s.password) +
                            " mariadb --no-defaults --protocol=TCP -h " + shell_quote(s.host) +
                            " -P " + std::to_string(s.port) + " -u " + shell_quote(s.user) +
                            " --default-character-set=utf8mb4 < " + shell_quote(f);
      int rc = std::system(command.c_str());
      EXPECT_EQ(rc, 0) << "loading " << f;
    }
    admin.exec("REPLACE INTO qm_fixture_state.loaded VALUES ('" + key + "', '" + stamp + "')");
  }
  admin.scalar("SELECT RELEASE_LOCK('qm_sql_fixtures')");
}

void load_standard_fixtures(const server_settings& s) {
  {
    admin_connection admin(s);
    if (admin.scalar("SELECT @@global.time_zone") != "+00:00")
      admin.exec("SET GLOBAL time_zone = '+00:00'");
  }
  load_once(s, "types", {data_file("types.sql")});
  const std::string sakila = shared_fixture("mysql/sakila");
  if (!sakila.empty() && std::filesystem::exists(sakila + "/sakila-mv-schema.sql"))
    load_once(s, "sakila", {sakila + "/sakila-mv-schema.sql", sakila + "/sakila-mv-data.sql"});
}

std::string render(const ole_variant& v) {
  char buf[128];
  switch (v.vt()) {
    case VT_EMPTY:
      return "EMPTY";
    case VT_NULL:
      return "NULL";
    case VT_I1:
      return "I1:" + v.to_string();
    case VT_UI1:
      return "UI1:" + v.to_string();
    case VT_I2:
      return "I2:" + v.to_string();
    case VT_UI2:
      return "UI2:" + v.to_string();
    case VT_I4:
      return "I4:" + v.to_string();
    case VT_UI4:
      return "UI4:" + v.to_string();
    case VT_I8:
      return "I8:" + v.to_string();
    case VT_UI8:
      return "UI8:" + v.to_string();
    case VT_BOOL:
      return std::string("BOOL:") + (v.get_bool() ? "1" : "0");
    case VT_R4:
      std::snprintf(buf, sizeof buf, "R4:%.9g", static_cast<double>(v.get_r4()));
      return buf;
    case VT_R8:
      std::snprintf(buf, sizeof buf, "R8:%.17g", v.get_r8());
      return buf;
    case VT_DECIMAL:
      return "DEC:" + v.to_string();
    case VT_CY:
      return "CY:" + v.to_string();
    case VT_BSTR: {
      std::string out = "S:";
      for (char c : v.get_string()) {
        if (c == '\0')
          out += "\\0";
        else
          out += c;
      }
      return out;
    }
    case VT_DATE: {
      const ole_systemtime& t = v.get_systemtime();
      std::snprintf(buf, sizeof buf, "D:%04u-%02u-%02u %02u:%02u:%02u.%03u", t.year, t.month, t.day,
                    t.hour, t.minute, t.second, t.milliseconds);
      return buf;
    }
    default:
      if (v.vt() == ole_variant::k_byte_array) {
        const auto& bytes = v.get_bytes();
        return "B:" + tk_bin_to_hex(bytes.data(), bytes.size());
      }
      std::snprintf(buf, sizeof buf, "VT%u", static_cast<unsigned>(v.vt()));
      return buf;
  }
}

void server_test::SetUp() {
  auto s = settings_from_env();
  if (!s)
    GTEST_SKIP() << "no MySQL test server (QM_TEST_MYSQL_HOST/PORT/USER unset)";
  settings_ = *s;
  load_standard_fixtures(settings_);
  engine_ = std::make_unique<sql_engine>();
  engine_->connect(settings_.host, settings_.user, settings_.password, settings_.port);
}

void server_test::TearDown() {
  engine_.reset();
}

std::unique_ptr<sql_database> server_test::open(const std::string& name) {
  return engine_->open_sql_db(name, 1);
}

std::vector<std::vector<std::string>> server_test::read_all(udb_recordset& rs) {
  std::vector<std::vector<std::string>> rows;
  for (rs.move_first(); !rs.is_eof(); rs.move_next()) {
    udb_record* record = rs.get_record();
    EXPECT_NE(record, nullptr);
    if (record == nullptr)
      break;
    std::vector<std::string> row;
    row.reserve(record->size());
    for (std::size_t i = 0; i < record->size(); ++i)
      row.push_back(render((*record)[i]));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace sql_test
