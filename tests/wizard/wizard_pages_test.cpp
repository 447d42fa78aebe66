// The shell and the pages before the conversion, driven as a user would, on a
// stand-in backend.
#include <unistd.h>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QValidator>

#include "tk/tk_exception.h"
#include "tk/tk_file_name.h"
#include "wizard/sel_tables_page.h"
#include "wizard/sql_settings_page2.h"
#include "wizard/wizard_texts.h"
#include "wizard_test_support.h"

namespace wizard_test {
namespace {

QString box_title(const char* kind) {
  return QStringLiteral("Quillmoor 3.1  ") + kind;
}

using ShellTest = wizard_fixture;

// The window title ends in a space. wizard_shell::box_title adds the product prefix only after a
// page has been shown: before the welcome page is reached it returns the kind alone. The static
// message() call is answered with the OK set up just before it.
TEST_F(ShellTest, TitlesCarryTheProductAndVersion) {
  EXPECT_EQ(shell->windowTitle(), "Quillmoor 3.1 ");
  EXPECT_EQ(wizard_shell::box_title("Error"), "Error");  // not shown yet
  go_to(wizard_shell::k_welcome);
  EXPECT_EQ(wizard_shell::box_title("Error"), box_title("Error"));
  dialogs.then(ok());
  wizard_shell::message("hello");
  ASSERT_EQ(dialogs.seen.size(), 1u);
  EXPECT_EQ(dialogs.seen[0].title, box_title("Message"));
  EXPECT_EQ(dialogs.seen[0].icon, QMessageBox::Information);
}

// Help topics by page: the Help button and F1 open the page's topic.
TEST_F(ShellTest, HelpOpensEachPagesTopic) {
  // The fake backend needs a table and a database so that go_to can walk through each page in the
  // order of the cases. Each topic file is expected under help_path.
  fake->table_names = {"t"};
  const struct {
    int page;
    const char* file;
  } cases[] = {
      {wizard_shell::k_welcome, "1011.html"},
      {wizard_shell::k_connection, "1010.html"},
      {wizard_shell::k_databases, "1013.html"},
      {wizard_shell::k_tables, "1015.html"},
  };
  // A saved source that the server lists, and a destination named under help_root. This lets go_to
  // pass the databases page on its way to the tables page.
  fake->database_names = {"shop"};
  conv->src = "shop";
  conv->dest = help_root.file("out.mdb");
  for (const auto& c : cases) {
    go_to(c.page);
    // The list is cleared for each case, so the check sees only the URL opened by this one help
    // request.
    dialogs.opened.clear();
    emit shell->helpRequested();
    ASSERT_EQ(dialogs.opened.size(), 1u) << c.file;
    // The Help button opens the page's topic as a local file URL, built from help_path and the
    // case's file name.
    EXPECT_EQ(dialogs.opened[0],
              QUrl::fromLocalFile(QString::fromStdString((help_path / c.file).string())));
  }
  // F1 too.
  dialogs.opened.clear();
  // Takes the first QShortcut found under the shell. It must be bound to HelpContents, and
  // activating it on the last page reached (tables) opens that page's topic, as the Help button
  // did.
  auto* f1 = shell->findChild<QShortcut*>();
  ASSERT_NE(f1, nullptr);
  EXPECT_EQ(f1->key(), QKeySequence(QKeySequence::HelpContents));
  emit f1->activated();
  ASSERT_EQ(dialogs.opened.size(), 1u);
  EXPECT_TRUE(dialogs.opened[0].path().endsWith("1015.html"));
}

// With the help folder removed, the page's topic file is missing. The test expects nothing to be
// opened and a single Critical box with the reinstall text.
TEST_F(ShellTest, MissingHelpFileShowsTheErrorBox) {
  go_to(wizard_shell::k_welcome);
  std::filesystem::remove_all(help_path);
  dialogs.then(ok());
  emit shell->helpRequested();
  EXPECT_TRUE(dialogs.opened.empty());
  ASSERT_EQ(dialogs.seen.size(), 1u);
  EXPECT_EQ(dialogs.seen[0].text, "Help file does not exist. Reinstall the program.");
  EXPECT_EQ(dialogs.seen[0].title, box_title("Error"));
  EXPECT_EQ(dialogs.seen[0].icon, QMessageBox::Critical);
}

// reject() asks first, and No is the default button. No leaves the shell visible on the same page.
// Yes hides it, and result() then reads 0.
TEST_F(ShellTest, CancelAsksAndNoKeepsTheWizardOnItsPage) {
  go_to(wizard_shell::k_connection);
  dialogs.then(no());
  shell->reject();
  ASSERT_EQ(dialogs.seen.size(), 1u);
  EXPECT_EQ(dialogs.seen[0].text, "Are you sure you want to exit the wizard?");
  EXPECT_EQ(dialogs.seen[0].title, box_title("Question"));
  EXPECT_EQ(dialogs.seen[0].default_button, QMessageBox::No);
  EXPECT_TRUE(shell->isVisible());
  EXPECT_EQ(shell->currentId(), wizard_shell::k_connection);
  dialogs.then(yes());
  shell->reject();
  EXPECT_FALSE(shell->isVisible());
  EXPECT_EQ(shell->result(), 0);
}

// Starting a timer that is already running throws tk_mail_assertion. Stopping twice throws nothing
// and leaves the timer stopped.
TEST_F(ShellTest, TheProgressTimerCannotStartTwice) {
  shell->start_timer(1000);
  EXPECT_THROW(shell->start_timer(1000), tk_mail_assertion);
  shell->stop_timer();
  shell->stop_timer();
  EXPECT_FALSE(shell->timer_running());
}

// Of 25 errors e0 to e24, the list keeps e0 to e19: the later ones are dropped, not the oldest.
TEST_F(ShellTest, TheErrorListKeepsTheFirstTwenty) {
  for (int i = 0; i < 25; ++i)
    shell->append_error("e" + std::to_string(i));
  const auto list = shell->error_list();
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list.front(), "e0");
  EXPECT_EQ(list.back(), "e19");
}

using ConnectionPageTest = wizard_fixture;

// With no saved host, Local starts checked, host and port are empty and disabled, and the password
// is masked. Clicking Remote enables host and port.
TEST_F(ConnectionPageTest, FirstRunIsLocalWithHostAndPortDisabled) {
  go_to(wizard_shell::k_connection);
  auto& p = page<sql_settings_page2>(wizard_shell::k_connection);
  EXPECT_TRUE(p.local_button()->isChecked());
  EXPECT_FALSE(p.host_edit()->isEnabled());
  EXPECT_FALSE(p.port_edit()->isEnabled());
  EXPECT_TRUE(p.host_edit()->text().isEmpty());
  EXPECT_TRUE(p.port_edit()->text().isEmpty());
  EXPECT_EQ(p.password_edit()->echoMode(), QLineEdit::Password);
  p.remote_button()->click();
  EXPECT_TRUE(p.host_edit()->isEnabled());
  EXPECT_TRUE(p.port_edit()->isEnabled());
}

// A saved host makes the page open on Remote, with all four saved values filled in.
TEST_F(ConnectionPageTest, SavedHostShowsRemoteWithHostAndPort) {
  conv->host = "db1";
  conv->port = "3307";
  conv->user = "ann";
  conv->pswd = "secret";
  go_to(wizard_shell::k_connection);
  auto& p = page<sql_settings_page2>(wizard_shell::k_connection);
  EXPECT_TRUE(p.remote_button()->isChecked());
  EXPECT_EQ(p.host_edit()->text(), "db1");
  EXPECT_EQ(p.port_edit()->text(), "3307");
  EXPECT_EQ(p.user_edit()->text(), "ann");
  EXPECT_EQ(p.password_edit()->text(), "secret");
}

// The hook copies the convertor's fields at connect time. The test therefore sees what the page
// wrote into conv before it connected.
TEST_F(ConnectionPageTest, NextConnectsWithWhatWasTyped) {
  go_to(wizard_shell::k_connection);
  auto& p = page<sql_settings_page2>(wizard_shell::k_connection);
  std::string seen_host, seen_port, seen_user, seen_pswd;
  fake->on_connect = [&](qmoor_convertor& c) {
    seen_host = c.host;
    seen_port = c.port;
    seen_user = c.user;
    seen_pswd = c.pswd;
  };
  p.remote_button()->click();
  p.host_edit()->setText("db2");
  // An empty port field leaves the convertor's port as it was, which this test expects to be 3306.
  p.port_edit()->clear();  // keeps the earlier port
  p.user_edit()->setText("bob");
  // 300 characters are typed. The test expects the convertor to receive only the first 259.
  p.password_edit()->setText(QString(300, QLatin1Char('x')));
  shell->next();
  EXPECT_EQ(shell->currentId(), wizard_shell::k_databases);
  EXPECT_EQ(seen_host, "db2");
  EXPECT_EQ(seen_port, "3306");
  EXPECT_EQ(seen_user, "bob");
  EXPECT_EQ(seen_pswd, std::string(259, 'x'));
  // Local means no host and port 3306, whatever the fields hold.
  shell->back();
  p.port_edit()->setText("4000");
  p.local_button()->click();
  shell->next();
  EXPECT_EQ(seen_host, "");
  EXPECT_EQ(seen_port, "3306");
}

// Back copies the fields into conv (conv->host already holds db9 right after back()). Next then
// shows the same values again, with Remote still checked.
TEST_F(ConnectionPageTest, BackKeepsWhatWasTyped) {
  go_to(wizard_shell::k_connection);
  auto& p = page<sql_settings_page2>(wizard_shell::k_connection);
  p.remote_button()->click();
  p.host_edit()->setText("db9");
  p.user_edit()->setText("carl");
  shell->back();
  EXPECT_EQ(conv->host, "db9");
  shell->next();
  EXPECT_EQ(p.host_edit()->text(), "db9");
  EXPECT_EQ(p.user_edit()->text(), "carl");
  EXPECT_TRUE(p.remote_button()->isChecked());
}

// Connection errors: the text shown, whether the troubleshooting help opens;
// the page stays in every case.
TEST_F(ConnectionPageTest, ErrorsAreShownOnThePage) {
  // Builds a reported tk_exception whose code is 0x400000 plus the given number; for 1045 the code
  // is 0x400415. The cases show that the text shown is chosen by this code: 2003 and 2005 give the
  // same message, while 1049's own text, newline included, is shown unchanged.
  auto mysql_error = [](int number, const char* text) {
    tk_exception e(text, tk_severity::reported);
    e.code = 0x400000 + number;
    return e;
  };
  // Each case has the error to throw, the exact text expected in the box, and whether the box
  // offers Help, which opens the troubleshooting topic.
  const struct {
    std::function<void()> raise;
    const char* shown;
    bool auth_help;
  } cases[] = {
      {[&] { throw mysql_error(1045, "Access denied for user 'x'@'localhost'"); },
       "Access denied. Verify the user name and password are correct, and you have the "
       "necessary privileges to connect to the target MySQL server.",
       false},
      {[&] { throw mysql_error(2003, "Can't connect to server"); },
       "Can't connect to the MySQL server. Check that the MySQL server is running and the "
       "correct host/port values were given.",
       false},
      {[&] { throw mysql_error(1250, "Client does not support authentication protocol"); },
       "The program does not support authentication protocol requested by server.\nSee "
       "'Troubleshooting' article of the product documentation.",
       true},
      {[&] { throw mysql_error(2005, "Unknown host 'nowhere'"); },
       "Can't connect to the MySQL server. Check that the MySQL server is running and the "
       "correct host/port values were given.",
       false},
      {[&] { throw mysql_error(1049, "Unknown database\nsecond line"); },
       "Unknown database\nsecond line", false},
      {[&] { throw tk_exception("Invalid port number", tk_severity::ends_conversion); },
       "Invalid port number", false},
      {[&] {
         // An error of this type offers Help just as code 1250 does, but its own text is shown
         // unchanged.
         throw wizard_auth_error("server wants another protocol", tk_severity::ends_conversion);
       },
       "server wants another protocol", true},
  };
  go_to(wizard_shell::k_connection);
  for (const auto& c : cases) {
    dialogs.seen.clear();
    dialogs.opened.clear();
    // Each case replaces the connect hook with one that throws that case's error.
    fake->on_connect = [&](qmoor_convertor&) { c.raise(); };
    // A message that points to the troubleshooting article offers it: Help.
    dialogs.then(c.auth_help ? press(QMessageBox::Help) : ok());
    // Next tries to connect, and the failure keeps the page. The Help answer is set up only where
    // the box offers it; every other case is answered with OK.
    shell->next();
    EXPECT_EQ(shell->currentId(), wizard_shell::k_connection) << c.shown;
    ASSERT_EQ(dialogs.seen.size(), 1u) << c.shown;
    EXPECT_EQ(dialogs.seen[0].text, c.shown);
    EXPECT_EQ(dialogs.seen[0].icon, QMessageBox::Critical);
    EXPECT_EQ(dialogs.opened.size(), c.auth_help ? 1u : 0u) << c.shown;
    if (c.auth_help && !dialogs.opened.empty()) {
      // Help in an error box opens the troubleshooting topic, not the connection page's own topic.
      EXPECT_TRUE(dialogs.opened[0].path().endsWith("1014.html"));
    }
  }
}

// "Test connection" connects with what was typed and says how it went,
// without leaving the page; the port box takes digits only; the user name
// field has the focus.
TEST_F(ConnectionPageTest, TestConnectionSaysHowItWent) {
  // On arrival, the user name field has the focus.
  go_to(wizard_shell::k_connection);
  auto& p = page<sql_settings_page2>(wizard_shell::k_connection);
  EXPECT_EQ(shell->focusWidget(), p.user_edit());
  p.user_edit()->setText("ann");
  dialogs.then(ok());
  p.test_button()->click();
  // Test connection calls the backend's connect once and copies the typed user into conv before
  // connecting, like Next does, but stays on the page.
  EXPECT_EQ(fake->connects, 1);
  EXPECT_EQ(conv->user, "ann");
  ASSERT_EQ(dialogs.seen.size(), 1u);
  // The stand-in backend opens no connection of the engine: nothing encrypted.
  EXPECT_EQ(dialogs.seen[0].text,
            "The connection to the MySQL server succeeded. It is not encrypted.");
  EXPECT_EQ(dialogs.seen[0].icon, QMessageBox::Information);
  // The second try fails. Its text is shown as a Critical box and the page stays.
  fake->on_connect = [](qmoor_convertor&) {
    throw tk_exception("Invalid port number", tk_severity::ends_conversion);
  };
  dialogs.then(ok());
  p.test_button()->click();
  ASSERT_EQ(dialogs.seen.size(), 2u);
  EXPECT_EQ(dialogs.seen[1].text, "Invalid port number");
  EXPECT_EQ(dialogs.seen[1].icon, QMessageBox::Critical);
  EXPECT_EQ(shell->currentId(), wizard_shell::k_connection);
  // QValidator::validate needs a cursor position. A letter inside the port makes it Invalid, and
  // four digits are Acceptable.
  QString port = "33a06";
  int at = 0;
  EXPECT_EQ(p.port_edit()->validator()->validate(port, at), QValidator::Invalid);
  port = "3306";
  EXPECT_EQ(p.port_edit()->validator()->validate(port, at), QValidator::Acceptable);
}

// The server lists seven databases in mixed case. Four of them are the server's own, which the
// page must leave out. One table lets the tables page fill when it is reached.
class DatabasesPageTest : public wizard_fixture {
 protected:
  void SetUp() override {
    wizard_fixture::SetUp();
    fake->database_names = {
        "shop2", "mysql", "Shop", "accounts", "information_schema", "sys", "performance_schema"};
    fake->table_names = {"orders"};
  }
  databases_page& dbp() { return page<databases_page>(wizard_shell::k_databases); }
  // Returns the text of the current database item, or an empty string when no row is current.
  QString selected() {
    auto* item = dbp().database_list()->currentItem();
    return item ? item->text() : QString();
  }
  temp_dir out;
};

// The user's Documents folder, as the tests run it (the home folder stands in
// where there is none).
QString documents() {
  // The Documents location if that folder exists, else the home folder, passed through cleanPath
  // so it compares equal to the folder the page writes into the field.
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  return QDir::cleanPath(QDir(folder).exists() ? folder : QDir::homePath());
}

// The list is sorted without regard to case. The saved "shop" selects "Shop", the first item that
// matches without regard to case, yet the file is named "shop.mdb". Format 1 shows as Access 2000.
TEST_F(DatabasesPageTest, SavedSourceSelectsTheFirstMatchAndNamesTheDestination) {
  conv->src = "shop";
  go_to(wizard_shell::k_databases);
  QStringList items;
  for (int i = 0; i < dbp().database_list()->count(); ++i)
    items << dbp().database_list()->item(i)->text();
  // Letter case ignored; the server's own databases are not offered.
  EXPECT_EQ(items, QStringList({"accounts", "Shop", "shop2"}));
  EXPECT_EQ(selected(), "Shop");
  // A first run names the file in the user's Documents folder.
  EXPECT_EQ(dbp().dest_edit()->text(), documents() + "/shop.mdb");
  EXPECT_EQ(dbp().format_list()->currentText(), "MS Access 2000");
}

// A saved source the server lacks selects the first item ("accounts") and leaves the destination
// field empty, even though a destination is saved. Format 0 shows as Access 95/97, and the boxes
// follow tab_def and blob2memo.
TEST_F(DatabasesPageTest, SavedSourceMissingSelectsTheFirstAndKeepsTheDestination) {
  conv->src = "nothere";
  conv->dest = "/data/keep.mdb";
  conv->format = 0;
  conv->tab_def = true;
  conv->blob2memo = true;
  go_to(wizard_shell::k_databases);
  EXPECT_EQ(selected(), "accounts");
  EXPECT_TRUE(dbp().dest_edit()->text().isEmpty());
  EXPECT_EQ(dbp().format_list()->currentText(), "MS Access 95/97");
  EXPECT_TRUE(dbp().tab_def_box()->isChecked());
  EXPECT_FALSE(dbp().skip_idx_box()->isChecked());
  EXPECT_TRUE(dbp().make_rel_box()->isChecked());  // relationships unless switched off
  EXPECT_TRUE(dbp().blob2memo_box()->isChecked());
  // Without a source, a saved destination is shown.
  shell->back();  // collects the (empty) field
  EXPECT_EQ(conv->dest, "");
  conv->src.clear();
  conv->dest = "/data/keep.mdb";
  shell->next();
  EXPECT_EQ(dbp().dest_edit()->text(), "/data/keep.mdb");
}

// Choosing another database replaces only the file name and keeps the folder. With the field
// empty, the Documents folder is used: row 0 gives documents()/accounts.mdb.
TEST_F(DatabasesPageTest, ChoosingADatabaseChangesOnlyTheFileName) {
  conv->src = "shop";
  conv->dest = "/data/out/anything.mdb";
  go_to(wizard_shell::k_databases);
  EXPECT_EQ(dbp().dest_edit()->text(), "/data/out/anything.mdb");
  dbp().database_list()->setCurrentRow(2);  // shop2
  EXPECT_EQ(dbp().dest_edit()->text(), "/data/out/shop2.mdb");
  dbp().dest_edit()->clear();
  dbp().database_list()->setCurrentRow(0);
  EXPECT_EQ(dbp().dest_edit()->text(), documents() + "/accounts.mdb");
}

// The name the agent would write: the extension is ".mdb" whatever it was.
TEST_F(DatabasesPageTest, BrowseGivesTheNameTheAgentWouldWrite) {
  // Each chosen name gets the extension ".mdb": ".MDB" is lowered, ".txt" is replaced, and a bare
  // name is extended.
  go_to(wizard_shell::k_databases);
  const struct {
    const char* chosen;
    const char* shown;
  } cases[] = {
      {"/tmp/report.MDB", "/tmp/report.mdb"},
      {"/tmp/report.txt", "/tmp/report.mdb"},
      {"/tmp/report", "/tmp/report.mdb"},
      {"/tmp/report.mdb", "/tmp/report.mdb"},
  };
  for (const auto& c : cases) {
    dialogs.then(save_as(c.chosen));
    dbp().browse_button()->click();
    EXPECT_EQ(dbp().dest_edit()->text(), c.shown);
  }
  // The first dialog seen was the save-file dialog, with the title this page gives it.
  ASSERT_FALSE(dialogs.seen.empty());
  EXPECT_EQ(dialogs.seen[0].kind, "file");
  EXPECT_EQ(dialogs.seen[0].title, "Select destination MS Access database");
  // Cancel changes nothing.
  dialogs.then(cancel());
  dbp().browse_button()->click();
  EXPECT_EQ(dbp().dest_edit()->text(), "/tmp/report.mdb");
}

// Row -1 leaves no database selected. An input that is missing gives an Information box, and a
// path that is wrong gives a Critical one. The database is checked before the name, since the
// first case has a valid file name.
TEST_F(DatabasesPageTest, NextRefusesMissingOrBadNames) {
  go_to(wizard_shell::k_databases);
  const struct {
    int row;
    std::string dest;
    const char* shown;
    QMessageBox::Icon icon;
  } cases[] = {
      {-1, out.file("a.mdb"), "Select a MySQL database.", QMessageBox::Information},
      {0, "", "Enter the name of the MS Access database.", QMessageBox::Information},
      {0, out.file("folder.mdb"), "Destination name should specify a file, not folder.",
       QMessageBox::Critical},
      {0, out.file("no/such/a.mdb"),
       "Destination path does not exist.\nPlease verify the correct path was given.",
       QMessageBox::Critical},
  };
  // A folder named like an .mdb file, so that the third case meets a directory rather than a
  // missing file.
  std::filesystem::create_directory(out.file("folder.mdb"));
  for (const auto& c : cases) {
    // The list is cleared for each case, so exactly one dialog is counted per refusal.
    dialogs.seen.clear();
    dbp().database_list()->setCurrentRow(c.row);
    dbp().dest_edit()->setText(QString::fromStdString(c.dest));
    dialogs.then(ok());
    shell->next();
    EXPECT_EQ(shell->currentId(), wizard_shell::k_databases) << c.shown;
    ASSERT_EQ(dialogs.seen.size(), 1u) << c.shown;
    EXPECT_EQ(dialogs.seen[0].text, c.shown);
    EXPECT_EQ(dialogs.seen[0].icon, c.icon);
  }
}

// A destination that does not exist resets the saved mode 3 to 0 without asking. conv->src takes
// the server's spelling, "Shop".
TEST_F(DatabasesPageTest, ANewDestinationIsModeZeroWithoutAQuestion) {
  conv->src = "shop";
  conv->dest = out.file("new.mdb");
  conv->set_mode(3);
  go_to(wizard_shell::k_tables);
  EXPECT_TRUE(dialogs.seen.empty());
  EXPECT_EQ(conv->mode, 0);
  EXPECT_EQ(conv->src, "Shop");
  EXPECT_EQ(conv->dest, out.file("new.mdb"));
}

// A name typed without ".mdb" (or with another extension) is written as the
// agent writes it, and the field shows that name.
TEST_F(DatabasesPageTest, ATypedNameGetsTheAgentsExtension) {
  // Back then go_to returns to the databases page before each name is typed. On the first pass,
  // Back from the databases page goes to the connection page.
  conv->src = "shop";
  go_to(wizard_shell::k_databases);
  for (const char* typed : {"report", "report.txt", "report.MDB"}) {
    shell->back();
    go_to(wizard_shell::k_databases);
    dbp().dest_edit()->setText(QString::fromStdString(out.file(typed)));
    shell->next();
    ASSERT_EQ(shell->currentId(), wizard_shell::k_tables) << typed;
    EXPECT_EQ(conv->dest, out.file("report.mdb")) << typed;
    EXPECT_EQ(dbp().dest_edit()->text().toStdString(), out.file("report.mdb"));
  }
}

// The existing-destination dialog and its four modes.
TEST_F(DatabasesPageTest, AnExistingDestinationAsksForAMode) {
  // The file's content is not an Access database. fake->checked records each check the backend
  // makes of the file.
  const std::string existing = out.file("old.mdb");
  write_file(existing, "old contents");
  conv->src = "shop";
  conv->dest = existing;
  go_to(wizard_shell::k_databases);
  for (int mode = 0; mode < 4; ++mode) {
    dialogs.seen.clear();
    fake->checked.clear();
    dialogs.then(choose_mode(mode));
    shell->next();
    EXPECT_EQ(shell->currentId(), wizard_shell::k_tables) << mode;
    ASSERT_EQ(dialogs.seen.size(), 1u);
    EXPECT_EQ(dialogs.seen[0].kind, "existing");
    EXPECT_EQ(dialogs.seen[0].title, box_title("Warning"));
    EXPECT_EQ(dialogs.seen[0].text,
              "The destination database already exists. Select one of the\noptions below. "
              "Click 'Help' for more information.");
    EXPECT_EQ(conv->mode, mode);
    // Mode 0 replaces the file only when the new database is complete; the
    // others check that it is an Access file.
    EXPECT_TRUE(std::filesystem::exists(existing));
    // The test expects no file check for mode 0 and exactly one for modes 1 to 3. In every mode
    // the file still exists after Next.
    EXPECT_EQ(fake->checked.size(), mode == 0 ? 0u : 1u);
    // Back returns to the databases page, so that the next mode meets the question again.
    shell->back();
  }
}

TEST_F(DatabasesPageTest, TheExistingDestinationDialogOffersItsModesAndHelp) {
  // The first mode is checked on a dialog shown for the first time here. Each mode's text carries
  // an & mnemonic.
  overwrite_dlg2 dlg(1012, "m");
  EXPECT_TRUE(dlg.mode_button(0)->isChecked());
  const char* texts[] = {"&Overwrite the entire database", "Overwrite existing &tables only",
                         "&Skip existing tables", "&Merge"};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(dlg.mode_button(i)->text(), texts[i]);
  // The Help button is found by its text. Clicking it opens the topic numbered by the
  // constructor's 1012 and leaves the dialog open, with result() still 0.
  QPushButton* help = nullptr;
  for (QPushButton* b : dlg.findChildren<QPushButton*>())
    if (b->text() == "Help")
      help = b;
  ASSERT_NE(help, nullptr);
  help->click();
  ASSERT_EQ(dialogs.opened.size(), 1u);
  EXPECT_TRUE(dialogs.opened[0].path().endsWith("1012.html"));
  EXPECT_EQ(dlg.result(), 0);  // still open
  // Each mode says in place what it does.
  QStringList labels;
  // Each text in k_over_mode_texts must be the text of one of the dialog's labels.
  for (QLabel* l : dlg.findChildren<QLabel*>())
    labels << l->text();
  for (const char* what : wizard_text::k_over_mode_texts)
    EXPECT_TRUE(labels.contains(QString::fromUtf8(what))) << what;
  // The answer given is offered first the next time.
  dlg.mode_button(2)->setChecked(true);
  dlg.accept();
  overwrite_dlg2 again(1012, "m");
  EXPECT_TRUE(again.mode_button(2)->isChecked());
}

// The question says how many of the file's tables each mode concerns,
// counting names as Access does, without regard to case.
TEST_F(DatabasesPageTest, TheExistingDestinationDialogCountsTheFilesTables) {
  // Source tables are customers, orders and products. The file holds Customers, ORDERS and
  // queries_log. Matching without regard to case gives 2 of the file's 3 tables; queries_log
  // matches none.
  const std::string existing = out.file("old.mdb");
  write_file(existing, "old contents");
  conv->src = "shop";
  conv->dest = existing;
  fake->table_names = {"customers", "orders", "products"};
  fake->access_table_names = {"Customers", "ORDERS", "queries_log"};
  go_to(wizard_shell::k_databases);
  QStringList counts;
  // The handler reads each count label (an empty string for a hidden one), then rejects, so the
  // page stays and the counts can be compared.
  dialogs.then([&](QDialog& d) {
    auto& dlg = static_cast<overwrite_dlg2&>(d);
    for (int i = 0; i < 4; ++i)
      counts << (dlg.count_label(i)->isHidden() ? QString() : dlg.count_label(i)->text());
    return static_cast<int>(QDialog::Rejected);
  });
  shell->next();
  // Modes 1 to 3 share this prefix and differ only in the ending. Mode 0 speaks of all 3 tables.
  const std::string alike =
      "Here: 2 of the file's 3 tables (those named like a table of '" + conv->src + "') ";
  EXPECT_EQ(counts.join('\n').toStdString(), "Here: the file's 3 tables are deleted.\n" + alike +
                                                 "are deleted and converted anew.\n" + alike +
                                                 "are left as they are.\n" + alike +
                                                 "get the records appended.");
  // A file whose tables cannot be listed: the question without counts.
  fake->access_table_names.clear();
  // With no table names from the file, the count label of mode 1 is hidden.
  dialogs.then([&](QDialog& d) {
    EXPECT_TRUE(static_cast<overwrite_dlg2&>(d).count_label(1)->isHidden());
    return static_cast<int>(QDialog::Rejected);
  });
  shell->next();
}

TEST_F(DatabasesPageTest, CancelOrAForeignFileKeepsThePage) {
  const std::string existing = out.file("notes.mdb");
  write_file(existing, "not an Access file");
  conv->src = "shop";
  conv->dest = existing;
  go_to(wizard_shell::k_databases);
  // Cancel in the question keeps the databases page.
  dialogs.then(cancel());
  shell->next();
  EXPECT_EQ(shell->currentId(), wizard_shell::k_databases);

  // The file is now refused as an Access file. The mode is chosen, then the failed check shows an
  // error box. That makes three dialogs in all, counting the first question that was cancelled.
  fake->access_file_ok = false;
  dialogs.then(choose_mode(3));
  dialogs.then(ok());
  shell->next();
  EXPECT_EQ(shell->currentId(), wizard_shell::k_databases);
  ASSERT_EQ(dialogs.seen.size(), 3u);
  EXPECT_EQ(dialogs.seen[2].text.toStdString(),
            "File '" + existing + "' does not comply with MS Access format.");
}

// Mode 3 was chosen for an existing file. Naming a file that does not exist after Back resets the
// mode to 0.
TEST_F(DatabasesPageTest, BackAndAnotherNameGivesModeZero) {
  const std::string existing = out.file("old.mdb");
  write_file(existing, "x");
  conv->src = "shop";
  conv->dest = existing;
  go_to(wizard_shell::k_databases);
  dialogs.then(choose_mode(3));
  shell->next();
  EXPECT_EQ(conv->mode, 3);
  shell->back();
  dbp().dest_edit()->setText(QString::fromStdString(out.file("fresh.mdb")));
  shell->next();
  EXPECT_EQ(conv->mode, 0);
  EXPECT_EQ(conv->dest, out.file("fresh.mdb"));
}

// Four source tables, given unsorted and in mixed case. SetUp brings every test straight to the
// tables page.
class TablesPageTest : public wizard_fixture {
 protected:
  void SetUp() override {
    wizard_fixture::SetUp();
    fake->database_names = {"shop"};
    fake->table_names = {"orders", "Zeta", "alpha", "customers"};
    conv->src = "shop";
    conv->dest = out.file("shop.mdb");
    go_to(wizard_shell::k_tables);
  }
  sel_tables_page& tp() { return page<sel_tables_page>(wizard_shell::k_tables); }
  // Returns the texts of a list's items, in list order.
  static QStringList items(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
      out << list->item(i)->text();
    return out;
  }
  static QString current(QListWidget* list) {
    return list->currentItem() ? list->currentItem()->text() : QString();
  }
  temp_dir out;
};

// The available list is sorted without regard to case, and its first item is current. After Add
// all, Back and Next, every table is available again and none is selected: choices do not survive
// a new arrival.
TEST_F(TablesPageTest, EveryArrivalListsAllTablesAsAvailable) {
  EXPECT_EQ(items(tp().available_list()), QStringList({"alpha", "customers", "orders", "Zeta"}));
  EXPECT_TRUE(items(tp().selected_list()).isEmpty());
  EXPECT_EQ(current(tp().available_list()), "alpha");
  tp().add_all_button()->click();
  shell->back();
  shell->next();
  EXPECT_EQ(items(tp().available_list()).size(), 4);
  EXPECT_TRUE(items(tp().selected_list()).isEmpty());
}

// Views are marked, tables carry the statistics' row count; the notes go
// with a table from list to list, and the names stay the items' texts.
TEST_F(TablesPageTest, ViewsAreMarkedAndTablesShowApproximateRowCounts) {
  // Each fact is whether the name is a view, and a row count in which -1 shows nothing. Back and
  // Next make the page read the facts again. 12345 is shown as "about 12,345 rows", and customers,
  // without facts, has an empty note.
  fake->facts = {{"orders", {false, 12345}}, {"Zeta", {true, -1}}, {"alpha", {false, -1}}};
  shell->back();
  shell->next();
  auto note = [](QListWidget* list, const char* name) {
    return list->findItems(name, Qt::MatchExactly).value(0)->data(Qt::UserRole).toString();
  };
  EXPECT_EQ(note(tp().available_list(), "orders"), "about 12,345 rows");
  EXPECT_EQ(note(tp().available_list(), "Zeta"), "view");
  EXPECT_EQ(note(tp().available_list(), "alpha"), "");
  EXPECT_EQ(note(tp().available_list(), "customers"), "");
  tp().add_all_button()->click();
  EXPECT_EQ(note(tp().selected_list(), "orders"), "about 12,345 rows");
  EXPECT_EQ(note(tp().selected_list(), "Zeta"), "view");
  EXPECT_EQ(items(tp().selected_list()), QStringList({"alpha", "customers", "orders", "Zeta"}));
}

// After a move, the current item is the one now at the same row, or the last when that row is past
// the end.
TEST_F(TablesPageTest, MovesKeepBothListsSortedAndSelectTheNeighbour) {
  QListWidget* a = tp().available_list();
  QListWidget* s = tp().selected_list();
  // Zeta is at row 3. Once it moves, only three items remain, so orders, now last, becomes
  // current.
  a->setCurrentRow(3);  // Zeta, the last
  tp().add_button()->click();
  EXPECT_EQ(items(s), QStringList({"Zeta"}));
  EXPECT_EQ(current(a), "orders");  // past the end: the last item
  // Alpha is at row 0. Once it moves, customers takes that row and becomes current.
  a->setCurrentRow(0);              // alpha
  tp().add_button()->click();
  EXPECT_EQ(items(s), QStringList({"alpha", "Zeta"}));
  EXPECT_EQ(current(a), "customers");  // the same position
  // Removing puts the name back in order.
  s->setCurrentRow(1);
  tp().remove_button()->click();
  EXPECT_EQ(items(a), QStringList({"customers", "orders", "Zeta"}));
  EXPECT_EQ(current(s), "alpha");
  // Emptying a list hands the focus and selection to the other.
  tp().remove_button()->click();
  EXPECT_TRUE(items(s).isEmpty());
  EXPECT_EQ(current(a), "alpha");
  tp().add_all_button()->click();
  EXPECT_TRUE(items(a).isEmpty());
  EXPECT_EQ(current(s), "alpha");
  tp().remove_all_button()->click();
  EXPECT_TRUE(items(s).isEmpty());
  EXPECT_EQ(current(a), "alpha");
  // Nothing selected: nothing moves.
  s->setCurrentRow(-1);
  tp().remove_button()->click();
  EXPECT_EQ(items(a).size(), 4);
}

TEST_F(TablesPageTest, DoubleClicksMoveOnlyFromTheAvailableList) {
  QListWidget* a = tp().available_list();
  QListWidget* s = tp().selected_list();
  // Emitting the signal does not change the current item. The test expects alpha, the current
  // item, to move, although item 1 is customers.
  emit a->itemDoubleClicked(a->item(1));
  EXPECT_EQ(items(s), QStringList({"alpha"}));
  emit s->itemDoubleClicked(s->item(0));
  EXPECT_EQ(items(s), QStringList({"alpha"}));
}

// Zeta was added before alpha, yet conv->tables follows the selected list's sorted order.
TEST_F(TablesPageTest, TheConversionOrderIsTheChosenListsOrder) {
  QListWidget* a = tp().available_list();
  a->setCurrentRow(3);
  tp().add_button()->click();  // Zeta
  a->setCurrentRow(0);
  tp().add_button()->click();  // alpha
  shell->next();
  EXPECT_EQ(conv->tables, (std::vector<std::string>{"alpha", "Zeta"}));
}

// No, the default button, stays on the page. Yes with nothing chosen clears the stale conv->tables
// and runs with no tables, until run_until sees the finish page.
TEST_F(TablesPageTest, NothingChosenAsksFirst) {
  dialogs.then(no());
  shell->next();
  EXPECT_EQ(shell->currentId(), wizard_shell::k_tables);
  ASSERT_EQ(dialogs.seen.size(), 1u);
  EXPECT_EQ(dialogs.seen[0].text, "There are no tables selected. Continue anyway?");
  EXPECT_EQ(dialogs.seen[0].default_button, QMessageBox::No);
  conv->tables = {"stale"};
  dialogs.then(yes());
  shell->next();
  EXPECT_TRUE(conv->tables.empty());
  EXPECT_TRUE(run_until([&] { return shell->currentId() == wizard_shell::k_finish; }));
}

}  // namespace
}  // namespace wizard_test
