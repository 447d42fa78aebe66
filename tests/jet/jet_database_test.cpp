// New databases: the header and the system catalog as the Jet engine writes
// them, the layout of their pages, and tables of every column type with
// their properties and indexes, in both formats; read back by mdbtools,
// mdb-reader, the engine's reader and the structural check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "jet/bytes.h"
#include "jet/catalog.h"
#include "jet/database.h"
#include "jet/header.h"
#include "jet/reader.h"
#include "readers.h"
#include "structure.h"

namespace {

using jet::data_type;
using jet::file_format;
using jet::value;

std::string name_of(file_format f) {
  return f == file_format::jet3 ? "Jet3" : "Jet4";
}

// Reads page 0 (a shorter file leaves zeros at the end of b) and applies toggle_header_mask, so
// byte ranges can be compared unmasked.
std::vector<std::uint8_t> unmasked_header(const std::filesystem::path& p,
                                          const jet::format_info& fmt) {
  std::vector<std::uint8_t> b(fmt.page_size);
  std::ifstream in(p, std::ios::binary);
  in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
  jet::toggle_header_mask(fmt, b.data());
  return b;
}

// The fixture runs each test once per format, and each test gets its own scratch folder dir_.
class JetDatabase : public ::testing::TestWithParam<file_format> {
 protected:
  // Every test here calls the external readers, so without QM_TOOLS_DIR all of them are skipped.
  void SetUp() override {
    if (!jet_test::tools_dir())
      GTEST_SKIP() << "QM_TOOLS_DIR is not set: the readers cannot run";
  }
  bool jet3() const { return GetParam() == file_format::jet3; }
  const jet::format_info& fmt() const { return jet::format_of(GetParam()); }
  jet_test::scratch_dir dir_;
};

TEST_P(JetDatabase, EmptyDatabaseHasJetsCatalog) {
  auto path = dir_.file("empty.mdb");
  jet::engine eng(GetParam());
  eng.create_database(path)->close();

  // mdb-ver reports the format, and the list of user tables is empty.
  EXPECT_EQ(jet_test::mdb_ver(path), jet3() ? "JET3" : "JET4");
  EXPECT_TRUE(jet_test::mdb_tables(path).empty());
  // With system tables included, the four catalog tables are listed, in this order.
  EXPECT_EQ(
      jet_test::mdb_tables(path, true),
      (std::vector<std::string>{"MSysObjects", "MSysACEs", "MSysQueries", "MSysRelationships"}));
  // mdb-reader's row counts: 8 catalog rows, one for each entry below, and 16 ACE rows.
  auto dump = jet_test::mdb_reader_dump(path, true);
  EXPECT_EQ(jet_test::mdb_reader_table(dump, "MSysObjects")["rowCount"].text, "8");
  EXPECT_EQ(jet_test::mdb_reader_table(dump, "MSysACEs")["rowCount"].text, "16");
  EXPECT_EQ(jet_test::mdb_reader_table(dump, "MSysQueries")["rowCount"].text, "0");
  EXPECT_EQ(jet_test::mdb_reader_table(dump, "MSysRelationships")["rowCount"].text, "0");
  // The sort order as mdb-reader reports it differs between the formats.
  EXPECT_EQ(dump["sortOrder"].dump(),
            jet3() ? R"({"value":4,"version":-1})" : R"({"value":48128,"version":0})");

  // The catalog rows Jet writes for a new database.
  auto r = jet::reader::open(path);
  EXPECT_EQ(r->header().code_page, 1252);
  EXPECT_EQ(r->header().sort_order, 0x0409);
  // builtin_sids gives the owner SIDs that the catalog rows must carry for this format.
  auto sids = jet::builtin_sids(fmt());
  struct row {
    std::int32_t id, parent;
    const char* name;
    std::int16_t type;
    std::string owner;
  };
  // The 8 catalog rows in the order catalog() returns them. The ids 2 to 5 match the table
  // definition pages checked below.
  std::vector<row> expected = {
      {0x0F000001, 0x0F000000, "Tables", 3, sids.engine},
      {0x0F000002, 0x0F000000, "Databases", 3, sids.engine},
      {0x0F000003, 0x0F000000, "Relationships", 3, sids.engine},
      {0x10000000, 0x0F000002, "MSysDb", 2, sids.admin},
      {2, 0x0F000001, "MSysObjects", 1, sids.engine},
      {3, 0x0F000001, "MSysACEs", 1, sids.engine},
      {4, 0x0F000001, "MSysQueries", 1, sids.engine},
      {5, 0x0F000001, "MSysRelationships", 1, sids.engine},
  };
  auto cat = r->catalog();
  // The counts must match first, or the loop would index past the end of expected.
  ASSERT_EQ(cat.size(), expected.size());
  for (std::size_t i = 0; i < cat.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(cat[i].id, expected[i].id);
    EXPECT_EQ(cat[i].parent, expected[i].parent);
    EXPECT_EQ(cat[i].name, expected[i].name);
    EXPECT_EQ(cat[i].type, expected[i].type);
    // Every row has the same flags value and no properties.
    EXPECT_EQ(cat[i].flags, 0x80000000u);
    EXPECT_EQ(cat[i].owner, expected[i].owner);
    EXPECT_TRUE(cat[i].properties.empty());
  }
  // The layout of a new file: Jet 4 as the Jet engine lays it out (16
  // pages); Jet 3 with its 31 map rows on three pages in a row (18 pages).
  EXPECT_EQ(std::filesystem::file_size(path), (jet3() ? 18u : 16u) * fmt().page_size);
  // Pages 2 to 5 hold the catalog tables' definitions, so each starts with the table definition
  // page type.
  for (std::uint32_t p = 2; p <= 5; ++p) {
    std::vector<std::uint8_t> page(fmt().page_size);
    r->store().read(p, page.data());
    EXPECT_EQ(page[0], jet::page_tdef) << "page " << p;
  }
  // Both checks return a list of problems, and an empty list means none.
  EXPECT_EQ(jet_test::check_structure(path), std::vector<std::string>{});
  EXPECT_EQ(jet_test::check_readers(path), std::vector<std::string>{});
}

TEST_P(JetDatabase, Jet4HeaderAndSidsAreOneSetJetWrote) {
  if (jet3())
    GTEST_SKIP() << "Jet 3 keeps its SIDs unmasked and has no creation date";
  const auto found = jet_test::access_fixture("jet4-empty.mdb");
  if (!found)
    GTEST_SKIP() << "Access-made fixture jet4-empty.mdb not found (QM_SHARED_DIR)";
  const std::filesystem::path fixture = *found;
  auto path = dir_.file("new.mdb");
  // A new Jet 4 file made here, compared below with one made by Access.
  jet::engine(file_format::jet4).create_database(path)->close();
  auto ours = unmasked_header(path, fmt());
  auto access = unmasked_header(fixture, fmt());
  // Creation date, the word at 0x6A, the password area masked with the date.
  EXPECT_EQ(std::memcmp(&ours[0x72], &access[0x72], 8), 0);
  EXPECT_EQ(std::memcmp(&ours[0x6A], &access[0x6A], 4), 0);
  EXPECT_EQ(std::memcmp(&ours[0x42], &access[0x42], 40), 0);
  // The bytes from 0x18 up to 0x42, the 42 bytes before the password area, must also match, as
  // must 8 bytes at 0x98.
  EXPECT_EQ(std::memcmp(&ours[0x18], &access[0x18], 0x42 - 0x18), 0);
  EXPECT_EQ(std::memcmp(&ours[0x98], &access[0x98], 8), 0);
  // ... and the SIDs of that file's catalog.
  auto ref = jet::reader::open(fixture);
  auto sids = jet::builtin_sids(fmt());
  // In the Access file's catalog, MSysDb is owned by admin and Tables by the engine, as
  // builtin_sids gives them.
  for (const auto& e : ref->catalog()) {
    if (e.name == "MSysDb") {
      EXPECT_EQ(e.owner, sids.admin);
    }
    if (e.name == "Tables") {
      EXPECT_EQ(e.owner, sids.engine);
    }
  }
}

// A table of every type, with properties, AutoNumber and indexes.
void make_all_types(jet::database& db, const std::string& name, int rows) {
  // Fourteen fields in this order, since the checks below index row columns by position; then
  // three indexes, then rows rows through an append-only recordset.
  auto td = db.create_table_def(name);
  auto add = [&](const char* n, data_type t, long size = 0) {
    auto f = td->create_field(n, t, size);
    td->fields().append(f);
    return f;
  };
  // An AutoNumber that is never set below, so ids run from 1 to rows.
  add("id", data_type::long_integer)->set_attributes(jet::db_auto_incr_field);
  add("flag", data_type::boolean);
  add("small", data_type::byte)->set_default_value("7");
  add("count", data_type::integer);
  add("qty", data_type::long_integer)->set_required(true);
  add("price", data_type::currency)->set_default_value("0");
  add("ratio", data_type::single);
  add("measure", data_type::double_);
  add("stamp", data_type::date_time)->set_default_value("#2001-02-03#");
  auto title = add("title", data_type::text, 80);
  title->set_required(true);
  // title is Required and refuses an empty string; every row's title differs, as the unique index
  // needs.
  title->set_allow_zero_length(false);
  add("code", data_type::binary, 16);
  add("note", data_type::memo)->set_allow_zero_length(true);
  add("blob", data_type::long_binary);
  add("label", data_type::text, 10)->set_default_value("\"none\"");
  auto pk = td->create_index("PrimaryKey");
  pk->fields().append(pk->create_field("id"));
  pk->set_primary(true);
  td->indexes().append(pk);
  auto ut = td->create_index("title_unique");
  ut->fields().append(ut->create_field("title"));
  ut->set_unique(true);
  td->indexes().append(ut);
  auto multi = td->create_index("by_stamp_qty");
  // by_stamp_qty sorts on stamp descending, then on qty.
  auto sf = multi->create_field("stamp");
  sf->set_attributes(jet::db_descending);
  multi->fields().append(sf);
  multi->fields().append(multi->create_field("qty"));
  td->indexes().append(multi);
  db.table_defs().append(td);

  auto rs = db.open_recordset(name, jet::db_open_dynaset, jet::db_append_only);
  // Each value follows i. For i = 9: flag is true, count is -491, qty is 63 and stamp is 40003.
  // The title ends in UTF-8 été because 9 is odd. There is no note, since 9 % 4 ≠ 0, and the blob
  // is 117 bytes (9 * 13 % 5000).
  for (int i = 0; i < rows; ++i) {
    rs->add_new();
    rs->set_collect("flag", value::boolean(i % 3 == 0));
    rs->set_collect("count", value::integer(i - 500));
    rs->set_collect("qty", value::integer(i * 7));
    rs->set_collect("ratio", value::real(i / 4.0));
    rs->set_collect("measure", value::real(i * 1.5));
    // Every fifth row (i % 5 == 0) leaves stamp to its default, #2001-02-03#.
    if (i % 5)
      rs->set_collect("stamp", value::date(40000 + i / 3));
    std::string t = "Row " + std::to_string(i) + (i % 2 ? " \xc3\xa9t\xc3\xa9" : "");
    rs->set_collect("title", value::text(t));
    std::string code = "c" + std::to_string(i);
    rs->set_collect("code", value::binary(code));
    // Every fourth row gets a note 0 to 699 characters long. Row 0 gets an empty note, which
    // AllowZeroLength permits.
    if (i % 4 == 0)
      rs->set_collect("note", value::text(std::string(i % 700, 'n')));
    if (i % 9 == 0)
      rs->set_collect("blob", value::binary(std::string(i * 13 % 5000, '\x5a')));
    rs->update();
  }
  rs->close();
}

TEST_P(JetDatabase, TableOfEveryTypeWithPropertiesAndIndexes) {
  auto path = dir_.file("types.mdb");
  {
    jet::engine eng(GetParam());
    auto db = eng.create_database(path);
    make_all_types(*db, "everything", 700);
    // A second table of the same shape, with no rows.
    make_all_types(*db, "empty", 0);
    db->close();
  }
  EXPECT_EQ(jet_test::mdb_tables(path), (std::vector<std::string>{"everything", "empty"}));
  // mdb-schema: types, sizes, Required as NOT NULL, the indexes.
  std::string schema = jet_test::mdb_schema(path);
  // The exact mdb-schema text. flag shows NOT NULL DEFAULT FALSE although no property was set on
  // it.
  const std::string table = R"(CREATE TABLE [everything]
 (
	[id]			Long Integer, 
	[flag]			Boolean NOT NULL DEFAULT FALSE, 
	[small]			Byte DEFAULT 7, 
	[count]			Integer, 
	[qty]			Long Integer NOT NULL, 
	[price]			Currency DEFAULT 0, 
	[ratio]			Single, 
	[measure]			Double, 
	[stamp]			DateTime DEFAULT #2001-02-03#, 
	[title]			Text (80) NOT NULL, 
	[code]			Binary, 
	[note]			Memo/Hyperlink (255), 
	[blob]			OLE (255), 
	[label]			Text (10) DEFAULT 'none'
);)";
  EXPECT_NE(schema.find(table), std::string::npos) << schema;
  std::string indexes = jet_test::mdb_schema(path, "mysql");
  // The mysql output must contain the three index definitions and two column defaults.
  for (const char* line :
       {"ALTER TABLE `everything` ADD INDEX `by_stamp_qty` (`stamp` DESC, `qty`);",
        "ALTER TABLE `everything` ADD PRIMARY KEY (`id`);",
        "ALTER TABLE `everything` ADD UNIQUE INDEX `title_unique` (`title`);",
        "`small`\t\t\ttinyint DEFAULT 7", "`label`\t\t\tvarchar (10) DEFAULT 'none'"})
    EXPECT_NE(indexes.find(line), std::string::npos) << line << "\n" << indexes;

