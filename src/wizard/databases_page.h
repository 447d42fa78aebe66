// Step 2 of 4: the source database, the Access format, the three options and
// the destination file. Next validates the destination and, when the file
// exists, asks how to treat it (overwrite_dlg2).
#pragma once

#include <QDialog>
#include <string>

#include "wizard/overwrite_dlg2.h"
#include "wizard/wizard_page.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

class databases_page : public wizard_page {
  Q_OBJECT

 public:
  explicit databases_page(QWidget* parent = nullptr);

  bool page_init() override;
  int on_next() override;
  int on_back() override;

  // "Browse...": the save-file dialog.
  void browse();

  QListWidget* database_list() const { return databases_; }
  QComboBox* format_list() const { return format_; }
  QCheckBox* tab_def_box() const { return tab_def_; }
  QCheckBox* skip_idx_box() const { return skip_idx_; }
  QCheckBox* make_rel_box() const { return make_rel_; }
  QCheckBox* blob2memo_box() const { return blob2memo_; }
  QLineEdit* dest_edit() const { return dest_; }
  QPushButton* browse_button() const { return browse_; }

 private:
  void collect_controls();
  void on_database_changed();

  QListWidget* databases_;
  QComboBox* format_;
  QCheckBox* tab_def_;
  QCheckBox* skip_idx_;
  QCheckBox* make_rel_;  // checked: relationships are made (skip_rel off)
  QCheckBox* blob2memo_;
  QLineEdit* dest_;
  QPushButton* browse_;
};

// A name list sorted as the user reads it: letter case ignored.
void make_nocase_sorted(QListWidget* list);
void add_nocase_item(QListWidget* list, const QString& text);
