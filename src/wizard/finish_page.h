// The last page: success, or the list of errors met during the conversion
// (the first 20). Cancel and Help are disabled; Finish ends the wizard.
#pragma once

#include <QString>

#include "wizard/wizard_page.h"

class QLabel;
class QPlainTextEdit;

class gui_finish_page : public wizard_page {
  Q_OBJECT

 public:
  gui_finish_page(QString success_text, QString failure_text, QWidget* parent = nullptr);

  bool page_init() override;
  bool on_cancel() override { return true; }

  QLabel* result_label() const { return result_; }
  QPlainTextEdit* error_box() const { return errors_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString success_;
  QString failure_;
  QLabel* title_;
  QLabel* result_;
  QPlainTextEdit* errors_;
  bool first_focus_ = true;
};
