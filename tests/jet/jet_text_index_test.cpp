// Jet 4 text in indexes and names: Latin-1 text is keyed as Jet keys it;
// text with characters above U+00FF cannot be, so the index that meets such
// a row is left out of the table (the rows all stay), and such names are
// refused.
#include <gtest/gtest.h>

#include <algorithm>

#include "jet/dao.h"
#include "jet/index_key.h"
#include "jet/index_pages.h"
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
// plain index), Memo (not indexed).
std::shared_ptr<jet::table_def> people(jet::database& db) {
  auto td = db.create_table_def("People");
  td->fields().append(td->create_field("ID", data_type::long_integer));
  td->fields().append(td->create_field("Code", data_type::text, 40));
  td->fields().append(td->create_field("Note", data_type::text, 80));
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
  note->fields().append(note->create_field("Note"));
  td->indexes().append(note);
  return td;
}

struct text_row {
  const char* code;
  const char* note;
  const char* memo;
};

struct drop_case {
  const char* name;
  std::vector<text_row> rows;
  // Rows appended after the table was closed once (its trees written).
  std::vector<text_row> later;
  std::vector<std::string> dropped;  // logical indexes left out
};

const drop_case k_cases[] = {
    {"latin1_only",
     {{"Stra\xc3\x9f"
       "e",
       "caf\xc3\xa9", nullptr},
      {"\xc3\x86r\xc3\xb8", "na\xc3\xafve \xc3\xbf",
       "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0"},
      {"plain", nullptr, nullptr}},
     {{"later", "\xc2\xa9 1999", nullptr}},
     {}},
    {"cyrillic_in_unique_index",
     {{"one", "a", nullptr},
      {"\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0", "b", nullptr},
      // The unique check is off from the row that could not be keyed on.
      {"one", "c", nullptr}},
     {},
     {"ByCode"}},
    {"cyrillic_after_close",
     {{"one", "a", nullptr}, {"two", "b", nullptr}},
     {{"three", "\xd0\x9c\xd0\xb8\xd1\x80", nullptr}, {"four", "d", nullptr}},
     {"ByNote"}},
    {"euro_sign_in_both", {{"\xe2\x82\xac", "\xe2\x82\xac", nullptr}}, {}, {"ByCode", "ByNote"}},
};

class JetTextIndex : public ::testing::TestWithParam<drop_case> {};