  // mdb-prop: the column properties, where Access keeps them.
  auto props = jet_test::mdb_prop(path, "everything");
  EXPECT_EQ(props["qty"]["Required"], "yes");
  EXPECT_EQ(props["title"]["Required"], "yes");
  EXPECT_EQ(props["title"]["AllowZeroLength"], "no");
  EXPECT_EQ(props["note"]["AllowZeroLength"], "yes");
  EXPECT_EQ(props["small"]["DefaultValue"], "7");
  EXPECT_EQ(props["stamp"]["DefaultValue"], "#2001-02-03#");
  EXPECT_EQ(props["label"]["DefaultValue"], "\"none\"");
  // count has no properties, so mdb-prop lists nothing for it.
  EXPECT_EQ(props.count("count"), 0u);

  // mdb-reader: column types, sizes and flags; the rows.
  auto dump = jet_test::mdb_reader_dump(path);
  const auto& t = jet_test::mdb_reader_table(dump, "everything");
  std::vector<std::string> types, sizes;
  for (const auto& c : t["columns"].items) {
    types.push_back(c["type"].text);
    sizes.push_back(c["size"].text);
  }
  EXPECT_EQ(types, (std::vector<std::string>{"long", "boolean", "byte", "integer", "long",
                                             "currency", "float", "double", "datetime", "text",
                                             "binary", "memo", "ole", "text"}));
  // Jet 4 reports text sizes at twice the character count, 160 for 80 and 20 for 10; memo and OLE
  // report 0.
  EXPECT_EQ(sizes, (std::vector<std::string>{"4", "0", "1", "2", "4", "8", "4", "8", "8",
                                             jet3() ? "80" : "160", "16", "0", "0",
                                             jet3() ? "10" : "20"}));
  EXPECT_TRUE(t["columns"][0]["autoLong"].boolean);
  EXPECT_EQ(t["rowCount"].text, "700");
  ASSERT_EQ(t["rows"].size(), 700u);
  // Checks sample rows: the first, second, fifth, tenth and last.
  for (std::size_t i : {0u, 1u, 4u, 9u, 699u}) {
    SCOPED_TRACE(i);
    const auto& row = t["rows"][i];
    EXPECT_EQ(row[0].text, std::to_string(i + 1));  // AutoNumber from 1
    EXPECT_EQ(row[1].boolean, i % 3 == 0);
    EXPECT_EQ(row[2].text, "7");       // DefaultValue applied by AddNew
    EXPECT_EQ(row[5].text, "0.0000");  // DefaultValue "0"
    // Rows with i % 5 == 0 left stamp unset, so they show its default.
    if (i % 5 == 0) {
      EXPECT_EQ(row[8].text, "2001-02-03T00:00:00.000Z");  // DefaultValue #2001-02-03#
    }
    EXPECT_EQ(row[13].text, "none");
  }
  EXPECT_EQ(jet_test::mdb_reader_table(dump, "empty")["rowCount"].text, "0");
  auto csv = jet_test::mdb_export(path, "everything");
  EXPECT_EQ(csv.rows.size(), 700u);
  EXPECT_EQ(jet_test::mdb_export(path, "empty").rows.size(), 0u);

