// overwrite_dlg2: the question the databases page asks when the destination
// file exists: how to treat it (four modes), with OK, Cancel and Help.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QRadioButton;
class QShowEvent;

// The question about an existing destination: four modes, OK, Cancel, Help.
class overwrite_dlg2 : public QDialog {
  Q_OBJECT

 public:
  overwrite_dlg2(int help_topic, const QString& message, QWidget* parent = nullptr);

  // The chosen mode (0 to 3), after OK.
  int mode() const { return mode_; }
  QRadioButton* mode_button(int mode) const { return modes_[mode]; }
  // Says under each mode how many tables of the file it concerns: the file
  // holds `in_file` tables, `named_alike` of them named like a table of the
  // source database `source`.
  void show_counts(int in_file, int named_alike, const QString& source);
  QLabel* count_label(int mode) const { return counts_[mode]; }

  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  int help_topic_;
  int mode_ = 0;
  QRadioButton* modes_[4];
  QLabel* counts_[4];
};
