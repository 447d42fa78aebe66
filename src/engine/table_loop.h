// The table conversion loop: copies every listed source table into the
// destination database, definition first (columns and, unless switched off,
// indexes), then the records one at a time.
//
// It works only through the database-neutral interfaces (udb_database,
// udb_recordset, udb_validator), so any source converts into any destination
// that implements them. The caller (the conversion run) opens both databases,
// builds the table-name validator from the listed tables and the destination's
// table list, and keeps all three alive while the loop runs.
//
// Errors: a dao_exception raised while a record is taken or appended is
// reported with the table and record number and the loop goes on with the
// next record; any other tk_exception raised while a table is converted is
// reported with the table name and the loop goes on with the next table. The
// error handler decides: it returns to let the loop go on, or throws
// (tk_final_exception, tk_exit_request), which leaves the loop. Recordsets
// are released on every path before the next table starts.
//
// Progress: the converter's table_name, record_count, record_index and
// table_index are written as the loop goes; they are atomics, read by the
// wizard's user-interface thread while the loop runs on a worker thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

class udb_converter;
class udb_database;
class udb_recordset;
class udb_validator;
class error_handler;

class table_loop {
 public:
  table_loop(udb_converter& settings, udb_database& source, udb_database& destination,
             udb_validator& table_names, error_handler& handler);

  // The agent's console: a listed table missing from the source is reported on
  // out ("Table <name> not exists", with the errors) and skipped; each table's
  // start is printed on out ("Converting table <name>(<n> records)"). Names are
  // printed with their control characters escaped. Without a console (the
  // wizard) neither line is printed and a missing table is not looked for.
  void set_console(std::FILE* out, std::FILE* err) {
    out_ = out;
    err_ = err;
  }

  // Converts settings.tables in list order; table_index advances after every
  // table, whatever happened to it, and so does one of the converter's table
  // totals (written, skipped, failed).
  void run();
  // One table, without the table guard.
  void convert_table(const std::string& name);

  // After run(): the relationships of the source's foreign keys whose two
  // tables this run created (unless switched off), each report the
  // destination makes about them a level-0 error with the referencing table
  // as context.
  void create_relationships();
  // After run(): each relationship of the destination that went with a
  // table this run overwrote while its other table stays as it was (mode 1,
  // the other table not converted) is reported as a level-0 error with the
  // table left in place as context; the run goes on. (Between two
  // overwritten tables a relationship goes silently: the tables are new.)
  void report_removed_relationships();

  // Listed tables found in the source so far (all of them without a console).
  std::uint32_t tables_found() const { return found_; }

 private:
  // Copies the rows, announcing the table once the source's count is known
  // and before a record's error is reported.
  void copy_records(udb_recordset& source, udb_recordset& destination, const std::string& name);
  // The table's count (progress counter, trace, console line), once per
  // table: the source may still be counting while the first rows are copied.
  void announce(udb_recordset& source, const std::string& name);
  // Reports, one level-0 error each with the table as context, what the
  // destination says it lost or changed in the table (after its line).
  void report_losses(udb_recordset& source, udb_recordset& destination, const std::string& name);

  udb_converter& settings_;
  udb_database& source_;
  udb_database& destination_;
  udb_validator& table_names_;
  error_handler& handler_;
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
  bool announced_ = false;  // the current table's count is out
  std::uint32_t found_ = 0;
  bool skipped_ = false;  // the current table was left out (kept or missing)
  // Tables this run created (source name, destination name); the current
  // table's pair until it is through.
  std::vector<std::pair<std::string, std::string>> created_;
  std::pair<std::string, std::string> creating_;
  // Destination tables deleted to be written again (mode 1).
  std::vector<std::string> overwritten_;
};
