#include "sql/sql_row_stream.h"

#include <mysql.h>

#include "sql/sql_exception.h"
#include "tk/tk_trace.h"

sql_row_stream::sql_row_stream(st_mysql* handle, st_mysql_res* result,
                               const std::vector<sql_column>& columns, std::uint64_t limit)
    : handle_(handle), result_(result), columns_(columns), left_(limit) {
  for (std::size_t i = 0; i < k_blocks; ++i) {
    auto b = std::make_unique<block>();
    b->rows.reserve(k_block_rows);
    free_.push_back(b.get());
    blocks_.push_back(std::move(b));
  }
  thread_ = std::thread([this] { run(); });
}

sql_row_stream::~sql_row_stream() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void sql_row_stream::run() {
  mysql_thread_init();
  for (;;) {
    block* b = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return stop_ || !free_.empty(); });
      if (stop_)
        break;
      b = free_.back();
      free_.pop_back();
    }
    const bool more = fill(*b);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ready_.push_back(b);
    }
    changed_.notify_all();
    if (!more)
      break;
  }
  mysql_thread_end();
}

bool sql_row_stream::fill(block& b) {
  b.count = 0;
  b.last = false;
  b.failure = nullptr;
  // Slots that held a large value give its buffer back: what stays kept
  // between blocks is small.
  for (sql_record& r : b.rows)
    r.release_buffers_above(k_kept_value_bytes);
  std::size_t bytes = 0;
  try {
    while (b.count < k_block_rows && bytes < k_block_bytes) {
      if (left_ == 0) {
        b.last = true;
        return false;
      }
      MYSQL_ROW row = mysql_fetch_row(result_);
      if (row == nullptr) {
        if (mysql_errno(handle_) != 0)
          throw sql_exception(handle_);
        b.last = true;
        return false;
      }
      const unsigned long* lengths = mysql_fetch_lengths(result_);
      if (b.count == b.rows.size())
        b.rows.emplace_back(columns_);
      b.rows[b.count].fill(columns_, row, lengths);
      ++b.count;
      --left_;
      for (std::size_t i = 0; i < columns_.size(); ++i)
        bytes += lengths[i];
    }
  } catch (...) {
    tk_trace(2, "sql_row_stream: the rows ended with a failure after %zu of a block", b.count);
    b.failure = std::current_exception();
    b.last = true;
    return false;
  }
  return true;
}

sql_record* sql_row_stream::next() {
  for (;;) {
    if (current_ != nullptr && position_ < current_->count)
      return &current_->rows[position_++];
    if (finished_)
      return nullptr;
    if (current_ != nullptr) {
      if (current_->last) {
        finished_ = true;
        std::exception_ptr failure = std::move(current_->failure);
        current_->failure = nullptr;
        if (failure)
          std::rethrow_exception(failure);
        return nullptr;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(current_);
      }
      changed_.notify_all();
      current_ = nullptr;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !ready_.empty(); });
    current_ = ready_.front();
    ready_.pop_front();
    position_ = 0;
  }
}
