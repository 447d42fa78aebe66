// What the MySQL benches share: the test sandbox's connection settings from
// the environment (QM_TEST_MYSQL_HOST/PORT/USER/PASSWORD, as scripts/test
// exports them), a raw client connection and statements whose failure ends
// the bench with the server's message.
#pragma once

#include <errno.h>
#include <mysql.h>

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace bench {

struct mysql_settings {
  std::string host = "127.0.0.1";
  std::string user = "qmtest";
  std::string password;
  unsigned port = 3407;
};

inline mysql_settings mysql_settings_from_env() {
  mysql_settings s;
  if (const char* v = std::getenv("QM_TEST_MYSQL_HOST"))
    s.host = v;
  if (const char* v = std::getenv("QM_TEST_MYSQL_USER"))
    s.user = v;
  if (const char* v = std::getenv("QM_TEST_MYSQL_PASSWORD"))
    s.password = v;
  if (const char* v = std::getenv("QM_TEST_MYSQL_PORT"))
    s.port = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
  return s;
}

[[noreturn]] inline void die(MYSQL* m, const std::string& what) {
  std::fprintf(stderr, "%s: %s: %s\n", program_invocation_short_name, what.c_str(),
               m ? mysql_error(m) : "");
  std::exit(1);
}

inline MYSQL* raw_connect(const mysql_settings& s) {
  MYSQL* m = mysql_init(nullptr);
  mysql_optionsv(m, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  if (mysql_real_connect(m, s.host.c_str(), s.user.c_str(), s.password.c_str(), nullptr, s.port,
                         nullptr, 0) == nullptr)
    die(m, "connect");
  return m;
}

// A new private folder /tmp/qm-bench-NAME-XXXXXX (mode 0700) to run the
// agent or the MySQL tools in, with HOME pointing at it: its .my.cnf, readable
// by the owner only, holds the sandbox's password, so that no password stands
// on a command line.
inline std::string private_home(const mysql_settings& s, const std::string& name) {
  std::string tmpl = "/tmp/qm-bench-" + name + "-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr)
    die(nullptr, "mkdtemp");
  const std::string cnf = tmpl + "/.my.cnf";
  std::ofstream(cnf) << "[client]\npassword=" << s.password << "\n";
  std::filesystem::permissions(
      cnf, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  return tmpl;
}

inline void exec(MYSQL* m, const std::string& sql) {
  if (mysql_real_query(m, sql.data(), sql.size()) != 0)
    die(m, sql);
  if (MYSQL_RES* r = mysql_store_result(m))
    mysql_free_result(r);
}

// True when qm_bench.`table` exists and holds exactly `rows` rows, so that a
// generated table is made once and reused by later runs.
inline bool bench_table_ready(MYSQL* m, const std::string& table, long rows) {
  exec(m, "CREATE DATABASE IF NOT EXISTS qm_bench");
  const std::string probe = "SELECT COUNT(*) FROM qm_bench." + table;
  if (mysql_query(m, probe.c_str()) != 0)
    return false;
  MYSQL_RES* r = mysql_store_result(m);
  if (r == nullptr)
    return false;
  MYSQL_ROW row = mysql_fetch_row(r);
  const bool ready = row != nullptr && std::strtol(row[0], nullptr, 10) == rows;
  mysql_free_result(r);
  return ready;
}

}  // namespace bench
