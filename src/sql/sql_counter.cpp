/*
 * Counts rows on a worker thread over the counter's own connection: run() stores either the count
 * or the exception it caught, and each public call joins the earlier thread first. So result()
 * rethrows a failure, and two counts never overlap.
 */
#include "sql/sql_counter.h"

#include <mysql.h>

#include <cstdlib>

#include "sql/sql_exception.h"
#include "tk/tk_trace.h"

sql_counter::sql_counter(st_mysql* handle) : handle_(handle) {}

sql_counter::~sql_counter() {
  wait();
  mysql_close(handle_);
}

bool sql_counter::alive() {
  wait();
  return mysql_ping(handle_) == 0;
}

void sql_counter::start(std::string statement) {
  // Joins the earlier count first, because assigning to a std::thread that is still joinable calls
  // std::terminate.
  wait();
  ready_.store(false, std::memory_order_relaxed);
  count_ = 0;
  failure_ = nullptr;
  thread_ = std::thread([this, s = std::move(statement)] { run(s); });
}

void sql_counter::run(const std::string& statement) {
  mysql_thread_init();
  try {
    if (mysql_real_query(handle_, statement.data(), statement.size()) != 0)
      throw sql_exception(handle_);
    MYSQL_RES* result = mysql_store_result(handle_);
    if (result == nullptr)
      throw sql_exception(handle_);
    MYSQL_ROW row = mysql_fetch_row(result);
    if (row == nullptr || row[0] == nullptr) {
      mysql_free_result(result);
      throw sql_exception(0, "SELECT COUNT(*) gave no row");
    }
    count_ = static_cast<std::uint32_t>(std::strtoull(row[0], nullptr, 10));
    mysql_free_result(result);
  } catch (...) {
    failure_ = std::current_exception();
  }
  mysql_thread_end();
  // Stored last with release order, after count_ and failure_ are written, so a caller whose
  // acquire load in ready() sees true also sees them.
  ready_.store(true, std::memory_order_release);
}

std::uint32_t sql_counter::result() {
  wait();
  if (failure_)
    std::rethrow_exception(failure_);
  return count_;
}

void sql_counter::wait() {
  if (thread_.joinable())
    thread_.join();
}
