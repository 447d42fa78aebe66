// Relationships: Relations.Append writes MSysRelationships rows, the catalog
// entry with its rights and, with referential integrity, the foreign-key
// indexes of both tables laid out as Access lays them out; Jet's refusals.
#include <gtest/gtest.h>

#include <algorithm>

#include "jet/database.h"
#include "jet/reader.h"
#include "readers.h"
#include "structure.h"

namespace {

using jet::data_type;
using jet::file_format;
using jet::value;

// Creates and appends a table in one go. Text fields get size 50 and the others 0; the primary key
// takes key in the order given, and a non-empty indexed adds a plain index named For_ plus that
// field.
void add_table(jet::database& db, const std::string& name,
               const std::vector<std::pair<std::string, data_type>>& fields,
               const std::vector<std::string>& key, const std::string& indexed = {}) {
  auto td = db.create_table_def(name);
  for (const auto& [n, t] : fields)
    td->fields().append(td->create_field(n, t, t == data_type::text ? 50 : 0));
  auto pk = td->create_index("PrimaryKey");
  for (const auto& k : key)
    pk->fields().append(pk->create_field(k));
  pk->set_primary(true);
  td->indexes().append(pk);
  if (!indexed.empty()) {
    auto ix = td->create_index("For_" + indexed);
    ix->fields().append(ix->create_field(indexed));
    td->indexes().append(ix);
  }
  db.table_defs().append(td);
}

void add_rows(jet::database& db, const std::string& table,
              const std::vector<std::vector<std::optional<int>>>& rows) {
  // Values go in by column position, so each row lists them in field order. nullopt stores Null,
  // and a short row leaves the remaining fields unset.
  auto rs = db.open_recordset(table, jet::db_open_dynaset, jet::db_append_only);
  for (const auto& row : rows) {
    rs->add_new();
    for (std::size_t i = 0; i < row.size(); ++i)
      rs->set_collect(i, row[i] ? value::integer(*row[i]) : value::null());
    rs->update();
  }
  rs->close();
}

void relate(jet::database& db, const std::string& name, const std::string& table,
            const std::string& foreign_table,
            const std::vector<std::pair<std::string, std::string>>& fields, long attributes,
            const std::string& made_index = {}) {
  // Each pair names a field of table, the referenced side, and its match in foreign_table. Any
  // refusal is thrown by the final relations().append.
  auto rel = db.create_relation(name, table, foreign_table, attributes);
  rel->set_foreign_index(made_index);
  for (const auto& [f, foreign] : fields) {
    auto fld = rel->create_field(f);
    fld->set_foreign_name(foreign);
    rel->fields().append(fld);
  }
  db.relations().append(rel);
}

// The shape of the fixtures Access made: Table1 refers to Table2 (cascade
// delete) and Table3 (cascade update); and a self-reference, a composite key
// and one relationship without integrity.
void build(jet::database& db) {
  // The data serves Refusals. Table1.otherfk3 is 9 in every row, matching no id in Table2 (1 to 3)
  // or Table3 (1 to 4), while otherfk1 and otherfk2 hold only existing ids or Null. Booking's (sa,
  // sb) pairs (1, 2) and (2, 1) exist in Slot, and its third row has a Null sb.
  const auto L = data_type::long_integer;
  add_table(db, "Table2", {{"id", L}, {"data", data_type::text}}, {"id"});
  add_table(db, "Table3", {{"id", L}, {"data", data_type::text}}, {"id"});
  add_table(db, "Table1", {{"id", L}, {"otherfk1", L}, {"otherfk2", L}, {"otherfk3", L}}, {"id"},
            "otherfk1");
  add_table(db, "Staff", {{"id", L}, {"manager", L}}, {"id"});
  add_table(db, "Slot", {{"a", L}, {"b", L}}, {"a", "b"});
  add_table(db, "Booking", {{"id", L}, {"sb", L}, {"sa", L}}, {"id"});
  add_rows(db, "Table2", {{1}, {2}, {3}});
  add_rows(db, "Table3", {{1}, {2}, {3}, {4}});
  add_rows(db, "Table1", {{1, 1, 4, 9}, {2, 2, 3, 9}, {3, 3, std::nullopt, 9}, {4, 1, 1, 9}});
  add_rows(db, "Staff", {{1, std::nullopt}, {2, 1}, {3, 1}, {4, 2}});
  add_rows(db, "Slot", {{1, 1}, {1, 2}, {2, 1}});
  add_rows(db, "Booking", {{1, 2, 1}, {2, 1, 2}, {3, std::nullopt, 5}});
  // The index made for it becomes its hidden foreign-key index.
  relate(db, "Table2Table1", "Table2", "Table1", {{"id", "otherfk1"}},
         jet::db_relation_delete_cascade, "For_otherfk1");
  relate(db, "Table3Table1", "Table3", "Table1", {{"id", "otherfk2"}},
         jet::db_relation_update_cascade);
  // Staff refers to itself: manager points at id, and the top manager is Null.
  relate(db, "StaffStaff", "Staff", "Staff", {{"id", "manager"}}, 0);
  // The pairs in another order than the key's: the foreign-key index
  // follows the key.
  relate(db, "SlotBooking", "Slot", "Booking", {{"b", "sb"}, {"a", "sa"}}, 0);
  // dont_enforce gives no integrity and so no foreign-key indexes; otherfk3 holding 9 is accepted.
  relate(db, "Table3Table1_loose", "Table3", "Table1", {{"id", "otherfk3"}},
         jet::db_relation_dont_enforce);
}

// One expected foreign-key logical index: the table holding it, its name, its role (1 on the
// referenced side, 2 on the referring one), the table on the other side, and the two cascade
// flags.
struct logical_expect {
  std::string table, index;
  std::uint8_t role;
  std::string other_table;
  std::uint8_t on_update, on_delete;
};

TEST(JetRelationship, WrittenAsAccessWritesThem) {
  for (file_format f : {file_format::jet3, file_format::jet4}) {
    SCOPED_TRACE(f == file_format::jet3 ? "jet3" : "jet4");
    jet_test::scratch_dir dir;
    const auto path = dir.file("rel.mdb");
    {
      jet::engine eng(f);
      auto db = eng.create_database(path);
      build(*db);
      // Five relations in all; SlotBooking counts once even though it has two pairs.
      EXPECT_EQ(db->relations().count(), 5u);
      db->close();
    }
    EXPECT_EQ(jet_test::check_structure(path), std::vector<std::string>{});
    auto r = jet::reader::open(path);
    // One MSysRelationships row per column pair, in the key's order.
    std::vector<std::string> rows;
    // Joins each row's values with |, writing texts as bytes and the others as integers.
    for (const auto& v : r->rows("MSysRelationships")) {
      std::string line;
      for (const auto& x : v)
        line += (line.empty() ? "" : "|") + (x.get().kind() == jet::value_kind::text
                                                 ? std::string(x.get().as_bytes())
                                                 : std::to_string(x.get().as_int()));
      rows.push_back(line);
    }
    // The second value is the attributes given to relate: 4096 for delete cascade, 256 for update
    // cascade, 2 for dont_enforce. The third is 2 only for SlotBooking, whose two rows are
    // numbered 0 and 1 in Slot's key order, a before b, even though relate got b first.
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "Table2Table1|4096|1|0|Table1|otherfk1|Table2|id",
                        "Table3Table1|256|1|0|Table1|otherfk2|Table3|id",
                        "StaffStaff|0|1|0|Staff|manager|Staff|id",
                        "SlotBooking|0|2|0|Booking|sa|Slot|a",
                        "SlotBooking|0|2|1|Booking|sb|Slot|b",
                        "Table3Table1_loose|2|1|0|Table1|otherfk3|Table3|id",
                    }));
    // Catalog rows under Relationships, with the next ids of objects that
    // are not tables, and their rights.
    std::vector<std::int32_t> ids;
    for (const auto& e : r->catalog())
      if (e.parent == 0x0F000003) {
        EXPECT_EQ(e.type, 8);
        EXPECT_EQ(e.flags, 0u);
        ids.push_back(e.id);
      }
    ASSERT_EQ(ids.size(), 5u);
    // The ids run up from 0x80000000 in append order, one per relationship.
    for (std::size_t i = 0; i < ids.size(); ++i)
      EXPECT_EQ(static_cast<std::uint32_t>(ids[i]), 0x80000000u + i);
    std::size_t aces = 0;
    for (const auto& v : r->rows("MSysACEs"))
      if (std::find(ids.begin(), ids.end(), v[0].get().as_int()) != ids.end()) {
        ++aces;
        EXPECT_TRUE(v[2].get().as_int() == 0x000F00FE || v[2].get().as_int() == 0x000FFFFF);
      }
    // Ten entries for the five relationships, each granting one of the two rights masks checked
    // above.
    EXPECT_EQ(aces, 10u);
    // The foreign-key indexes: each side points at the other's index and
    // table page, with the cascades; the loose relationship has none.
    auto page = [&](const std::string& t) {
      // The low 24 bits of a table's catalog id give the page that table_definition reads.
      return static_cast<std::uint32_t>(r->find_table(t).id) & 0x00FFFFFF;
    };
    // Each relationship with integrity gives two entries: one named after it on the referring
    // table, and one named .rB on the referenced table. For StaffStaff both land on Staff; the
    // loose one has none.
    const std::vector<logical_expect> expect = {
        {"Table1", "Table2Table1", 2, "Table2", 0, 1}, {"Table2", ".rB", 1, "Table1", 0, 1},
        {"Table1", "Table3Table1", 2, "Table3", 1, 0}, {"Table3", ".rB", 1, "Table1", 1, 0},
        {"Staff", "StaffStaff", 2, "Staff", 0, 0},     {"Staff", ".rB", 1, "Staff", 0, 0},
        {"Booking", "SlotBooking", 2, "Slot", 0, 0},   {"Slot", ".rB", 1, "Booking", 0, 0},
    };
    for (const auto& x : expect) {
      SCOPED_TRACE(x.table + "." + x.index);
      const auto t = r->table_definition(page(x.table));
      const auto other = r->table_definition(page(x.other_table));
      const jet::logical_index_shape* l = nullptr;
      for (const auto& li : t.shape.logical_indexes)
        if (li.name == x.index)
          l = &li;
      ASSERT_NE(l, nullptr);
      EXPECT_EQ(l->kind, jet::logical_foreign_key);
      EXPECT_EQ(l->fk_role, x.role);
      EXPECT_EQ(l->fk_other_table, page(x.other_table));
      EXPECT_EQ(l->cascade_update, x.on_update);
      EXPECT_EQ(l->cascade_delete, x.on_delete);
      // The index it names on the other side points back.
      const jet::logical_index_shape* back = nullptr;
      for (const auto& li : other.shape.logical_indexes)
        if (li.number == l->fk_other_index)
          back = &li;
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(back->fk_other_index, l->number);
      // Roles pair up 1 with 2, so 3 - role is the role of the index that points back.
      EXPECT_EQ(back->fk_role, 3 - x.role);
      // The referenced side shares its primary key's real index.
      const auto& ri = t.shape.real_indexes.at(l->real_index);
      // Only the referenced side's real index is unique.
      EXPECT_EQ((ri.flags & jet::idx_unique) != 0, x.role == 1);
    }
    const auto t1 = r->table_definition(page("Table1"));
    // PrimaryKey, Table2Table1 (built on For_otherfk1, which was passed as made_index, so it adds
    // no extra entry) and Table3Table1; the loose relation adds none.
    EXPECT_EQ(t1.shape.logical_indexes.size(), 3u);  // PrimaryKey and two foreign keys
    const auto booking = r->table_definition(page("Booking"));
    // The id key plus one two-column index for SlotBooking.
    ASSERT_EQ(booking.shape.real_indexes.size(), 2u);
    // (sa, sb): the order of Slot's key.
    EXPECT_EQ(booking.shape.real_indexes[1].columns.size(), 2u);
    // Column 2 is sa (id 0, sb 1, sa 2), so the index starts with the field that matches a, the
    // first field of Slot's key.
    EXPECT_EQ(booking.shape.real_indexes[1].columns[0].column, 2);
    // The external tools run only when the tools directory is set; everything above is asserted
    // either way.
    if (jet_test::tools_dir()) {
      EXPECT_EQ(jet_test::check_readers(path), std::vector<std::string>{});
      // The MySQL schema must carry a FOREIGN KEY clause for each single-field enforced relation;
      // SlotBooking and the loose one are not checked.
      const auto schema = jet_test::run({"mdb-schema", "--relations", path.string(), "mysql"}).out;
      for (const char* fk : {"FOREIGN KEY (`otherfk1`) REFERENCES `Table2`(`id`) ON DELETE CASCADE",
                             "FOREIGN KEY (`otherfk2`) REFERENCES `Table3`(`id`) ON UPDATE CASCADE",
                             "FOREIGN KEY (`manager`) REFERENCES `Staff`(`id`)"})
        EXPECT_NE(schema.find(fk), std::string::npos) << fk << "\n" << schema;
    }
  }
}

