#include "wizard/gui_finish_page.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include "tk/tk_trace.h"
#include "wizard/wizard_art.h"
#include "wizard/wizard_shell.h"
#include "wizard/wizard_texts.h"

gui_finish_page::gui_finish_page(QString success_text, QString failure_text, QWidget* parent)
    : wizard_page(k_help_default, parent),
      success_(std::move(success_text)),
      failure_(std::move(failure_text)) {
  tk_trace(2, "gui_finish_page::ctor");
  setPixmap(QWizard::WatermarkPixmap, wizard_watermark());
  auto* layout = new QVBoxLayout(this);
  title_ = new QLabel(QString::fromUtf8(wizard_text::k_finish_title), this);
  title_->setWordWrap(true);
  layout->addWidget(title_);
  layout->addSpacing(12);
  result_ = new QLabel(this);
  result_->setWordWrap(true);
  result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(result_);
  layout->addSpacing(8);
  figures_ = new QLabel(this);
  figures_->setWordWrap(true);
  figures_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(figures_);
  errors_ = new QPlainTextEdit(this);
  errors_->setVisible(false);
  errors_->installEventFilter(this);
  layout->addWidget(errors_, 1);
  auto* buttons = new QHBoxLayout;
  open_folder_ = new QPushButton(QString::fromUtf8(wizard_text::k_open_folder), this);
  copy_errors_ = new QPushButton(QString::fromUtf8(wizard_text::k_copy_errors), this);
  save_errors_ = new QPushButton(QString::fromUtf8(wizard_text::k_save_errors), this);
  for (QPushButton* b : {open_folder_, copy_errors_, save_errors_}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  layout->addLayout(buttons);
  layout->addStretch(0);
  connect(open_folder_, &QPushButton::clicked, this, [this] { open_folder(); });
  connect(copy_errors_, &QPushButton::clicked, this, [this] { copy_errors(); });
  connect(save_errors_, &QPushButton::clicked, this, [this] { save_errors(); });
}

bool gui_finish_page::page_init() {
  tk_trace(2, "gui_finish_page::page_init");
  title_->setFont(title_font());
  QAbstractButton* cancel = wizard()->button(QWizard::CancelButton);
  tk_trace(2, "wizard_shell::enable_button(%08X)", static_cast<unsigned>(QWizard::CancelButton));
  cancel->setEnabled(false);
  const run_outcome& outcome = shell().outcome();
  title_->setText(outcome.title());
  QString result = outcome.result_text();
  if (outcome.ending == run_ending::completed)
    result = success_;
  else if (outcome.ending == run_ending::completed_with_errors)
    result = failure_;
  // Also when the run did not get as far as its end, the list says what
  // stopped it.
  const std::vector<std::string> list = shell().error_list();
  result_->setText(result);
  figures_->setText(outcome.ending == run_ending::none ? QString() : outcome.figures_text());
  open_folder_->setVisible(outcome.file_now);
  copy_errors_->setVisible(!list.empty());
  save_errors_->setVisible(!list.empty());
  errors_->clear();
  if (!list.empty()) {
    tk_trace(2, "Display errors");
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
    errors_->setVisible(false);
  }
  return true;
}

QString gui_finish_page::errors_text() const {
  QStringList paragraphs;
  for (const std::string& message : shell().error_list())
    paragraphs << QString::fromStdString(message);
  return paragraphs.join(QStringLiteral("\n\n")) + QLatin1Char('\n');
}

void gui_finish_page::open_folder() {
  const QString folder =
      QFileInfo(QString::fromStdString(shell().outcome().dest)).absoluteDir().absolutePath();
  wizard_shell::open_url(QUrl::fromLocalFile(folder));
}

void gui_finish_page::copy_errors() {
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setText(errors_text());
}

void gui_finish_page::save_errors() {
  const QFileInfo dest(QString::fromStdString(shell().outcome().dest));
  QFileDialog dialog(this, QString::fromUtf8(wizard_text::k_save_errors_title),
                     dest.absolutePath());
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setNameFilter(QString::fromUtf8(wizard_text::k_save_errors_filter));
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  dialog.selectFile(dest.completeBaseName() + QStringLiteral("-errors.txt"));
  if (wizard_shell::exec_modal(dialog) != QDialog::Accepted)
    return;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty())
    return;
  QFile file(chosen.first());
  const QByteArray bytes = errors_text().toUtf8();
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
    wizard_shell::error(QString::fromUtf8(wizard_text::k_save_errors_failed).arg(chosen.first()));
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
