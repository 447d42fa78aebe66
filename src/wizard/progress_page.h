// Step 4 of 4: runs the conversion on a worker thread and shows its progress
// (an overall percentage and the table being converted), polling the
// converter's counters on the shell's 200 ms timer. When the conversion has
// ended the page moves on to the finish page by itself. There is no way back.
// Cancel holds the worker at its next stop point while the user is asked;
// once confirmed, the worker is stopped and waited for, so the destination is
// left as it was, and the finish page says what happened.
#pragma once

#include <QElapsedTimer>
#include <atomic>
#include <cstdint>

#include "tk/tk_thread.h"
#include "wizard/wizard_page.h"

class QLabel;
class QListWidget;
class QProgressBar;
class qmoor_convertor;
class wizard_backend;

// The overall percentage: the finished tables' share plus the current
// table's share of its records; unsigned divisions that drop the remainder,
// no division by a zero count, and never more than 100.
unsigned progress_percent(std::uint32_t table_index, std::uint32_t table_count,
                          std::uint32_t record_index, std::uint32_t record_count);

// The worker's task: the conversion through the backend. It does not own the
// converter.
class conversion_task : public tk_runnable {
 public:
  conversion_task(wizard_backend& backend, qmoor_convertor& conv)
      : backend_(backend), conv_(conv) {}
  void run() override;

  // Set when the conversion asked to end the program (an internal error).
  bool end_requested() const { return end_requested_.load(); }
  int end_status() const { return end_status_.load(); }

 private:
  wizard_backend& backend_;
  qmoor_convertor& conv_;
  std::atomic<bool> end_requested_{false};
  std::atomic<int> end_status_{0};
};

class progress_thread : public tk_thread {
 public:
  explicit progress_thread(conversion_task& task) : tk_thread(false), task_(task) {}
  tk_runnable* create_task() override { return &task_; }

 private:
  conversion_task& task_;
};

class progress_page : public wizard_page {
  Q_OBJECT

 public:
  explicit progress_page(QWidget* parent = nullptr);
  ~progress_page() override;

  bool page_init() override;
  void on_timer() override;
  // While the question is open the conversion waits at its next stop point;
  // Yes stops it and shows the finish page with what happened, No lets it go
  // on. The wizard itself stays open.
  bool on_cancel() override;
  void before_close() override;
  // Back and Next stay disabled.
  bool isComplete() const override { return false; }

  QProgressBar* bar() const { return bar_; }
  QLabel* table_label() const { return table_; }
  QLabel* records_label() const { return records_; }
  QLabel* time_left_label() const { return left_; }
  QListWidget* table_list() const { return tables_; }
  bool worker_running() const { return thread_ && thread_->is_running(); }
  // True while the worker waits at a stop point for the answer to Cancel.
  bool worker_held() const { return task_ && task_->holding(); }

 private:
  // Asks the worker to stop and waits for it, keeping the user interface
  // responsive (the worker may be waiting for a dialog answer meanwhile).
  void stop_worker();
  // The run is over: its outcome for the finish page, then the finish page.
  void finish_run(bool cancelled);

  // The records line, the time left and the table list, from the counters.
  void show_details();

  QLabel* table_;
  QProgressBar* bar_;
  QLabel* records_;
  QLabel* left_;
  QListWidget* tables_;
  std::uint32_t shown_table_ = 0;  // table_index when the current table started
  qint64 table_started_ms_ = 0;
  std::unique_ptr<conversion_task> task_;
  std::unique_ptr<progress_thread> thread_;
  QElapsedTimer clock_;
  bool ran_ = false;  // a conversion was started (there were tables to convert)
};