  // Our reader: the table's last AutoNumber, its definition's counters.
  auto r = jet::reader::open(path);
  auto e = r->find_table("everything");
  auto def = r->table_definition(static_cast<std::uint32_t>(e.id));
  EXPECT_EQ(def.state.row_count, 700u);
  // 700 AutoNumbers were given, and PrimaryKey holds 700 distinct keys.
  EXPECT_EQ(def.state.last_autonumber, 700u);
  ASSERT_EQ(def.shape.real_indexes.size(), 3u);
  EXPECT_EQ(def.state.real[0].unique_keys, 700u);  // PrimaryKey
  EXPECT_EQ(jet_test::check_structure(path), std::vector<std::string>{});
  EXPECT_EQ(jet_test::check_readers(path), std::vector<std::string>{});
}

TEST_P(JetDatabase, ManyColumnsAndIndexes) {
  auto path = dir_.file("wide.mdb");
  {
    jet::engine eng(GetParam());
    auto db = eng.create_database(path);
    auto td = db->create_table_def("wide");
    // 255 columns cycle through text, long integer and boolean by i % 3, and size 5 is passed to
    // every one.
    for (int i = 0; i < 255; ++i) {
      data_type t = i % 3 == 0 ? data_type::text
                               : (i % 3 == 1 ? data_type::long_integer : data_type::boolean);
      td->fields().append(td->create_field("column_with_a_long_name_" + std::to_string(i), t, 5));
    }
    // 32 indexes over the columns k + 7c. Index 0 has 10 columns (0, 7, …, 63); each other index
    // has 1 + k % 3, so index 31 has two, 31 and 38.
    for (int k = 0; k < 32; ++k) {
      auto ix = td->create_index("index_" + std::to_string(k));
      int width = k == 0 ? 10 : 1 + k % 3;
      for (int c = 0; c < width; ++c)
        ix->fields().append(
            ix->create_field("column_with_a_long_name_" + std::to_string(k + c * 7)));
      td->indexes().append(ix);
    }
    db->table_defs().append(td);
    auto rs = db->open_recordset("wide");
    for (int row = 0; row < 40; ++row) {
      rs->add_new();
      // Row n sets every (1 + n % 4)th column. Row 36 steps by 1, so column 253 (253 % 3 == 1, a
      // long) holds 36 * 1000 + 253 = 36253.
      for (std::size_t c = 0; c < 255; c += 1 + row % 4) {
        if (c % 3 == 0)
          rs->set_collect(c, value::text(std::to_string(row)));
        if (c % 3 == 1)
          rs->set_collect(c, value::integer(row * 1000 + static_cast<int>(c)));
        if (c % 3 == 2)
          rs->set_collect(c, value::boolean(row % 2));
      }
      rs->update();
    }
    rs->close();
    db->close();
  }
  auto r = jet::reader::open(path);
  auto e = r->find_table("wide");
  std::vector<std::uint32_t> pages;
  // tdef_bytes fills pages with the pages the definition occupies.
  r->tdef_bytes(static_cast<std::uint32_t>(e.id), &pages);
  EXPECT_GT(pages.size(), 1u) << "a definition of 255 columns and 32 indexes spans pages";
  auto dump = jet_test::mdb_reader_dump(path);
  const auto& t = jet_test::mdb_reader_table(dump, "wide");
  EXPECT_EQ(t["columns"].size(), 255u);
  EXPECT_EQ(t["rows"].size(), 40u);
  // Row n sets every (1 + n % 4)th column.
  EXPECT_EQ(t["rows"][0][1].text, "1");
  // Row 1 steps by 2: column 1 is unset and so null, and column 2 is a boolean set to true because
  // 1 % 2 is 1.
  EXPECT_TRUE(t["rows"][1][1].is_null());
  EXPECT_EQ(t["rows"][1][2].boolean, true);
  EXPECT_EQ(t["rows"][2][5].boolean, false);  // not set: False
  EXPECT_EQ(t["rows"][36][253].text, "36253");
  auto csv = jet_test::mdb_export(path, "wide");
  ASSERT_EQ(csv.header.size(), 255u);
  EXPECT_EQ(csv.rows.size(), 40u);
  EXPECT_EQ(csv.rows[2][0], std::optional<std::string>("2"));
  std::string schema = jet_test::mdb_schema(path, "mysql");
  EXPECT_NE(schema.find("ALTER TABLE `wide` ADD INDEX `index_31` (`column_with_a_long_name_31`, "
                        "`column_with_a_long_name_38`);"),
            std::string::npos);
  EXPECT_EQ(jet_test::check_structure(path), std::vector<std::string>{});
  EXPECT_EQ(jet_test::check_readers(path), std::vector<std::string>{});
}

