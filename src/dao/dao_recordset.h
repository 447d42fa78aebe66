// One Access table opened through the Jet engine, seen as a udb_recordset:
// its definition read back (columns with their types, defaults and flags, and
// its indexes), and append_record, which writes one source record.
//
// append_record pairs the record's fields with the table's columns by
// position and converts the values Access has no type for: NULL into a
// required column becomes the empty text (text columns) or no value; dates
// with MySQL's zero date become the zero point of Access dates; 64-bit,
// unsigned and signed-byte integers become the wider type Access has. Each
// record is stored by its own update, without a transaction.
//
// Two kinds of value are stored empty (no value; the empty text in a
// required text column) rather than refused, and reported once the rest of
// the record is stored: a value that would make the record larger than a Jet
// row can be (error 3047), and a date outside what Access dates hold. Any of
// them raises a dao_exception (level 0) after the update that names the
// columns, so the user sees which table, record and column lost its value.
//
// Access 95/97 files keep text in code page 1252: a text with characters the
// code page lacks is stored as Windows converts it (each such character
// becomes its best fit, or '?'). The first k_named_replaced records with such
// a text are reported the same way, naming the fields; the records after
// them are counted, and end_of_records() reports their number and fields in
// one line, so that a large table does not flood the output.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "ole/ole_variant.h"
#include "udb/udb_driver.h"

namespace jet {
class recordset;
class table_def;
class value;
}  // namespace jet

// A value read from an Access table. Its text form reverses the zero-date
// rule: a date on 1899-12-30 prints as MySQL's zero date with its time, or as
// the time alone ("00:00:00" at midnight).
class dao_field : public udb_field {
 public:
  using udb_field::udb_field;
  std::string to_string() const override;
};

class dao_recordset : public udb_recordset {
 public:
  // `table` may be null (no definition to read back). A failure to close the
  // recordset (when the table's indexes and pages are written) is noted in
  // `close_failure` when given, since a destructor cannot report it.
  dao_recordset(std::string table_name, std::unique_ptr<jet::recordset> recordset,
                jet::table_def* table, std::string* close_failure = nullptr);
  ~dao_recordset() override;

  // Writes one record (see the file comment). A record whose field count
  // differs from the table's raises the level-0 tk_exception "The structures
  // of data source does not conform to the destination table."
  void append_record(const udb_record& record) override;
  // The one line about the records with replaced characters that were not
  // named one by one (see the file comment), if any.
  void end_of_records() override;

  // Records whose replaced characters are reported one by one.
  static constexpr std::size_t k_named_replaced = 5;

  // Reading, in the order the rows are stored (a conversion never reads an
  // Access table; these complete the recordset). The record is the current
  // row's, owned by the recordset until the next get_record.
  udb_record* get_record() override;
  bool is_eof() override { return eof_; }
  void move_next() override;
  void move_prev() override;
  void move_first() override;

  // Reports to hand over with the table's own (take_reports): the indexes
  // left out when the table was created.
  void add_reports(const std::vector<std::string>& reports);
  // The added reports, then one per column for the values stored otherwise
  // than they came since the last call: MySQL zero dates, and 64-bit
  // integers a Double field holds rounded. Counts start again from zero.
  std::vector<std::string> take_reports() override;
  // Columns of a source TIME type hold times of day, which are stored on
  // Access's day zero without a report.
  void set_source_schema(const udb_schema& source) override;

 private:
  void init_schema(jet::table_def& table);
  // Puts a 64-bit integer field's value into `value`: exactly into a
  // Decimal field, else as the nearest Double, counting the rounded ones.
  // True when the value was rounded.
  bool int64_value(std::size_t column, const ole_variant& field, jet::value& value);
  void init_indexes(jet::table_def& table);

  // A column of the current record stored empty, and why.
  enum class emptied_reason { too_large, bad_date };
  struct emptied_column {
    std::size_t column;
    emptied_reason reason;
  };
  // Raises the level-0 report of the record's emptied fields and of its
  // fields with replaced characters (when this record is one to name).
  void report_record(const udb_record& record);

  std::unique_ptr<jet::recordset> recordset_;
  jet::table_def* table_;  // owned by the database, which outlives this
  std::string* close_failure_;
  bool eof_ = true;
  std::unique_ptr<udb_record> current_;
  std::vector<emptied_column> emptied_;
  ole_variant scratch_;  // converted values, reused record after record
  std::string numeral_;  // an unsigned 64-bit value's digits, for a Decimal field
  std::vector<std::string> reports_;
  // Per column: a Decimal field; zero dates stored as day zero; 64-bit
  // integers rounded to a Double (since the last take_reports).
  std::vector<bool> decimal_;
  std::vector<bool> time_of_day_;  // from a source TIME column
  std::vector<int> scale_;         // of the Decimal fields
  std::vector<std::uint64_t> zero_dates_;
  std::vector<std::uint64_t> rounded_;
  std::vector<bool> ever_rounded_;     // a rounded value stored since the table was opened
  std::vector<std::size_t> replaced_;  // columns of the current record
  std::size_t replaced_records_ = 0;   // records with replaced characters
  std::vector<bool> replaced_later_;   // by column, beyond the named records
};