// The relationships a table takes part in, read from the file (also those
// Access wrote): what a table that is deleted takes with it.
TEST(JetRelationship, ReadBackForATable) {
  // One line per relation: its name, its attributes and both tables, then each pair as
  // field=foreign field.
  auto listed = [](jet::database& db, const std::string& table) {
    std::vector<std::string> out;
    for (const auto& rel : db.relations_of(table)) {
      std::string line = rel->name() + "|" + std::to_string(rel->attributes()) + "|" +
                         rel->table() + "|" + rel->foreign_table();
      for (std::size_t i = 0; i < rel->fields().count(); ++i)
        line += "|" + rel->fields().item(i).name() + "=" + rel->fields().item(i).foreign_name();
      out.push_back(line);
    }
    return out;
  };
  jet_test::scratch_dir dir;
  const auto path = dir.file("rel.mdb");
  {
    jet::engine eng(file_format::jet4);
    auto db = eng.create_database(path);
    build(*db);
    db->close();
  }
  // A new engine reopens the closed file, so the relations listed come from what was written.
  jet::engine eng(file_format::jet4);
  auto db = eng.open_database(path);
  // The lookup ignores case: "table3" finds both Table3 relations, spelled as stored, with
  // Table3Table1 before the loose one.
  EXPECT_EQ(listed(*db, "table3"),
            (std::vector<std::string>{"Table3Table1|256|Table3|Table1|id=otherfk2",
                                      "Table3Table1_loose|2|Table3|Table1|id=otherfk3"}));
  // The pairs come back in Slot's key order, a=sa before b=sb, even though they were appended b
  // first.
  EXPECT_EQ(listed(*db, "Booking"),
            (std::vector<std::string>{"SlotBooking|0|Slot|Booking|a=sa|b=sb"}));
  EXPECT_EQ(listed(*db, "Staff"),
            (std::vector<std::string>{"StaffStaff|0|Staff|Staff|id=manager"}));
  // Read-only: a relation read back is not appended again.
  auto read = db->relations_of("Table2");
  ASSERT_EQ(read.size(), 1u);
  // Appending a relation that was read back throws jet::error.
  EXPECT_THROW(db->relations().append(read[0]), jet::error);
  // Deleting Table1 takes its three; the others stay.
  db->table_defs().remove("Table1");
  EXPECT_EQ(listed(*db, "Table1"), std::vector<std::string>{});
  EXPECT_EQ(listed(*db, "Table3"), std::vector<std::string>{});
  EXPECT_EQ(listed(*db, "Slot").size(), 1u);
  db->close();
  // The file must still pass the structure check after the removal.
  EXPECT_EQ(jet_test::check_structure(path), std::vector<std::string>{});

  // What Access itself wrote.
  for (const char* name : {"jet3-index-relationships.mdb", "jet4-index-relationships.mdb"}) {
    SCOPED_TRACE(name);
    const auto fixture = jet_test::access_fixture(name);
    // A fixture that is not found is skipped, not failed.
    if (!fixture)
      continue;
    jet::engine reader_engine(file_format::jet4);
    auto made = reader_engine.open_database(*fixture, false, true);
    std::vector<std::string> both = listed(*made, "Table1");
    // Sorted, because the order in which the file lists them is not what is checked.
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, (std::vector<std::string>{"Table2Table1|4096|Table2|Table1|id=otherfk1",
                                              "Table3Table1|256|Table3|Table1|id=otherfk2"}));
  }
}

