// Text of every script in indexes and names. Jet 4 keys every UTF-16 code
// unit (the General legacy sort order), so every index stays and checks its
// unique keys; Jet 3 stores and keys text as Windows converts it to code page
// 1252.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "jet/database.h"
#include "jet/index_key.h"
#include "jet/index_pages.h"
#include "jet/jet4_text.h"
#include "jet/reader.h"
#include "jet/row.h"
#include "jet/table_index.h"
#include "jet/text.h"
#include "readers.h"
#include "structure.h"

namespace {

using jet::data_type;
using jet::file_format;
using jet::value;

// A table: ID (Long, primary key), Code (Text, unique index), Note (Text,
// descending index with ID), Memo (not indexed).
std::shared_ptr<jet::table_def> people(jet::database& db) {
  // Builds the People definition without storing it; the caller appends it to the database.
  // ByNote's second column, ID, makes each key distinct even when two notes are equal.
  auto td = db.create_table_def("People");
  td->fields().append(td->create_field("ID", data_type::long_integer));
  td->fields().append(td->create_field("Code", data_type::text, 40));
  td->fields().append(td->create_field("Note", data_type::text, 255));
  td->fields().append(td->create_field("Memo", data_type::memo));
  auto pk = td->create_index("PrimaryKey");
  pk->fields().append(pk->create_field("ID"));
  pk->set_primary(true);
  td->indexes().append(pk);
  auto code = td->create_index("ByCode");
  code->fields().append(code->create_field("Code"));
  code->set_unique(true);
  td->indexes().append(code);
  auto note = td->create_index("ByNote");
  auto nf = note->create_field("Note");
  nf->set_attributes(jet::db_descending);
  note->fields().append(nf);
  note->fields().append(note->create_field("ID"));
  td->indexes().append(note);
  return td;
}

// One row to append. A null note or memo is stored as Null. The code is always passed to
// value::text.
struct text_row {
  const char* code;
  const char* note;
  const char* memo;
};

// The name becomes the test's suffix. Rows and later are added through two separate append-only
// recordsets, in that order.
struct script_case {
  const char* name;
  file_format format;
  std::vector<text_row> rows;
  // Rows appended after the table was closed once (its trees written).
  std::vector<text_row> later;
};

// A note as long as a text field holds.
const std::string k_long_note = [] {
  // Each unit is two UTF-16 code units taking five UTF-8 bytes, so 127 units give 254 code units
  // (635 bytes). That fits the 255 of the Note field.
  std::string s;
  for (int i = 0; i < 127; ++i)
    s += "\xce\xa9\xe4\xb8\xad";  // Greek omega, a CJK ideograph
  return s;
}();

// Each Code differs from every other in UTF-16. The last row's "long" is the code the duplicate
// check reuses when these are a case's rows.
const std::vector<text_row> k_scripts = {
    {"Stra\xc3\x9f"
     "e",
     "caf\xc3\xa9 na\xc3\xafve", nullptr},
    {"\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1", "Greek", "\xce\xb1\xce\xb2"},
    {"\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0", "Cyrillic", nullptr},
    {"\xd7\xa2\xd7\x91\xd7\xa8\xd7\x99\xd7\xaa", "Hebrew", nullptr},
    {"\xd8\xa7\xd9\x84\xd8\xb9\xd8\xb1\xd8\xa8\xd9\x8a\xd8\xa9", "Arabic", nullptr},
    {"\xe4\xb8\xad\xe6\x96\x87", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", nullptr},
    {"\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4", "Hangul", nullptr},
    {"e\xcc\x81", "combining acute", nullptr},
    {"\xe3\x82\xab\xe3\x82\xbf\xe3\x82\xab\xe3\x83\x8a", "katakana", nullptr},
    {"Bak\xc4\xb1", "dotless i", nullptr},
    {"x\x01y", "a control character", nullptr},
    {"\xe2\x80\x8bz", "zero width space", nullptr},
    {"\xf0\x9f\x98\x80", "emoji \xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    {"long", k_long_note.c_str(), nullptr},
};

// In the second case the scripts go into trees the first two rows already wrote. There the
// duplicate check reuses "two". The Jet 3 case has no later rows, so its second add opens and
// closes an empty recordset.
const script_case k_cases[] = {
    {"jet4_every_script", file_format::jet4, k_scripts, {{"later", "\xc2\xa9 1999", nullptr}}},
    {"jet4_scripts_after_close",
     file_format::jet4,
     {{"one", "a", nullptr}, {"two", "b", nullptr}},
     k_scripts},
    {"jet3_every_script", file_format::jet3, k_scripts, {}},
};

class JetTextIndex : public ::testing::TestWithParam<script_case> {};

TEST_P(JetTextIndex, EveryIndexKeysEveryRow) {
  const script_case& c = GetParam();
  const bool jet4 = c.format == file_format::jet4;
  jet_test::scratch_dir dir;
  const auto path = dir.file("t.mdb");
  // Counts appended rows and also hands out the IDs, so IDs run 1..total in insertion order. With
  // jet4_every_script, the later row gets ID 15.
  std::size_t total = 0;
  std::size_t replaced = 0;
  {
    // The block closes the database before the file is checked and reopened by the reader.
    jet::engine eng(c.format);
    auto db = eng.create_database(path);
    auto td = people(*db);
    db->table_defs().append(td);
    auto add = [&](const std::vector<text_row>& rows) {
      auto rs = db->open_recordset("People", jet::db_open_dynaset, jet::db_append_only);
      for (const auto& r : rows) {
        rs->add_new();
        rs->set_collect("ID", value::integer(static_cast<std::int64_t>(++total)));
        rs->set_collect("Code", value::text(r.code));
        // Read right after Code is set, before Note and Memo, so the flag is compared with the
        // conversion of Code alone.
        const bool code_replaced = rs->last_text_replaced();
        rs->set_collect("Note", r.note ? value::text(r.note) : value::null());
        rs->set_collect("Memo", r.memo ? value::text(r.memo) : value::null());
        std::string cp;
        // A replacement is expected only in Jet 3, and only when utf8_to_cp1252 reports that the
        // code does not convert.
        EXPECT_EQ(code_replaced, !jet4 && !jet::utf8_to_cp1252(r.code, cp)) << r.code;
        replaced += code_replaced;
        rs->update();
      }
      rs->close();
    };
    add(c.rows);
    add(c.later);
    // The unique index refuses a second key that sorts equal.
    auto rs = db->open_recordset("People", jet::db_open_dynaset, jet::db_append_only);
    rs->add_new();
    rs->set_collect("ID", value::integer(1000));
    rs->set_collect("Code", value::text(c.rows.back().code));
    try {
      rs->update();
      ADD_FAILURE() << "a duplicate key was stored";
    } catch (const jet::error& e) {
      EXPECT_EQ(e.number(), 3022);
      rs->cancel_update();
    }
    rs->close();
    db->close();
  }
  // check_structure lists the problems it finds; none are expected.
  EXPECT_EQ(jet_test::check_structure(path), std::vector<std::string>{});

  auto r = jet::reader::open(path);
  // Equal to total, so the refused duplicate left no row behind.
  EXPECT_EQ(r->rows("People").size(), total);
  const auto e = r->find_table("People");
  // Keeps the low 24 bits of the catalog id, the form table_definition and walk_index take.
  const auto def = r->table_definition(static_cast<std::uint32_t>(e.id) & 0x00FFFFFF);
  std::vector<std::string> left;
  // Sorted so the check does not depend on the order the indexes are stored in.
  for (const auto& l : def.shape.logical_indexes)
    left.push_back(l.name);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"ByCode", "ByNote", "PrimaryKey"}));

