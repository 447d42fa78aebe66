#include "wizard/databases_page.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QStandardPaths>
#include <QStyle>
#include <QVBoxLayout>

#include "engine/dest_check.h"
#include "engine/qmoor_convertor.h"
#include "tk/tk_exception.h"
#include "tk/tk_file_name.h"
#include "tk/tk_trace.h"
#include "tk/tk_utils.h"
#include "wizard/wizard_backend.h"
#include "wizard/wizard_settings.h"
#include "wizard/wizard_shell.h"
#include "wizard/wizard_texts.h"

namespace {

// A list item that sorts by its text with letter case ignored (ties by the
// exact text, so the order does not depend on insertion).
class nocase_item : public QListWidgetItem {
 public:
  using QListWidgetItem::QListWidgetItem;
  bool operator<(const QListWidgetItem& other) const override {
    const std::string a = text().toStdString();
    const std::string b = other.text().toStdString();
    const int c = tk_compare_nocase(a, b);
    return c != 0 ? c < 0 : a < b;
  }
};

bool begins_with_nocase(const std::string& text, const std::string& prefix) {
  return tk_fold_case(text).rfind(tk_fold_case(prefix), 0) == 0;
}

QString full_path(const std::string& path) {
  return QString::fromStdString(tk_file_name(path).get_path());
}

// The server's own databases, which hold no user data to convert.
bool is_system_database(const std::string& name) {
  QString lower = QString::fromStdString(name).toLower();
  return lower == QLatin1String("information_schema") || lower == QLatin1String("mysql") ||
         lower == QLatin1String("performance_schema") || lower == QLatin1String("sys");
}

// Where a new destination goes when none was saved: the user's Documents
// folder (the home folder where there is none), never the program's folder.
std::string default_folder() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (folder.isEmpty() || !QDir(folder).exists())
    folder = QDir::homePath();
  std::string text = QDir::cleanPath(folder).toStdString();
  if (text.empty() || text.back() != '/')
    text += '/';
  return text;
}

}  // namespace

void make_nocase_sorted(QListWidget* list) {
  list->setSortingEnabled(true);
}

void add_nocase_item(QListWidget* list, const QString& text) {
  list->addItem(new nocase_item(text));
  list->sortItems();
}

databases_page::databases_page(QWidget* parent) : wizard_page(k_help_databases, parent) {
  setTitle(wizard_text::k_step2);
  setSubTitle(wizard_text::k_step2_sub);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QString::fromUtf8(wizard_text::k_db_intro), this));

  auto* columns = new QHBoxLayout;
  auto* source = new QVBoxLayout;
  databases_ = new QListWidget(this);
  make_nocase_sorted(databases_);
  auto* source_label = new QLabel(QString::fromUtf8(wizard_text::k_db_source), this);
  source_label->setBuddy(databases_);
  source->addWidget(source_label);
  source->addWidget(databases_);
  columns->addLayout(source, 1);

  auto* settings = new QGroupBox(QString::fromUtf8(wizard_text::k_db_settings_group), this);
  auto* settings_layout = new QVBoxLayout(settings);
  format_ = new QComboBox(settings);
  auto* format_label = new QLabel(QString::fromUtf8(wizard_text::k_db_format), settings);
  format_label->setBuddy(format_);
  settings_layout->addWidget(format_label);
  settings_layout->addWidget(format_);
  tab_def_ = new QCheckBox(QString::fromUtf8(wizard_text::k_db_tab_def), settings);
  skip_idx_ = new QCheckBox(QString::fromUtf8(wizard_text::k_db_skip_idx), settings);
  blob2memo_ = new QCheckBox(QString::fromUtf8(wizard_text::k_db_blob2memo), settings);
  make_rel_ = new QCheckBox(QString::fromUtf8(wizard_text::k_db_make_rel), settings);
  for (QCheckBox* box : {tab_def_, skip_idx_, make_rel_, blob2memo_}) {
    settings_layout->addWidget(box);
    connect(box, &QCheckBox::clicked, this,
            [box] { tk_trace(1, "wizard_page::invert_chbox(%d)", box->objectName().toInt()); });
  }
  tab_def_->setObjectName("1228");
  skip_idx_->setObjectName("1226");
  blob2memo_->setObjectName("1204");
  make_rel_->setObjectName("1229");
  settings_layout->addStretch(1);
  columns->addWidget(settings, 1);
  layout->addLayout(columns, 1);

  dest_ = new QLineEdit(this);
  auto* dest_label = new QLabel(QString::fromUtf8(wizard_text::k_db_dest), this);
  dest_label->setBuddy(dest_);
  layout->addWidget(dest_label);
  auto* dest_row = new QHBoxLayout;
  dest_row->addWidget(dest_, 1);
  browse_ = new QPushButton(QString::fromUtf8(wizard_text::k_db_browse), this);
  dest_row->addWidget(browse_);
  layout->addLayout(dest_row);

  connect(databases_, &QListWidget::currentRowChanged, this,
          [this] { guarded([this] { on_database_changed(); }); });
  connect(browse_, &QPushButton::clicked, this, [this] { guarded([this] { browse(); }); });
}

