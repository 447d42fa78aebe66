// sql_row_stream: reads the rows of an unbuffered result on a thread of its
// own, ahead of the caller.
//
// Fetching a row and reading its values (numbers, dates, text) is a quarter
// of what a conversion spends per row; done here, it runs beside the
// destination's work on the other core instead of before it. The reader fills
// blocks of records and hands each full block over; the caller takes the rows
// in order and hands the block back when it moves past its last row.
//
// Memory stays bounded whatever the rows hold: a few blocks exist, a block
// takes rows up to k_block_rows or k_block_bytes of values, and the record
// slots that held a value larger than k_kept_value_bytes let its buffer go
// before the block is filled again.
//
// While the stream exists its thread alone uses the connection; destroying
// the stream stops the thread (after the row it is reading) and waits for it.
// The result stays the owner's to free.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sql/sql_record.h"

struct st_mysql;
struct st_mysql_res;

class sql_row_stream {
 public:
  static constexpr std::size_t k_blocks = 4;
  static constexpr std::size_t k_block_rows = 256;
  static constexpr std::size_t k_block_bytes = std::size_t{1} << 20;
  static constexpr std::size_t k_kept_value_bytes = std::size_t{64} << 10;

  // Starts reading at once: at most `limit` rows of `result`, a
  // mysql_use_result of `handle` whose columns are `columns`.
  sql_row_stream(st_mysql* handle, st_mysql_res* result, const std::vector<sql_column>& columns,
                 std::uint64_t limit);
  ~sql_row_stream();
  sql_row_stream(const sql_row_stream&) = delete;
  sql_row_stream& operator=(const sql_row_stream&) = delete;

  // The next row, valid until the next call; null once every row has been
  // given. A failure that ended the rows (sql_exception from the client
  // library, or a value that could not be read) is thrown in its place,
  // after the rows read before it, and once only.
  sql_record* next();

 private:
  struct block {
    std::vector<sql_record> rows;
    std::size_t count = 0;
    bool last = false;           // no block follows
    std::exception_ptr failure;  // what ended the rows, after `count` of them
  };

  void run();
  // Fills b; false when the rows have ended (b is then the last block).
  bool fill(block& b);

  st_mysql* handle_;
  st_mysql_res* result_;
  const std::vector<sql_column>& columns_;
  std::uint64_t left_;  // rows still to read (the reader's)

  std::vector<std::unique_ptr<block>> blocks_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<block*> ready_;  // full, in row order
  std::vector<block*> free_;  // for the reader to fill
  bool stop_ = false;

  // The caller's side.
  block* current_ = nullptr;
  std::size_t position_ = 0;
  bool finished_ = false;

  std::thread thread_;
};
