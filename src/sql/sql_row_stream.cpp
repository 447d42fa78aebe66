#include "sql/sql_row_stream.h"

#include <mysql.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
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

// Reads a prepared statement's rows as the client library hands them over:
// no result buffers are bound, and the library calls back for every value
// with its place in the row as the server sent it, which is decoded here
// straight into the block (no copy into a buffer first, no value too long
// for one).
struct sql_row_stream::binary_row {
  struct column {
    sql_binary_form form = sql_binary_form::none;
    std::uint8_t width = 0;  // integers: bytes on the wire
    bool is_unsigned = false;
  };
  st_mysql* handle;
  st_mysql_stmt* statement;
  std::vector<column> columns;
  // The row being read: where its values go, and what went wrong in a
  // callback (the library is C: nothing may be thrown through it).
  block* into = nullptr;
  reader* by = nullptr;
  std::exception_ptr failure;
  bool attached = false;

  binary_row(st_mysql* h, st_mysql_stmt* s, const std::vector<sql_column>& of)
      : handle(h), statement(s), columns(of.size()) {
    for (std::size_t i = 0; i < of.size(); ++i) {
      column& v = columns[i];
      v.form = sql_binary_form_of(of[i]);
      v.is_unsigned = (of[i].flags & UNSIGNED_FLAG) != 0;
      switch (of[i].type) {
        case MYSQL_TYPE_TINY:
          v.width = 1;
          break;
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_YEAR:
          v.width = 2;
          break;
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_INT24:
          v.width = 4;
          break;
        default:
          v.width = 8;  // BIGINT, DOUBLE
          break;
      }
    }
  }

  [[noreturn]] void fail() { throw sql_statement_exception(handle, statement); }

  void attach() {
    if (mysql_stmt_attr_set(statement, STMT_ATTR_CB_USER_DATA, this) != 0 ||
        mysql_stmt_attr_set(statement, STMT_ATTR_CB_RESULT,
                            reinterpret_cast<void*>(&binary_row::on_value)) != 0)
      fail();
    attached = true;
  }

  static std::uint64_t little_endian(const unsigned char* p, int bytes) {
    std::uint64_t n = 0;
    for (int k = 0; k < bytes; ++k)
      n |= std::uint64_t{p[k]} << (8 * k);
    return n;
  }

  // A length-coded number of the protocol, at p (moved past it).
  static std::uint64_t length_at(const unsigned char*& p) {
    const unsigned char first = *p++;
    if (first < 251)
      return first;
    const int bytes = first == 252 ? 2 : first == 253 ? 3 : 8;
    const std::uint64_t n = little_endian(p, bytes);
    p += bytes;
    return n;
  }

  static void on_value(void* data, unsigned int i, unsigned char** row) {
    binary_row& self = *static_cast<binary_row*>(data);
    if (self.failure)
      return;
    try {
      self.decode(i, row);
    } catch (...) {
      self.failure = std::current_exception();
    }
  }

