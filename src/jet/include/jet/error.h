// Failures of the Jet engine. Every refusal carries the number and the text
// that the Jet database engine itself gives for it (the numbers DAO reports in
// Error.Number), so that callers can tell a duplicate key (3022) from a
// missing value in a required field (3314) and show the user Jet's message.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace jet {

// Jet's error numbers used by this engine.
namespace err {
inline constexpr int invalid_argument = 3001;         // also: the file would pass its size limit
inline constexpr int table_exists = 3010;             // "Table '|' already exists."
inline constexpr int cannot_open = 3051;              // file cannot be opened or written
inline constexpr int duplicate_key = 3022;            // unique index or primary key
inline constexpr int file_not_found = 3024;           // "Could not find file '|'."
inline constexpr int invalid_path = 3044;             // "'|' is not a valid path. ..."
inline constexpr int record_too_large = 3047;         // "Record is too large."
inline constexpr int update_without_add_new = 3020;   // Update without AddNew
inline constexpr int invalid_name = 3125;             // "'|' is not a valid name. ..."
inline constexpr int field_too_small = 3163;          // value longer than the field
inline constexpr int too_many_fields = 3190;          // over 255 fields, or 10 in an index
inline constexpr int field_defined_twice = 3191;      // "Cannot define field more than once."
inline constexpr int database_exists = 3204;          // "Database already exists."
inline constexpr int invalid_operation = 3219;        // "Invalid operation."
inline constexpr int invalid_field_type = 3259;       // "Invalid field data type."
inline constexpr int no_fields = 3264;                // TableDef or Index without fields
inline constexpr int item_not_found = 3265;           // "Item not found in this collection."
inline constexpr int primary_key_exists = 3283;       // "Primary key already exists."
inline constexpr int index_exists = 3284;             // "Index already exists."
inline constexpr int required_is_null = 3314;         // Null in a Required field
inline constexpr int zero_length_refused = 3315;      // "" where AllowZeroLength is false
inline constexpr int duplicate_in_collection = 3367;  // name already in the collection
inline constexpr int type_conversion = 3421;          // "Data type conversion error."
inline constexpr int too_many_indexes = 3626;         // over 32 indexes on a table
inline constexpr int object_exists = 3012;            // "Object '|' already exists."
inline constexpr int no_unique_index = 3173;          // relationship onto columns not unique
inline constexpr int related_record_required = 3201;  // a foreign key without its parent row
inline constexpr int relationship_mismatch = 3368;    // relationship fields of different types
inline constexpr int object_closed = 3420;            // "Object invalid or no longer set."
inline constexpr int syntax_error_in_from = 3131;     // query text we cannot run
inline constexpr int not_supported = 3251;  // "Operation is not supported for this type of object."
inline constexpr int invalid_field_property = 3377;  // property value out of range
inline constexpr int disk_io = 3043;                 // "Disk or network error."
inline constexpr int no_current_record = 3021;       // "No current record."
inline constexpr int input_not_found = 3078;         // table or query not found
inline constexpr int numeric_overflow = 3349;        // "Numeric field overflow."
inline constexpr int null_in_index = 3058;           // Null in a primary key or required index
inline constexpr int read_only = 3027;        // "Cannot update. Database or object is read-only."
inline constexpr int file_in_use = 3045;      // "Could not use '|'; file already in use."
inline constexpr int database_in_use = 3196;  // open elsewhere: cannot be replaced
inline constexpr int cannot_open_database = 3049;  // not a database we can read, or damaged
inline constexpr int table_in_use = 3211;          // a table with an open recordset
inline constexpr int unrecognized_format = 3343;   // "Unrecognized database format '|'."
}  // namespace err

// Jet's message for an error number, with "|" standing for the argument as
// Jet writes its templates; empty when the number is not one of err::*.
std::string_view message_template(int number);

class error : public std::exception {
 public:
  // Builds the description from Jet's template, the argument in place of "|".
  explicit error(int number, std::string_view argument = {});
  // With a detail that says more than Jet's text (the file, the character
  // that cannot be stored, the limit reached).
  error(int number, std::string_view argument, std::string_view detail);

  int number() const { return number_; }
  // Jet's text, as DAO's Error.Description gives it.
  const std::string& description() const { return description_; }
  const std::string& detail() const { return detail_; }
  // The description, then the detail on a line of its own.
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  int number_;
  std::string description_;
  std::string detail_;
  std::string what_;
};

// The database would grow past its size limit (the format's own, 1 GB for
// Jet 3 and 2 GB for Jet 4, or a lower one set for tests): Jet's 3001, with
// the limit in bytes so that callers can say which limit was reached.
class size_limit_error : public error {
 public:
  explicit size_limit_error(std::uint64_t limit_bytes);
  std::uint64_t limit_bytes() const { return limit_bytes_; }

 private:
  std::uint64_t limit_bytes_;
};

// A failure of the temporary file that holds a table's index entries while
// its rows are added (in TMPDIR): Jet's 3043, with a detail that names the
// folder and the system's reason, for the user to see.
class temp_file_error : public error {
 public:
  explicit temp_file_error(std::string_view detail) : error(err::disk_io, {}, detail) {}
};

}  // namespace jet
