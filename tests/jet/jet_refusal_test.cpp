// What Jet refuses, with Jet's numbers and texts, in both formats; a refused
// row or definition leaves no trace in the file.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "jet/database.h"
#include "jet/reader.h"
#include "readers.h"
#include "structure.h"

namespace {

using jet::data_type;
using jet::file_format;
using jet::value;

// Passed to set_fixed_time so that the two files written in RefusedRowsLeaveNoTrace cannot differ
// by when they were made. Without it, the byte comparison could fail for a reason other than a
// refused row.
constexpr double k_when = 45000.5;  // every object of these files is dated the same

// Reads the whole file in binary mode so that the comparison sees every byte exactly as stored.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A table with a primary key, a unique text column, a Required column and a
// text that refuses "".
std::shared_ptr<jet::table_def> people(jet::database& db) {
  // The field order matters to the readers: id, name, age and photo are columns 0 to 3, so
  // rows[1][1] in RefusedRowsLeaveNoTrace is the name of the second row.
  auto td = db.create_table_def("people");
  td->fields().append(td->create_field("id", data_type::long_integer));
  // Twenty characters, so "a name of twenty-one!" (21) is one too many and gets 3163. Zero-length
  // is left disallowed, which is why "" is refused with 3315; RecordTooLarge has to allow it
  // explicitly.
  auto name = td->create_field("name", data_type::text, 20);
  td->fields().append(name);
  // A byte holds 0 to 255, so 256 is one past the top (3349). Because the field is Required,
  // leaving it unset is refused with 3314.
  auto age = td->create_field("age", data_type::byte);
  age->set_required(true);
  td->fields().append(age);
  // Four bytes: the five-byte "12345" is refused with 3163, the same number and text as the
  // over-long name.
  td->fields().append(td->create_field("photo", data_type::binary, 4));
  // The primary key on id gives both 3022 for a second id 1 and 3058 for a row with no id.
  auto pk = td->create_index("PrimaryKey");
  pk->fields().append(pk->create_field("id"));
  pk->set_primary(true);
  td->indexes().append(pk);
  // Unique but not primary: a second "Ann" in any case is refused, while several Null names are
  // accepted (UniqueIndexTakesManyNulls).
  auto un = td->create_index("name");
  un->fields().append(un->create_field("name"));
  un->set_unique(true);
  td->indexes().append(un);
  return td;
}

// Makes a whole row in one add_new/update pair; a null name stores Null, not an empty text. When a
// step throws, the test loop calls cancel_update before the next case.
void add_person(jet::recordset& rs, int id, const char* name, int age) {
  rs.add_new();
  rs.set_collect("id", value::integer(id));
  rs.set_collect("name", name ? value::text(name) : value::null());
  rs.set_collect("age", value::integer(age));
  rs.update();
}

// One expected refusal: the label names the case in SCOPED_TRACE, and the number and description
// must match the thrown jet::error exactly.
struct refusal {
  const char* label;
  int number;
  std::string description;
  // Called with a recordset of people holding (1, "Ann", 30), between that
  // row and (3, "Cid", 50).
  std::function<void(jet::recordset&)> act;
};

// The format argument is unused, since every row refusal here has the same number and text in Jet
// 3 and Jet 4.
std::vector<refusal> row_refusals(file_format) {
  // Shared by both 3022 cases, the primary key and the unique text alike.
  const std::string dup =
      "The changes you requested to the table were not successful because they would create "
      "duplicate values in the index, primary key, or relationship. Change the data in the field "
      "or fields that contain duplicate data, remove the index, or redefine the index to permit "
      "duplicate entries and try again.";
  std::vector<refusal> v = {
      {"duplicate primary key", 3022, dup,
       [](jet::recordset& rs) { add_person(rs, 1, "Bea", 40); }},
      // The General sort order ignores case: "ANN" is the same key as "Ann".
      {"duplicate unique text", 3022, dup,
       [](jet::recordset& rs) { add_person(rs, 2, "ANN", 40); }},
      {"null in required field", 3314,
       "The field 'age' cannot contain a Null value because the Required property for this field "
       "is set to True. Enter a value in this field.",
       [](jet::recordset& rs) {
         // Only id is set. The name may be Null, but age is Required, so update refuses with 3314.
         rs.add_new();
         rs.set_collect("id", value::integer(2));
         rs.update();
       }},
      {"zero-length text", 3315, "Field 'name' cannot be a zero-length string.",
       [](jet::recordset& rs) { add_person(rs, 2, "", 40); }},
      {"null in primary key", 3058, "Index or primary key cannot contain a Null value.",
       [](jet::recordset& rs) {
         // Only age is set, so id, the primary key, is Null and update refuses with 3058; the Null
         // name alone would be accepted.
         rs.add_new();
         rs.set_collect("age", value::integer(1));
         rs.update();
       }},
      {"text too long", 3163,
       "The field is too small to accept the amount of data you attempted to add. Try inserting "
       "or pasting less data.",
       [](jet::recordset& rs) {
         // This case and the next three are refused by set_collect itself, since their act never
         // calls update; the open add_new is cancelled by the caller.
         rs.add_new();
         rs.set_collect("name", value::text("a name of twenty-one!"));
       }},
      {"binary too long", 3163,
       "The field is too small to accept the amount of data you attempted to add. Try inserting "
       "or pasting less data.",
       [](jet::recordset& rs) {
         rs.add_new();
         rs.set_collect("photo", value::binary("12345"));
       }},
      {"number out of range", 3349, "Numeric field overflow.",
       [](jet::recordset& rs) {
         // One past 255, the largest value of the byte column.
         rs.add_new();
         rs.set_collect("age", value::integer(256));
       }},
      {"text that is no number", 3421, "Data type conversion error.",
       [](jet::recordset& rs) {
         // id is a long integer, so a text that is no number is refused with 3421 rather than
         // stored.
         rs.add_new();
         rs.set_collect("id", value::text("seven"));
       }},
      {"update without add_new", 3020, "Update or CancelUpdate without AddNew or Edit.",
       [](jet::recordset& rs) { rs.update(); }},
      {"unknown field", 3265, "Item not found in this collection.",
       [](jet::recordset& rs) {
         // "weight" is not a field of people, so naming it is refused with 3265.
         rs.add_new();
         rs.set_collect("weight", value::integer(1));
       }},
  };
  // A Jet 3 text with characters outside code page 1252 is not refused: it
  // is stored as Windows converts it (see jet_values_test, jet_text_index_test).
  return v;
}

// Runs every test twice, once per file_format; dir_ gives each test its own scratch directory for
// the files it writes.
class JetRefusals : public ::testing::TestWithParam<file_format> {
 protected:
  void SetUp() override {
    // check_readers runs the external readers from the tools directory, so without it the tests
    // are skipped rather than failed.
    if (!jet_test::tools_dir())
      GTEST_SKIP() << "QM_TOOLS_DIR is not set: the readers cannot run";
  }
  jet_test::scratch_dir dir_;
};

TEST_P(JetRefusals, RefusedRowsLeaveNoTrace) {
  // The same rows, once without and once with every refusal between them:
  // the two files must be equal byte for byte.
  auto write = [&](const std::filesystem::path& path, bool with_refusals) {
    // Makes a fresh engine and database on each call, so the two files share nothing but the fixed
    // time and the calls made on them.
    jet::engine eng(GetParam());
    eng.set_fixed_time(k_when);
    auto db = eng.create_database(path);
    db->table_defs().append(people(*db));
    auto rs = db->open_recordset("people", jet::db_open_dynaset, jet::db_append_only);
    add_person(*rs, 1, "Ann", 30);
    if (with_refusals) {
      // Runs after row 1 exists, so both duplicate cases collide with (1, "Ann"); each case starts
      // after the previous one was cancelled.
      for (const auto& r : row_refusals(GetParam())) {
        SCOPED_TRACE(r.label);
        try {
          r.act(*rs);
          // Reached only when act returned normally, that is, when nothing was refused.
          ADD_FAILURE() << "not refused";
        } catch (const jet::error& e) {
          EXPECT_EQ(e.number(), r.number);
          EXPECT_EQ(e.description(), r.description);
          // The engine's errors collection must hold the same number at item 0 as the thrown
          // error.
          ASSERT_GE(eng.errors().count(), 1u);
          EXPECT_EQ(eng.errors().item(0).number, r.number);
        }
        // The 3020 case never called add_new, so there is nothing to cancel. For the rest, any
        // error from cancel_update is ignored because only the resulting file is checked.
        if (r.number != 3020) {
          try {
            rs->cancel_update();
          } catch (const jet::error&) {
          }
        }
      }
    }
    // Id 2 was only ever attempted, so both files end up holding ids 1 and 3.
    add_person(*rs, 3, "Cid", 50);
    rs->close();
    db->close();
  };
  auto clean = dir_.file("clean.mdb"), refused = dir_.file("refused.mdb");
  write(clean, false);
  write(refused, true);
  // EXPECT_TRUE on the comparison keeps a failure from printing both files in full.
  EXPECT_TRUE(slurp(clean) == slurp(refused)) << "a refused row changed the file";
  EXPECT_EQ(jet_test::check_structure(refused), std::vector<std::string>{});
  EXPECT_EQ(jet_test::check_readers(refused), std::vector<std::string>{});
  // Reads the file back through jet::reader rather than the engine that wrote it: there must be
  // two rows, and the second one's name is "Cid".
  auto rows = jet::reader::open(refused)->rows("people");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][1].get().as_bytes(), "Cid");
}

