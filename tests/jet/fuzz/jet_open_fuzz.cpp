// libFuzzer target: a database image, opened and used the way the converter
// uses one. Whatever the bytes, the engine must answer with a jet::error or
// work; any other exception, a crash, a sanitizer report or a hang is a
// finding.
//
// Build (clang only): the jet_open_fuzz target of tests/jet (a copy of the
// engine compiled with coverage and the address and undefined-behaviour
// sanitizers). Run, for example:
//   build-fuzz/tests/jet/jet_open_fuzz -max_len=300000 -timeout=10 \
//       -rss_limit_mb=2048 CORPUS_DIR tests/jet/fuzz/corpus
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "jet/database.h"

namespace {

void use(jet::database& db) {
  auto& defs = db.table_defs();
  // Describe every table.
  for (std::size_t i = 0; i < defs.count(); ++i) {
    auto& td = defs.item(i);
    for (std::size_t k = 0; k < td.fields().count(); ++k) {
      auto& f = td.fields().item(k);
      (void)f.size();
      (void)f.default_value();
    }
    for (std::size_t k = 0; k < td.indexes().count(); ++k)
      (void)td.indexes().item(k).fields().count();
    (void)td.record_count();
  }
  // Read the rows of each table, then add one.
  for (std::size_t i = 0; i < defs.count(); ++i) {
    auto& td = defs.item(i);
    if (td.attributes() & (jet::db_attached_table | jet::db_attached_odbc))
      continue;
    try {
      auto rs = db.open_recordset(td.name());
      std::size_t n = 0;
      for (; !rs->eof() && n < 5000; rs->move_next(), ++n)
        for (std::size_t k = 0; k < rs->field_count(); ++k)
          (void)rs->collect(k);
      if (td.attributes() & jet::db_system_object)
        continue;
      rs->add_new();
      for (std::size_t k = 0; k < rs->field_count(); ++k) {
        try {
          rs->set_collect(k, jet::value::text("7"));
        } catch (const jet::error&) {
        }
      }
      rs->update();
      rs->close();
    } catch (const jet::error&) {
    }
  }
  // A table added, one deleted.
  try {
    auto td = db.create_table_def("FuzzAdded");
    td->fields().append(td->create_field("ID", jet::data_type::long_integer));
    auto ix = td->create_index("PrimaryKey");
    ix->fields().append(ix->create_field("ID"));
    ix->set_primary(true);
    td->indexes().append(ix);
    defs.append(td);
  } catch (const jet::error&) {
  }
  for (std::size_t i = 0; i < defs.count(); ++i) {
    auto& td = defs.item(i);
    if (td.attributes() & jet::db_system_object)
      continue;
    try {
      defs.remove(td.name());
    } catch (const jet::error&) {
    }
    break;
  }
  db.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 0x15 || size > (std::size_t{8} << 20))
    return 0;
  const std::uint32_t page_size = data[0x14] == 0 ? 2048 : 4096;
  try {
    std::vector<std::uint8_t> image(data, data + size);
    jet::engine eng(jet::file_format::jet4);
    auto db = eng.open_database(
        std::make_unique<jet::memory_page_store>(page_size, std::move(image)), "fuzz");
    use(*db);
  } catch (const jet::error&) {
    // A refusal with Jet's number is an answer.
  } catch (const std::exception&) {
    std::abort();  // anything else is a finding
  }
  return 0;
}