  void decode(unsigned int i, unsigned char** row) {
    block& b = *into;
    reader& r = *by;
    cell c;
    if (row == nullptr) {
      c.state = r.null_state;
      push(b, c);
      return;
    }
    const unsigned char* p = *row;
    const column& v = columns[i];
    // Numbers and dates go straight into the cell, as the field would save
    // them after its assign_integer, assign_real or assign_date.
    switch (v.form) {
      case sql_binary_form::integer: {
        std::uint64_t n = little_endian(p, v.width);
        if (!v.is_unsigned && v.width < 8 && (n >> (8 * v.width - 1)) != 0)
          n |= ~std::uint64_t{0} << (8 * v.width);  // sign-extended
        *row += v.width;
        ole_variant::save_integer(c.state, r.columns[i].vartype, static_cast<std::int64_t>(n));
        c.size = v.width;
        push(b, c);
        return;
      }
      case sql_binary_form::real: {
        const std::uint64_t bits = little_endian(p, 8);
        *row += 8;
        ole_variant::save_real(c.state, std::bit_cast<double>(bits));
        c.size = sizeof(double);
        push(b, c);
        return;
      }
      case sql_binary_form::date: {
        // Length 0 (a zero date), 4 (the date), 7 (with the time) or 11
        // (with microseconds).
        const unsigned length = *p++;
        ole_systemtime& t = c.state.time;
        if (length >= 4) {
          t.year = static_cast<std::uint16_t>(p[0] | p[1] << 8);
          t.month = p[2];
          t.day = p[3];
        }
        if (length >= 7) {
          t.hour = p[4];
          t.minute = p[5];
          t.second = p[6];
        }
        if (length >= 11)
          t.milliseconds = static_cast<std::uint16_t>(little_endian(p + 7, 4) / 1000);
        *row += 1 + length;
        ole_variant::save_date(c.state);
        c.size = sizeof(double);
        push(b, c);
        return;
      }
      default: {
        const std::uint64_t length = length_at(p);
        put_text(b, r, i, reinterpret_cast<const char*>(p), static_cast<unsigned long>(length));
        *row = const_cast<unsigned char*>(p) + length;
        return;
      }
    }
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
    sent();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ready_.push_back(b);
      handed_bytes_ += weight(*b);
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
  b.used = 0;
  // A block that once held a very large row lets that memory go.
  if (b.payloads.capacity() > 4 * k_block_bytes)
    std::string().swap(b.payloads);
  b.payloads.clear();
  b.lent.clear();
  const std::size_t ncols = r.columns.size();
  try {
    if (b.cells == nullptr) {
      // cell is an implicit-lifetime type: the storage holds cells as soon
      // as it is allocated.
      const std::size_t n = k_block_fields + ncols;
      b.cells.reset(
          static_cast<cell*>(::operator new (n * sizeof(cell), std::align_val_t{alignof(cell)})));
    }
    if (statement_ != nullptr && r.binary == nullptr)
      r.binary = std::make_unique<binary_row>(handle_, statement_, r.columns);
    // The first blocks are smaller, so that the caller starts on the first
    // rows soon after the statement, not a whole block later; each is twice
    // the one before, up to k_block_fields.
    const std::size_t fields = std::min(k_block_fields, k_first_block_fields << r.blocks);
    if (fields < k_block_fields)
      ++r.blocks;
    // A row that lends a value ends the block: the next row read would take
    // the place of the value in the library's buffer.
    while (b.used < fields && b.payloads.size() < k_block_bytes && b.lent.empty()) {
      if (r.read >= limit_.load(std::memory_order_relaxed)) {
        b.last = true;
        return false;
      }
      if (!(statement_ != nullptr ? read_binary_row(b, r) : read_text_row(b, r))) {
        result_rows_.store(r.read, std::memory_order_release);
        b.last = true;
        return false;
      }
      ++b.rows;
      ++r.read;
    }
  } catch (...) {
    tk_trace(2, "sql_row_stream: the rows ended with a failure after %zu of a block", b.rows);
    b.used = b.rows * ncols;
    b.failure = std::current_exception();
    b.last = true;
    return false;
  }
  return true;
}

void sql_row_stream::put_text(block& b, reader& r, std::size_t i, const char* data,
                              unsigned long length) {
  cell c;
  if (r.direct[i]) {
    // Text and bytes are copied once, from the row into the block.
    if (data == nullptr) {
      c.state = r.null_state;
      push(b, c);
      return;
    }
    std::size_t n = length;
    if (r.columns[i].kind == sql_value_kind::text_cut)
      n = strnlen(data, n);
    c.state = r.direct_state[i];
    c.size = static_cast<std::uint32_t>(std::min<unsigned long>(length, 0xFFFFFFFFu));
    if (n >= k_lend_bytes) {
      c.payload = k_lent;
      b.lent.emplace_back(data, n);
    } else {
      c.payload = static_cast<std::uint32_t>(n);
      b.payloads.append(data, n);
    }
    push(b, c);
    return;
  }
  sql_field& f = r.record.field(i);
  f.assign(r.columns[i], data, length);
  save(b, c, f);
  push(b, c);
}

void sql_row_stream::push(block& b, const cell& c) {
  cell* to = &b.cells[b.used++];
#if defined(__SSE2__)
  // A cell's cache line was last read by the caller's core: an ordinary
  // store would first fetch the line back, a non-temporal one writes the
  // whole line without reading it (that fetch was the reading thread's main
  // cost). The block is fenced before it is handed over (sent()).
  static_assert(sizeof(cell) == 64 && alignof(cell) == 64);
  const auto* from = reinterpret_cast<const __m128i*>(&c);
  auto* line = reinterpret_cast<__m128i*>(to);
  for (int k = 0; k < 4; ++k)
    _mm_stream_si128(line + k, _mm_load_si128(from + k));
#else
  *to = c;
#endif
}

void sql_row_stream::sent() {
#if defined(__SSE2__)
  _mm_sfence();
#endif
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
  if (!row.attached)
    row.attach();
  row.into = &b;
  row.by = &r;
  const int rc = mysql_stmt_fetch(row.statement);
  if (rc == MYSQL_NO_DATA)
    return false;
  if (rc != 0)
    row.fail();
  if (row.failure) {
    std::exception_ptr failure = std::move(row.failure);
    row.failure = nullptr;
    std::rethrow_exception(failure);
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
        if (v.payload == k_lent) {
          f.restore_lent(v.state, c.taken->lent[c.lent++]);
        } else {
          f.restore(v.state, std::string_view(payloads + c.payload_offset, v.payload));
          c.payload_offset += v.payload;
        }
        f.size = v.size;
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
      if (!c.taken->lent.empty()) {
        // The values lent are about to be overwritten by the next row read:
        // the record lets them go first.
        for (std::size_t i = 0; i < columns_.size(); ++i)
          if (c.current.field(i).is_lent())
            c.current.field(i).clear();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(c.taken);
        handed_bytes_ -= weight(*c.taken);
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
    c.lent = 0;
  }
}