TEST_P(JetRefusals, UniqueIndexTakesManyNulls) {
  jet::engine eng(GetParam());
  // Uses an in-memory page store sized to the format's page size; no file is needed because only
  // the record count is checked.
  auto db = eng.create_database(
      std::make_unique<jet::memory_page_store>(jet::format_of(GetParam()).page_size));
  db->table_defs().append(people(*db));
  auto rs = db->open_recordset("people");
  add_person(*rs, 1, nullptr, 1);
  // Both names are Null, and the unique index on name accepts the second one, so record_count is
  // 2.
  add_person(*rs, 2, nullptr, 2);  // several Null names in a unique index
  EXPECT_EQ(rs->record_count(), 2);
}

// Like refusal, but only the number is checked, not the description.
struct definition_refusal {
  const char* label;
  int number;
  std::function<void(jet::database&)> act;
};

std::vector<definition_refusal> definition_refusals(file_format f) {
  // Builds, without appending, a table with the given name and long-integer fields f0, f1, and so
  // on; zero fields gives an empty definition. Each case lambda captures it by copy.
  auto table = [](jet::database& db, const std::string& name, int fields) {
    auto td = db.create_table_def(name);
    for (int i = 0; i < fields; ++i)
      td->fields().append(td->create_field("f" + std::to_string(i), data_type::long_integer));
    return td;
  };
  std::vector<definition_refusal> v = {
      {"name with a full stop", 3125,
       [=](jet::database& db) { db.table_defs().append(table(db, "a.b", 1)); }},
      {"name with a bracket", 3125,
       [=](jet::database& db) { db.table_defs().append(table(db, "a[b", 1)); }},
      {"empty name", 3125, [=](jet::database& db) { db.table_defs().append(table(db, "", 1)); }},
      {"leading space", 3125,
       [=](jet::database& db) { db.table_defs().append(table(db, " a", 1)); }},
      {"control character", 3125,
       [=](jet::database& db) { db.table_defs().append(table(db, "a\tb", 1)); }},
      {"65 characters", 3125,
       [=](jet::database& db) { db.table_defs().append(table(db, std::string(65, 'n'), 1)); }},
      {"table exists", 3010,
       [=](jet::database& db) {
         // The first append succeeds. Names compare without case, so "TWICE" is refused with 3010,
         // while Twice stays in the file.
         db.table_defs().append(table(db, "Twice", 1));
         db.table_defs().append(table(db, "TWICE", 1));
       }},
      // Jet compares names by their General sort keys: ß sorts as ss.
      {"same sort key", 3010,
       [=](jet::database& db) {
         db.table_defs().append(table(db,
                                      "Stra\xc3\x9f"
                                      "e",
                                      1));
         db.table_defs().append(table(db, "STRASSE", 1));
       }},
      {"system table name", 3010,
       [=](jet::database& db) { db.table_defs().append(table(db, "msysobjects", 1)); }},
      {"no fields", 3264, [=](jet::database& db) { db.table_defs().append(table(db, "t", 0)); }},
      {"256 fields", 3190, [=](jet::database& db) { db.table_defs().append(table(db, "t", 256)); }},
      {"field twice", 3191,
       [=](jet::database& db) {
         // "F0" matches the existing "f0" except for case, so fields().append refuses it with 3191
         // before the table is ever appended.
         auto td = table(db, "t", 1);
         td->fields().append(td->create_field("F0", data_type::text, 5));
       }},
      {"field name with a bang", 3125,
       [=](jet::database& db) {
         auto td = db.create_table_def("t");
         td->fields().append(td->create_field("a!b", data_type::text, 5));
         db.table_defs().append(td);
       }},
      {"text of 256 characters", 3377,
       [=](jet::database& db) {
         auto td = db.create_table_def("t");
         // A text field of 256 is refused with 3377; the people table shows shorter lengths are
         // taken.
         td->fields().append(td->create_field("a", data_type::text, 256));
         db.table_defs().append(td);
       }},
      {"33 indexes", 3626,
       [=](jet::database& db) {
         // 33 indexes, each on its own field, so the table needs 33 fields.
         auto td = table(db, "t", 33);
         for (int i = 0; i < 33; ++i) {
           auto ix = td->create_index("i" + std::to_string(i));
           ix->fields().append(ix->create_field("f" + std::to_string(i)));
           td->indexes().append(ix);
         }
         db.table_defs().append(td);
       }},
      {"index of 11 fields", 3190,
       [=](jet::database& db) {
         // An index of eleven fields gets 3190, the same number used for a table of 256 fields.
         auto td = table(db, "t", 11);
         auto ix = td->create_index("wide");
         for (int i = 0; i < 11; ++i)
           ix->fields().append(ix->create_field("f" + std::to_string(i)));
         td->indexes().append(ix);
         db.table_defs().append(td);
       }},
      {"two primary keys", 3283,
       [=](jet::database& db) {
         // The second index marked primary is refused at indexes().append with 3283; the table is
         // never appended.
         auto td = table(db, "t", 2);
         for (int i = 0; i < 2; ++i) {
           auto ix = td->create_index("pk" + std::to_string(i));
           ix->fields().append(ix->create_field("f" + std::to_string(i)));
           ix->set_primary(true);
           td->indexes().append(ix);
         }
       }},
      {"index on a missing field", 3265,
       [=](jet::database& db) {
         auto td = table(db, "t", 1);
         auto ix = td->create_index("i");
         // "nope" is not a field of t; the refusal is 3265, the same number as an unknown field in
         // a recordset.
         ix->fields().append(ix->create_field("nope"));
         td->indexes().append(ix);
         db.table_defs().append(td);
       }},
      {"index without fields", 3264,
       [=](jet::database& db) {
         auto td = table(db, "t", 1);
         // An index with no fields is refused with 3264, as a table with no fields is.
         td->indexes().append(td->create_index("i"));
       }},
      {"index on an OLE field", 3259,
       [=](jet::database& db) {
         auto td = db.create_table_def("t");
         // A long_binary field cannot be indexed, so the index on it is refused with 3259.
         td->fields().append(td->create_field("o", data_type::long_binary));
         auto ix = td->create_index("i");
         ix->fields().append(ix->create_field("o"));
         td->indexes().append(ix);
         db.table_defs().append(td);
       }},
  };
  // Listed only for Jet 3, where such a name is refused with 3125 like the other bad names.
  if (f == file_format::jet3)
    v.push_back({"name outside code page 1252", 3125,
                 [=](jet::database& db) { db.table_defs().append(table(db, "\xce\xa9", 1)); }});
  return v;
}

