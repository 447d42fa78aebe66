// The DAO-shaped object model: collections, lookups, the Errors
// collection, query definitions, recordsets, lifetimes.
#include <gtest/gtest.h>

#include "jet/database.h"
#include "jet/reader.h"
#include "readers.h"
#include "structure.h"

namespace {

using jet::data_type;
using jet::file_format;
using jet::value;

// Creates an empty in-memory database with the page size of the engine's format; nothing goes to
// disk.
std::unique_ptr<jet::database> memory_db(jet::engine& eng) {
  return eng.create_database(
      std::make_unique<jet::memory_page_store>(jet::format_of(eng.format()).page_size));
}

// Returns a definition that is not yet appended: ID as AutoNumber, Text of 30 characters with a
// quoted default expression, and When as a date. Callers append it themselves.
std::shared_ptr<jet::table_def> simple(jet::database& db, const std::string& name) {
  auto td = db.create_table_def(name);
  auto id = td->create_field("ID", data_type::long_integer);
  id->set_attributes(jet::db_auto_incr_field);
  td->fields().append(id);
  auto text = td->create_field("Text", data_type::text, 30);
  // The default is an expression, hence the inner quotes; AddNew yields unnamed without them.
  text->set_default_value("\"unnamed\"");
  td->fields().append(text);
  td->fields().append(td->create_field("When", data_type::date_time));
  return td;
}

TEST(JetDao, CollectionsAndLookups) {
  jet::engine eng(file_format::jet4);
  auto db = memory_db(eng);
  EXPECT_EQ(db->table_defs().count(), 0u);  // system tables are not listed
  auto td = simple(*db, "Films");
  EXPECT_EQ(td->fields().count(), 3u);
  EXPECT_EQ(td->fields().item("text").ordinal_position(), 1);  // names ignore case
  EXPECT_EQ(td->fields().item(2).name(), "When");
  EXPECT_EQ(td->fields().item(1).size(), 30);
  // A long integer reports a size of 4 even though none was given.
  EXPECT_EQ(td->fields().item(0).size(), 4);
  EXPECT_THROW(td->fields().item("Nope"), jet::error);
  // A failed lookup throws and also leaves 3265 as the first item of Errors.
  EXPECT_EQ(eng.errors().item(0).number, 3265);
  EXPECT_EQ(td->record_count(), 0);
  db->table_defs().append(td);
  EXPECT_EQ(db->table_defs().count(), 1u);
  // item returns the very object that was appended, looked up by its name in another case.
  EXPECT_EQ(&db->table_defs().item("FILMS"), td.get());
  EXPECT_EQ(db->table_defs().item(0).name(), "Films");
  // An appended definition keeps its fields; they cannot change any more.
  EXPECT_THROW(td->fields().item(0).set_name("X"), jet::error);
  EXPECT_THROW(td->fields().append(td->create_field("More", data_type::byte)), jet::error);
  // TableDefs.Delete takes the table out of the collection and the file.
  EXPECT_THROW(db->table_defs().remove("Nope"), jet::error);
  EXPECT_EQ(eng.errors().item(0).number, 3265);
  try {
    // Delete accepts the name in any case.
    db->table_defs().remove("FILMS");
  } catch (const jet::error& e) {
    ADD_FAILURE() << e.what();
  }
  EXPECT_EQ(db->table_defs().count(), 0u);
  EXPECT_EQ(db->table_defs().find("Films"), nullptr);
  EXPECT_THROW(db->open_recordset("Films"), jet::error);
  EXPECT_EQ(eng.errors().item(0).number, 3078);
}

TEST(JetDao, RecordsetAddsRecordsLikeDao) {
  jet::engine eng(file_format::jet3);
  auto db = memory_db(eng);
  db->table_defs().append(simple(*db, "Films"));
  // An unnamed query definition whose SQL selects every column of Films.
  auto q = db->create_query_def("", "SELECT * FROM [Films]");
  auto rs = q->open_recordset(jet::db_open_dynaset, jet::db_append_only);
  EXPECT_EQ(rs->field_count(), 3u);
  EXPECT_EQ(rs->field_name(1), "Text");
  EXPECT_EQ(rs->ordinal_of("when"), std::optional<std::size_t>(2));
  // The table is still empty, so the recordset is at eof from the start.
  EXPECT_TRUE(rs->eof());

  rs->add_new();
  EXPECT_EQ(rs->collect("Text").get().as_bytes(), "unnamed");  // the default, set by AddNew
  EXPECT_TRUE(rs->collect("ID").is_null());                    // AutoNumber comes with Update
  // Text set on a date field is converted to a Jet date, a double, as the next check shows.
  rs->set_collect("When", value::text("2001-09-11 08:46:00"));
  EXPECT_DOUBLE_EQ(rs->collect("When").get().as_double(), jet::to_jet_date(2001, 9, 11, 8, 46, 0));
  rs->update();
  rs->add_new();
  rs->set_collect("Text", value::text("dropped"));
  // After CancelUpdate there is no pending row, so Update throws 3020.
  rs->cancel_update();
  EXPECT_THROW(rs->update(), jet::error);
  EXPECT_EQ(eng.errors().item(0).number, 3020);
  rs->add_new();
  // An explicit ID of 10; AutoNumberContinuesAfterTheLargestValue covers the numbers given after
  // such a value.
  rs->set_collect("ID", value::integer(10));  // an explicit AutoNumber value
  rs->update();
  rs->add_new();
  rs->update();
  // There are three rows: the first, the one with ID 10 and the last; the cancelled row is not
  // counted.
  EXPECT_EQ(rs->record_count(), 3);
  EXPECT_EQ(db->table_defs().item("Films").record_count(), 3);
  rs->close();
  // A closed recordset refuses AddNew with 3420.
  EXPECT_THROW(rs->add_new(), jet::error);
  EXPECT_EQ(eng.errors().item(0).number, 3420);
}

// AddNew applies the defaults at every row: the constant ones (evaluated
// once per recordset) unchanged by a value set on an earlier row, one that
// does not suit its field never, and GenGUID() anew for each row.
TEST(JetDao, DefaultsApplyAtEveryAddNew) {
  jet::engine eng(file_format::jet4);
  auto db = memory_db(eng);
  auto td = db->create_table_def("T");
  // Adds a field of the given size with a default expression. Size 0 is passed for the long
  // integers.
  auto add = [&](const char* name, data_type type, long size, const char* def) {
    auto f = td->create_field(name, type, size);
    f->set_default_value(def);
    td->fields().append(f);
  };
  add("Label", data_type::text, 10, "\"none\"");
  // The spaces around the number are accepted, and the field gets 7.
  add("N", data_type::long_integer, 0, " 7 ");
  // abc does not suit a long integer, so this field stays null at every AddNew.
  add("Bad", data_type::long_integer, 0, "abc");
  add("G", data_type::binary, 16, "genguid()");
  db->table_defs().append(td);
  auto rs = db->open_recordset("T", jet::db_open_dynaset, jet::db_append_only);
  std::vector<std::string> guids;
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(row);
    rs->add_new();
    EXPECT_EQ(rs->collect("Label").get().as_bytes(), "none");
    EXPECT_EQ(rs->collect("N").get().as_int(), 7);
    EXPECT_TRUE(rs->collect("Bad").is_null());
    ASSERT_FALSE(rs->collect("G").is_null());
    guids.emplace_back(rs->collect("G").get().as_bytes());
    // Row 1 sets Label; row 2 must still see none, so the default does not follow a value set
    // earlier.
    if (row == 1)
      rs->set_collect("Label", value::text("changed"));
    rs->update();
  }
  // Each row gets a GUID of its own.
  EXPECT_NE(guids[0], guids[1]);
  EXPECT_NE(guids[1], guids[2]);
}

