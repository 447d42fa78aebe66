#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tk/tk_exception.h"
#include "tk/tk_thread.h"

namespace {

// A task that runs until it is asked to stop, passing stop points.
struct looping_task : tk_runnable {
  void run() override {
    started = true;
    try {
      for (;;) {
        tk_stop_point();
        std::this_thread::yield();
      }
    } catch (const tk_final_exception&) {
      unwound = true;
    }
  }
  std::atomic<bool> started{false};
  std::atomic<bool> unwound{false};
};

struct counting_task : tk_runnable {
  explicit counting_task(int steps_, std::atomic<int>* deleted_ = nullptr)
      : steps(steps_), deleted(deleted_) {}
  ~counting_task() override {
    if (deleted)
      ++*deleted;
  }
  bool is_done() override { return done_steps >= steps; }
  void step() override { ++done_steps; }
  void finish() override { finished = true; }
  int steps;
  std::atomic<int>* deleted;
  std::atomic<int> done_steps{0};
  std::atomic<bool> finished{false};
};

// A thread that hands out a task made by the test, owned or not.
struct given_thread : tk_thread {
  given_thread(tk_runnable* t, bool owns) : tk_thread(owns), task_to_give(t) {}
  tk_runnable* create_task() override { return task_to_give; }
  tk_runnable* task_to_give;
};

TEST(TkRunnable, RunStepsUntilDoneThenFinishes) {
  counting_task t(3);
  t.run();
  EXPECT_EQ(t.done_steps, 3);
  EXPECT_TRUE(t.finished);
  counting_task at_once(0);
  at_once.run();
  EXPECT_EQ(at_once.done_steps, 0);
  EXPECT_TRUE(at_once.finished);
}

TEST(TkThread, StopIsCooperativeAndUnwindsTheTask) {
  looping_task t;
  {
    given_thread th(&t, false);
    th.start();
    while (!t.started)
      std::this_thread::yield();
    EXPECT_TRUE(th.is_running());
    EXPECT_THROW(th.start(), tk_mail_assertion);
    EXPECT_THROW(th.cleanup(), tk_mail_assertion);
    th.stop();
    EXPECT_FALSE(th.is_running());
    EXPECT_EQ(th.task(), nullptr);
  }
  EXPECT_TRUE(t.unwound);  // not owned: still alive here
}

TEST(TkThread, DestroyingARunningThreadStopsItsTask) {
  looping_task t;
  {
    given_thread th(&t, false);
    th.start();
    while (!t.started)
      std::this_thread::yield();
  }
  EXPECT_TRUE(t.unwound);
}

TEST(TkThread, AFinishedRunIsCleanedUpByTheNextStart) {
  std::atomic<int> deleted{0};
  given_thread th(new counting_task(2, &deleted), true);
  th.start();
  th.wait_for(std::chrono::hours(1));
  EXPECT_FALSE(th.is_running());
  th.task_to_give = new counting_task(1, &deleted);
  th.start();  // cleans up the first task
  EXPECT_EQ(deleted, 1);
  th.wait_for(std::chrono::hours(1));
  th.cleanup();
  EXPECT_EQ(deleted, 2);
}

TEST(TkThread, TheBaseTaskWaitsUntilStoppedAndAnEscapingErrorIsKept) {
  tk_thread th;
  th.start();
  EXPECT_FALSE(th.wait_for(std::chrono::milliseconds(1)));
  th.stop();

  struct failing : tk_runnable {
    void run() override { throw tk_exception("boom", tk_severity::ends_conversion); }
  } f;
  given_thread g(&f, false);
  g.start();
  g.wait_for(std::chrono::hours(1));
  ASSERT_TRUE(g.failure());
  EXPECT_THROW(std::rethrow_exception(g.failure()), tk_exception);
}

// A held task waits at its next stop point: released it goes on, stopped it
// unwinds from there.
TEST(TkThread, AHeldTaskWaitsAtItsStopPoint) {
  struct passing_task : tk_runnable {
    void run() override {
      try {
        for (;;) {
          tk_stop_point();
          ++passed;
          std::this_thread::yield();
        }
      } catch (const tk_final_exception&) {
        unwound = true;
      }
    }
    std::atomic<long> passed{0};
    std::atomic<bool> unwound{false};
  } task;
  given_thread th(&task, false);
  th.start();
  while (task.passed == 0)
    std::this_thread::yield();
  for (bool stop_while_held : {false, true}) {
    task.request_hold();
    while (!task.holding())
      std::this_thread::yield();
    const long at = task.passed;
    EXPECT_FALSE(th.wait_for(std::chrono::milliseconds(20)));
    EXPECT_EQ(task.passed, at);  // nothing passes the stop point meanwhile
    if (stop_while_held) {
      th.stop();
      EXPECT_TRUE(task.unwound);
      EXPECT_EQ(task.passed, at);
    } else {
      task.release_hold();
      while (task.passed == at)
        std::this_thread::yield();
      EXPECT_FALSE(task.holding());
    }
  }
}

TEST(TkThread, StopPointDoesNothingOutsideATask) {
  EXPECT_FALSE(tk_stop_requested());
  EXPECT_NO_THROW(tk_stop_point());
}

}  // namespace
