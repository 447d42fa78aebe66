// The last page: how the conversion ended (completed, completed with errors,
// cancelled, aborted, stopped by an error, or nothing to do), what it did (the
// file and its size, tables and records written, skipped and failed, the
// time taken), and the list of errors met (the first 20), which can be copied
// or saved. "Open folder" shows the destination's folder in the desktop's file
// manager. Cancel is disabled; Finish ends the wizard.
#pragma once

#include <QString>

#include "wizard/wizard_page.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

class gui_finish_page : public wizard_page {
  Q_OBJECT

 public:
  gui_finish_page(QString success_text, QString failure_text, QWidget* parent = nullptr);

  bool page_init() override;
  bool on_cancel() override { return true; }

  QLabel* title_label() const { return title_; }
  QLabel* result_label() const { return result_; }
  QLabel* figures_label() const { return figures_; }
  QPlainTextEdit* error_box() const { return errors_; }
  QPushButton* open_folder_button() const { return open_folder_; }
  QPushButton* copy_errors_button() const { return copy_errors_; }
  QPushButton* save_errors_button() const { return save_errors_; }

  // The error list as copied or saved: one message a paragraph.
  QString errors_text() const;
  void open_folder();
  void copy_errors();
  void save_errors();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QString success_;
  QString failure_;
  QLabel* title_;
  QLabel* result_;
  QLabel* figures_;
  QPlainTextEdit* errors_;
  QPushButton* open_folder_;
  QPushButton* copy_errors_;
  QPushButton* save_errors_;
  bool first_focus_ = true;
};