TEST_P(JetRefusals, DefinitionsJetRefuses) {
  for (const auto& r : definition_refusals(GetParam())) {
    SCOPED_TRACE(r.label);
    // Uses one file per case, named after its label, so a definition refused or left behind by one
    // case cannot affect another.
    auto path = dir_.file(std::string(r.label) + ".mdb");
    jet::engine eng(GetParam());
    auto db = eng.create_database(path);
    try {
      r.act(*db);
      ADD_FAILURE() << "not refused";
    } catch (const jet::error& e) {
      EXPECT_EQ(e.number(), r.number) << e.description();
      // Item 0 of the engine's errors must carry the same number as the exception.
      EXPECT_EQ(eng.errors().item(0).number, r.number);
    }
    // The file is closed and checked even after a refusal: whatever was appended before it, as in
    // the two 3010 cases with a first table, must still give a consistent file.
    db->close();
    EXPECT_EQ(jet_test::check_structure(path), std::vector<std::string>{});
    EXPECT_EQ(jet_test::check_readers(path), std::vector<std::string>{});
  }
}

TEST_P(JetRefusals, FileSizeLimit) {
  // The limit lowered to 1 MB: rows are refused once the next one would pass
  // it, and the file stays whole and readable, with every row accepted.
  auto path = dir_.file("limit.mdb");
  jet::engine eng(GetParam());
  // 1 << 20 is 1,048,576 bytes. At 10,000 bytes of blob per row, at most about 104 rows fit even
  // with no overhead, far fewer than the 1000 tried.
  eng.set_max_file_size(1 << 20);
  int accepted = 0;
  {
    // The inner scope closes the database before the file's size and rows are read.
    auto db = eng.create_database(path);
    auto td = db->create_table_def("t");
    td->fields().append(td->create_field("id", data_type::long_integer));
    td->fields().append(td->create_field("blob", data_type::long_binary));
    auto pk = td->create_index("PrimaryKey");
    pk->fields().append(pk->create_field("id"));
    pk->set_primary(true);
    td->indexes().append(pk);
    db->table_defs().append(td);
    auto rs = db->open_recordset("t");
    std::string blob(10000, 'b');
    // The loop stops at the first refusal, which must be 3001; accepted counts only the rows whose
    // update returned.
    for (int i = 0; i < 1000; ++i) {
      try {
        rs->add_new();
        rs->set_collect("id", value::integer(i));
        rs->set_collect("blob", value::binary(blob));
        rs->update();
        ++accepted;
      } catch (const jet::error& e) {
        EXPECT_EQ(e.number(), 3001);
        break;
      }
    }
    rs->close();
    // A definition that no longer fits is refused whole.
    auto more = db->create_table_def("more");
    // Ten fields, each with its own index, so the definition needs more room than is left.
    for (int i = 0; i < 10; ++i) {
      more->fields().append(more->create_field("f" + std::to_string(i), data_type::long_integer));
      auto ix = more->create_index("i" + std::to_string(i));
      ix->fields().append(ix->create_field("f" + std::to_string(i)));
      more->indexes().append(ix);
    }
    try {
      db->table_defs().append(more);
      ADD_FAILURE() << "a table past the size limit was created";
    } catch (const jet::error& e) {
      EXPECT_EQ(e.number(), 3001);
    }
    // Only t remains, so the refused table left no entry.
    EXPECT_EQ(db->table_defs().count(), 1u);
    db->close();
  }
  // These bounds sit around the roughly 104 rows that 10,000-byte blobs allow in 1 MB, leaving
  // room for other pages and per-record overhead.
  EXPECT_GT(accepted, 50);
  EXPECT_LT(accepted, 110);
  // The limit must hold for the size on disk as well.
  EXPECT_LE(std::filesystem::file_size(path), 1u << 20);
  EXPECT_EQ(jet_test::check_structure(path), std::vector<std::string>{});
  EXPECT_EQ(jet_test::check_readers(path), std::vector<std::string>{});
  // Every accepted row, and no refused one, is in the file.
  EXPECT_EQ(jet::reader::open(path)->rows("t").size(), static_cast<std::size_t>(accepted));
}

