// Step 3 of 4: the tables to convert. The user moves tables from the list of
// all tables of the source database into a second list; Next stores that
// list's names, in its (sorted) order, as the converter's table list.
#pragma once

#include <string>
#include <vector>

#include "wizard/wizard_page.h"

class QLabel;
class QListWidget;
class QPushButton;

class sel_tables_page : public wizard_page {
  Q_OBJECT

 public:
  explicit sel_tables_page(QWidget* parent = nullptr);

  bool page_init() override;
  int on_next() override;

  void on_add();
  void on_add_all();
  void on_delete();
  void on_del_all();

  QListWidget* available_list() const { return available_; }
  QListWidget* selected_list() const { return selected_; }
  QPushButton* add_button() const { return add_; }
  QPushButton* add_all_button() const { return add_all_; }
  QPushButton* remove_button() const { return remove_; }
  QPushButton* remove_all_button() const { return remove_all_; }

  QLabel* notices_label() const { return notices_; }

 private:
  QLabel* notices_ = nullptr;
  // Moves the current item of `from` to `to`; false when none is selected.
  static bool move_item(QListWidget* from, QListWidget* to);
  static void select_after_move(QListWidget* from, QListWidget* to, int row);
  static void focus_first(QListWidget* list);

  std::vector<std::string> names_;
  QListWidget* available_;
  QListWidget* selected_;
  QPushButton* add_;
  QPushButton* add_all_;
  QPushButton* remove_;
  QPushButton* remove_all_;
};
