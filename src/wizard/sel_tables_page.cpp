#include "wizard/sel_tables_page.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <map>

#include "engine/qmoor_convertor.h"
#include "engine/run_summary.h"
#include "tk/tk_trace.h"
#include "wizard/databases_page.h"
#include "wizard/wizard_backend.h"
#include "wizard/wizard_shell.h"
#include "wizard/wizard_texts.h"

namespace {

// Paints an item's note (Qt::UserRole: "view", or an approximate row count)
// right-aligned and dimmed beside its name; the item's text stays the name.
class note_delegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    const QString note = index.data(Qt::UserRole).toString();
    if (note.isEmpty())
      return;
    // Only where it fits beside the name: the name is never covered.
    const QFontMetrics metrics(option.font);
    const int name_width = metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
    if (name_width + metrics.horizontalAdvance(note) + 16 > option.rect.width())
      return;
    painter->save();
    const bool selected = (option.state & QStyle::State_Selected) != 0;
    painter->setPen(
        option.palette.color(selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
    painter->drawText(option.rect.adjusted(0, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, note);
    painter->restore();
  }
};

}  // namespace

sel_tables_page::sel_tables_page(QWidget* parent) : wizard_page(k_help_tables, parent) {
  setTitle(wizard_text::k_step3);
  setSubTitle(wizard_text::k_step3_sub);
  // After this page the conversion starts: there is no way back to it.
  setCommitPage(true);

  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QString::fromUtf8(wizard_text::k_tables_intro), this), 0, 0, 1, 3);
  available_ = new QListWidget(this);
  selected_ = new QListWidget(this);
  make_nocase_sorted(available_);
  make_nocase_sorted(selected_);
  available_->setItemDelegate(new note_delegate(available_));
  selected_->setItemDelegate(new note_delegate(selected_));
  auto* available_label = new QLabel(QString::fromUtf8(wizard_text::k_tables_available), this);
  available_label->setBuddy(available_);
  auto* selected_label = new QLabel(QString::fromUtf8(wizard_text::k_tables_selected), this);
  selected_label->setBuddy(selected_);
  layout->addWidget(available_label, 1, 0);
  layout->addWidget(selected_label, 1, 2);
  layout->addWidget(available_, 2, 0);
  layout->addWidget(selected_, 2, 2);

  auto* buttons = new QVBoxLayout;
  add_ = new QPushButton(QString::fromUtf8(wizard_text::k_tables_add), this);
  add_all_ = new QPushButton(QString::fromUtf8(wizard_text::k_tables_add_all), this);
  remove_ = new QPushButton(QString::fromUtf8(wizard_text::k_tables_remove), this);
  remove_all_ = new QPushButton(QString::fromUtf8(wizard_text::k_tables_remove_all), this);
  buttons->addStretch(1);
  for (QPushButton* b : {add_, add_all_, remove_, remove_all_}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  layout->addLayout(buttons, 2, 1);
  layout->setColumnStretch(0, 1);
  layout->setColumnStretch(2, 1);
  // What the choices of the previous page mean for this run, said before it
  // starts: nothing carried over from an earlier run goes unnoticed.
  notices_ = new QLabel(this);
  notices_->setWordWrap(true);
  notices_->setObjectName("notices");
  layout->addWidget(notices_, 3, 0, 1, 3);

  connect(add_, &QPushButton::clicked, this, &sel_tables_page::on_add);
  connect(add_all_, &QPushButton::clicked, this, &sel_tables_page::on_add_all);
  connect(remove_, &QPushButton::clicked, this, &sel_tables_page::on_delete);
  connect(remove_all_, &QPushButton::clicked, this, &sel_tables_page::on_del_all);
  connect(available_, &QListWidget::itemDoubleClicked, this, &sel_tables_page::on_add);
}

