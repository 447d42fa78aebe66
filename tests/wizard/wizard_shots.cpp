// wizard_shots DIR: shows every page and dialog of the wizard (on a stand-in
// backend) and saves a picture of each into DIR, for a person to look at.
// Run it under a real display server (Xvfb) at several scale factors.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/qmoor_convertor.h"
#include "fake_backend.h"
#include "wizard/databases_page.h"
#include "wizard/error_dialogs.h"
#include "wizard/sel_tables_page.h"
#include "wizard/sql_settings_page2.h"
#include "wizard/wizard_backend.h"
#include "wizard/wizard_error_handler.h"
#include "wizard/wizard_main.h"
#include "wizard/wizard_shell.h"

namespace {

QString g_dir;

void settle() {
  for (int i = 0; i < 10; ++i)
    QApplication::processEvents();
}

void save(QWidget& w, const char* name) {
  settle();
  const QString path = g_dir + "/" + name + ".png";
  if (!w.grab().save(path))
    std::fprintf(stderr, "cannot save %s\n", path.toUtf8().constData());
}

void show_and_save(QDialog& d, const char* name) {
  d.show();
  settle();
  save(d, name);
  d.hide();
}

}  // namespace

// With --server: the real engine against the test server named by
// QM_TEST_MYSQL_*, converting qm_wizard_conv (made by the wizard's server
// tests) into DIR/server.mdb; the error dialogs the conversion raises are
// pictured and answered with Continue. With --server MODE the file of an
// earlier run is kept, and the existing-destination question is pictured and
// answered with MODE (0 to 3); the pictures' names then end in -modeN.
int server_run(int mode) {
  wizard_error_handler handler;
  qmoor_convertor conv(1);
  conv.host = std::getenv("QM_TEST_MYSQL_HOST");
  conv.port = std::getenv("QM_TEST_MYSQL_PORT");
  conv.user = std::getenv("QM_TEST_MYSQL_USER");
  conv.pswd = std::getenv("QM_TEST_MYSQL_PASSWORD");
  conv.src = "qm_wizard_conv";
  conv.dest = (g_dir + "/server.mdb").toStdString();
  const std::string suffix = mode < 0 ? std::string() : "-mode" + std::to_string(mode);
  if (mode < 0)
    QFile::remove(QString::fromStdString(conv.dest));
  wizard_shell shell(make_engine_backend());
  add_wizard_pages(shell);
  int errors = 0;
  wizard_shell::set_modal_hook([&](QDialog& d) {
    d.show();
    if (auto* question = qobject_cast<overwrite_dlg2*>(&d)) {
      question->mode_button(mode < 0 ? 0 : mode)->setChecked(true);
      save(d, ("server-existing" + suffix).c_str());
      d.hide();
      question->accept();
      return question->result();
    }
    // The first error dialog only; the others are answered unseen.
    if (errors++ == 0)
      save(d, ("server-dialog" + suffix).c_str());
    d.hide();
    return static_cast<int>(dlg_error_continue::k_continue);
  });
  shell.show();
  shell.next();
  shell.next();
  save(shell, "server-3-databases");
  shell.next();
  auto* tables = static_cast<sel_tables_page*>(shell.page(wizard_shell::k_tables));
  for (const char* name : {"codes", "items"}) {
    tables->available_list()->setCurrentItem(
        tables->available_list()->findItems(name, Qt::MatchExactly).value(0));
    tables->on_add();
  }
  save(shell, "server-4-tables");
  shell.next();
  while (shell.currentId() != wizard_shell::k_finish)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  save(shell, ("server-6-finish" + suffix).c_str());
  return 0;
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: wizard_shots DIR [--server [MODE]]\n");
    return 2;
  }
  g_dir = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(g_dir);
  if (argc > 2 && std::string(argv[2]) == "--server")
    return server_run(argc > 3 ? std::atoi(argv[3]) : -1);

  wizard_error_handler handler;
  qmoor_convertor conv(1);
  conv.user = "qmtest";
  conv.host = "db1.example.net";
  // Access 95/97 and definitions only: the table page's reminders.
  conv.format = 0;
  conv.tab_def = true;
  conv.src = "shop";
  conv.dest = "/tmp/shop.mdb";
  auto owned = std::make_unique<wizard_test::fake_backend>();
  auto* backend = owned.get();
  backend->database_names = {"information_schema", "shop", "shop2", "mysql", "Accounts"};
  backend->table_names = {"orders", "customers", "Zeta", "alpha", "order_lines", "products"};
  backend->records = {{"alpha", 400}, {"customers", 1000}};
  backend->facts = {{"orders", {false, 48210}},
                    {"customers", {false, 1000}},
                    {"order_lines", {true, -1}},
                    {"alpha", {false, 400}}};
  backend->close_gate("customers", 500);

  auto shell = std::make_unique<wizard_shell>(std::move(owned));
  add_wizard_pages(*shell);
  shell->show();
  save(*shell, "1-welcome");
  // The welcome page's About box.
  wizard_shell::set_modal_hook([](QDialog& d) {
    d.show();
    save(d, "1-about");
    d.hide();
    return static_cast<int>(QMessageBox::Ok);
  });
  shell->page(wizard_shell::k_welcome)->findChild<QPushButton*>("about")->click();
  wizard_shell::set_modal_hook(nullptr);
  shell->next();
  save(*shell, "2-connection");
  {
    // The encryption settings with the "Advanced" fold open.
    auto* conn = static_cast<sql_settings_page2*>(shell->page(wizard_shell::k_connection));
    conn->tls_mode_box()->setCurrentIndex(static_cast<int>(sql_ssl_mode::verify_identity) + 1);
    conn->ca_edit()->setText("/etc/mysql/certs/ca.pem");
    conn->advanced_button()->setChecked(true);
    conn->cert_edit()->setText("/home/qmtest/.mysql/client-cert.pem");
    conn->key_edit()->setText("/home/qmtest/.mysql/client-key.pem");
    save(*shell, "2-connection-advanced");
  }
  shell->next();
  save(*shell, "3-databases");
  shell->next();
  auto* tables = static_cast<sel_tables_page*>(shell->page(wizard_shell::k_tables));
  tables->available_list()->setCurrentRow(1);
  tables->on_add();
  tables->available_list()->setCurrentRow(2);
  tables->on_add();
  save(*shell, "4-tables");
  shell->next();
  while (!backend->at_gate())
    settle();
  {
    // A few ticks of the progress timer.
    QEventLoop wait;
    QTimer::singleShot(2500, &wait, &QEventLoop::quit);
    wait.exec();
  }
  save(*shell, "5-progress");
  shell->append_error(
      "customers, record #17: Duplicate field values being used for a unique "
      "index were found. See 'Troubleshooting' article of the product "
      "documentation for solution.");
  shell->append_error(
      "order_lines: The structure of data source does not conform to the "
      "destination table.");
  backend->open_gate();
  while (shell->currentId() != wizard_shell::k_finish)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  save(*shell, "6-finish-errors");
  shell.reset();  // and the first stand-in backend with it

  // A second run, cancelled while a table is copied: the question (the
  // conversion waits meanwhile) and the last page.
  auto owned2 = std::make_unique<wizard_test::fake_backend>();
  auto* backend2 = owned2.get();
  backend2->database_names = {"shop", "shop2", "Accounts"};
  backend2->table_names = {"customers"};
  backend2->records = {{"customers", 1000}};
  backend2->close_gate("customers", 300);
  conv.format = 1;
  conv.tab_def = false;
  shell = std::make_unique<wizard_shell>(std::move(owned2));
  add_wizard_pages(*shell);
  shell->show();
  shell->next();
  shell->next();
  shell->next();
  tables = static_cast<sel_tables_page*>(shell->page(wizard_shell::k_tables));
  tables->on_add_all();
  shell->next();
  while (!backend2->at_gate())
    settle();
  wizard_shell::set_modal_hook([&](QDialog& d) {
    d.show();
    save(d, "box-cancel-during-run");
    d.hide();
    return static_cast<int>(QMessageBox::Yes);
  });
  shell->reject();
  wizard_shell::set_modal_hook(nullptr);
  save(*shell, "6-finish-cancelled");
  wizard_shell& shell_ref = *shell;

  overwrite_dlg2 over(1012,
                      "The destination database already exists. Select one of the\n"
                      "options below. Click 'Help' for more information.",
                      &shell_ref);
  over.show_counts(12, 4, "shop");
  show_and_save(over, "dlg-existing");
  dlg_error_continue cont(
      "orders, record #12: Duplicate field values being used for a unique "
      "index were found. See 'Troubleshooting' article of the product "
      "documentation for solution.",
      &shell_ref);
  show_and_save(cont, "dlg-error-continue");
  dlg_error_ex ex("Internal error: \ncode=746b5f73696e676c5c3539", &shell_ref);
  show_and_save(ex, "dlg-error-internal");
  QMessageBox box(QMessageBox::Question, wizard_shell::box_title("Question"),
                  "Are you sure you want to exit the wizard?", QMessageBox::Yes | QMessageBox::No,
                  &shell_ref);
  show_and_save(box, "box-question");
  shell_ref.hide();
  return 0;
}
