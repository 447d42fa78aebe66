// udb_converter: the database-neutral layer of the program's converter (see
// engine/qmoor_convertor.h): how an existing destination is treated, the
// tables to convert and the options, and the progress counters the
// conversion writes while the front end reads them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tk/tk_converter.h"

// How an existing destination is treated (`mode`).
enum : int {
  k_mode_overwrite_database = 0,  // "overwrite the entire database": a new database replaces it
  k_mode_overwrite_tables = 1,    // "overwrite existing tables only": same-named tables rebuilt
  k_mode_skip_tables = 2,         // "skip existing tables": same-named tables left as they are
  k_mode_merge = 3,               // "merge": records appended to same-named tables
};

class udb_converter : public tk_converter {
 public:
  // Stores the mode without a range check: callers keep it within 0 to 3.
  void set_mode(int mode);

  // Name of the source table being converted (written by the conversion, read
  // by the progress display).
  void set_table_name(std::string name);
  std::string get_table_name() const;

  int mode = k_mode_overwrite_database;
  std::atomic<std::uint32_t> record_count{0};  // records of the current table
  std::atomic<std::uint32_t> record_index{0};  // records of the current table handled so far
  std::atomic<std::uint32_t> table_count{0};   // tables in `tables` when the conversion started
  std::atomic<std::uint32_t> table_index{0};   // tables handled so far
  std::vector<std::string> tables;             // source tables to convert, in order
  bool tab_def = false;                        // table definitions only, no records
  bool skip_idx = false;                       // create destination tables without indexes
  bool skip_rel = false;  // create no relationships from the source's foreign keys

  // What the conversion did, for its summary; set to 0 when it starts and
  // written by the conversion only. A table counts as written when its
  // definition and records went through (refused records do not fail it).
  std::atomic<std::uint32_t> tables_written{0};
  std::atomic<std::uint32_t> tables_skipped{0};  // kept (skip mode) or missing from the source
  std::atomic<std::uint32_t> tables_failed{0};   // ended by an error
  std::atomic<std::uint64_t> records_written{0};
  std::atomic<std::uint64_t> records_failed{0};    // refused by the destination
  std::atomic<std::uint64_t> records_reported{0};  // stored, with a reported change
  // Reports about a table as a whole once its records are written: indexes
  // left out, values counted per field instead of named per record.
  std::atomic<std::uint64_t> table_reports{0};
  // Also sizes the table states to `tables`, all waiting.
  void reset_totals();

  // The state of each table of `tables`, by position, as the conversion goes.
  // The array keeps its size while `tables` does, so that another thread may
  // read it during a run; positions past it read as waiting and are not set.
  enum table_state : std::uint8_t {
    k_table_waiting,
    k_table_converting,
    k_table_written,
    k_table_skipped,
    k_table_failed,
  };
  table_state get_table_state(std::size_t index) const;
  void set_table_state(std::size_t index, table_state state);

 private:
  mutable std::mutex table_name_lock_;
  std::string table_name_;
  std::unique_ptr<std::atomic<std::uint8_t>[]> table_states_;
  std::size_t table_states_size_ = 0;
};
