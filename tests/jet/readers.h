// The independent readers the tests check written databases with: mdbtools
// (mdb-ver, mdb-tables, mdb-schema, mdb-export, mdb-prop) and mdb-reader
// (node $QM_TOOLS_DIR/mdb-dump.mjs).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json.h"

namespace jet_test {

// $QM_TOOLS_DIR, or nothing when it is not set (tests then skip).
std::optional<std::filesystem::path> tools_dir();

// The Access-made database `name` of $QM_SHARED_DIR/fixtures/mdb, or nothing
// when it is not there, as in a clone without the shared folder beside it
// (tests then skip).
std::optional<std::filesystem::path> access_fixture(const std::string& name);
// The damaged database `name` of $QM_SHARED_DIR/fixtures/damaged, or nothing.
std::optional<std::filesystem::path> damaged_fixture(const std::string& name);

struct run_result {
  int status = -1;
  std::string out;
  std::string err;
};
// Runs a program (found on PATH) with its arguments, no shell involved.
run_result run(const std::vector<std::string>& argv);

// A fresh directory for the files of one test, removed by the destructor.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  void keep() { keep_ = true; }
  std::filesystem::path file(const std::string& name) const { return dir_ / name; }

 private:
  std::filesystem::path dir_;
  bool keep_ = std::getenv("QM_KEEP_TEST_FILES") != nullptr;
};

std::string mdb_ver(const std::filesystem::path& file);
// mdb-tables -1 (user tables), or with -S the system tables too.
std::vector<std::string> mdb_tables(const std::filesystem::path& file, bool system = false);
// mdb-schema FILE [backend] (the access backend prints no indexes; the
// mysql backend with --indexes does).
std::string mdb_schema(const std::filesystem::path& file, const std::string& backend = "access");

// mdb-export with hex binaries and ISO dates: the header, then the rows; a
// NULL is nothing, an empty text "".
struct csv_table {
  std::vector<std::string> header;
  std::vector<std::vector<std::optional<std::string>>> rows;
};
csv_table mdb_export(const std::filesystem::path& file, const std::string& table);

// mdb-prop: object ("(none)" for the table) -> property -> value text.
using prop_map = std::map<std::string, std::map<std::string, std::string>>;
prop_map mdb_prop(const std::filesystem::path& file, const std::string& table);

// node mdb-dump.mjs FILE [--system]
json mdb_reader_dump(const std::filesystem::path& file, bool system = false);
const json& mdb_reader_table(const json& dump, const std::string& name);

}  // namespace jet_test
