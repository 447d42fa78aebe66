#include "wizard/finish_page.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

#include "tk/tk_trace.h"
#include "wizard/wizard_art.h"
#include "wizard/wizard_shell.h"
#include "wizard/wizard_texts.h"

gui_finish_page::gui_finish_page(QString success_text, QString failure_text, QWidget* parent)
    : wizard_page(-1, parent),
      success_(std::move(success_text)),
      failure_(std::move(failure_text)) {
  tk_trace(2, "gui_finish_page::ctor");
  setPixmap(QWizard::WatermarkPixmap, wizard_watermark());
  auto* layout = new QVBoxLayout(this);
  title_ = new QLabel(QString::fromUtf8(wizard_text::k_finish_title), this);
  layout->addWidget(title_);
  layout->addSpacing(12);
  result_ = new QLabel(this);
  layout->addWidget(result_);
  errors_ = new QPlainTextEdit(this);
  errors_->setVisible(false);
  errors_->installEventFilter(this);
  layout->addWidget(errors_, 1);
  layout->addStretch(0);
}

bool gui_finish_page::page_init() {
  tk_trace(2, "gui_finish_page::page_init");
  title_->setFont(title_font());
  for (QWizard::WizardButton which : {QWizard::CancelButton, QWizard::HelpButton}) {
    QAbstractButton* button = wizard()->button(which);
    tk_trace(2, "wizard_shell::enable_button(%08X)", static_cast<unsigned>(which));
    button->setEnabled(false);
  }
  const std::vector<std::string> list = shell().error_list();
  if (!list.empty()) {
    tk_trace(2, "Display errors");
    result_->setText(failure_);
    errors_->setVisible(true);
    for (const std::string& message : list) {
      QString text = QString::fromStdString(message);
      text.replace(QLatin1Char('\n'), QLatin1Char(' '));
      errors_->moveCursor(QTextCursor::End);
      errors_->insertPlainText(text + QStringLiteral("\n\n"));
    }
    errors_->verticalScrollBar()->setValue(errors_->verticalScrollBar()->maximum());
    errors_->setReadOnly(true);
  } else {
    tk_trace(2, "Display success-message");
    result_->setText(success_);
  }
  return true;
}

bool gui_finish_page::eventFilter(QObject* watched, QEvent* event) {
  if (watched == errors_ && event->type() == QEvent::FocusIn && first_focus_) {
    tk_trace(1, "gui_finish_page::on_eb_focus");
    first_focus_ = false;
    QTextCursor cursor = errors_->textCursor();
    cursor.clearSelection();
    errors_->setTextCursor(cursor);
    errors_->ensureCursorVisible();
    if (QAbstractButton* finish = wizard()->button(QWizard::FinishButton))
      finish->setFocus();
  }
  return wizard_page::eventFilter(watched, event);
}
