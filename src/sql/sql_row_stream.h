// sql_row_stream: reads the rows of an unbuffered result on a thread of its
// own, ahead of the caller.
//
// Fetching a row and reading its values (numbers, dates, text) is a good
// part of what a conversion spends per row (docs/performance.md); done here,
// it runs beside the destination's work on the other core instead of before
// it.
//
// The thread reads each row into a record of its own and packs the values
// into a block: per field its state as plain data (ole_variant::flat_state)
// and its text or bytes in one buffer. Full blocks are handed over; the
// caller unpacks row after row into its own record. The values cross from
// one core to the other as a few contiguous bytes per field, which the
// processor streams, rather than as the records' scattered objects, which
// cost a cache miss each.
//
// Memory stays bounded whatever the rows hold: k_blocks blocks exist, a
// block takes rows up to k_block_fields fields or k_block_bytes of text and
// bytes (one row always fits, however large), and the reader starts a block
// only while the blocks handed over and not yet given back hold less than
// twice k_block_bytes of text and bytes: rows of huge values are not read
// ahead of the one the caller holds.
//
// A text or bytes value of k_lend_bytes or more is not copied at all: the
// caller's field refers to it where the client library holds it
// (ole_variant::restore_lent), in the row it read. Such a row ends its block,
// and the reader reads no further row (which would overwrite the library's
// buffer) until the caller has asked for the next one. A very long value is
// then in memory once, in the library's buffer, however far it goes.
//
// The rows come either from a plain query's result (text) or from an
// executed prepared statement (binary protocol, see sql_binary_form); both
// give the same values.
//
// While the stream exists its thread alone uses the connection; destroying
// the stream stops the thread (after the block it is filling) and waits for
// it. The result or statement stays the owner's to free.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sql/sql_record.h"

struct st_mysql;
struct st_mysql_res;
struct st_mysql_stmt;

class sql_row_stream {
 public:
  static constexpr std::size_t k_blocks = 4;
  // Fields per block (a row always fits): large blocks, so that the threads
  // rarely wait for each other, since waking a thread costs as much as
  // reading hundreds of rows.
  static constexpr std::size_t k_block_fields = 16384;
  static constexpr std::size_t k_block_bytes = std::size_t{1} << 20;
  // Text and bytes values this long are lent to the caller, not copied.
  static constexpr std::size_t k_lend_bytes = k_block_bytes;
  // Fields of the stream's first block (a row always fits).
  static constexpr std::size_t k_first_block_fields = 512;

  // No limit on the rows read: up to the end of the result.
  static constexpr std::uint64_t k_no_limit = ~std::uint64_t{0};

  // Starts reading at once: at most `limit` rows of `result`, a
  // mysql_use_result of `handle` whose columns are `columns`.
  sql_row_stream(st_mysql* handle, st_mysql_res* result, const std::vector<sql_column>& columns,
                 std::uint64_t limit);
  // The same from an executed prepared statement of `handle` whose columns,
  // `columns`, all have a binary form.
  sql_row_stream(st_mysql* handle, st_mysql_stmt* statement, const std::vector<sql_column>& columns,
                 std::uint64_t limit);
  ~sql_row_stream();
  sql_row_stream(const sql_row_stream&) = delete;
  sql_row_stream& operator=(const sql_row_stream&) = delete;

  // The next row, valid until the next call; null once every row has been
  // given. A failure that ended the rows (sql_exception from the client
  // library, or a value that could not be read) is thrown in its place,
  // after the rows read before it, and once only.
  sql_record* next();
  // Lowers the number of rows to read (a count that came after the stream
  // started); rows read already stay readable.
  void set_limit(std::uint64_t limit) { limit_.store(limit, std::memory_order_relaxed); }
  // The rows of the whole result, once the reading thread has read past its
  // last row; k_unknown before, and when the limit or a failure ended the
  // reading first. Any thread may ask.
  static constexpr std::uint64_t k_unknown = ~std::uint64_t{0};
  std::uint64_t result_rows() const { return result_rows_.load(std::memory_order_acquire); }

