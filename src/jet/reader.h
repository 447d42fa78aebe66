// Reading a Jet 3 or Jet 4 database: its header, its catalog, table
// definitions, rows (long values included), usage maps and property blobs.
// The engine's tests read back every file they write with it, and it is the
// base for opening existing databases.
#pragma once

#ifndef QM_JET_INTERNAL
#error "jet/reader.h is private to the Jet engine (public: src/jet/include/jet/)"
#endif

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "jet/format.h"
#include "jet/header.h"
#include "jet/page_store.h"
#include "jet/props.h"
#include "jet/tdef.h"
#include "jet/value.h"

namespace jet {

struct catalog_entry {
  std::int32_t id = 0;
  std::int32_t parent = 0;
  std::string name;
  std::int16_t type = 0;
  std::uint32_t flags = 0;
  double created = 0;
  std::string owner;          // SID bytes
  std::string properties;     // LvProp bytes
  std::string connect;        // linked tables: the connection string
  std::string database;       // linked Access tables: the database file
  std::string foreign_name;   // linked tables: the table's name at the source
  std::uint32_t pointer = 0;  // where the row is (page << 8 | row)
};

class reader {
 public:
  // Reads from a page store holding a whole database; `name` names it in
  // errors. Raises 3343 when the store does not hold a Jet 3 or Jet 4
  // database, and 3049 (with what is wrong in the detail) wherever the
  // database turns out damaged.
  explicit reader(std::unique_ptr<page_store> store, std::string name = "(database)");
  static std::unique_ptr<reader> open(const std::filesystem::path& path);

  const format_info& fmt() const { return *fmt_; }
  const header_info& header() const { return header_; }
  page_store& store() { return *store_; }

  // Every row of MSysObjects.
  std::vector<catalog_entry> catalog();
  // Names of the user tables (Type 1, not system objects), in catalog order.
  std::vector<std::string> table_names();
  // The catalog entry of a table (case-insensitive); raises 3078 when absent.
  catalog_entry find_table(const std::string& name);

  decoded_tdef table_definition(std::uint32_t tdef_page);
  // The logical TDEF buffer and the pages it spans.
  std::vector<std::uint8_t> tdef_bytes(std::uint32_t tdef_page,
                                       std::vector<std::uint32_t>* pages = nullptr);

  // Calls `row` with the values of each live row of the table (in the order
  // of its definition's columns), in page order.
  void scan(std::uint32_t tdef_page,
            const std::function<void(const std::vector<owned_value>&)>& row);
  // The same with each row's pointer (page << 8 | row).
  void scan(std::uint32_t tdef_page,
            const std::function<void(std::uint32_t, const std::vector<owned_value>&)>& row);
  std::vector<std::vector<owned_value>> rows(const std::string& table);

  // The live rows of a table, in page order: their pointers (an overflow
  // row gives the pointer of the row's new place). Raises 3049 on pages
  // that do not belong to the table or do not hold together.
  std::vector<std::uint32_t> row_pointers(std::uint32_t tdef_page, std::uint32_t owned_map);

  // Pages listed by the usage map at `pointer` (a row pointer).
  std::vector<std::uint32_t> usage_map(std::uint32_t pointer);
  // Free pages according to the global map on page 1 (pages < page count).
  std::vector<std::uint32_t> free_pages();

  // Decodes a stored column value (the long-value header for Memo/OLE).
  owned_value decode_value(const column_shape& c, const std::uint8_t* data, std::size_t size,
                           bool present);
  // The whole content of a long value from its 12-byte header (and inline data).
  std::string long_value(const std::uint8_t* data, std::size_t size);

  std::vector<property_block> properties(const std::string& table);

  // The bytes of a row: (page, row) -> pointer into a page buffer kept until
  // the next call.
  bool row_bytes(std::uint32_t page, std::uint32_t row, const std::uint8_t*& data,
                 std::size_t& size);

 private:
  const std::uint8_t* page(std::uint32_t n);
  [[noreturn]] void corrupt(const std::string& what) const;

  std::unique_ptr<page_store> store_;
  std::string name_;
  const format_info* fmt_;
  header_info header_;
  std::vector<std::uint8_t> buf_;
  std::uint32_t buf_page_ = UINT32_MAX;
};

}  // namespace jet
