#include "wizard/error_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QUrl>

#include "tk/tk_exception.h"
#include "tk/tk_trace.h"
#include "wizard/wizard_shell.h"
#include "wizard/wizard_texts.h"

namespace {

// Stop icon and message, the common top of both dialogs.
void add_message(QDialog* dialog, QGridLayout* layout, const QString& message) {
  auto* icon = new QLabel(dialog);
  QStyle* style = dialog->style();
  const int size = style->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, dialog);
  icon->setPixmap(style->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(size, size));
  icon->setAlignment(Qt::AlignTop);
  layout->addWidget(icon, 0, 0);
  auto* text = new QLabel(message, dialog);
  text->setObjectName("message");
  text->setWordWrap(true);
  text->setMinimumWidth(360);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(text, 0, 1);
  dialog->setWindowTitle(wizard_shell::box_title(wizard_text::k_error));
}

}  // namespace

dlg_error_continue::dlg_error_continue(const QString& message, QWidget* parent) : QDialog(parent) {
  tk_trace(1, "dlg_error_continue::ctor");
  tk_trace(1, "dlg_error_continue::on_init");
  auto* layout = new QGridLayout(this);
  add_message(this, layout, message);
  dont_show_ = new QCheckBox(QString::fromUtf8(wizard_text::k_dont_show), this);
  layout->addWidget(dont_show_, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  continue_ = new QPushButton(QString::fromUtf8(wizard_text::k_continue), this);
  abort_ = new QPushButton(QString::fromUtf8(wizard_text::k_abort), this);
  continue_->setDefault(true);
  buttons->addWidget(continue_);
  buttons->addWidget(abort_);
  // A message that points to the troubleshooting article offers it; the
  // dialog stays open.
  if (wizard_shell::points_to_help(message)) {
    help_ = new QPushButton(QString::fromUtf8(wizard_text::k_help), this);
    help_->setAutoDefault(false);
    buttons->addWidget(help_);
    connect(help_, &QPushButton::clicked, this, [] { wizard_shell::display_help(k_help_auth); });
  }
  layout->addLayout(buttons, 2, 0, 1, 2);
  connect(continue_, &QPushButton::clicked, this, [this] { done(k_continue); });
  connect(abort_, &QPushButton::clicked, this, [this] { done(k_abort); });
}

bool dlg_error_continue::dont_show_again() const {
  return dont_show_->isChecked();
}

void dlg_error_continue::reject() {
  done(k_continue);
}

dlg_error_ex::dlg_error_ex(const QString& message, QWidget* parent)
    : QDialog(parent), message_(message) {
  tk_trace(1, "dlg_error_ex::ctor");
  tk_trace(1, "dlg_error_ex::on_init");
  auto* layout = new QGridLayout(this);
  add_message(this, layout, message);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  send_bug_ = new QPushButton(QString::fromUtf8(wizard_text::k_send_bug), this);
  ok_ = new QPushButton(QString::fromUtf8(wizard_text::k_ok), this);
  copy_ = new QPushButton(QString::fromUtf8(wizard_text::k_copy), this);
  send_bug_->setDefault(true);
  buttons->addWidget(send_bug_);
  buttons->addWidget(ok_);
  buttons->addWidget(copy_);
  layout->addLayout(buttons, 1, 0, 1, 2);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(copy_, &QPushButton::clicked, this, [this] {
    QApplication::clipboard()->setText(message_);
    accept();
  });
  connect(send_bug_, &QPushButton::clicked, this, [this] {
    const QString product = wizard_shell::is_initialized() ? wizard_shell::title_text() : QString();
    wizard_shell::open_url(bug_report_url(product, message_));
    accept();
  });
}

QUrl dlg_error_ex::bug_report_url(const QString& product, const QString& body) {
  // Every field fully percent-encoded, so that a '&', '=' or '#' in the
  // message cannot end it early.
  const QByteArray subject =
      QUrl::toPercentEncoding(QString::fromUtf8(wizard_text::k_bug_subject) + product);
  const QByteArray encoded = QByteArrayLiteral("mailto:" TK_SUPPORT_ADDRESS "?subject=") + subject +
                             QByteArrayLiteral("&body=") + QUrl::toPercentEncoding(body);
  return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}
