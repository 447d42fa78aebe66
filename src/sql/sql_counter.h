// sql_counter: counts a table's rows on a connection of its own, on a thread
// of its own.
//
// Counting a large table (SELECT COUNT(*)) takes the server a good part of
// the time that sending the table's rows takes (docs/performance.md). Run on
// a second connection, the count goes on while the rows are already read on
// the first, instead of before them.
//
// One count at a time: start() may be called again once result() or wait()
// has returned. The connection is the counter's and is closed with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>

struct st_mysql;

class sql_counter {
 public:
  explicit sql_counter(st_mysql* handle);
  ~sql_counter();
  sql_counter(const sql_counter&) = delete;
  sql_counter& operator=(const sql_counter&) = delete;

  // Whether the connection still answers (mysql_ping); a counter whose
  // connection was lost (a server's idle time-out) is not to be used.
  bool alive();
  // Runs `statement` (a SELECT COUNT(*)) on the counter's thread.
  void start(std::string statement);
  // The count has arrived (or its failure): result() will not wait.
  bool ready() const { return ready_.load(std::memory_order_acquire); }
  // Waits for the count; throws what the statement failed with
  // (sql_exception).
  std::uint32_t result();
  // Waits for a count under way, whatever its outcome.
  void wait();

 private:
  void run(const std::string& statement);

  st_mysql* handle_;
  std::thread thread_;
  std::atomic<bool> ready_{false};
  std::uint32_t count_ = 0;
  std::exception_ptr failure_;
};