TEST_P(JetDatabase, ManyTables) {
  auto path = dir_.file("tables.mdb");
  {
    jet::engine eng(GetParam());
    auto db = eng.create_database(path);
    // Makes 300 tables; every 50th (0, 50, …, 250) gets one row whose v is its own number.
    for (int i = 0; i < 300; ++i) {
      auto td = db->create_table_def("table " + std::to_string(i));
      td->fields().append(td->create_field("v", data_type::long_integer));
      db->table_defs().append(td);
      if (i % 50 == 0) {
        auto rs = db->open_recordset("table " + std::to_string(i));
        rs->add_new();
        rs->set_collect("v", value::integer(i));
        rs->update();
      }
    }
    EXPECT_EQ(db->table_defs().count(), 300u);
    db->close();
  }
  EXPECT_EQ(jet_test::mdb_tables(path).size(), 300u);
  auto dump = jet_test::mdb_reader_dump(path);
  EXPECT_EQ(dump["tables"].size(), 300u);
  EXPECT_EQ(jet_test::mdb_reader_table(dump, "table 250")["rows"][0][0].text, "250");
  EXPECT_EQ(jet_test::check_structure(path), std::vector<std::string>{});
  EXPECT_EQ(jet_test::check_readers(path), std::vector<std::string>{});
}

