// The pages on the real engine against the test script's MariaDB server:
// connection errors shown on the page, the server's databases and the source
// database's tables. Skipped when the environment names no server.
#include <mysql.h>

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "wizard/finish_page.h"
#include "wizard/progress_page.h"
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

  // Connects, picks the source database and the destination, answers the
  // existing-destination question with `mode` when asked, and moves the
  // given tables.
  void choose(const std::string& dest, const QStringList& tables) {
    type_connection(env("QM_TEST_MYSQL_PASSWORD"));
    conv->src = "qm_wizard_conv";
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
  static std::string fixture(const char* name) {
    const std::string dir = env("QM_SHARED_DIR");
    return (dir.empty() ? std::string("/work/shared") : dir) + "/fixtures/mdb/" + name;
  }
  static std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(ServerConversionTest, AConversionWithoutErrorsWritesTheDestination) {
  const std::string dest = out.file("items.mdb");
  choose(dest, {"items"});
  convert_to_the_end();
  auto& finish = page<gui_finish_page>(wizard_shell::k_finish);
  EXPECT_TRUE(finish.result_label()->text().startsWith("Wizard has converted your MySQL database"));
  EXPECT_TRUE(dialogs.seen.empty());
  EXPECT_EQ(read_back(dest), (std::map<std::string, std::uint32_t>{{"items", 10}}));
}

TEST_F(ServerConversionTest, ARefusedRecordIsShownListedAndSkipped) {
  const std::string dest = out.file("codes.mdb");
  choose(dest, {"items", "codes"});
  dialogs.then(continue_run());
  convert_to_the_end();
  ASSERT_EQ(dialogs.seen.size(), 1u);
  const QString expected =
      "codes, record #2: Duplicate field values being used for an unique index were found. See "
      "'Troubleshooting' article of the product documentation for solution.";
  EXPECT_EQ(dialogs.seen[0].text, expected);
  auto& finish = page<gui_finish_page>(wizard_shell::k_finish);
  EXPECT_TRUE(finish.result_label()->text().startsWith("There were some errors"));
  EXPECT_EQ(finish.error_box()->toPlainText().trimmed(), expected);
  EXPECT_EQ(read_back(dest), (std::map<std::string, std::uint32_t>{{"codes", 2}, {"items", 10}}));
}

TEST_F(ServerConversionTest, ExistingAccessFilesAreCheckedForTheKeepingModes) {
  const std::string access_file = out.file("access.mdb");
  std::filesystem::copy_file(fixture("jet4-empty.mdb"), access_file);
  const std::string foreign = out.file("notes.mdb");
  write_file(foreign, "plain text, not a database");
  type_connection(env("QM_TEST_MYSQL_PASSWORD"));
  conv->src = "qm_wizard_conv";
  conv->dest = access_file;
  shell->next();
  ASSERT_EQ(shell->currentId(), wizard_shell::k_databases);
  dialogs.then(choose_mode(3));
  shell->next();
  EXPECT_EQ(shell->currentId(), wizard_shell::k_tables);
  EXPECT_EQ(conv->mode, 3);
  shell->back();
  page<databases_page>(wizard_shell::k_databases)
      .dest_edit()
      ->setText(QString::fromStdString(foreign));
  dialogs.then(choose_mode(1));
  dialogs.then(ok());
  shell->next();
  EXPECT_EQ(shell->currentId(), wizard_shell::k_databases);
  ASSERT_EQ(dialogs.seen.size(), 3u);
  EXPECT_EQ(dialogs.seen[2].text.toStdString(),
            "File '" + foreign + "' does not comply with MS Access format.");
}

// Cancel while a large table is being copied: the worker stops at its next
// record, the wizard closes, and the existing destination is untouched.
TEST_F(ServerConversionTest, CancelLeavesTheExistingDestinationIntact) {
  const std::string dest = out.file("old.mdb");
  std::filesystem::copy_file(fixture("jet4-empty.mdb"), dest);
  const std::string before = bytes_of(dest);
  dialogs.then(choose_mode(0));
  choose(dest, {"big"});
  shell->next();
  ASSERT_EQ(shell->currentId(), wizard_shell::k_progress);
  ASSERT_TRUE(run_until([&] { return conv->record_index.load() > 0; }));
  dialogs.then(yes());
  shell->reject();
  EXPECT_FALSE(shell->isVisible());
  EXPECT_FALSE(page<progress_page>(wizard_shell::k_progress).worker_running());
  EXPECT_TRUE(conv->done);
  EXPECT_LT(conv->record_index.load(), 200000u);
  EXPECT_EQ(bytes_of(dest), before);
  // Nothing else is left in the folder (no half-written temporary file).
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(out.path)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace wizard_test
