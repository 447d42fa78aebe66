#include "jet/error.h"

namespace jet {

namespace {

struct message_row {
  int number;
  std::string_view text;
};

// The texts of the Jet 4.0 database engine.
constexpr message_row k_messages[] = {
    {err::invalid_argument, "Invalid argument."},
    {err::table_exists, "Table '|' already exists."},
    {err::update_without_add_new, "Update or CancelUpdate without AddNew or Edit."},
    {err::duplicate_key,
     "The changes you requested to the table were not successful because they would create "
     "duplicate values in the index, primary key, or relationship. Change the data in the field "
     "or fields that contain duplicate data, remove the index, or redefine the index to permit "
     "duplicate entries and try again."},
    {err::file_not_found, "Could not find file '|'."},
    {err::disk_io, "Disk or network error."},
    {err::invalid_path,
     "'|' is not a valid path. Make sure that the path name is spelled correctly and that you "
     "are connected to the server on which the file resides."},
    {err::record_too_large, "Record is too large."},
    {err::cannot_open,
     "The Microsoft Jet database engine cannot open the file '|'. It is already opened "
     "exclusively by another user, or you need permission to view its data."},
    {err::invalid_name,
     "'|' is not a valid name. Make sure that it does not include invalid characters or "
     "punctuation and that it is not too long."},
    {err::syntax_error_in_from, "Syntax error in FROM clause."},
    {err::field_too_small,
     "The field is too small to accept the amount of data you attempted to add. Try inserting "
     "or pasting less data."},
    {err::too_many_fields, "Too many fields defined."},
    {err::field_defined_twice, "Cannot define field more than once."},
    {err::database_exists, "Database already exists."},
    {err::invalid_operation, "Invalid operation."},
    {err::not_supported, "Operation is not supported for this type of object."},
    {err::invalid_field_type, "Invalid field data type."},
    {err::no_fields, "No field defined--cannot append TableDef or Index."},
    {err::item_not_found, "Item not found in this collection."},
    {err::primary_key_exists, "Primary key already exists."},
    {err::index_exists, "Index already exists."},
    {err::required_is_null,
     "The field '|' cannot contain a Null value because the Required property for this field "
     "is set to True. Enter a value in this field."},
    {err::zero_length_refused, "Field '|' cannot be a zero-length string."},
    {err::duplicate_in_collection,
     "Cannot append. An object with that name already exists in the collection."},
    {err::invalid_field_property, "Invalid setting in field '|'."},
    {err::object_closed, "Object invalid or no longer set."},
    {err::type_conversion, "Data type conversion error."},
    {err::numeric_overflow, "Numeric field overflow."},
    {err::no_current_record, "No current record."},
    {err::input_not_found,
     "The Microsoft Jet database engine cannot find the input table or query '|'. Make sure it "
     "exists and that its name is spelled correctly."},
    {err::null_in_index, "Index or primary key cannot contain a Null value."},
    {err::read_only, "Cannot update. Database or object is read-only."},
    {err::file_in_use, "Could not use '|'; file already in use."},
    {err::database_in_use,
     "The database '|' is already in use by another person or process. Disconnect the "
     "database, and then try the operation again."},
    {err::cannot_open_database,
     "Cannot open database '|'. It may not be a database that your application recognizes, or "
     "the file may be corrupt."},
    {err::table_in_use,
     "The database engine could not lock table '|' because it is already in use by another "
     "person or process."},
    {err::unrecognized_format, "Unrecognized database format '|'."},
    {err::object_exists, "Object '|' already exists."},
    {err::no_unique_index, "No unique index found for the referenced field of the primary table."},
    {err::related_record_required,
     "You cannot add or change a record because a related record is required in table '|'."},
    {err::relationship_mismatch,
     "Relationship must be on the same number of fields with the same data types."},
    {err::too_many_indexes,
     "The operation failed. There are too many indexes on table '|'. Delete some of the "
     "indexes on the table and try the operation again."},
};

std::string fill(std::string_view text, std::string_view argument) {
  std::string out;
  out.reserve(text.size() + argument.size());
  for (char c : text) {
    if (c == '|')
      out.append(argument);
    else
      out.push_back(c);
  }
  return out;
}

}  // namespace

std::string_view message_template(int number) {
  for (const auto& row : k_messages)
    if (row.number == number)
      return row.text;
  return {};
}

error::error(int number, std::string_view argument)
    : number_(number), description_(fill(message_template(number), argument)) {
  if (description_.empty())
    description_ = "Reserved error (" + std::to_string(number) + ").";
  what_ = description_;
}

error::error(int number, std::string_view argument, std::string_view detail)
    : error(number, argument) {
  detail_ = detail;
  if (!detail_.empty())
    what_ += "\n" + detail_;
}

size_limit_error::size_limit_error(std::uint64_t limit_bytes)
    : error(err::invalid_argument, {},
            "the database would grow past its size limit of " +
                std::to_string(limit_bytes / (1024 * 1024)) + " MB"),
      limit_bytes_(limit_bytes) {}

}  // namespace jet
