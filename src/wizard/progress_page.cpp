#include "wizard/progress_page.h"

#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "engine/qmoor_convertor.h"
#include "engine/run_summary.h"
#include "tk/tk_exception.h"
#include "tk/tk_trace.h"
#include "wizard/wizard_backend.h"
#include "wizard/wizard_shell.h"
#include "wizard/wizard_texts.h"

unsigned progress_percent(std::uint32_t table_index, std::uint32_t table_count,
                          std::uint32_t record_index, std::uint32_t record_count) {
  if (table_count == 0)
    return 0;
  // 64-bit products: a table of more than 42 million records must not wrap.
  std::uint64_t percent = std::uint64_t{table_index} * 100 / table_count;
  if (record_count != 0)
    percent += std::uint64_t{record_index} * 100 / record_count / table_count;
  // After the last table the counters still hold its records (3 of 3 tables
  // plus 2 of 2 records would be 133): the bar ends full, not past its end.
  return static_cast<unsigned>(std::min<std::uint64_t>(percent, 100));
}

void conversion_task::run() {
  try {
    backend_.convert(conv_);
  } catch (const tk_exit_request& request) {
    end_status_ = request.status;
    end_requested_ = true;
  }
  // The bracket of the conversion sets it; it must be set on every path, or
  // the page would wait for ever.
  conv_.done.store(true, std::memory_order_release);
}

progress_page::progress_page(QWidget* parent) : wizard_page(k_help_default, parent) {
  setTitle(wizard_text::k_step4);
  setSubTitle(wizard_text::k_step4_sub);
  setCommitPage(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QString::fromUtf8(wizard_text::k_progress_line1), this));
  layout->addWidget(new QLabel(QString::fromUtf8(wizard_text::k_progress_line2), this));
  layout->addSpacing(16);
  table_ = new QLabel(this);
  layout->addWidget(table_);
  bar_ = new QProgressBar(this);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  layout->addWidget(bar_);
  records_ = new QLabel(this);
  layout->addWidget(records_);
  left_ = new QLabel(this);
  layout->addWidget(left_);
  auto* tables_label = new QLabel(QString::fromUtf8(wizard_text::k_progress_tables), this);
  layout->addWidget(tables_label);
  tables_ = new QListWidget(this);
  tables_->setSelectionMode(QAbstractItemView::NoSelection);
  tables_->setFocusPolicy(Qt::NoFocus);
  tables_label->setBuddy(tables_);
  layout->addWidget(tables_, 1);
}

progress_page::~progress_page() {
  stop_worker();
}

bool progress_page::page_init() {
  tk_trace(2, "progress_page::page_init");
  bar_->setValue(0);
  table_->clear();
  qmoor_convertor& c = conv();
  c.done.store(false);
  c.completed = false;
  c.published = false;
  c.reset_totals();
  run_outcome& outcome = shell().outcome();
  outcome = run_outcome();
  outcome.dest = c.dest;
  outcome.existed_before = std::filesystem::exists(c.dest);
  clock_.start();
  shown_table_ = 0;
  table_started_ms_ = 0;
  records_->clear();
  left_->clear();
  tables_->clear();
  for (const std::string& name : c.tables)
    tables_->addItem(QString::fromStdString(name));
  show_details();
  // No table chosen: nothing is converted and no file is written.
  ran_ = !c.tables.empty();
  if (ran_) {
    task_ = std::make_unique<conversion_task>(shell().backend(), c);
    thread_ = std::make_unique<progress_thread>(*task_);
    thread_->start();
  } else {
    c.done.store(true, std::memory_order_release);
  }
  shell().start_timer(wizard_shell::k_timer_interval);
  return true;
}

bool progress_page::on_cancel() {
  // A worker's dialog is open (the Cancel came from within it): the worker
  // waits for that answer, not at a stop point, and cannot be waited for
  // from here. The shell closes the wizard once the answer has gone back.
  if (wizard_shell::serving_worker()) {
    if (!wizard_page::on_cancel())
      return false;
    if (thread_)
      thread_->request_stop();
    return true;
  }
  // The page stands still too while the user is asked: the run's end is
  // decided once the answer is known.
  const bool timer_was_running = shell().timer_running();
  shell().stop_timer();
  if (task_)
    task_->request_hold();
  if (!wizard_page::on_cancel()) {
    if (task_)
      task_->release_hold();
    if (timer_was_running)
      shell().start_timer(wizard_shell::k_timer_interval);
    return false;
  }
  tk_trace(2, "progress_page: cancelled");
  stop_worker();
  finish_run(true);
  return false;
}