TEST(JetRelationship, Refusals) {
  // Each case names the relation's two tables, its pairs and attributes, and the number expected
  // at item 0 of the engine's errors.
  struct refusal {
    const char* what;
    std::string table, foreign_table;
    std::vector<std::pair<std::string, std::string>> fields;
    long attributes;
    int number;
  };
  const std::vector<refusal> cases = {
      {"orphan rows", "Table2", "Table1", {{"id", "otherfk3"}}, 0, 3201},
      {"no unique index", "Table1", "Table2", {{"otherfk3", "id"}}, 0, 3173},
      {"types differ", "Table2", "Table1", {{"data", "otherfk1"}}, 0, 3368},
      {"cascade without integrity",
       "Table2",
       "Table1",
       {{"id", "otherfk1"}},
       jet::db_relation_dont_enforce | jet::db_relation_delete_cascade,
       3001},
      {"cascade to null in Access 97",
       "Table2",
       "Table1",
       {{"id", "otherfk1"}},
       jet::db_relation_cascade_null,
       3001},
      {"no such field", "Table2", "Table1", {{"id", "nope"}}, 0, 3265},
      {"no such table", "Nope", "Table1", {{"id", "otherfk1"}}, 0, 3078},
      {"no fields", "Table2", "Table1", {}, 0, 3264},
      {"name taken", "Table2", "Table1", {{"id", "otherfk1"}}, 0, 3012},
  };
  // The format is Jet 3, which is what the "Access 97" cascade_null case relies on; the database
  // is kept in memory.
  jet::engine eng(file_format::jet3);
  auto db = eng.create_database(
      std::make_unique<jet::memory_page_store>(jet::format_of(file_format::jet3).page_size));
  build(*db);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the 3012 case reuses an existing name. The rest share "Refused", which works only
    // because no refused relation is written.
    const std::string name = c.number == 3012 ? "Table2Table1" : "Refused";
    EXPECT_THROW(relate(*db, name, c.table, c.foreign_table, c.fields, c.attributes), jet::error);
    EXPECT_EQ(eng.errors().item(0).number, c.number);
  }
  // Nothing of the refused ones was written; the orphans' relationship can
  // still be written without integrity, and Null keys are not orphans.
  EXPECT_EQ(db->relations().count(), 5u);
  // The pair refused with 3201 as orphans is accepted once dont_enforce is set.
  relate(*db, "Loose", "Table2", "Table1", {{"id", "otherfk3"}}, jet::db_relation_dont_enforce);
  // Must not throw after the refusals and the loose append.
  db->flush();
}

}  // namespace