// A table of a file opened again keeps the properties of its fields: AddNew
// applies their DefaultValue, an empty text is taken where AllowZeroLength
// says so and a Required field must have a value, as in a table made in the
// same session.
TEST(JetDao, FieldPropertiesOfATableInTheFileApply) {
  jet_test::scratch_dir dir;
  auto path = dir.file("properties.mdb");
  for (auto f : {file_format::jet3, file_format::jet4}) {
    SCOPED_TRACE(static_cast<int>(f));
    // Removed first because creating over an existing file fails with 3204, and the loop makes the
    // file once per format.
    std::filesystem::remove(path);
    {
      // Made and closed inside a block, so the engine and the database are gone before the file is
      // opened again below.
      jet::engine eng(f);
      auto db = eng.create_database(path);
      auto td = simple(*db, "T");
      auto empty = td->create_field("Empty", data_type::text, 10);
      empty->set_allow_zero_length(true);
      td->fields().append(empty);
      auto need = td->create_field("Need", data_type::long_integer);
      need->set_required(true);
      // Need is Required and has a default, so AddNew fills it with 5.
      need->set_default_value("5");
      td->fields().append(need);
      db->table_defs().append(td);
      db->close();
    }
    jet::engine eng(f);
    auto db = eng.open_database(path);
    auto rs = db->open_recordset("T", jet::db_open_dynaset, jet::db_append_only);
    rs->add_new();
    EXPECT_EQ(rs->collect("Text").get().as_bytes(), "unnamed");
    EXPECT_EQ(rs->collect("Need").get().as_int(), 5);
    EXPECT_TRUE(rs->collect("When").is_null());
    // An empty string is accepted here because AllowZeroLength is set on Empty.
    rs->set_collect("Empty", value::text(""));
    EXPECT_NO_THROW(rs->update());
    rs->add_new();
    // A null in the Required field makes Update throw, and CancelUpdate then drops the row.
    rs->set_collect("Need", value::null());
    EXPECT_THROW(rs->update(), jet::error);
    rs->cancel_update();
    db->close();
    // Read back after close: only one row, so the refused row never reached the file. row[1] is
    // Text.
    auto r = jet::reader::open(path);
    std::vector<std::string> texts;
    for (const auto& row : r->rows("T"))
      texts.emplace_back(row[1].get().as_bytes());
    EXPECT_EQ(texts, std::vector<std::string>{"unnamed"});
  }
}