TEST_P(JetTextIndex, RowsStayAndUnkeyableIndexesGo) {
  const drop_case& c = GetParam();
  jet_test::scratch_dir dir;
  const auto path = dir.file("t.mdb");
  std::size_t total = 0;
  {
    jet::engine eng(file_format::jet4);
    auto db = eng.create_database(path);
    auto td = people(*db);
    db->table_defs().append(td);
    auto add = [&](const std::vector<text_row>& rows) {
      auto rs = db->open_recordset("People", jet::db_open_dynaset, jet::db_append_only);
      for (const auto& r : rows) {
        rs->add_new();
        rs->set_collect("ID", value::integer(static_cast<std::int64_t>(++total)));
        rs->set_collect("Code", value::text(r.code));
        rs->set_collect("Note", r.note ? value::text(r.note) : value::null());
        rs->set_collect("Memo", r.memo ? value::text(r.memo) : value::null());
        rs->update();
      }
      rs->close();
    };
    add(c.rows);
    add(c.later);
    auto dropped = td->dropped_indexes();
    std::sort(dropped.begin(), dropped.end());
    EXPECT_EQ(dropped, c.dropped);
    const auto warnings = db->warnings();
    ASSERT_EQ(warnings.size(), c.dropped.size());
    for (const auto& w : warnings) {
      EXPECT_NE(w.find("table 'People'"), std::string::npos) << w;
      EXPECT_NE(w.find("outside Latin-1"), std::string::npos) << w;
      EXPECT_NE(w.find("unique check"), std::string::npos) << w;
    }
    db->close();
  }
  EXPECT_EQ(jet_test::check_structure(path), std::vector<std::string>{});

  auto r = jet::reader::open(path);
  EXPECT_EQ(r->rows("People").size(), total);
  const auto e = r->find_table("People");
  const auto def = r->table_definition(static_cast<std::uint32_t>(e.id) & 0x00FFFFFF);
  std::vector<std::string> left;
  for (const auto& l : def.shape.logical_indexes)
    left.push_back(l.name);
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected;
  for (const char* n : {"ByCode", "ByNote", "PrimaryKey"})
    if (std::find(c.dropped.begin(), c.dropped.end(), n) == c.dropped.end())
      expected.push_back(n);
  EXPECT_EQ(left, expected);
  // Logical indexes are numbered from 0 and point at real indexes that exist.
  for (const auto& l : def.shape.logical_indexes) {
    EXPECT_LT(l.number, def.shape.logical_indexes.size());
    EXPECT_LT(l.real_index, def.shape.real_indexes.size());
  }

  // The indexes kept hold every row, each under the key Jet gives its value.
  std::vector<std::uint8_t> buf(r->fmt().page_size);
  const auto tdef = static_cast<std::uint32_t>(e.id) & 0x00FFFFFF;
  for (std::size_t k = 0; k < def.shape.real_indexes.size(); ++k) {
    auto walk = jet::walk_index(def.state.real[k].root, jet::index_format::jet4, tdef,
                                [&](std::uint32_t p) {
                                  r->store().read(p, buf.data());
                                  return std::span<const std::uint8_t>(buf);
                                });
    EXPECT_TRUE(walk.problems.empty());
    EXPECT_EQ(walk.entries.size(), total);
    const auto& ic = def.shape.real_indexes[k].columns.front();
    const int pos = [&] {
      for (std::size_t i = 0; i < def.shape.columns.size(); ++i)
        if (def.shape.columns[i].number == ic.column)
          return static_cast<int>(i);
      return -1;
    }();
    ASSERT_GE(pos, 0);
    if (def.shape.columns[static_cast<std::size_t>(pos)].type != data_type::text)
      continue;
    for (const auto& entry : walk.entries) {
      const std::uint8_t* row;
      std::size_t n;
      r->row_bytes(entry.data_page, entry.row, row, n);
      std::vector<jet::stored_field> fields;
      jet::decode_row(r->fmt(), def.shape, row, n, fields);
      const auto& f = fields[static_cast<std::size_t>(pos)];
      jet::index_key_builder b(jet::index_format::jet4);
      if (!f.present) {
        b.add_null(ic.ascending);
      } else {
        std::u16string u;
        jet::decode_jet4_text(f.data, f.size, u);
        ASSERT_TRUE(b.add_text(u, ic.ascending));
      }
      EXPECT_EQ(std::vector<std::uint8_t>(b.bytes().begin(), b.bytes().end()), entry.key);
    }
  }
  if (jet_test::tools_dir()) {
    EXPECT_EQ(jet_test::check_readers(path), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, JetTextIndex, ::testing::ValuesIn(k_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JetTextIndex, PrimaryKeyOnTextIsDroppedToo) {
  jet::engine eng(file_format::jet4);
  auto db = eng.create_database(std::make_unique<jet::memory_page_store>(4096));
  auto td = db->create_table_def("Cities");
  td->fields().append(td->create_field("Name", data_type::text, 50));
  auto pk = td->create_index("PrimaryKey");
  pk->fields().append(pk->create_field("Name"));
  pk->set_primary(true);
  td->indexes().append(pk);
  db->table_defs().append(td);
  auto rs = db->open_recordset("Cities");
  for (const char* n : {"Paris", "\xd0\x9a\xd0\xb8\xd0\xb5\xd0\xb2", "Paris"}) {
    rs->add_new();
    rs->set_collect("Name", value::text(n));
    rs->update();
  }
  EXPECT_EQ(td->dropped_indexes(), std::vector<std::string>{"PrimaryKey"});
  EXPECT_EQ(td->record_count(), 3);
}

TEST(JetTextIndex, NamesOutsideLatin1AreRefused) {
  struct name_case {
    file_format format;
    const char* table;
    const char* field;
    const char* index;
    int number;  // 0 = accepted
  };
  const name_case cases[] = {
      {file_format::jet4,
       "Gr\xc3\xb6\xc3\x9f"
       "e",
       "\xc3\x86r\xc3\xb8", "\xc3\xa9t\xc3\xa9", 0},
      {file_format::jet4, "\xd0\xa2\xd0\xb0\xd0\xb1", "F", "I", 3125},
      {file_format::jet4, "T", "\xd0\x98\xd0\xbc\xd1\x8f", "I", 3125},
      {file_format::jet4, "T", "F", "\xe6\x97\xa5", 3125},
      {file_format::jet4, "T\xf0\x9f\x98\x80", "F", "I", 3125},
      {file_format::jet3, "T\xe2\x82\xac", "F", "I", 0},  // the euro sign is in code page 1252
      {file_format::jet3, "\xd0\xa2", "F", "I", 3125},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " / " + c.field + " / " + c.index);
    jet::engine eng(c.format);
    auto db = eng.create_database(
        std::make_unique<jet::memory_page_store>(jet::format_of(c.format).page_size));
    auto td = db->create_table_def(c.table);
    td->fields().append(td->create_field(c.field, data_type::long_integer));
    auto ix = td->create_index(c.index);
    ix->fields().append(ix->create_field(c.field));
    td->indexes().append(ix);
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
