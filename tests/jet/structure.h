// A structural check of a database file with the engine's reader and the
// index module's tree walker: the file is whole pages; every page is the
// header, the global map, a table definition, a usage-map page, a data or
// LVAL page of exactly one table or column, or a page of exactly one index,
// or listed free; each table's row count matches its rows; every index holds
// one entry per row (less all-Null rows in ignore-nulls indexes), in order.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace jet_test {

// Problems found (empty when the file is sound).
std::vector<std::string> check_structure(const std::filesystem::path& file);

}  // namespace jet_test

namespace jet_test {

// Reads the file with mdbtools (mdb-ver, mdb-tables, mdb-schema, mdb-export)
// and mdb-reader and compares what they return with the engine's reader:
// the format, the user tables, the row counts, and (mdb-reader) every value.
// Problems found; empty when all agree. Needs QM_TOOLS_DIR.
std::vector<std::string> check_readers(const std::filesystem::path& file);

}  // namespace jet_test
