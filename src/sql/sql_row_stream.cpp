#include "sql/sql_row_stream.h"

#include <mysql.h>

#include "sql/sql_exception.h"
#include "tk/tk_trace.h"

sql_row_stream::sql_row_stream(st_mysql* handle, st_mysql_res* result,
                               const std::vector<sql_column>& columns, std::uint64_t limit)
    : handle_(handle), result_(result), columns_(columns) {
  caller_.current = sql_record(columns_);
  for (std::size_t i = 0; i < k_blocks; ++i) {
    auto b = std::make_unique<block>();
    b->cells.reserve(k_block_fields + columns_.size());
    free_.push_back(b.get());
    blocks_.push_back(std::move(b));
  }
  thread_ = std::thread([this, limit] { run(limit); });
}

sql_row_stream::~sql_row_stream() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void sql_row_stream::run(std::uint64_t limit) {
  mysql_thread_init();
  // Built here, so that what this thread reads and writes row after row
  // comes from its own memory.
  const std::vector<sql_column> columns = columns_;
  sql_record record(columns);
  std::uint64_t left = limit;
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
    const bool more = fill(*b, columns, record, left);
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

bool sql_row_stream::fill(block& b, const std::vector<sql_column>& columns, sql_record& record,
                          std::uint64_t& left) {
  b.rows = 0;
  b.last = false;
  b.failure = nullptr;
  b.cells.clear();
  // A block that once held a very large row lets that memory go.
  if (b.payloads.capacity() > 4 * k_block_bytes)
    std::string().swap(b.payloads);
  b.payloads.clear();
  const std::size_t ncols = columns.size();
  try {
    while (b.cells.size() < k_block_fields && b.payloads.size() < k_block_bytes) {
      if (left == 0) {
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
      record.fill(columns, row, mysql_fetch_lengths(result_));
      for (std::size_t i = 0; i < ncols; ++i) {
        const sql_field& f = record.field(i);
        cell& c = b.cells.emplace_back();
        f.save(c.state);
        c.size = f.size;
        const std::string_view payload = f.payload();
        c.payload = static_cast<std::uint32_t>(payload.size());
        b.payloads.append(payload);
      }
      ++b.rows;
      --left;
    }
  } catch (...) {
    tk_trace(2, "sql_row_stream: the rows ended with a failure after %zu of a block", b.rows);
    b.cells.resize(b.rows * ncols);
    b.failure = std::current_exception();
    b.last = true;
    return false;
  }
  return true;
}

sql_record* sql_row_stream::next() {
  caller_side& c = caller_;
  for (;;) {
    if (c.taken != nullptr && c.row < c.taken->rows) {
      const std::size_t ncols = columns_.size();
      const char* payloads = c.taken->payloads.data();
      for (std::size_t i = 0; i < ncols; ++i) {
        const cell& v = c.taken->cells[c.cell + i];
        sql_field& f = c.current.field(i);
        f.restore(v.state, std::string_view(payloads + c.payload_offset, v.payload));
        f.size = v.size;
        c.payload_offset += v.payload;
      }
      c.cell += ncols;
      ++c.row;
      return &c.current;
    }
    if (c.finished)
      return nullptr;
    if (c.taken != nullptr) {
      if (c.taken->last) {
        c.finished = true;
        std::exception_ptr failure = std::move(c.taken->failure);
        c.taken->failure = nullptr;
        if (failure)
          std::rethrow_exception(failure);
        return nullptr;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(c.taken);
      }
      changed_.notify_all();
      c.taken = nullptr;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !ready_.empty(); });
    c.taken = ready_.front();
    ready_.pop_front();
    c.row = 0;
    c.cell = 0;
    c.payload_offset = 0;
  }
}
