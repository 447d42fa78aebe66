#include "sql/sql_row_stream.h"

#include <mysql.h>

#include <algorithm>
#include <cstring>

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

sql_row_stream::reader::reader(const std::vector<sql_column>& of, std::uint64_t limit)
    : columns(of), record(columns), left(limit) {
  ole_variant v;
  v.save(null_state);
  direct_state.resize(columns.size());
  direct.resize(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    switch (columns[i].kind) {
      case sql_value_kind::text:
      case sql_value_kind::text_cut:
        v.attach_string({});
        break;
      case sql_value_kind::bytes:
        v.attach_binary(nullptr, 0);
        break;
      default:
        continue;
    }
    v.save(direct_state[i]);
    direct[i] = 1;
  }
}

void sql_row_stream::run(std::uint64_t limit) {
  mysql_thread_init();
  // Built here, so that what this thread reads and writes row after row
  // comes from its own memory.
  reader r(columns_, limit);
  for (;;) {
    block* b = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock,
                    [&] { return stop_ || (!free_.empty() && handed_bytes_ < 2 * k_block_bytes); });
      if (stop_)
        break;
      b = free_.back();
      free_.pop_back();
    }
    const bool more = fill(*b, r);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ready_.push_back(b);
      handed_bytes_ += b->payloads.size();
    }
    changed_.notify_all();
    if (!more)
      break;
  }
  mysql_thread_end();
}

bool sql_row_stream::fill(block& b, reader& r) {
  b.rows = 0;
  b.last = false;
  b.failure = nullptr;
  b.cells.clear();
  // A block that once held a very large row lets that memory go.
  if (b.payloads.capacity() > 4 * k_block_bytes)
    std::string().swap(b.payloads);
  b.payloads.clear();
  const std::size_t ncols = r.columns.size();
  try {
    while (b.cells.size() < k_block_fields && b.payloads.size() < k_block_bytes) {
      if (r.left == 0) {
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
      for (std::size_t i = 0; i < ncols; ++i) {
        cell& c = b.cells.emplace_back();
        if (r.direct[i]) {
          // Text and bytes are copied once, from the row into the block.
          if (row[i] == nullptr) {
            c.state = r.null_state;
            continue;
          }
          std::size_t n = lengths[i];
          if (r.columns[i].kind == sql_value_kind::text_cut)
            n = strnlen(row[i], n);
          c.state = r.direct_state[i];
          c.size = static_cast<std::uint32_t>(std::min<unsigned long>(lengths[i], 0xFFFFFFFFu));
          c.payload = static_cast<std::uint32_t>(n);
          b.payloads.append(row[i], n);
          continue;
        }
        sql_field& f = r.record.field(i);
        f.assign(r.columns[i], row[i], lengths[i]);
        f.save(c.state);
        c.size = f.size;
        const std::string_view payload = f.payload();
        c.payload = static_cast<std::uint32_t>(payload.size());
        b.payloads.append(payload);
      }
      ++b.rows;
      --r.left;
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
        handed_bytes_ -= c.taken->payloads.size();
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
