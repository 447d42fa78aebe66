// The wizard on the real engine against the test script's MariaDB server:
// statements run on the server, the pages' fixture that types the server's
// address, and the conversion fixture that reads the written files back.
// Tests using them are skipped when the environment names no server.
#pragma once

#include <mysql.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>

#include "readers.h"
#include "wizard/gui_finish_page.h"
#include "wizard/progress_page.h"
#include "wizard/sel_tables_page.h"
#include "wizard/sql_settings_page2.h"
#include "wizard_test_support.h"

namespace wizard_test {

inline std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// Runs statements as the test user; fails the test on error.
inline void exec_on_server(const std::string& sql) {
  MYSQL* m = mysql_init(nullptr);
  ASSERT_NE(m, nullptr);
  const unsigned port = static_cast<unsigned>(std::atoi(env("QM_TEST_MYSQL_PORT").c_str()));
  ASSERT_NE(
      mysql_real_connect(m, env("QM_TEST_MYSQL_HOST").c_str(), env("QM_TEST_MYSQL_USER").c_str(),
                         env("QM_TEST_MYSQL_PASSWORD").c_str(), nullptr, port, nullptr,
                         CLIENT_MULTI_STATEMENTS),
      nullptr)
      << mysql_error(m);
  int rc = mysql_query(m, sql.c_str());
  EXPECT_EQ(rc, 0) << mysql_error(m);
  // Drain the results of every statement.
  while (rc == 0) {
    if (MYSQL_RES* r = mysql_store_result(m))
      mysql_free_result(r);
    rc = mysql_next_result(m);
    EXPECT_LE(rc, 0) << mysql_error(m);
  }
  mysql_close(m);
}

class ServerPagesTest : public wizard_fixture {
 protected:
  void SetUp() override {
    if (env("QM_TEST_MYSQL_PORT").empty())
      GTEST_SKIP() << "no test server (QM_TEST_MYSQL_PORT)";
    make_wizard(make_engine_backend());
    exec_on_server(
        "CREATE DATABASE IF NOT EXISTS qm_wizard_src;"
        "CREATE TABLE IF NOT EXISTS qm_wizard_src.Zeta (id INT PRIMARY KEY);"
        "CREATE TABLE IF NOT EXISTS qm_wizard_src.alpha (id INT PRIMARY KEY);"
        "CREATE TABLE IF NOT EXISTS qm_wizard_src.orders (id INT PRIMARY KEY, note TEXT);");
  }
  // Types the server's address and the test user into the connection page.
  void type_connection(const std::string& password) {
    go_to(wizard_shell::k_connection);
    auto& p = page<sql_settings_page2>(wizard_shell::k_connection);
    p.remote_button()->click();
    p.host_edit()->setText(QString::fromStdString(env("QM_TEST_MYSQL_HOST")));
    p.port_edit()->setText(QString::fromStdString(env("QM_TEST_MYSQL_PORT")));
    p.user_edit()->setText(QString::fromStdString(env("QM_TEST_MYSQL_USER")));
    p.password_edit()->setText(QString::fromStdString(password));
  }
  static QStringList items(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
      out << list->item(i)->text();
    return out;
  }
  temp_dir out;
};
// A whole conversion on the real engine: the MySQL source, our Access
// writer, the worker thread and the pages.
class ServerConversionTest : public ServerPagesTest {
 protected:
  void SetUp() override {
    ServerPagesTest::SetUp();
    if (IsSkipped())
      return;
    // Serialised across the test processes, which run in parallel.
    exec_on_server(
        "SELECT GET_LOCK('qm_wizard_setup', 120);"
        "CREATE DATABASE IF NOT EXISTS qm_wizard_conv CHARACTER SET utf8mb4;"
        "CREATE TABLE IF NOT EXISTS qm_wizard_conv.items (id INT PRIMARY KEY, note "
        "VARCHAR(40));"
        "INSERT IGNORE INTO qm_wizard_conv.items SELECT seq, CONCAT('note ', seq) FROM "
        "qm_wizard_conv.seq_1_to_10;"
        // Access compares text without regard to case: 'abc' and 'ABC' collide.
        "CREATE TABLE IF NOT EXISTS qm_wizard_conv.codes (id INT PRIMARY KEY, code VARCHAR(10) "
        "COLLATE utf8mb4_bin NOT NULL, UNIQUE KEY uq_code (code));"
        "INSERT IGNORE INTO qm_wizard_conv.codes VALUES (1, 'abc'), (2, 'ABC'), (3, 'x');"
        "CREATE TABLE IF NOT EXISTS qm_wizard_conv.big (id INT PRIMARY KEY, v VARCHAR(20));"
        "INSERT IGNORE INTO qm_wizard_conv.big SELECT seq, CONCAT('v', seq) FROM "
        "qm_wizard_conv.seq_1_to_200000;"
        "SELECT RELEASE_LOCK('qm_wizard_setup');");
  }

  // The source database that choose() picks.
  std::string source = "qm_wizard_conv";

  // Connects, picks the source database and the destination, answers the
  // existing-destination question with `mode` when asked, and moves the
  // given tables.
  void choose(const std::string& dest, const QStringList& tables) {
    type_connection(env("QM_TEST_MYSQL_PASSWORD"));
    conv->src = source;
    conv->dest = dest;
    shell->next();
    ASSERT_EQ(shell->currentId(), wizard_shell::k_databases);
    shell->next();
    ASSERT_EQ(shell->currentId(), wizard_shell::k_tables);
    auto& tp = page<sel_tables_page>(wizard_shell::k_tables);
    for (const QString& name : tables) {
      auto found = tp.available_list()->findItems(name, Qt::MatchExactly);
      ASSERT_EQ(found.size(), 1) << name.toStdString();
      tp.available_list()->setCurrentItem(found[0]);
      tp.on_add();
    }
  }
  void convert_to_the_end() {
    shell->next();
    ASSERT_EQ(shell->currentId(), wizard_shell::k_progress);
    ASSERT_TRUE(run_until([&] { return shell->currentId() == wizard_shell::k_finish; }));
  }
  // The tables of an Access file and their record counts, read back by an
  // independent reader (mdbtools).
  static std::map<std::string, std::uint32_t> read_back(const std::string& path) {
    std::map<std::string, std::uint32_t> out;
    for (const std::string& name : split_lines(run("mdb-tables -1 '" + path + "'")))
      out[name] =
          static_cast<std::uint32_t>(std::stoul(run("mdb-count '" + path + "' '" + name + "'")));
    return out;
  }
  static std::string run(const std::string& command) {
    std::string text;
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      std::size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        text.append(buffer, n);
      EXPECT_EQ(::pclose(p), 0) << command;
    }
    return text;
  }
  static std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
      if (c == '\n') {
        if (!line.empty())
          lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    if (!line.empty())
      lines.push_back(line);
    return lines;
  }
  // An Access-made fixture; a test that uses one checks first with
  // have_fixture() and skips without it.
  static std::string fixture(const char* name) {
    return jet_test::access_fixture(name).value_or(std::filesystem::path()).string();
  }
  static bool have_fixture(const char* name) { return jet_test::access_fixture(name).has_value(); }
  static std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

}  // namespace wizard_test
