// Worker threads: tk_runnable, a unit of work, and tk_thread, which runs one
// runnable (its task) on one std::thread.
//
// A running task is never killed. Stopping is cooperative: request_stop()
// raises the task's stop flag, and long work polls it at its stop points
// (tk_stop_point(), which throws tk_final_exception on a thread whose task was
// asked to stop, so the work unwinds through its own guards and releases what
// it holds). tk_thread's destructor asks a running task to stop and waits for
// it to return.
//
// Threads: the owner (the wizard's user-interface thread) creates, starts,
// tests, stops and destroys the tk_thread; the worker thread only runs the
// task. No call of the owner waits, except stop() and the destructor, which
// wait until the task has returned.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

class tk_runnable {
 public:
  tk_runnable() = default;
  virtual ~tk_runnable();
  tk_runnable(const tk_runnable&) = delete;
  tk_runnable& operator=(const tk_runnable&) = delete;

  // Repeats step() until is_done() answers true or a stop is requested, then
  // calls finish(). Work of another shape replaces run as a whole.
  virtual void run();
  virtual bool is_done();  // false
  virtual void step();     // waits 100 ms (less when a stop is requested meanwhile)
  virtual void finish();   // nothing

  // Asks the task to stop at its next stop point; any thread, any time.
  void request_stop();
  bool stop_requested() const { return stop_.load(std::memory_order_acquire); }
  // Clears the flag before the task runs again.
  void reset_stop() { stop_.store(false, std::memory_order_release); }

  // Asks the task to wait at its next stop point until release_hold() or
  // request_stop(); any thread, any time. While a user is asked whether to
  // stop, the work stays where it is instead of running on to its end.
  void request_hold();
  void release_hold();
  // True while the task waits at a stop point because of a hold.
  bool holding() const { return holding_.load(std::memory_order_acquire); }
  // Called by tk_stop_point on the task's own thread: waits while a hold is
  // requested and no stop is.
  void wait_while_held();

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> hold_{false};
  std::atomic<bool> holding_{false};
  std::mutex wake_lock_;
  std::condition_variable wake_;
};

// True when the calling thread runs a tk_thread task that was asked to stop.
// False on every other thread (the agent's, the user-interface thread).
bool tk_stop_requested();
// Waits while the calling thread's task is held (request_hold), then throws
// tk_final_exception when tk_stop_requested() is true.
void tk_stop_point();

class tk_thread {
 public:
  // `owns_task`: the thread deletes its task at clean-up.
  explicit tk_thread(bool owns_task = true);
  // A running task is asked to stop and waited for; then clean-up.
  virtual ~tk_thread();
  tk_thread(const tk_thread&) = delete;
  tk_thread& operator=(const tk_thread&) = delete;

  // The task of the next start. The base answers a new base tk_runnable
  // (which waits in steps of 100 ms until it is asked to stop) and owns it.
  virtual tk_runnable* create_task();

  // Starts the task on a new thread. Starting while the previous run goes on
  // is an internal error; a finished run is cleaned up first.
  void start();
  // True from start until the task's run has returned.
  bool is_running() const;
  // Asks the running task to stop (nothing when none runs).
  void request_stop();
  // Waits up to `timeout` for the task to return; true when it has.
  bool wait_for(std::chrono::milliseconds timeout);
  // request_stop, wait until the task has returned, clean-up.
  void stop();
  // Joins a finished thread and deletes an owned task. While the task runs it
  // is an internal error.
  void cleanup();

  tk_runnable* task() const { return task_; }
  // An exception that escaped the task's run in the last run, or null.
  std::exception_ptr failure() const { return failure_; }

 protected:
  bool owns_task_;

 private:
  static void entry(tk_thread* self, tk_runnable* task);

  std::thread thread_;
  tk_runnable* task_ = nullptr;
  std::exception_ptr failure_;
  mutable std::mutex state_lock_;
  std::condition_variable finished_cv_;
  bool running_ = false;
};