TEST(JetDao, AutoNumberContinuesAfterTheLargestValue) {
  jet_test::scratch_dir dir;
  auto path = dir.file("auto.mdb");
  {
    jet::engine eng(file_format::jet4);
    auto db = eng.create_database(path);
    db->table_defs().append(simple(*db, "T"));
    auto rs = db->open_recordset("T");
    // An id of 0 leaves ID to AutoNumber. The rows get 1, then 5 as set, then 6, then 3 as set
    // (smaller, so the counter is not lowered), then 7.
    for (int id : {0, 5, 0, 3, 0}) {
      rs->add_new();
      if (id)
        rs->set_collect("ID", value::integer(id));
      rs->update();
    }
    db->close();  // closes the recordset too
  }
  auto r = jet::reader::open(path);
  std::vector<std::int64_t> ids;
  for (const auto& row : r->rows("T"))
    ids.push_back(row[0].get().as_int());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 5, 6, 3, 7}));
  auto def = r->table_definition(static_cast<std::uint32_t>(r->find_table("T").id));
  // The definition keeps the largest value given, 7, not the last one written, 3.
  EXPECT_EQ(def.state.last_autonumber, 7u);
  EXPECT_EQ(jet_test::check_structure(path), std::vector<std::string>{});
  // The external readers run only when the tools folder is set.
  if (jet_test::tools_dir()) {
    EXPECT_EQ(jet_test::check_readers(path), std::vector<std::string>{});
  }
}

TEST(JetDao, RecordsetNavigatesTheRows) {
  for (auto f : {file_format::jet3, file_format::jet4}) {
    jet::engine eng(f);
    auto db = memory_db(eng);
    db->table_defs().append(simple(*db, "T"));
    // Opened on the empty table before any row exists, it still sees the rows added later through
    // another recordset.
    auto reading = db->open_recordset("T", jet::db_open_dynaset, jet::db_read_only);
    EXPECT_TRUE(reading->eof());
    EXPECT_TRUE(reading->bof());
    // With no current row, MoveFirst throws 3021.
    EXPECT_THROW(reading->move_first(), jet::error);
    EXPECT_EQ(eng.errors().item(0).number, 3021);
    auto rs = db->open_recordset("T", jet::db_open_dynaset, jet::db_append_only);
    // Adds 600 rows, and only the last has the Text last.
    for (int i = 0; i < 600; ++i) {
      rs->add_new();
      rs->set_collect("Text",
                      value::text(i == 599 ? std::string_view("last") : std::string_view("row")));
      rs->update();
    }
    rs->close();
    reading->move_first();
    EXPECT_FALSE(reading->bof());
    EXPECT_EQ(reading->collect("ID").get().as_int(), 1);
    // n starts at 1 for the row reached by MoveFirst and counts each further move until eof.
    int n = 1;
    while (true) {
      reading->move_next();
      if (reading->eof())
        break;
      ++n;
    }
    EXPECT_EQ(n, 600);
    // Moving past eof throws; MovePrevious then returns to the last row, whose ID is 600.
    EXPECT_THROW(reading->move_next(), jet::error);
    reading->move_previous();
    EXPECT_EQ(reading->collect("Text").get().as_bytes(), "last");
    EXPECT_EQ(reading->collect(std::size_t{0}).get().as_int(), 600);
  }
}