bool sel_tables_page::page_init() {
  tk_trace(2, "sel_tables_page::page_init");
  names_.clear();
  available_->clear();
  selected_->clear();
  guarded([this] { names_ = shell().backend().tables(conv()); });
  std::map<std::string, wizard_backend::table_facts> facts;
  guarded([&] { facts = shell().backend().table_details(conv()); });
  for (const std::string& name : names_) {
    add_nocase_item(available_, QString::fromStdString(name));
    const auto found = facts.find(name);
    if (found == facts.end())
      continue;
    QString note;
    if (found->second.view)
      note = QString::fromUtf8(wizard_text::k_tables_view);
    else if (found->second.approx_rows >= 0)
      note = QString::fromUtf8(wizard_text::k_tables_rows)
                 .arg(QString::fromStdString(
                     summary_count(static_cast<std::uint64_t>(found->second.approx_rows))));
    if (note.isEmpty())
      continue;
    const QList<QListWidgetItem*> items =
        available_->findItems(QString::fromStdString(name), Qt::MatchExactly);
    for (QListWidgetItem* item : items)
      item->setData(Qt::UserRole, note);
  }
  if (available_->count() > 0)
    available_->setCurrentRow(0);
  QStringList notices;
  const qmoor_convertor& c = conv();
  if (c.tab_def)
    notices << QString::fromUtf8(wizard_text::k_notice_tab_def);
  // The format of a new database; an existing file kept by the other modes
  // keeps its own.
  if (c.format == 0 && c.mode == k_mode_overwrite_database)
    notices << QString::fromUtf8(wizard_text::k_notice_access97);
  notices_->setText(notices.join(QStringLiteral("\n\n")));
  notices_->setVisible(!notices.isEmpty());
  return true;
}

bool sel_tables_page::move_item(QListWidget* from, QListWidget* to) {
  const int row = from->currentRow();
  QListWidgetItem* item = from->currentItem();
  if (item == nullptr || !item->isSelected())
    return false;
  const QVariant note = item->data(Qt::UserRole);
  add_nocase_item(to, item->text());
  for (QListWidgetItem* moved : to->findItems(item->text(), Qt::MatchExactly))
    moved->setData(Qt::UserRole, note);
  delete from->takeItem(row);
  return true;
}

void sel_tables_page::focus_first(QListWidget* list) {
  list->setFocus();
  if (list->count() > 0)
    list->setCurrentRow(0);
}

void sel_tables_page::select_after_move(QListWidget* from, QListWidget* to, int row) {
  if (from->count() > 0)
    from->setCurrentRow(std::min(row, from->count() - 1));
  else
    focus_first(to);
}

void sel_tables_page::on_add() {
  tk_trace(2, "sel_tables_page::on_add");
  const int row = available_->currentRow();
  if (move_item(available_, selected_))
    select_after_move(available_, selected_, row);
}

void sel_tables_page::on_add_all() {
  tk_trace(2, "sel_tables_page::on_add_all");
  while (available_->count() > 0) {
    available_->setCurrentRow(0);
    move_item(available_, selected_);
  }
  focus_first(selected_);
}

void sel_tables_page::on_delete() {
  tk_trace(2, "sel_tables_page::on_delete");
  const int row = selected_->currentRow();
  if (move_item(selected_, available_))
    select_after_move(selected_, available_, row);
}

void sel_tables_page::on_del_all() {
  tk_trace(2, "sel_tables_page::on_del_all");
  while (selected_->count() > 0) {
    selected_->setCurrentRow(0);
    move_item(selected_, available_);
  }
  focus_first(available_);
}

int sel_tables_page::on_next() {
  if (available_->count() > 0 && selected_->count() == 0 &&
      !wizard_shell::question(wizard_text::k_tables_none, true))
    return -1;
  names_.clear();
  for (int i = 0; i < selected_->count(); ++i)
    names_.push_back(selected_->item(i)->text().toStdString());
  conv().tables = names_;
  return 0;
}
