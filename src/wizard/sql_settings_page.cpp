#include "wizard/sql_settings_page.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "engine/error_handler.h"
#include "engine/qmoor_convertor.h"
#include "tk/tk_errco.h"
#include "tk/tk_trace.h"
#include "wizard/wizard_backend.h"
#include "wizard/wizard_error_handler.h"
#include "wizard/wizard_shell.h"
#include "wizard/wizard_texts.h"

namespace {

QLabel* buddy_label(const char* text, QWidget* buddy, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setBuddy(buddy);
  return label;
}

std::string field_text(const QLineEdit* edit) {
  return edit->text().left(sql_settings_page2::k_max_text).toStdString();
}

}  // namespace

sql_settings_page2::sql_settings_page2(QWidget* parent) : wizard_page(k_help_connection, parent) {
  setTitle(wizard_text::k_step1);
  setSubTitle(wizard_text::k_step1_sub);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QString::fromUtf8(wizard_text::k_conn_intro), this));

  auto* access = new QGroupBox(QString::fromUtf8(wizard_text::k_conn_access_group), this);
  auto* access_layout = new QHBoxLayout(access);
  local_ = new QRadioButton(QString::fromUtf8(wizard_text::k_conn_local), access);
  remote_ = new QRadioButton(QString::fromUtf8(wizard_text::k_conn_remote), access);
  access_layout->addWidget(local_);
  access_layout->addWidget(remote_);
  access_layout->addStretch(1);
  layout->addWidget(access);

  auto* auth = new QGroupBox(QString::fromUtf8(wizard_text::k_conn_auth_group), this);
  auto* auth_layout = new QGridLayout(auth);
  user_ = new QLineEdit(auth);
  password_ = new QLineEdit(auth);
  password_->setEchoMode(QLineEdit::Password);
  auth_layout->addWidget(buddy_label(wizard_text::k_conn_user, user_, auth), 0, 0);
  auth_layout->addWidget(user_, 0, 1);
  auth_layout->addWidget(buddy_label(wizard_text::k_conn_password, password_, auth), 1, 0);
  auth_layout->addWidget(password_, 1, 1);
  layout->addWidget(auth);

  auto* remote = new QGroupBox(QString::fromUtf8(wizard_text::k_conn_remote_group), this);
  auto* remote_layout = new QGridLayout(remote);
  host_ = new QLineEdit(remote);
  port_ = new QLineEdit(remote);
  remote_layout->addWidget(buddy_label(wizard_text::k_conn_host, host_, remote), 0, 0);
  remote_layout->addWidget(host_, 0, 1);
  remote_layout->addWidget(new QLabel(QString::fromUtf8(wizard_text::k_conn_host_note), remote), 1,
                           1);
  remote_layout->addWidget(buddy_label(wizard_text::k_conn_port, port_, remote), 2, 0);
  remote_layout->addWidget(port_, 2, 1);
  remote_layout->addWidget(new QLabel(QString::fromUtf8(wizard_text::k_conn_port_note), remote), 3,
                           1);
  layout->addWidget(remote);
  // Digits only: a port is a number.
  port_->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), port_));
  test_ = new QPushButton(QString::fromUtf8(wizard_text::k_conn_test), this);
  test_->setAutoDefault(false);
  auto* test_row = new QHBoxLayout;
  test_row->addStretch(1);
  test_row->addWidget(test_);
  layout->addLayout(test_row);
  layout->addStretch(1);
  connect(test_, &QPushButton::clicked, this, [this] { test_connection(); });

  connect(local_, &QRadioButton::clicked, this, [this] { enable_remote(false, false); });
  connect(remote_, &QRadioButton::clicked, this, [this] { enable_remote(true, true); });
}

void sql_settings_page2::enable_remote(bool enable, bool focus) {
  for (QLineEdit* edit : {host_, port_}) {
    tk_trace(1, "wizard_page::enable_ctrl(%d=%d)", edit == host_ ? 1014 : 1015, enable ? 1 : 0);
    edit->setEnabled(enable);
    if (enable && focus)
      edit->setFocus();  // the port field ends with the focus
  }
}

bool sql_settings_page2::page_init() {
  tk_trace(1, "sql_settings_page2<t_converter>::page_init");
  qmoor_convertor& c = conv();
  user_->setText(QString::fromStdString(c.user));
  password_->setText(QString::fromStdString(c.pswd));
  if (c.host.empty()) {
    local_->setChecked(true);
    enable_remote(false, false);
  } else {
    remote_->setChecked(true);
    enable_remote(true, false);
    host_->setText(QString::fromStdString(c.host));
    port_->setText(QString::fromStdString(c.port));
  }
  user_->setFocus();
  return true;
}

void sql_settings_page2::collect_settings() {
  std::string host;
  std::string port = "3306";
  if (remote_->isChecked()) {
    host = field_text(host_);
    port = field_text(port_);
  }
  conv().set_connection(host, field_text(user_), field_text(password_), port);
}

int sql_settings_page2::on_back() {
  collect_settings();
  return 0;
}

void sql_settings_page2::test_connection() {
  collect_settings();
  if (try_connect())
    wizard_shell::message(QString::fromUtf8(wizard_text::k_conn_test_ok));
}

int sql_settings_page2::on_next() {
  collect_settings();
  return try_connect() ? 0 : -1;
}

bool sql_settings_page2::try_connect() {
  try {
    shell().backend().connect(conv());
    return true;
  } catch (const wizard_auth_error& e) {
    wizard_shell::error_with_help(QString::fromStdString(e.what()), k_help_auth);
  } catch (const tk_exception& e) {
    // Worded with the MySQL rows alone, without a context.
    static const tk_error_converter mysql_map(static_cast<int>(mysql_error_rows().size()),
                                              mysql_error_rows().data());
    std::string text = mysql_map.convert(e.code);
    if (text.empty())
      text = e.what();
    // The authentication-protocol errors point to the troubleshooting
    // article: the box offers it.
    const QString shown = QString::fromStdString(wizard_wording(text));
    const int low = e.code & 0xFFFF;
    if (low == 1249 || low == 1250)
      wizard_shell::error_with_help(shown, k_help_auth);
    else
      wizard_shell::error(shown);
  }
  return false;
}