TEST(JetDao, ATableOpenedAgainKeepsItsKeys) {
  // A closed table lets its index entries go; a recordset opened on it
  // later still refuses a duplicate and the trees take the new rows.
  jet_test::scratch_dir dir;
  for (auto f : {file_format::jet3, file_format::jet4}) {
    auto path = dir.file(f == file_format::jet3 ? "j3.mdb" : "j4.mdb");
    {
      jet::engine eng(f);
      auto db = eng.create_database(path);
      auto td = simple(*db, "T");
      auto pk = td->create_index("PrimaryKey");
      pk->fields().append(pk->create_field("ID"));
      pk->set_primary(true);
      td->indexes().append(pk);
      auto by_text = td->create_index("ByText");
      by_text->fields().append(by_text->create_field("Text"));
      td->indexes().append(by_text);
      db->table_defs().append(td);
      // Three rounds of 400 rows, each round on a new recordset opened after the previous one
      // closed.
      for (int round = 0; round < 3; ++round) {
        auto rs = db->open_recordset("T");
        for (int i = 0; i < 400; ++i) {
          rs->add_new();
          rs->set_collect("Text", value::text("round " + std::to_string(round)));
          rs->update();
        }
        // ID 7 was taken by an AutoNumber in round 0, so the primary key refuses it with 3022 in
        // every round.
        rs->add_new();
        rs->set_collect("ID", value::integer(7));
        EXPECT_THROW(rs->update(), jet::error);
        EXPECT_EQ(eng.errors().item(0).number, 3022);
        rs->close();
      }
      db->close();
    }
    EXPECT_EQ(jet_test::check_structure(path), std::vector<std::string>{});
    // There are 1200 rows: the three refused rows were not stored.
    EXPECT_EQ(jet::reader::open(path)->rows("T").size(), 1200u);
    if (jet_test::tools_dir()) {
      EXPECT_EQ(jet_test::check_readers(path), std::vector<std::string>{});
    }
  }
}

TEST(JetDao, QueriesAndTablesThatDoNotExist) {
  jet::engine eng(file_format::jet4);
  auto db = memory_db(eng);
  db->table_defs().append(simple(*db, "Films"));
  // A query with a column list is refused with 3131, while SELECT * in lower case with a semicolon
  // opens.
  EXPECT_THROW(db->create_query_def("", "SELECT Text FROM Films")->open_recordset(), jet::error);
  EXPECT_EQ(eng.errors().item(0).number, 3131);
  EXPECT_NO_THROW(db->create_query_def("", "select * from Films;")->open_recordset());
  EXPECT_THROW(db->open_recordset("Shows"), jet::error);
  EXPECT_EQ(eng.errors().item(0).number, 3078);
  EXPECT_EQ(eng.errors().item(0).description,
            "The Microsoft Jet database engine cannot find the input table or query 'Shows'. Make "
            "sure it exists and that its name is spelled correctly.");
}

TEST(JetDao, CreatingFiles) {
  jet_test::scratch_dir dir;
  jet::engine eng(file_format::jet3);
  auto path = dir.file("a.mdb");
  // A new Jet 3 file; file_format_of reads its format back from the file.
  eng.create_database(path)->close();
  EXPECT_EQ(jet::engine::file_format_of(path), file_format::jet3);
  // Creating over an existing file gives 3204; creating in a folder that does not exist gives
  // 3044.
  EXPECT_THROW(eng.create_database(path), jet::error);
  EXPECT_EQ(eng.errors().item(0).number, 3204);
  EXPECT_THROW(eng.create_database(dir.file("no/such/dir/b.mdb")), jet::error);
  EXPECT_EQ(eng.errors().item(0).number, 3044);
  // A missing file has no format: the result is nullopt rather than an error.
  EXPECT_EQ(jet::engine::file_format_of(dir.file("missing.mdb")), std::nullopt);
  auto db = jet::engine(file_format::jet4).create_database(dir.file("c.mdb"));
  db->close();
  // A closed database refuses to make table definitions.
  EXPECT_THROW(db->create_table_def("T"), jet::error);
  EXPECT_EQ(jet::engine::file_format_of(dir.file("c.mdb")), file_format::jet4);
}

}  // namespace
