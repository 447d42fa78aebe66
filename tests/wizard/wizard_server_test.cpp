// The pages on the real engine against the test script's MariaDB server:
// connection errors shown on the page, the server's databases and the source
// database's tables. Skipped when the environment names no server.
#include <mysql.h>

#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <cstdlib>

#include "wizard/sel_tables_page.h"
#include "wizard/sql_settings_page.h"
#include "wizard_test_support.h"

namespace wizard_test {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// Runs statements as the test user; fails the test on error.
void exec_on_server(const std::string& sql) {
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

TEST_F(ServerPagesTest, AWrongPasswordIsShownAndThePageStays) {
  type_connection("not-the-password");
  dialogs.then(ok());
  shell->next();
  EXPECT_EQ(shell->currentId(), wizard_shell::k_connection);
  ASSERT_EQ(dialogs.seen.size(), 1u);
  EXPECT_EQ(dialogs.seen[0].text,
            "Access denied. Verify the user name and password are correct, and you have\nthe "
            "necessary privileges to connect to the target MySQL server.");
}

TEST_F(ServerPagesTest, AServerThatIsNotRunningIsShownAndThePageStays) {
  type_connection(env("QM_TEST_MYSQL_PASSWORD"));
  auto& p = page<sql_settings_page2>(wizard_shell::k_connection);
  p.host_edit()->setText("127.0.0.1");
  p.port_edit()->setText("1");  // nothing listens there
  dialogs.then(ok());
  shell->next();
  EXPECT_EQ(shell->currentId(), wizard_shell::k_connection);
  ASSERT_EQ(dialogs.seen.size(), 1u);
  EXPECT_EQ(dialogs.seen[0].text,
            "Can't connect to the MySQL server. Check to verify that MySQL server\nis launched "
            "and the correct host/port values were given.");
  // A port without digits never reaches the server.
  p.port_edit()->setText("abc");
  dialogs.then(ok());
  shell->next();
  ASSERT_EQ(dialogs.seen.size(), 2u);
  EXPECT_EQ(dialogs.seen[1].text, "Invalid port number");
}

TEST_F(ServerPagesTest, TheDatabaseAndTableListsComeFromTheServer) {
  type_connection(env("QM_TEST_MYSQL_PASSWORD"));
  conv->src = "QM_WIZARD_S";  // letter case ignored, a prefix is enough
  conv->dest = out.file("x.mdb");
  shell->next();
  ASSERT_EQ(shell->currentId(), wizard_shell::k_databases);
  auto& dbp = page<databases_page>(wizard_shell::k_databases);
  const QStringList databases = items(dbp.database_list());
  EXPECT_TRUE(databases.contains("qm_wizard_src"));
  EXPECT_TRUE(databases.contains("mysql"));
  ASSERT_NE(dbp.database_list()->currentItem(), nullptr);
  EXPECT_EQ(dbp.database_list()->currentItem()->text(), "qm_wizard_src");
  shell->next();
  ASSERT_EQ(shell->currentId(), wizard_shell::k_tables);
  auto& tp = page<sel_tables_page>(wizard_shell::k_tables);
  EXPECT_EQ(items(tp.available_list()), QStringList({"alpha", "orders", "Zeta"}));
}

}  // namespace
}  // namespace wizard_test