TEST_P(JetRefusals, RecordTooLarge) {
  // Jet refuses the assignment that makes the record too large (3047); the
  // caller may store that field empty and go on, as the Access driver does.
  auto path = dir_.file("large.mdb");
  const bool jet4 = GetParam() == file_format::jet4;
  // 255 characters that Jet 4 cannot compress (two bytes each) or 255 bytes.
  std::string long_text;
  // In Jet 4 this gives 255 two-byte characters (510 bytes per field); in Jet 3, 255 one-byte
  // characters.
  for (int i = 0; i < 255; ++i)
    long_text += jet4 ? "\xce\xa9" : "w";
  int refused_at = -1;
  {
    jet::engine eng(GetParam());
    auto db = eng.create_database(path);
    auto td = db->create_table_def("t");
    for (int i = 0; i < 10; ++i) {
      auto f = td->create_field("c" + std::to_string(i), data_type::text, 255);
      // Zero-length must be allowed, or the empty text stored after each refusal would itself be
      // refused with 3315, as it is in people.
      f->set_allow_zero_length(true);
      td->fields().append(f);
    }
    db->table_defs().append(td);
    auto rs = db->open_recordset("t");
    rs->add_new();
    for (int i = 0; i < 10; ++i) {
      try {
        // Sets by column index. Columns 7 to 9 are each refused, because the record already holds
        // seven full texts.
        rs->set_collect(static_cast<std::size_t>(i), value::text(long_text));
      } catch (const jet::error& e) {
        EXPECT_EQ(e.number(), 3047);
        EXPECT_EQ(e.description(), "Record is too large.");
        // Keeps only the first refused column; later refusals check just the number and text.
        if (refused_at < 0)
          refused_at = i;
        // Stores an empty text in the refused column and goes on with the same new row.
        rs->set_collect(static_cast<std::size_t>(i), value::text(""));
      }
    }
    // The row is saved with columns 0 to 6 full and 7 to 9 empty.
    rs->update();
    rs->close();
    db->close();
  }
  // Jet 4 fits 7 × 510 = 3570 bytes but not 8 × 510 = 4080; Jet 3 fits 7 × 255 = 1785 but not 8 ×
  // 255 = 2040.
  EXPECT_EQ(refused_at, 7);  // 7 x 510 (Jet 4) or 7 x 255 (Jet 3) bytes fit, 8 do not
  auto rows = jet::reader::open(path)->rows("t");
  ASSERT_EQ(rows.size(), 1u);
  // Column 6, the last one accepted, is stored whole, and column 7 holds the empty text.
  EXPECT_EQ(rows[0][6].get().as_bytes(), long_text);
  EXPECT_EQ(rows[0][7].get().as_bytes(), "");
  EXPECT_EQ(jet_test::check_structure(path), std::vector<std::string>{});
  EXPECT_EQ(jet_test::check_readers(path), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(BothFormats, JetRefusals,
                         ::testing::Values(file_format::jet3, file_format::jet4),
                         [](const auto& info) {
                           // Names the two instances Jet3 and Jet4 in the test names.
                           return info.param == file_format::jet3 ? "Jet3" : "Jet4";
                         });

}  // namespace
