#include "sql/sql_row_stream.h"

#include <mysql.h>

#include <algorithm>
#include <cstring>

#include "sql/sql_exception.h"
#include "tk/tk_trace.h"

sql_row_stream::sql_row_stream(st_mysql* handle, st_mysql_res* result,
                               const std::vector<sql_column>& columns, std::uint64_t limit)
    : handle_(handle), result_(result), columns_(columns) {
  start(limit);
}

sql_row_stream::sql_row_stream(st_mysql* handle, st_mysql_stmt* statement,
                               const std::vector<sql_column>& columns, std::uint64_t limit)
    : handle_(handle), statement_(statement), columns_(columns) {
  start(limit);
}

void sql_row_stream::start(std::uint64_t limit) {
  limit_.store(limit, std::memory_order_relaxed);
  caller_.current = sql_record(columns_);
  for (std::size_t i = 0; i < k_blocks; ++i) {
    auto b = std::make_unique<block>();
    b->cells.reserve(k_block_fields + columns_.size());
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

sql_row_stream::reader::reader(const std::vector<sql_column>& of) : columns(of), record(columns) {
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

// A prepared statement's result buffers, bound once. A bytes value longer
// than its buffer is fetched again into a buffer grown for it, which later
// rows then use.
struct sql_row_stream::binary_row {
  struct column {
    sql_binary_form form = sql_binary_form::none;
    std::uint32_t width = 0;  // integers: bytes of the bound type
    bool is_unsigned = false;
    alignas(8) unsigned char number[8] = {};
    MYSQL_TIME time{};
    std::vector<char> bytes;
    unsigned long length = 0;
    my_bool is_null = 0;
    my_bool error = 0;
  };
  st_mysql* handle;
  st_mysql_stmt* statement;
  std::vector<column> columns;
  std::vector<MYSQL_BIND> binds;
  bool bound = false;

  binary_row(st_mysql* h, st_mysql_stmt* s, const std::vector<sql_column>& of)
      : handle(h), statement(s), columns(of.size()), binds(of.size()) {
    for (std::size_t i = 0; i < of.size(); ++i) {
      column& v = columns[i];
      MYSQL_BIND& b = binds[i];
      std::memset(&b, 0, sizeof b);
      v.form = sql_binary_form_of(of[i]);
      b.length = &v.length;
      b.is_null = &v.is_null;
      b.error = &v.error;
      switch (v.form) {
        case sql_binary_form::integer:
          switch (of[i].type) {
            case MYSQL_TYPE_TINY:
              b.buffer_type = MYSQL_TYPE_TINY;
              v.width = 1;
              break;
            case MYSQL_TYPE_SHORT:
            case MYSQL_TYPE_YEAR:
              b.buffer_type = MYSQL_TYPE_SHORT;
              v.width = 2;
              break;
            case MYSQL_TYPE_LONGLONG:
              b.buffer_type = MYSQL_TYPE_LONGLONG;
              v.width = 8;
              break;
            default:  // INT, MEDIUMINT
              b.buffer_type = MYSQL_TYPE_LONG;
              v.width = 4;
              break;
          }
          v.is_unsigned = (of[i].flags & UNSIGNED_FLAG) != 0;
          b.is_unsigned = v.is_unsigned;
          b.buffer = v.number;
          b.buffer_length = v.width;
          break;
        case sql_binary_form::real:
          b.buffer_type = MYSQL_TYPE_DOUBLE;
          b.buffer = v.number;
          b.buffer_length = sizeof(double);
          break;
        case sql_binary_form::date:
          b.buffer_type = MYSQL_TYPE_DATETIME;
          b.buffer = &v.time;
          b.buffer_length = sizeof v.time;
          break;
        default:
          // Room for most values at once; longer ones grow it.
          v.bytes.resize(std::clamp<unsigned long>(of[i].length, 16, 4096));
          b.buffer_type = MYSQL_TYPE_BLOB;
          b.buffer = v.bytes.data();
          b.buffer_length = v.bytes.size();
          break;
      }
    }
  }

  [[noreturn]] void fail() {
    // A connection lost while rows stream is the connection's error; the
    // statement may not have one of its own then.
    if (mysql_stmt_errno(statement) == 0 && mysql_errno(handle) != 0)
      throw sql_exception(handle);
    throw sql_exception(mysql_stmt_errno(statement), mysql_stmt_error(statement));
  }

  void bind() {
    if (mysql_stmt_bind_result(statement, binds.data()) != 0)
      fail();
    bound = true;
  }

  // The integer in column i's buffer, widened as its type's sign says.
  std::int64_t integer(const column& v) const {
    switch (v.width) {
      case 1:
        return v.is_unsigned ? std::int64_t{v.number[0]}
                             : std::int64_t{static_cast<std::int8_t>(v.number[0])};
      case 2: {
        std::uint16_t n;
        std::memcpy(&n, v.number, sizeof n);
        return v.is_unsigned ? std::int64_t{n} : std::int64_t{static_cast<std::int16_t>(n)};
      }
      case 4: {
        std::uint32_t n;
        std::memcpy(&n, v.number, sizeof n);
        return v.is_unsigned ? std::int64_t{n} : std::int64_t{static_cast<std::int32_t>(n)};
      }
      default: {
        std::int64_t n;
        std::memcpy(&n, v.number, sizeof n);
        return n;
      }
    }
  }

  // Column i's whole value, when it did not fit its buffer.
  void fetch_whole(std::size_t i) {
    column& v = columns[i];
    v.bytes.resize(v.length);
    MYSQL_BIND& b = binds[i];
    b.buffer = v.bytes.data();
    b.buffer_length = v.bytes.size();
    if (mysql_stmt_fetch_column(statement, &b, static_cast<unsigned>(i), 0) != 0)
      fail();
    // The next rows go into the grown buffer.
    bound = false;
  }
};

sql_row_stream::reader::~reader() = default;

void sql_row_stream::run() {
  mysql_thread_init();
  // Built here, so that what this thread reads and writes row after row
  // comes from its own memory.
  reader r(columns_);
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
    if (statement_ != nullptr && r.binary == nullptr)
      r.binary = std::make_unique<binary_row>(handle_, statement_, r.columns);
    while (b.cells.size() < k_block_fields && b.payloads.size() < k_block_bytes) {
      if (r.read >= limit_.load(std::memory_order_relaxed)) {
        b.last = true;
        return false;
      }
      if (!(statement_ != nullptr ? read_binary_row(b, r) : read_text_row(b, r))) {
        b.last = true;
        return false;
      }
      ++b.rows;
      ++r.read;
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

void sql_row_stream::put_text(block& b, reader& r, std::size_t i, const char* data,
                              unsigned long length) {
  cell& c = b.cells.emplace_back();
  if (r.direct[i]) {
    // Text and bytes are copied once, from the row into the block.
    if (data == nullptr) {
      c.state = r.null_state;
      return;
    }
    std::size_t n = length;
    if (r.columns[i].kind == sql_value_kind::text_cut)
      n = strnlen(data, n);
    c.state = r.direct_state[i];
    c.size = static_cast<std::uint32_t>(std::min<unsigned long>(length, 0xFFFFFFFFu));
    c.payload = static_cast<std::uint32_t>(n);
    b.payloads.append(data, n);
    return;
  }
  sql_field& f = r.record.field(i);
  f.assign(r.columns[i], data, length);
  save(b, c, f);
}

void sql_row_stream::save(block& b, cell& c, const sql_field& f) {
  f.save(c.state);
  c.size = f.size;
  const std::string_view payload = f.payload();
  c.payload = static_cast<std::uint32_t>(payload.size());
  b.payloads.append(payload);
}

bool sql_row_stream::read_text_row(block& b, reader& r) {
  MYSQL_ROW row = mysql_fetch_row(result_);
  if (row == nullptr) {
    if (mysql_errno(handle_) != 0)
      throw sql_exception(handle_);
    return false;
  }
  const unsigned long* lengths = mysql_fetch_lengths(result_);
  const std::size_t ncols = r.columns.size();
  for (std::size_t i = 0; i < ncols; ++i)
    put_text(b, r, i, row[i], lengths[i]);
  return true;
}

bool sql_row_stream::read_binary_row(block& b, reader& r) {
  binary_row& row = *r.binary;
  if (!row.bound)
    row.bind();
  const int rc = mysql_stmt_fetch(row.statement);
  if (rc == MYSQL_NO_DATA)
    return false;
  // MYSQL_DATA_TRUNCATED: a value longer than its buffer, fetched whole below.
  if (rc != 0 && rc != MYSQL_DATA_TRUNCATED)
    row.fail();
  const std::size_t ncols = r.columns.size();
  for (std::size_t i = 0; i < ncols; ++i) {
    binary_row::column& v = row.columns[i];
    if (v.is_null) {
      cell& c = b.cells.emplace_back();
      c.state = r.null_state;
      continue;
    }
    sql_field& f = r.record.field(i);
    switch (v.form) {
      case sql_binary_form::integer:
        f.assign_integer(r.columns[i], row.integer(v), v.width);
        break;
      case sql_binary_form::real: {
        double d;
        std::memcpy(&d, v.number, sizeof d);
        f.assign_real(d);
        break;
      }
      case sql_binary_form::date: {
        ole_systemtime t{};
        t.year = static_cast<std::uint16_t>(v.time.year);
        t.month = static_cast<std::uint16_t>(v.time.month);
        t.day = static_cast<std::uint16_t>(v.time.day);
        t.hour = static_cast<std::uint16_t>(v.time.hour);
        t.minute = static_cast<std::uint16_t>(v.time.minute);
        t.second = static_cast<std::uint16_t>(v.time.second);
        t.milliseconds = static_cast<std::uint16_t>(v.time.second_part / 1000);
        f.assign_date(t);
        break;
      }
      default:
        if (v.length > v.bytes.size())
          row.fetch_whole(i);
        put_text(b, r, i, v.bytes.data(), v.length);
        continue;
    }
    save(b, b.cells.emplace_back(), f);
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