 private:
  // The payload size of a cell whose value is lent.
  static constexpr std::uint32_t k_lent = 0xFFFFFFFFu;
  struct alignas(64) cell {
    ole_variant::flat_state state;
    std::uint32_t size = 0;     // udb_field::size
    std::uint32_t payload = 0;  // bytes of text or bytes in `payloads`
  };
  // Aligned, so that a block's own fields, which the reader writes row
  // after row, share no cache line with anything the caller writes.
  struct cells_deleter {
    void operator()(cell* cells) const {
      ::operator delete (cells, std::align_val_t{alignof(cell)});
    }
  };
  struct alignas(64) block {
    // Room for a block's fields and one row: allocated by the reading thread
    // when it first fills the block, and not cleared (every cell given out
    // was written first), so that starting a stream costs no time on the
    // caller's thread.
    std::unique_ptr<cell[], cells_deleter> cells;
    std::size_t used = 0;  // cells filled: rows * columns
    std::string payloads;  // the fields' text and bytes, in order
    // Values lent (k_lend_bytes or more), in order: their cells' payload is
    // k_lent. Only the block's last row holds any.
    std::vector<std::string_view> lent;
    std::size_t rows = 0;
    bool last = false;           // no block follows
    std::exception_ptr failure;  // what ended the rows, after `rows` of them
  };

  struct binary_row;
  // What the reader's thread works with, built on that thread.
  struct reader {
    std::vector<sql_column> columns;  // the reader's copy
    sql_record record;                // values read from text
    // Text and bytes go from the row straight into the block: their state
    // (the same for every value but NULL), and whether a column is one.
    std::vector<ole_variant::flat_state> direct_state;
    std::vector<char> direct;
    ole_variant::flat_state null_state;
    std::uint64_t read = 0;  // rows read
    unsigned blocks = 0;     // blocks filled smaller than k_block_fields
    // The statement's result buffers, when the rows come from one.
    std::unique_ptr<binary_row> binary;
    explicit reader(const std::vector<sql_column>& of);
    ~reader();
  };

  void run();
  // Fills b with the next rows; false when the rows have ended (b is then
  // the last block).
  bool fill(block& b, reader& r);
  // Reads the next row into b's cells; false at the end of the rows.
  bool read_text_row(block& b, reader& r);
  bool read_binary_row(block& b, reader& r);
  // One text or bytes value, as the row holds it, into b.
  static void put_text(block& b, reader& r, std::size_t column, const char* data,
                       unsigned long length);
  // A value read into its field, into c (its text or bytes into b).
  static void save(block& b, cell& c, const sql_field& f);
  // Adds c as b's next cell.
  static void push(block& b, const cell& c);
  // Makes the cells written visible to the other thread before a filled
  // block is handed over.
  static void sent();
  void start(std::uint64_t limit);
  // What a block handed over counts for against the reader's bound: its
  // text and bytes, and for a block that lends values enough to hold the
  // reader back until the caller gives it back.
  static std::size_t weight(const block& b) {
    return b.payloads.size() + (b.lent.empty() ? 0 : 2 * k_block_bytes);
  }

  st_mysql* handle_;
  st_mysql_res* result_ = nullptr;
  st_mysql_stmt* statement_ = nullptr;
  const std::vector<sql_column>& columns_;

  std::atomic<std::uint64_t> limit_;
  std::atomic<std::uint64_t> result_rows_{k_unknown};
  std::vector<std::unique_ptr<block>> blocks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<block*> ready_;  // full, in row order
  // Text and bytes of the blocks handed over and not yet given back: the
  // reader starts a block only while they are under 2 * k_block_bytes, so
  // that rows of very large values are not read several blocks ahead.
  std::size_t handed_bytes_ = 0;
  std::vector<block*> free_;  // for the reader to fill
  bool stop_ = false;

  // The caller's side, written row after row: on cache lines of its own,
  // away from what the reader writes (what both threads write on one line
  // goes back and forth between the cores at every row). The reader's own
  // record and counter live on its thread's stack and heap.
  struct alignas(64) caller_side {
    sql_record current;
    block* taken = nullptr;          // the block whose rows are being given
    std::size_t row = 0;             // next row of taken
    std::size_t cell = 0;            // its first cell
    std::size_t payload_offset = 0;  // its first payload byte
    std::size_t lent = 0;            // its first lent value
    bool finished = false;
  };
  caller_side caller_;

  std::thread thread_;
};