  // Every index holds every row, each under the key Jet gives its values.
  const auto index_format = jet4 ? jet::index_format::jet4 : jet::index_format::jet3;
  // Every page read reuses this buffer, so the span the callback returns holds only until the next
  // read.
  std::vector<std::uint8_t> buf(r->fmt().page_size);
  const auto tdef = static_cast<std::uint32_t>(e.id) & 0x00FFFFFF;
  // k indexes both shape.real_indexes and state.real, which are kept in the same order.
  for (std::size_t k = 0; k < def.shape.real_indexes.size(); ++k) {
    auto walk = jet::walk_index(def.state.real[k].root, index_format, tdef, [&](std::uint32_t p) {
      r->store().read(p, buf.data());
      return std::span<const std::uint8_t>(buf);
    });
    EXPECT_TRUE(walk.problems.empty());
    // Every real index has one entry per row.
    EXPECT_EQ(walk.entries.size(), total);
    for (const auto& entry : walk.entries) {
      const std::uint8_t* row;
      std::size_t n;
      r->row_bytes(entry.data_page, entry.row, row, n);
      std::vector<jet::stored_field> fields;
      // fields comes out in the order of shape.columns, so it is indexed by column position rather
      // than column number.
      jet::decode_row(r->fmt(), def.shape, row, n, fields);
      // The key is rebuilt from the stored values, in the index's column order and directions. For
      // ByNote that is Note descending, then ID ascending.
      jet::index_key_builder b(index_format);
      for (const auto& ic : def.shape.real_indexes[k].columns) {
        std::size_t pos = 0;
        // Maps the index column's number to its position; the column is always found.
        while (def.shape.columns[pos].number != ic.column)
          ++pos;
        const auto& f = fields[pos];
        if (!f.present) {
          b.add_null(ic.ascending);
        } else if (def.shape.columns[pos].type == data_type::long_integer) {
          std::int32_t v;
          std::memcpy(&v, f.data, 4);
          b.add_int32(v, ic.ascending);
        } else if (jet4) {
          std::u16string u;
          jet::decode_jet4_text(f.data, f.size, u);
          b.add_text(u, ic.ascending);
        } else {
          b.add_text_cp1252(std::string_view(reinterpret_cast<const char*>(f.data), f.size),
                            ic.ascending);
        }
      }
      // The whole key must match byte for byte, not just its order.
      EXPECT_EQ(std::vector<std::uint8_t>(b.bytes().begin(), b.bytes().end()), entry.key);
    }
  }

