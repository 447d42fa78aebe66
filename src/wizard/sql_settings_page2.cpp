#include "wizard/sql_settings_page2.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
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
#include <QToolButton>
#include <QVBoxLayout>

#include "engine/error_handler.h"
#include "engine/qmoor_convertor.h"
#include "tk/tk_error_converter.h"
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

  auto* tls = new QGroupBox(QString::fromUtf8(wizard_text::k_conn_tls_group), this);
  auto* tls_layout = new QGridLayout(tls);
  tls_mode_ = new QComboBox(tls);
  tls_mode_->addItem(QString::fromUtf8(wizard_text::k_conn_tls_from_files));
  for (const char* mode : wizard_text::k_conn_tls_modes)
    tls_mode_->addItem(QString::fromUtf8(mode));
  tls_layout->addWidget(buddy_label(wizard_text::k_conn_tls_mode, tls_mode_, tls), 0, 0);
  tls_layout->addWidget(tls_mode_, 0, 1, 1, 2);
  ca_ = new QLineEdit(tls);
  auto* ca_browse = new QPushButton(QString::fromUtf8(wizard_text::k_conn_tls_browse), tls);
  ca_browse->setAutoDefault(false);
  tls_layout->addWidget(buddy_label(wizard_text::k_conn_tls_ca, ca_, tls), 1, 0);
  tls_layout->addWidget(ca_, 1, 1);
  tls_layout->addWidget(ca_browse, 1, 2);
  tls_layout->addWidget(new QLabel(QString::fromUtf8(wizard_text::k_conn_tls_ca_note), tls), 2, 1,
                        1, 2);
  // The client certificate and key, which few accounts ask for, stay folded
  // until "Advanced" opens them (open from the start when one is set).
  advanced_ = new QToolButton(tls);
  advanced_->setText(QString::fromUtf8(wizard_text::k_conn_tls_advanced));
  advanced_->setCheckable(true);
  advanced_->setArrowType(Qt::RightArrow);
  advanced_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  advanced_->setAutoRaise(true);
  tls_layout->addWidget(advanced_, 3, 0, 1, 3);
  advanced_panel_ = new QWidget(tls);
  auto* adv_layout = new QGridLayout(advanced_panel_);
  adv_layout->setContentsMargins(0, 0, 0, 0);
  cert_ = new QLineEdit(advanced_panel_);
  key_ = new QLineEdit(advanced_panel_);
  auto* cert_browse =
      new QPushButton(QString::fromUtf8(wizard_text::k_conn_tls_browse), advanced_panel_);
  auto* key_browse =
      new QPushButton(QString::fromUtf8(wizard_text::k_conn_tls_browse), advanced_panel_);
  cert_browse->setAutoDefault(false);
  key_browse->setAutoDefault(false);
  adv_layout->addWidget(buddy_label(wizard_text::k_conn_tls_cert, cert_, advanced_panel_), 0, 0);
  adv_layout->addWidget(cert_, 0, 1);
  adv_layout->addWidget(cert_browse, 0, 2);
  adv_layout->addWidget(buddy_label(wizard_text::k_conn_tls_key, key_, advanced_panel_), 1, 0);
  adv_layout->addWidget(key_, 1, 1);
  adv_layout->addWidget(key_browse, 1, 2);
  tls_layout->addWidget(advanced_panel_, 4, 0, 1, 3);
  tls_layout->setColumnStretch(1, 1);
  advanced_panel_->setVisible(false);
  layout->addWidget(tls);
  connect(advanced_, &QToolButton::toggled, this, [this](bool open) {
    advanced_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    advanced_panel_->setVisible(open);
    // The window grows to show the opened fold rather than squeeze the page.
    if (open && isVisible()) {
      this->layout()->activate();
      QWidget* w = window();
      const int wanted = w->sizeHint().height();
      if (w->height() < wanted)
        w->resize(w->width(), wanted);
    }
  });
  connect(ca_browse, &QPushButton::clicked, this,
          [this] { choose_file(ca_, wizard_text::k_conn_tls_ca_title); });
  connect(cert_browse, &QPushButton::clicked, this,
          [this] { choose_file(cert_, wizard_text::k_conn_tls_cert_title); });
  connect(key_browse, &QPushButton::clicked, this,
          [this] { choose_file(key_, wizard_text::k_conn_tls_key_title); });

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
  tls_mode_->setCurrentIndex(c.tls.mode ? static_cast<int>(*c.tls.mode) + 1 : 0);
  ca_->setText(QString::fromStdString(c.tls.ca));
  cert_->setText(QString::fromStdString(c.tls.cert));
  key_->setText(QString::fromStdString(c.tls.key));
  advanced_->setChecked(!c.tls.cert.empty() || !c.tls.key.empty());
  user_->setFocus();
  return true;
}

void sql_settings_page2::choose_file(QLineEdit* edit, const char* title) {
  const QFileInfo current(edit->text());
  QFileDialog dialog(this, QString::fromUtf8(title),
                     edit->text().isEmpty() ? QString() : current.absolutePath());
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  dialog.setNameFilters({QString::fromUtf8(wizard_text::k_conn_tls_filter),
                         QString::fromUtf8(wizard_text::k_conn_tls_filter_all)});
  if (!edit->text().isEmpty())
    dialog.selectFile(current.fileName());
  if (wizard_shell::exec_modal(dialog) != QDialog::Accepted)
    return;
  const QStringList chosen = dialog.selectedFiles();
  if (!chosen.isEmpty())
    edit->setText(chosen.first());
}

void sql_settings_page2::collect_settings() {
  std::string host;
  std::string port = "3306";
  if (remote_->isChecked()) {
    host = field_text(host_);
    port = field_text(port_);
  }
  conv().set_connection(host, field_text(user_), field_text(password_), port);
  sql_tls_settings& tls = conv().tls;
  const int mode = tls_mode_->currentIndex();
  tls.mode.reset();
  if (mode > 0)
    tls.mode = static_cast<sql_ssl_mode>(mode - 1);
  // Paths are taken whole: a file name is not cut.
  tls.ca = ca_->text().trimmed().toStdString();
  tls.cert = cert_->text().trimmed().toStdString();
  tls.key = key_->text().trimmed().toStdString();
}

int sql_settings_page2::on_back() {
  collect_settings();
  return 0;
}

void sql_settings_page2::test_connection() {
  collect_settings();
  if (!try_connect())
    return;
  // Says whether the data will travel encrypted, and how.
  const std::string version = conv().engine.tls_version();
  const QString how = version.empty() ? QString::fromUtf8(wizard_text::k_conn_test_clear)
                                      : QString::fromUtf8(wizard_text::k_conn_test_encrypted)
                                            .arg(QString::fromStdString(version));
  wizard_shell::message(QString::fromUtf8(wizard_text::k_conn_test_ok) + " " + how);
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
    if (!e.note.empty())
      text += "\n" + e.note;
    const QString shown = QString::fromStdString(wizard_wording(text));
    const int low = e.code & 0xFFFF;
    if (low == 1249 || low == 1250)
      wizard_shell::error_with_help(shown, k_help_auth);
    else
      wizard_shell::error(shown);
  }
  return false;
}