bool databases_page::page_init() {
  tk_trace(2, "databases_page::page_init");
  qmoor_convertor& c = conv();
  tab_def_->setChecked(c.tab_def);
  skip_idx_->setChecked(c.skip_idx);
  make_rel_->setChecked(!c.skip_rel);
  blob2memo_->setChecked(c.blob2memo);

  // Filling the list and selecting the saved database are not the user's
  // choices: they leave the destination field alone.
  QSignalBlocker block(databases_);
  databases_->clear();
  if (format_->count() == 0)
    for (const char* item : wizard_text::k_db_format_items)
      format_->addItem(QString::fromUtf8(item));
  format_->setCurrentIndex(c.format == 0 ? 0 : 1);

  guarded([&] {
    for (const std::string& name : shell().backend().databases(c))
      if (!is_system_database(name))
        databases_->addItem(new nocase_item(QString::fromStdString(name)));
    databases_->sortItems();
  });

  if (!c.src.empty()) {
    int found = -1;
    for (int i = 0; i < databases_->count() && found < 0; ++i)
      if (begins_with_nocase(databases_->item(i)->text().toStdString(), c.src))
        found = i;
    if (found < 0) {
      if (databases_->count() > 0)
        databases_->setCurrentRow(0);
    } else {
      databases_->setCurrentRow(found);
      if (c.dest.empty())
        c.dest = default_folder() + c.src + ".mdb";
      dest_->setText(full_path(c.dest));
    }
  } else if (!c.dest.empty()) {
    dest_->setText(full_path(c.dest));
  }
  return true;
}

void databases_page::on_database_changed() {
  QListWidgetItem* item = databases_->currentItem();
  if (item == nullptr)
    return;
  const std::string now = dest_->text().toStdString();
  const std::string folder = now.empty() ? default_folder() : tk_file_name(now).get_folder();
  dest_->setText(QString::fromStdString(folder) + item->text() + ".mdb");
}

void databases_page::browse() {
  const tk_file_name current(dest_->text().toStdString());
  QFileDialog dialog(this, QString::fromUtf8(wizard_text::k_db_browse_title),
                     QString::fromStdString(current.get_folder()));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  dialog.setNameFilters({QString::fromUtf8(wizard_text::k_db_filter_mdb),
                         QString::fromUtf8(wizard_text::k_db_filter_all)});
  dialog.selectFile(QString::fromStdString(current.name));
  if (wizard_shell::exec_modal(dialog) != QDialog::Accepted)
    return;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty())
    return;
  dest_->setText(QString::fromStdString(destination_file_name(chosen.first().toStdString())));
}

void databases_page::collect_controls() {
  qmoor_convertor& c = conv();
  c.format = format_->currentIndex();
  c.tab_def = tab_def_->isChecked();
  c.skip_idx = skip_idx_->isChecked();
  c.skip_rel = !make_rel_->isChecked();
  c.blob2memo = blob2memo_->isChecked();
  QListWidgetItem* item = databases_->currentItem();
  c.src = item != nullptr && item->isSelected() ? item->text().toStdString() : std::string();
  // The name the agent would give: a full path ending in ".mdb"; the field
  // shows it, so that the user sees which file is written.
  const std::string typed = dest_->text().left(259).trimmed().toStdString();
  c.dest = typed.empty() ? std::string() : destination_file_name(typed);
  if (!typed.empty())
    dest_->setText(QString::fromStdString(c.dest));
}

int databases_page::on_back() {
  collect_controls();
  return 0;
}

int databases_page::on_next() {
  collect_controls();
  qmoor_convertor& c = conv();
  if (c.src.empty()) {
    wizard_shell::message(wizard_text::k_db_no_source);
    return -1;
  }
  if (c.dest.empty()) {
    wizard_shell::message(wizard_text::k_db_no_dest);
    return -1;
  }
  try {
    validate_dest(c.dest);
  } catch (const tk_exception& e) {
    wizard_shell::error(QString::fromStdString(e.what()));
    return -1;
  }
  if (!tk_is_file_exist(c.dest, 0)) {
    c.set_mode(k_mode_overwrite_database);
    return 0;
  }
  overwrite_dlg2 dialog(k_help_existing, QString::fromUtf8(wizard_text::k_db_exists), this);
  // How many of the file's tables each mode would concern, counted against
  // every table of the source database (the tables are chosen on the next
  // page); Access compares names without regard to case.
  const std::vector<std::string> in_file = shell().backend().access_tables(c.dest);
  if (!in_file.empty()) {
    try {
      const std::vector<std::string> source = shell().backend().tables(c);
      const auto alike = std::count_if(in_file.begin(), in_file.end(), [&](const std::string& t) {
        return std::any_of(source.begin(), source.end(),
                           [&](const std::string& s) { return tk_equal_nocase(s, t); });
      });
      dialog.show_counts(static_cast<int>(in_file.size()), static_cast<int>(alike),
                         QString::fromStdString(c.src));
    } catch (const tk_exception& e) {
      tk_trace(2, "No table counts for the question: %s", e.what());
    }
  }
  if (wizard_shell::exec_modal(dialog) != QDialog::Accepted)
    return -1;
  try {
    if (dialog.mode() == k_mode_overwrite_database) {
      // The file is not deleted here: the conversion writes the new database
      // beside it and replaces it only when complete. What can be checked now
      // is that it may be replaced.
      check_dest(c.dest, k_mode_overwrite_database);
    } else {
      shell().backend().check_access_file(c.dest);
    }
  } catch (const tk_exception& e) {
    wizard_shell::error(QString::fromStdString(e.what()));
    return -1;
  }
  c.set_mode(dialog.mode());
  return 0;
}
