#include "wizard/overwrite_dlg2.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>

#include "tk/tk_exception.h"
#include "tk/tk_trace.h"
#include "wizard/wizard_settings.h"
#include "wizard/wizard_shell.h"
#include "wizard/wizard_texts.h"

overwrite_dlg2::overwrite_dlg2(int help_topic, const QString& message, QWidget* parent)
    : QDialog(parent), help_topic_(help_topic) {
  tk_trace(1, "overwrite_dlg2::overwrite_dlg2");
  setWindowTitle(wizard_shell::title_text() + QLatin1Char(' ') + wizard_text::k_warning);
  auto* layout = new QGridLayout(this);
  auto* icon = new QLabel(this);
  const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(size, size));
  icon->setAlignment(Qt::AlignTop);
  layout->addWidget(icon, 0, 0, 2, 1);
  auto* text = new QLabel(message, this);
  text->setObjectName("message");
  layout->addWidget(text, 0, 1);
  auto* modes = new QVBoxLayout;
  for (int i = 0; i < 4; ++i) {
    modes_[i] = new QRadioButton(QString::fromUtf8(wizard_text::k_over_modes[i]), this);
    modes->addWidget(modes_[i]);
    // What the mode does, in place, under its button.
    auto* what = new QLabel(QString::fromUtf8(wizard_text::k_over_mode_texts[i]), this);
    what->setWordWrap(true);
    const int indent = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, this) + 8;
    what->setContentsMargins(indent, 0, 0, 6);
    modes->addWidget(what);
    // How many of the file's tables the mode concerns, once known.
    counts_[i] = new QLabel(this);
    counts_[i]->setWordWrap(true);
    counts_[i]->setContentsMargins(indent, 0, 0, 6);
    counts_[i]->hide();
    modes->addWidget(counts_[i]);
  }
  layout->addLayout(modes, 1, 1);
  auto* buttons = new QDialogButtonBox(this);
  buttons->addButton(QString::fromUtf8(wizard_text::k_ok), QDialogButtonBox::AcceptRole);
  buttons->addButton(QString::fromUtf8(wizard_text::k_cancel), QDialogButtonBox::RejectRole);
  QPushButton* help =
      buttons->addButton(QString::fromUtf8(wizard_text::k_help), QDialogButtonBox::HelpRole);
  layout->addWidget(buttons, 2, 0, 1, 2);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Help opens the topic and leaves the dialog open.
  connect(help, &QPushButton::clicked, this, [this] { wizard_shell::display_help(help_topic_); });
  auto* f1 = new QShortcut(QKeySequence::HelpContents, this);
  connect(f1, &QShortcut::activated, this, [this] { wizard_shell::display_help(help_topic_); });
  // The answer given last time comes first.
  const int last = remembered_existing_mode();
  modes_[last >= 0 && last <= 3 ? last : 0]->setChecked(true);
}

void overwrite_dlg2::show_counts(int in_file, int named_alike, const QString& source) {
  const bool one = named_alike == 1;
  const QString alike = QStringLiteral(
                            "Here: %1 of the file's %2 %3 (those named like a table of "
                            "'%4')")
                            .arg(named_alike)
                            .arg(in_file)
                            .arg(in_file == 1 ? QStringLiteral("table") : QStringLiteral("tables"))
                            .arg(source);
  counts_[0]->setText(in_file == 1
                          ? QStringLiteral("Here: the file's 1 table is deleted.")
                          : QStringLiteral("Here: the file's %1 tables are deleted.").arg(in_file));
  counts_[1]->setText(alike + (one ? QStringLiteral(" is") : QStringLiteral(" are")) +
                      QStringLiteral(" deleted and converted anew."));
  counts_[2]->setText(alike + (one ? QStringLiteral(" is") : QStringLiteral(" are")) +
                      QStringLiteral(" left as they are."));
  counts_[3]->setText(alike + (one ? QStringLiteral(" gets") : QStringLiteral(" get")) +
                      QStringLiteral(" the records appended."));
  for (QLabel* label : counts_)
    label->show();
  // Room for the new lines: the dialog was sized without them.
  adjustSize();
}

void overwrite_dlg2::showEvent(QShowEvent* event) {
  tk_trace(1, "overwrite_dlg2::on_init");
  QDialog::showEvent(event);
  raise();
  activateWindow();
  QApplication::beep();
}

void overwrite_dlg2::accept() {
  for (int i = 0; i < 4; ++i) {
    if (modes_[i]->isChecked()) {
      mode_ = i;
      remembered_existing_mode() = i;
      QDialog::accept();
      return;
    }
  }
  TK_FAIL();  // the group always has one checked button
}
