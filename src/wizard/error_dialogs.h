// The two dialogs through which the wizard's error handler shows errors:
// dlg_error_continue for an error after which the conversion may go on, and
// dlg_error_ex for an internal error, after which the program ends.
#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QPushButton;

class dlg_error_continue : public QDialog {
  Q_OBJECT

 public:
  enum : int { k_abort = 1, k_continue = 2 };

  explicit dlg_error_continue(const QString& message, QWidget* parent = nullptr);

  // "Do not show this dialog box again", read after the dialog has closed.
  bool dont_show_again() const;
  QCheckBox* dont_show_box() const { return dont_show_; }
  QPushButton* continue_button() const { return continue_; }
  QPushButton* abort_button() const { return abort_; }
  // Help, for a message that points to the troubleshooting article; else null.
  QPushButton* help_button() const { return help_; }

  // Escape and the window's close button mean Continue.
  void reject() override;

 private:
  QCheckBox* dont_show_;
  QPushButton* continue_;
  QPushButton* abort_;
  QPushButton* help_ = nullptr;
};

class dlg_error_ex : public QDialog {
  Q_OBJECT

 public:
  explicit dlg_error_ex(const QString& message, QWidget* parent = nullptr);

  QPushButton* send_bug_button() const { return send_bug_; }
  QPushButton* ok_button() const { return ok_; }
  QPushButton* copy_button() const { return copy_; }

  // The bug report as a mail link: to the support address, subject "Bug
  // report on " and the product, the message as body.
  static QUrl bug_report_url(const QString& product, const QString& body);

 private:
  QString message_;
  QPushButton* send_bug_;
  QPushButton* ok_;
  QPushButton* copy_;
};
