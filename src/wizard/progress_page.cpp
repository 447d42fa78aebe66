#include "wizard/progress_page.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "engine/qmoor_convertor.h"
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
  layout->addStretch(1);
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
  task_ = std::make_unique<conversion_task>(shell().backend(), c);
  thread_ = std::make_unique<progress_thread>(*task_);
  thread_->start();
  shell().start_timer(wizard_shell::k_timer_interval);
  return true;
}

void progress_page::on_timer() {
  qmoor_convertor& c = conv();
  bar_->setValue(static_cast<int>(progress_percent(c.table_index.load(), c.table_count.load(),
                                                   c.record_index.load(), c.record_count.load())));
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
    shell().next();
  }
  const std::string name = c.get_table_name();
  table_->setText(
      name.empty()
          ? QString()
          : QString::fromUtf8(wizard_text::k_progress_table).arg(QString::fromStdString(name)));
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
