#include "tk/tk_thread.h"

#include "tk/tk_exception.h"
#include "tk/tk_trace.h"

namespace {

// The task the calling thread runs, for tk_stop_point.
thread_local tk_runnable* t_current_task = nullptr;

}  // namespace

tk_runnable::~tk_runnable() = default;

void tk_runnable::run() {
  while (!is_done() && !stop_requested())
    step();
  finish();
}

bool tk_runnable::is_done() {
  return false;
}

void tk_runnable::step() {
  std::unique_lock<std::mutex> lock(wake_lock_);
  wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_requested(); });
}

void tk_runnable::finish() {}

void tk_runnable::request_stop() {
  {
    std::lock_guard<std::mutex> lock(wake_lock_);
    stop_.store(true, std::memory_order_release);
  }
  wake_.notify_all();
}

void tk_runnable::request_hold() {
  {
    std::lock_guard<std::mutex> lock(wake_lock_);
    hold_.store(true, std::memory_order_release);
  }
  wake_.notify_all();
}

void tk_runnable::release_hold() {
  {
    std::lock_guard<std::mutex> lock(wake_lock_);
    hold_.store(false, std::memory_order_release);
  }
  wake_.notify_all();
}

void tk_runnable::wait_while_held() {
  if (!hold_.load(std::memory_order_acquire))
    return;
  std::unique_lock<std::mutex> lock(wake_lock_);
  holding_.store(true, std::memory_order_release);
  tk_trace(2, "tk_stop_point: held");
  wake_.wait(lock, [this] { return !hold_.load() || stop_requested(); });
  holding_.store(false, std::memory_order_release);
}

bool tk_stop_requested() {
  return t_current_task != nullptr && t_current_task->stop_requested();
}

void tk_stop_point() {
  if (t_current_task != nullptr)
    t_current_task->wait_while_held();
  if (tk_stop_requested()) {
    tk_trace(2, "tk_stop_point: stop requested");
    throw tk_final_exception();
  }
}

tk_thread::tk_thread(bool owns_task) : owns_task_(owns_task) {}

tk_thread::~tk_thread() {
  // A destructor must not throw: stop() only asserts on misuse that cannot
  // happen here (it waits for the task before cleaning up).
  try {
    stop();
  } catch (...) {
  }
}

tk_runnable* tk_thread::create_task() {
  owns_task_ = true;
  return new tk_runnable;
}

void tk_thread::entry(tk_thread* self, tk_runnable* task) {
  t_current_task = task;
  std::exception_ptr failure;
  try {
    task->run();
  } catch (...) {
    failure = std::current_exception();
  }
  t_current_task = nullptr;
  {
    std::lock_guard<std::mutex> lock(self->state_lock_);
    self->failure_ = failure;
    self->running_ = false;
  }
  self->finished_cv_.notify_all();
}

void tk_thread::start() {
  TK_ASSERT(!is_running());
  cleanup();
  TK_ASSERT(task_ == nullptr);
  tk_runnable* task = create_task();
  TK_ASSERT(task != nullptr);
  task->reset_stop();
  task_ = task;
  {
    std::lock_guard<std::mutex> lock(state_lock_);
    running_ = true;
    failure_ = nullptr;
  }
  try {
    thread_ = std::thread(&tk_thread::entry, this, task);
  } catch (...) {
    std::lock_guard<std::mutex> lock(state_lock_);
    running_ = false;
    throw;
  }
}

bool tk_thread::is_running() const {
  std::lock_guard<std::mutex> lock(state_lock_);
  return running_;
}

void tk_thread::request_stop() {
  if (is_running() && task_ != nullptr)
    task_->request_stop();
}

bool tk_thread::wait_for(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(state_lock_);
  return finished_cv_.wait_for(lock, timeout, [this] { return !running_; });
}

void tk_thread::stop() {
  request_stop();
  {
    std::unique_lock<std::mutex> lock(state_lock_);
    finished_cv_.wait(lock, [this] { return !running_; });
  }
  cleanup();
}

void tk_thread::cleanup() {
  TK_ASSERT(!is_running());
  if (thread_.joinable())
    thread_.join();
  if (task_ != nullptr && owns_task_)
    delete task_;
  task_ = nullptr;
}