  // Jet 4 keeps every character; Jet 3 holds the text Windows converts to.
  auto column_at = [&](const char* name) {
    std::size_t i = 0;
    while (def.shape.columns[i].name != name)
      ++i;
    return i;
  };
  const std::size_t id_at = column_at("ID"), code_at = column_at("Code");
  // Keyed by ID, so the order in which the reader returns rows does not matter.
  std::map<std::int64_t, std::string> codes;
  for (const auto& row : r->rows("People"))
    codes[row[id_at].get().as_int()] = std::string(row[code_at].get().as_bytes());
  // Walks rows then later, the same order that assigned the IDs.
  std::size_t id = 0;
  for (const auto* rows : {&c.rows, &c.later})
    for (const auto& row : *rows) {
      std::string expected = row.code;
      // For Jet 3 the expected text is the code sent through code page 1252 and back, so
      // characters the page lacks come back as utf8_to_cp1252 replaced them.
      if (!jet4) {
        std::string cp;
        jet::utf8_to_cp1252(row.code, cp);
        jet::cp1252_to_utf8(cp, expected);
      }
      EXPECT_EQ(codes[static_cast<std::int64_t>(++id)], expected);
    }
  // At least one code was replaced in Jet 3, and none in Jet 4.
  EXPECT_EQ(replaced > 0, !jet4);
  // The outside readers run only when tools_dir is set.
  if (jet_test::tools_dir()) {
    EXPECT_EQ(jet_test::check_readers(path), std::vector<std::string>{});
  }
}

// The case name gives the test name, such as
// Cases/JetTextIndex.EveryIndexKeysEveryRow/jet3_every_script.
INSTANTIATE_TEST_SUITE_P(Cases, JetTextIndex, ::testing::ValuesIn(k_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Jet 4 names keep every character; Jet 3 names are code-page text, and the
// engine refuses one with a character the code page lacks (the caller
// converts names first).
TEST(JetTextIndex, NamesOfEveryScript) {
  struct name_case {
    file_format format;
    const char* table;
    const char* field;
    const char* index;
    int number;  // 0 = accepted
  };
  // 3125 is expected for a dot in a Jet 4 table name and for a Cyrillic table name in Jet 3.
  const name_case cases[] = {
      {file_format::jet4,
       "Gr\xc3\xb6\xc3\x9f"
       "e",
       "\xc3\x86r\xc3\xb8", "\xc3\xa9t\xc3\xa9", 0},
      {file_format::jet4, "\xd0\xa2\xd0\xb0\xd0\xb1", "F", "I", 0},
      {file_format::jet4, "T", "\xd0\x98\xd0\xbc\xd1\x8f", "I", 0},
      {file_format::jet4, "T", "F", "\xe6\x97\xa5", 0},
      {file_format::jet4, "T\xf0\x9f\x98\x80", "F", "I", 0},
      {file_format::jet4, "T.1", "F", "I", 3125},
      {file_format::jet3, "T\xe2\x82\xac", "F", "I", 0},  // the euro sign is in code page 1252
      {file_format::jet3, "\xd0\xa2", "F", "I", 3125},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " / " + c.field + " / " + c.index);
    jet::engine eng(c.format);
    // An in-memory page store sized to the format's page, so nothing is written to disk.
    auto db = eng.create_database(
        std::make_unique<jet::memory_page_store>(jet::format_of(c.format).page_size));
    auto td = db->create_table_def(c.table);
    td->fields().append(td->create_field(c.field, data_type::long_integer));
    auto ix = td->create_index(c.index);
    ix->fields().append(ix->create_field(c.field));
    td->indexes().append(ix);
    // A refused append must leave the count at zero, so a failed append adds no table.
    if (c.number == 0) {
      EXPECT_NO_THROW(db->table_defs().append(td));
      EXPECT_EQ(db->table_defs().count(), 1u);
    } else {
      try {
        db->table_defs().append(td);
        ADD_FAILURE() << "accepted";
      } catch (const jet::error& e) {
        EXPECT_EQ(e.number(), c.number);
      }
      EXPECT_EQ(db->table_defs().count(), 0u);
    }
  }
}

}  // namespace
