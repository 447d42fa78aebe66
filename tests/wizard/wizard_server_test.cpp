// The pages on the real engine against the test script's MariaDB server:
// connection errors shown on the page, the server's databases and the source
// database's tables, and whole conversions. Skipped when the environment
// names no server.
#include "wizard_server_support.h"

#include <QUrl>

#include "engine/run_summary.h"
#include "tls_cases.h"

#include <QComboBox>
#include <QToolButton>

namespace wizard_test {
namespace {

TEST_F(ServerPagesTest, AWrongPasswordIsShownAndThePageStays) {
  type_connection("not-the-password");
  dialogs.then(ok());
  shell->next();
  EXPECT_EQ(shell->currentId(), wizard_shell::k_connection);
  ASSERT_EQ(dialogs.seen.size(), 1u);
  EXPECT_EQ(dialogs.seen[0].text,
            "Access denied. Verify the user name and password are correct, and you have the "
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
            "Can't connect to the MySQL server. Check that the MySQL server is running and the "
            "correct host/port values were given.");
  // A port without digits never reaches the server.
  p.port_edit()->setText("abc");
  dialogs.then(ok());
  shell->next();
  ASSERT_EQ(dialogs.seen.size(), 2u);
  EXPECT_EQ(dialogs.seen[1].text, "Invalid port number");
}

// "Local" tries the local socket, then 127.0.0.1 at the port; the error names
// both. With the server's own socket as the local one, Local connects.
TEST_F(ServerPagesTest, LocalTriesTheSocketThenTheLoopback) {
  auto backend = make_engine_backend();
  conv->set_connection("", env("QM_TEST_MYSQL_USER"), env("QM_TEST_MYSQL_PASSWORD"), "1");
  const std::string socket_before = env("MYSQL_UNIX_PORT");
  ::setenv("MYSQL_UNIX_PORT", out.file("no-server.sock").c_str(), 1);
  try {
    backend->connect(*conv);
    ADD_FAILURE() << "connected without a server";
  } catch (const tk_exception& e) {
    EXPECT_EQ(std::string(e.what()),
              "Can't connect to the MySQL server on this computer. Tried the local socket, then "
              "127.0.0.1 port 1. Check that the MySQL server is running.");
  }
  EXPECT_EQ(conv->host, "");
  // The socket missing, but the server at 127.0.0.1 and its port.
  conv->set_connection("", env("QM_TEST_MYSQL_USER"), env("QM_TEST_MYSQL_PASSWORD"),
                       env("QM_TEST_MYSQL_PORT"));
  EXPECT_NO_THROW(backend->connect(*conv));
  EXPECT_EQ(conv->host, "");  // still "Local"
  if (socket_before.empty())
    ::unsetenv("MYSQL_UNIX_PORT");
  else
    ::setenv("MYSQL_UNIX_PORT", socket_before.c_str(), 1);
}

// Encrypted connections: the table of cases on the connection page, through
// "Test connection", which says whether the connection is encrypted; the
// session's Ssl_cipher says the same.
TEST_F(ServerPagesTest, EncryptedConnectionCases) {
  if (const std::string why = tls_test::missing_servers(); !why.empty())
    GTEST_SKIP() << why;
  // The MySQL option files of an empty home folder.
  const std::string old_home = env("HOME");
  ::setenv("HOME", out.path.c_str(), 1);
  auto& p = page<sql_settings_page2>(wizard_shell::k_connection);
  std::size_t shown = 0;
  for (const tls_test::tls_case& c : tls_test::cases()) {
    SCOPED_TRACE(c.name);
    type_connection(env("QM_TEST_MYSQL_PASSWORD"));
    p.host_edit()->setText(c.host);
    p.port_edit()->setText(QString::fromStdString(tls_test::port_of(c)));
    p.user_edit()->setText(c.user);
    sql_ssl_mode mode{};
    p.tls_mode_box()->setCurrentIndex(sql_parse_ssl_mode(c.mode, mode) ? static_cast<int>(mode) + 1
                                                                       : 0);
    p.ca_edit()->setText(QString::fromStdString(tls_test::ca_of(c)));
    p.advanced_button()->setChecked(*c.cert != '\0');
    p.cert_edit()->setText(QString::fromStdString(tls_test::cert_of(c)));
    p.key_edit()->setText(QString::fromStdString(tls_test::key_of(c)));
    dialogs.then(ok());
    p.test_button()->click();
    ASSERT_EQ(dialogs.seen.size(), ++shown);
    const std::string text = dialogs.seen.back().text.toStdString();
    const std::string ok_text = "The connection to the MySQL server succeeded. ";
    if (c.result == tls_test::refused) {
      EXPECT_EQ(text, tls_test::expected_message(c));
      continue;
    }
    MYSQL* m = conv->engine.handle();
    ASSERT_EQ(mysql_query(m, "SHOW SESSION STATUS LIKE 'Ssl_cipher'"), 0) << mysql_error(m);
    MYSQL_RES* r = mysql_store_result(m);
    ASSERT_NE(r, nullptr);
    MYSQL_ROW row = mysql_fetch_row(r);
    const bool encrypted = row != nullptr && row[1] != nullptr && row[1][0] != '\0';
    mysql_free_result(r);
    EXPECT_EQ(encrypted, c.result == tls_test::encrypted);
    if (c.result == tls_test::encrypted)
      EXPECT_EQ(text, ok_text + "It is encrypted (" + conv->engine.tls_version() + ").");
    else
      EXPECT_EQ(text, ok_text + "It is not encrypted.");
  }
  ::setenv("HOME", old_home.c_str(), 1);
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
  EXPECT_FALSE(databases.contains("mysql"));  // the server's own databases are not offered
  EXPECT_FALSE(databases.contains("information_schema"));
  ASSERT_NE(dbp.database_list()->currentItem(), nullptr);
  EXPECT_EQ(dbp.database_list()->currentItem()->text(), "qm_wizard_src");
  shell->next();
  ASSERT_EQ(shell->currentId(), wizard_shell::k_tables);
  auto& tp = page<sel_tables_page>(wizard_shell::k_tables);
  EXPECT_EQ(items(tp.available_list()), QStringList({"alpha", "orders", "Zeta"}));
  // The server's statistics give each table a row count (empty tables: 0).
  EXPECT_EQ(tp.available_list()->item(0)->data(Qt::UserRole).toString(), "about 0 rows");
}

TEST_F(ServerConversionTest, AConversionWithoutErrorsWritesTheDestination) {
  const std::string dest = out.file("items.mdb");
  choose(dest, {"items"});
  convert_to_the_end();
  auto& finish = page<gui_finish_page>(wizard_shell::k_finish);
  EXPECT_TRUE(
      finish.result_label()->text().startsWith("The wizard has converted your MySQL database"));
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
      "codes, record #2: Duplicate field values being used for a unique index were found. See "
      "'Troubleshooting' article of the product documentation for solution.";
  EXPECT_EQ(dialogs.seen[0].text, expected);
  auto& finish = page<gui_finish_page>(wizard_shell::k_finish);
  EXPECT_TRUE(finish.result_label()->text().startsWith(
      "The database was converted, but there were errors"));
  EXPECT_EQ(finish.error_box()->toPlainText().trimmed(), expected);
  EXPECT_EQ(read_back(dest), (std::map<std::string, std::uint32_t>{{"codes", 2}, {"items", 10}}));
}

TEST_F(ServerConversionTest, ExistingAccessFilesAreCheckedForTheKeepingModes) {
  if (!have_fixture("jet4-empty.mdb"))
    GTEST_SKIP() << "Access-made fixture not found (QM_SHARED_DIR)";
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
// record, the last page says so, and the existing destination is untouched.
TEST_F(ServerConversionTest, CancelLeavesTheExistingDestinationIntact) {
  if (!have_fixture("jet4-empty.mdb"))
    GTEST_SKIP() << "Access-made fixture not found (QM_SHARED_DIR)";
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
  EXPECT_EQ(shell->currentId(), wizard_shell::k_finish);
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

// Cancel at several moments of a large table's conversion, confirmed with
// Yes: while the question is open the worker waits; afterwards an existing
// destination is byte for byte as it was, a new one does not exist, nothing
// else is left in the folder, and the last page says so.
TEST_F(ServerConversionTest, CancelAtAnyMomentLeavesTheDestinationAsItWas) {
  if (!have_fixture("jet4-empty.mdb"))
    GTEST_SKIP() << "Access-made fixture not found (QM_SHARED_DIR)";
  const struct {
    const char* moment;
    bool existing;
    std::uint32_t after_records;  // cancel once this many records are copied
  } cases[] = {
      {"at the start, existing file", true, 0},
      {"in the middle of the table, existing file", true, 20000},
      {"as the records start, new file", false, 1},
      {"in the middle of the table, new file", false, 50000},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moment);
    TearDown();
    SetUp();
    const std::filesystem::path folder = out.path / ("case" + std::to_string(++n));
    std::filesystem::create_directory(folder);
    const std::string dest = (folder / "dest.mdb").string();
    std::string before;
    if (c.existing) {
      std::filesystem::copy_file(fixture("jet4-empty.mdb"), dest);
      before = bytes_of(dest);
      dialogs.then(choose_mode(0));
    }
    choose(dest, {"big"});
    shell->next();
    ASSERT_EQ(shell->currentId(), wizard_shell::k_progress);
    auto& progress = page<progress_page>(wizard_shell::k_progress);
    ASSERT_TRUE(run_until([&] { return conv->record_index.load() >= c.after_records; }));
    dialogs.then([&](QDialog&) {
      EXPECT_TRUE(run_until([&] { return progress.worker_held(); }));
      return static_cast<int>(QMessageBox::Yes);
    });
    shell->button(QWizard::CancelButton)->click();
    ASSERT_EQ(shell->currentId(), wizard_shell::k_finish);
    EXPECT_FALSE(progress.worker_running());
    EXPECT_LT(conv->record_index.load(), 200000u);
    auto& finish = page<gui_finish_page>(wizard_shell::k_finish);
    EXPECT_EQ(finish.title_label()->text(), "Conversion cancelled");
    if (c.existing) {
      EXPECT_EQ(bytes_of(dest), before);
      EXPECT_EQ(finish.result_label()->text().toStdString(),
                "You cancelled the conversion before it finished. The destination " + dest +
                    " was left as it was.");
    } else {
      EXPECT_FALSE(std::filesystem::exists(dest));
      EXPECT_EQ(finish.result_label()->text().toStdString(),
                "You cancelled the conversion before it finished. No file was created: " + dest +
                    " does not exist.");
    }
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(files, c.existing ? 1 : 0);
  }
}

// The last page's figures, and a second run that skips every existing table:
// nothing to do, and the file is left byte for byte as it was.
TEST_F(ServerConversionTest, TheSummaryAndARunWithNothingToDo) {
  const std::string dest = out.file("items.mdb");
  choose(dest, {"items", "codes"});
  dialogs.then(continue_run());
  convert_to_the_end();
  auto& finish = page<gui_finish_page>(wizard_shell::k_finish);
  EXPECT_EQ(finish.title_label()->text(), "Conversion completed with errors");
  const std::string size = summary_size(std::filesystem::file_size(dest));
  EXPECT_TRUE(finish.figures_label()->text().startsWith(QString::fromStdString(
      "File: " + dest + " (" + size +
      ")\nTables: 2 written, 0 skipped, 0 failed\nRecords: 12 written, 1 failed\nTime taken: ")))
      << finish.figures_label()->text().toStdString();
  finish.open_folder_button()->click();
  ASSERT_EQ(dialogs.opened.size(), 1u);
  EXPECT_EQ(dialogs.opened[0], QUrl::fromLocalFile(QString::fromStdString(out.path.string())));

  const std::string before = bytes_of(dest);
  TearDown();
  SetUp();
  // The question counts the file's tables that a mode concerns (both of its
  // two tables are tables of the source database); skip existing tables.
  QString kept;
  dialogs.then([&](QDialog& d) {
    kept = static_cast<overwrite_dlg2&>(d).count_label(2)->text();
    return choose_mode(2)(d);
  });
  choose(dest, {"items", "codes"});
  convert_to_the_end();
  auto& again = page<gui_finish_page>(wizard_shell::k_finish);
  EXPECT_EQ(again.title_label()->text(), "Nothing to convert");
  EXPECT_EQ(again.result_label()->text().toStdString(),
            "Every chosen table already exists in the destination and was skipped. The "
            "destination " +
                dest + " was left as it was.");
  EXPECT_TRUE(again.figures_label()->text().contains("Tables: 0 written, 2 skipped, 0 failed"));
  EXPECT_EQ(kept.toStdString(), "Here: 2 of the file's 2 tables (those named like a table of '" +
                                    conv->src + "') are left as they are.");
  EXPECT_EQ(bytes_of(dest), before);
}

// Abort at a refused record: nothing is written.
TEST_F(ServerConversionTest, AbortAtAnErrorWritesNothing) {
  const std::string dest = out.file("aborted.mdb");
  choose(dest, {"items", "codes"});
  dialogs.then(abort_run());
  convert_to_the_end();
  auto& finish = page<gui_finish_page>(wizard_shell::k_finish);
  EXPECT_EQ(finish.title_label()->text(), "Conversion aborted");
  EXPECT_EQ(finish.result_label()->text().toStdString(),
            "You chose Abort at an error, so the conversion was stopped. No file was created: " +
                dest + " does not exist.");
  EXPECT_FALSE(std::filesystem::exists(dest));
}

}  // namespace
}  // namespace wizard_test