void progress_page::finish_run(bool cancelled) {
  qmoor_convertor& c = conv();
  run_outcome& outcome = shell().outcome();
  outcome.seconds = static_cast<double>(clock_.elapsed()) / 1000.0;
  outcome.take_totals(c);
  outcome.errors = shell().error_list().size();
  outcome.ending = run_outcome::decide(c, ran_, cancelled, shell().abort_chosen(), outcome.errors);
  tk_trace(2, "progress_page: ending %d", static_cast<int>(outcome.ending));
  shell().next();
}

void progress_page::on_timer() {
  qmoor_convertor& c = conv();
  bar_->setValue(static_cast<int>(progress_percent(c.table_index.load(), c.table_count.load(),
                                                   c.record_index.load(), c.record_count.load())));
  show_details();
  if (c.done.load(std::memory_order_acquire)) {
    shell().stop_timer();
    // The worker has nothing left to do but return.
    if (thread_) {
      thread_->stop();
      if (std::exception_ptr failure = thread_->failure()) {
        try {
          std::rethrow_exception(failure);
        } catch (const std::exception& e) {
          wizard_shell::error(QString::fromStdString(e.what()));
        } catch (...) {
          wizard_shell::error(QString::fromUtf8(tk_exception::k_unknown));
        }
      }
    }
    if (task_ && task_->end_requested()) {
      shell().end_program(task_->end_status());
      return;
    }
    finish_run(false);
    return;
  }
  const std::string name = c.get_table_name();
  table_->setText(
      name.empty()
          ? QString()
          : QString::fromUtf8(wizard_text::k_progress_table).arg(QString::fromStdString(name)));
}

void progress_page::show_details() {
  const qmoor_convertor& c = conv();
  for (int i = 0; i < tables_->count(); ++i) {
    const auto state = c.get_table_state(static_cast<std::size_t>(i));
    tables_->item(i)->setText(QString::fromStdString(c.tables[static_cast<std::size_t>(i)]) +
                              QStringLiteral(" \u2013 ") +
                              QString::fromUtf8(wizard_text::k_table_states[state]));
  }
  const std::uint32_t table_index = c.table_index.load();
  const std::uint32_t table_count = c.table_count.load();
  const std::uint32_t record_index = c.record_index.load();
  const std::uint32_t record_count = c.record_count.load();
  const qint64 now = clock_.elapsed();
  if (table_index != shown_table_) {
    shown_table_ = table_index;
    table_started_ms_ = now;
  }
  if (table_count == 0 || table_index >= table_count) {
    records_->clear();
    left_->clear();
    return;
  }
  records_->setText(record_count != 0
                        ? QString::fromUtf8(wizard_text::k_progress_records)
                              .arg(QString::fromStdString(summary_count(record_index)),
                                   QString::fromStdString(summary_count(record_count)))
                        : QString::fromUtf8(wizard_text::k_progress_records_counting)
                              .arg(QString::fromStdString(summary_count(record_index))));
  // Estimates from the pace so far, once there is a pace to go by.
  const double table_seconds = static_cast<double>(now - table_started_ms_) / 1000.0;
  const double run_seconds = static_cast<double>(now) / 1000.0;
  const double done_share =
      (table_index + (record_count != 0 ? static_cast<double>(record_index) / record_count : 0.0)) /
      table_count;
  if (record_count == 0 || record_index == 0 || table_seconds < 1.0 || done_share <= 0.0 ||
      run_seconds < 2.0) {
    left_->clear();
    return;
  }
  const double table_left =
      (record_count - std::min(record_index, record_count)) * table_seconds / record_index;
  const double run_left = run_seconds / done_share - run_seconds;
  left_->setText(
      QString::fromUtf8(wizard_text::k_progress_left)
          .arg(QString::fromStdString(summary_duration(table_left)),
               QString::fromStdString(summary_duration(std::max(run_left, table_left)))));
}

void progress_page::before_close() {
  stop_worker();
}

void progress_page::stop_worker() {
  if (!thread_)
    return;
  thread_->request_stop();
  while (!thread_->wait_for(std::chrono::milliseconds(20)))
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  thread_->cleanup();
}
