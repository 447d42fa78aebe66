// The converter: every setting of one conversion and its progress counters.
//
// Each program creates exactly one qmoor_convertor (a tk_singleton). The front
// end fills the settings before the conversion starts and does not change them
// while it runs. The conversion, which in the wizard runs on a worker thread,
// writes the progress counters, the current table name and `done`; the
// wizard's user-interface thread reads them while it runs. The counters and
// `done` are atomics and the table name is behind a lock, so those reads are
// safe; a reader may see counters of two neighbouring moments, which only
// moves the displayed percentage. There is one writer: a relaxed store of the
// next value is enough to advance a counter.
//
// Layers (each a base of the next): tk_converter (done, source, destination),
// udb_converter (mode, table list, options, progress), mysql_converter_impl
// (MySQL connection settings), qmoor_convertor (Access format, BLOB handling).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sql/sql_engine.h"
#include "tk/tk_singleton.h"

class tk_converter {
 public:
  virtual ~tk_converter() = default;

  // Set by the conversion bracket when a conversion ends, whatever its outcome.
  std::atomic<bool> done{false};
  std::string src;   // name of the source MySQL database
  std::string dest;  // full path of the destination Access file
};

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

// The MySQL connection settings. The password is never traced, printed or
// stored in clear by this program.
class mysql_converter_impl {
 public:
  mysql_converter_impl();
  ~mysql_converter_impl();
  mysql_converter_impl(const mysql_converter_impl&) = delete;
  mysql_converter_impl& operator=(const mysql_converter_impl&) = delete;

  // Replaces host, user and password; the port only when `port` is not empty.
  void set_connection(std::string host, std::string user, std::string pswd,
                      const std::string& port);

  // Connects the engine with the current settings (closing an earlier
  // connection first). Throws tk_exception (level 1) "Invalid port number"
  // when the port text converts to 0, and the engine's exceptions
  // (sql_exception, sql_auth_not_supported_exception) unchanged.
  void connect_mysql_server();

  // The MySQL engine: the program's connection to the server, through which
  // the source database is opened. Created and destroyed with this object.
  sql_engine engine;

  std::string host;           // empty: the local server
  std::string port = "3306";  // as text; checked when connecting
  std::string user;
  std::string pswd;
  // Encryption of the connection (mode, CA, client certificate and key);
  // what is not set comes from the MySQL option files.
  sql_tls_settings tls;
};

class qmoor_convertor : public udb_converter,
                        public mysql_converter_impl,
                        public tk_singleton<qmoor_convertor> {
 public:
  // `initial_format` is -1 in the agent (meaning "not given") and 1 in the wizard.
  explicit qmoor_convertor(int initial_format);
  ~qmoor_convertor() override;

  // The conversion: opens the source and the destination and runs the table
  // loop over `tables`, inside a conversion bracket. Defined with the
  // conversion run.
  void operator()();

  // Access format of a new destination: 0 Access 95/97 (Jet 3), any other
  // value Access 2000 (Jet 4); -1 until the agent's options give it.
  int format;
  bool blob2memo = false;  // every MySQL BLOB column becomes an Access memo column

  // Set by the conversion when it has gone through the whole table list and
  // the destination holds the result; a conversion that an error ended
  // before that leaves it false (the agent then ends with the failure status).
  bool completed = false;
  // Set when the run put its database in the destination's place; a
  // completed run that touched no table of an existing file leaves it false.
  bool published = false;

  // Where the agent's conversion prints its progress lines and the names of
  // missing tables (the standard output, with the errors), and an unexpected
  // failure's text (the standard error); both null in the wizard, which shows
  // progress on its own page.
  std::FILE* console_out = nullptr;
  std::FILE* console_err = nullptr;
};