TEST_P(JetDatabase, LargeTableUsesReferenceMaps) {
  // Enough pages that the table's maps (and, in Jet 3, the global map) no
  // longer fit one bitmap in a row: they become reference maps with bitmap
  // pages of their own.
  auto path = dir_.file("large.mdb");
  // More rows for Jet 3, whose check below also covers the global map.
  const int rows = jet3() ? 20000 : 8000;
  {
    jet::engine eng(GetParam());
    auto db = eng.create_database(path);
    auto td = db->create_table_def("big");
    for (int i = 0; i < 4; ++i)
      td->fields().append(td->create_field("t" + std::to_string(i), data_type::text, 255));
    td->fields().append(td->create_field("memo", data_type::memo));
    db->table_defs().append(td);
    auto rs = db->open_recordset("big");
    std::string text(250, 'x'), memo(600, 'm');
    for (int i = 0; i < rows; ++i) {
      rs->add_new();
      for (std::size_t c = 0; c < 4; ++c) {
        // The first four characters change with the row and the column, so rows differ.
        text[c] = static_cast<char>('a' + (i + static_cast<int>(c)) % 26);
        rs->set_collect(c, value::text(text));
      }
      rs->set_collect("memo", value::text(memo));
      rs->update();
    }
    db->close();
  }
  auto r = jet::reader::open(path);
  auto def = r->table_definition(static_cast<std::uint32_t>(r->find_table("big").id));
  // Returns the first byte of the map row a pointer names, split into page (pointer >> 8) and row
  // (pointer & 0xFF). 0x01 marks a reference map, as the comment above says.
  auto map_type = [&](std::uint32_t pointer) {
    const std::uint8_t* row;
    std::size_t n;
    r->row_bytes(pointer >> 8, pointer & 0xFF, row, n);
    return row[0];
  };
  // Both the table's own map and the map of its memo's long values must be reference maps.
  EXPECT_EQ(map_type(def.state.owned_map), 0x01);
  EXPECT_EQ(map_type(def.state.long_values.at(0).owned), 0x01);
  if (jet3()) {
    EXPECT_GT(r->store().page_count(), 16352u);
    EXPECT_EQ(map_type(jet::row_pointer(1, 0)), 0x01) << "the global map";
  }
  EXPECT_EQ(jet_test::check_structure(path), std::vector<std::string>{});
  EXPECT_EQ(jet_test::check_readers(path), std::vector<std::string>{});
}

// Each JetDatabase test runs twice, with names ending in Jet3 and Jet4.
INSTANTIATE_TEST_SUITE_P(BothFormats, JetDatabase,
                         ::testing::Values(file_format::jet3, file_format::jet4),
                         [](const auto& info) { return name_of(info.param); });

}  // namespace
