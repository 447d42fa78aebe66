// Databases that Access made (the fixtures of QM_SHARED_DIR, worked on as
// copies): opened, listed and described, rows appended to every table, a
// table added and one deleted; then mdbtools and mdb-reader must find every
// table that should be there with exactly the rows expected, and nothing
// else changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "jet/database.h"
#include "jet/reader.h"
#include "readers.h"
#include "structure.h"

namespace {

namespace fs = std::filesystem;
using jet::data_type;
using jet::value;

fs::path fixture_dir() {
  const char* shared = std::getenv("QM_SHARED_DIR");
  return shared ? fs::path(shared) / "fixtures/mdb" : fs::path();
}

std::vector<std::string> fixture_names() {
  std::vector<std::string> names;
  std::error_code ec;
  const fs::path dir = fixture_dir();
  if (!dir.empty() && fs::is_directory(dir, ec))
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".mdb")
        names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  if (names.empty())
    names.push_back("jet4-index-relationships.mdb");  // reported as skipped
  return names;
}

// A value as text, to compare rows read at different times.
std::string show(const jet::owned_value& v) {
  const value& x = v.get();
  switch (x.kind()) {
    case jet::value_kind::null:
      return "null";
    case jet::value_kind::boolean:
      return x.as_bool() ? "true" : "false";
    case jet::value_kind::integer:
    case jet::value_kind::currency:
      return std::to_string(x.as_int());
    case jet::value_kind::real:
    case jet::value_kind::date: {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.17g", x.as_double());
      return buf;
    }
    case jet::value_kind::text:
      return "'" + std::string(x.as_bytes()) + "'";
    case jet::value_kind::binary: {
      std::string out = "0x";
      for (unsigned char c : x.as_bytes()) {
        char b[3];
        std::snprintf(b, sizeof b, "%02X", c);
        out += b;
      }
      return out;
    }
  }
  return "?";
}

using table_rows = std::vector<std::string>;  // one line per row

table_rows rows_of(jet::reader& r, const std::string& table) {
  table_rows out;
  for (const auto& row : r.rows(table)) {
    std::string line;
    for (const auto& v : row)
      line += show(v) + "|";
    out.push_back(line);
  }
  return out;
}

// Every user table of a file with its rows.
std::map<std::string, table_rows> snapshot(const fs::path& file) {
  auto r = jet::reader::open(file);
  std::map<std::string, table_rows> out;
  for (const auto& name : r->table_names())
    out[name] = rows_of(*r, name);
  return out;
}

bool is_unique_column(const jet::table_def& td, const std::string& field) {
  auto& ixs = const_cast<jet::table_def&>(td).indexes();
  for (std::size_t i = 0; i < ixs.count(); ++i) {
    auto& ix = ixs.item(i);
    if (!ix.unique())
      continue;
    for (std::size_t k = 0; k < ix.fields().count(); ++k)
      if (jet::names_equal(ix.fields().item(k).name(), field))
        return true;
  }
  return false;
}

// The value of field `f` in appended row `i`: fields of unique indexes get
// values no row has; other fields copy a row already there (so that foreign
// keys stay valid) or, in an empty table, a value of their type.
std::optional<jet::owned_value> make_value(jet::table_def& td, jet::field& f, int i,
                                           const std::vector<std::vector<jet::owned_value>>& old,
                                           std::size_t ordinal, bool jet4) {
  if (f.attributes() & jet::db_auto_incr_field)
    return std::nullopt;  // the AutoNumber comes from the table
  const bool unique = is_unique_column(td, f.name());
  if (!unique && !old.empty())
    return old[static_cast<std::size_t>(i) % old.size()][ordinal];
  const int n = 900000 + i;
  switch (f.type()) {
    case data_type::boolean:
      return jet::owned_value(value::boolean(i % 2 == 0));
    case data_type::byte:
      return jet::owned_value(value::integer(200 + i % 50));
    case data_type::integer:
      return jet::owned_value(value::integer(20000 + i));
    case data_type::long_integer:
      return jet::owned_value(value::integer(n));
    case data_type::currency:
      return jet::owned_value(value::currency_scaled(std::int64_t{n} * 10000 + 5));
    case data_type::single:
    case data_type::double_:
      return jet::owned_value(value::real(n + 0.5));
    case data_type::date_time:
      return jet::owned_value(value::date(jet::to_jet_date(2031, 1, 1, 12, 30) + i));
    case data_type::text: {
      std::string t = "qm" + std::to_string(i) + (jet4 ? " \xc3\xa9t\xc3\xa9" : " caf\xc3\xa9");
      if (static_cast<long>(t.size()) > f.size())
        t = ("q" + std::to_string(i)).substr(0, static_cast<std::size_t>(f.size()));
      return jet::owned_value(value::text(t));
    }
    case data_type::memo:
      // Every third value is long enough for LVAL pages of its own.
      return jet::owned_value(value::text(i % 3 == 0
                                              ? std::string(6000, static_cast<char>('a' + i % 26))
                                              : "memo " + std::to_string(i)));
    case data_type::long_binary:
      return jet::owned_value(value::binary(std::string(i % 3 == 0 ? 9000 : 20, 'x')));
    case data_type::binary:
      return jet::owned_value(value::binary(std::string(4, static_cast<char>(i))));
    case data_type::guid: {
      std::string g(16, '\0');
      g[0] = static_cast<char>(i);
      g[1] = static_cast<char>(i >> 8);
      g[15] = '\x51';
      return jet::owned_value(value::binary(g));
    }
    default:
      return std::nullopt;
  }
}

constexpr int k_append_rows = 40;

struct fixture_work {
  fs::path file;
  std::map<std::string, table_rows> before;
  std::map<std::string, std::vector<std::string>> baseline_structure;
};

class AccessFixture : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    source_ = fixture_dir() / GetParam();
    if (!fs::exists(source_))
      GTEST_SKIP() << "fixture not found (QM_SHARED_DIR): " << source_;
    file_ = dir_.file(GetParam());
    fs::copy_file(source_, file_);
    fs::permissions(file_, fs::perms::owner_read | fs::perms::owner_write);
  }
  bool jet4() const { return jet::engine::file_format_of(file_) == jet::file_format::jet4; }

  // Appends k_append_rows rows to every user table of `file`, with the
  // engine's index memory set to `budget` (0: the default), and notes them
  // in `appended`; with `refusals`, a row repeating the key of a one-column
  // unique index that the table held is tried and must be refused with 3022.
  void append_everywhere(const fs::path& file, std::size_t budget, bool refusals,
                         std::map<std::string, std::size_t>& appended) {
    jet::engine eng(jet::file_format::jet3);
    if (budget)
      eng.set_index_memory(budget);
    auto db = eng.open_database(file);
    auto r = jet::reader::open(source_);
    auto& defs = db->table_defs();
    for (std::size_t t = 0; t < defs.count(); ++t) {
      auto& td = defs.item(t);
      if (td.attributes() &
          (jet::db_system_object | jet::db_attached_table | jet::db_attached_odbc))
        continue;
      SCOPED_TRACE(td.name());
      const auto old = r->rows(td.name());
      auto rs = db->open_recordset(td.name(), jet::db_open_dynaset, jet::db_append_only);
      for (int i = 0; i < k_append_rows; ++i) {
        rs->add_new();
        for (std::size_t k = 0; k < td.fields().count(); ++k) {
          auto v = make_value(td, td.fields().item(k), i, old, k, jet4());
          if (v)
            rs->set_collect(k, v->get());
        }
        ASSERT_NO_THROW(rs->update()) << eng.errors().item(0).description << "\n"
                                      << eng.errors().item(0).detail;
      }
      appended[td.name()] = k_append_rows;
      // A key the table already holds is refused.
      if (refusals && !old.empty()) {
        for (std::size_t x = 0; x < td.indexes().count(); ++x) {
          auto& ix = td.indexes().item(x);
          if (!ix.unique() || ix.fields().count() != 1)
            continue;
          const auto col = td.fields().item(ix.fields().item(0).name()).ordinal_position();
          rs->add_new();
          for (std::size_t k = 0; k < td.fields().count(); ++k) {
            auto v = make_value(td, td.fields().item(k), 7, old, k, jet4());
            if (v)
              rs->set_collect(k, v->get());
          }
          rs->set_collect(static_cast<std::size_t>(col),
                          old.front()[static_cast<std::size_t>(col)].get());
          EXPECT_THROW(rs->update(), jet::error) << ix.name();
          EXPECT_EQ(eng.errors().item(0).number, 3022);
          rs->cancel_update();
          break;
        }
      }
      EXPECT_EQ(td.record_count(), static_cast<long>(old.size() + k_append_rows));
      rs->close();
    }
    db->close();
  }

  fs::path source_, file_;
  jet_test::scratch_dir dir_;
};

TEST_P(AccessFixture, OpensListsAndDescribes) {
  jet::engine eng(jet::file_format::jet4);
  auto db = eng.open_database(file_, false, true);
  EXPECT_TRUE(db->read_only());
  EXPECT_EQ(db->format(), jet4() ? jet::file_format::jet4 : jet::file_format::jet3);
  auto r = jet::reader::open(source_);

  // The user tables are those mdbtools lists; the others are system tables.
  const auto user = jet_test::mdb_tables(source_);
  const auto all = jet_test::mdb_tables(source_, true);
  std::set<std::string> listed_user, listed_all;
  auto& defs = db->table_defs();
  for (std::size_t i = 0; i < defs.count(); ++i) {
    auto& td = defs.item(i);
    listed_all.insert(td.name());
    const bool system = (td.attributes() & jet::db_system_object) == jet::db_system_object;
    if (!system)
      listed_user.insert(td.name());
    EXPECT_EQ(system, std::find(user.begin(), user.end(), td.name()) == user.end()) << td.name();
  }
  EXPECT_EQ(listed_user, std::set<std::string>(user.begin(), user.end()));
  EXPECT_EQ(listed_all, std::set<std::string>(all.begin(), all.end()));

  for (const auto& name : user) {
    SCOPED_TRACE(name);
    auto& td = defs.item(name);
    const auto e = r->find_table(name);
    const auto def = r->table_definition(static_cast<std::uint32_t>(e.id) & 0x00FFFFFF);
    ASSERT_EQ(td.fields().count(), def.shape.columns.size());
    for (std::size_t k = 0; k < def.shape.columns.size(); ++k) {
      const auto& c = def.shape.columns[k];
      auto& f = td.fields().item(k);
      EXPECT_EQ(f.name(), c.name);
      EXPECT_EQ(f.type(), c.type);
      if (c.type == data_type::text) {
        EXPECT_EQ(f.size(), c.size);
      }
      EXPECT_EQ((f.attributes() & jet::db_auto_incr_field) != 0, c.auto_increment);
    }
    // Required as mdbtools reads it from the property blob.
    const auto props = jet_test::mdb_prop(source_, name);
    for (std::size_t k = 0; k < td.fields().count(); ++k) {
      auto& f = td.fields().item(k);
      auto it = props.find(f.name());
      const bool required =
          it != props.end() && it->second.count("Required") &&
          (it->second.at("Required") == "yes" || it->second.at("Required") == "True" ||
           it->second.at("Required") == "1");
      EXPECT_EQ(f.required(), required) << f.name();
    }
    std::size_t primary = 0;
    for (std::size_t k = 0; k < td.indexes().count(); ++k)
      primary += td.indexes().item(k).primary();
    EXPECT_LE(primary, 1u);

    // The recordset reads what the reader reads.
    const auto rows = r->rows(name);
    EXPECT_EQ(td.record_count(), static_cast<long>(rows.size()));
    auto rs = db->open_recordset(name, jet::db_open_dynaset, jet::db_read_only);
    std::size_t n = 0;
    for (; !rs->eof(); rs->move_next(), ++n) {
      ASSERT_LT(n, rows.size());
      for (std::size_t k = 0; k < rs->field_count(); ++k)
        EXPECT_EQ(show(rs->collect(k)), show(rows[n][k])) << "row " << n << " field " << k;
    }
    EXPECT_EQ(n, rows.size());
  }
  // Nothing can change in a database opened read-only.
  if (!user.empty()) {
    auto rs = db->open_recordset(user.front());
    EXPECT_THROW(rs->add_new(), jet::error);
    EXPECT_EQ(eng.errors().item(0).number, 3027);
  }
  EXPECT_THROW(db->table_defs().append(db->create_table_def("X")), jet::error);
  db->close();
  // The file is as it was.
  EXPECT_EQ(fs::file_size(file_), fs::file_size(source_));
  EXPECT_EQ(snapshot(file_), snapshot(source_));
}

TEST_P(AccessFixture, AppendAddAndDelete) {
  if (!jet_test::tools_dir())
    GTEST_SKIP() << "QM_TOOLS_DIR is not set: the readers cannot run";
  const auto before = snapshot(source_);
  const auto structure_before = jet_test::check_structure(source_);

  // Rows appended to every user table.
  std::map<std::string, std::size_t> appended;
  append_everywhere(file_, 0, true, appended);
  {
    auto after = snapshot(file_);
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [name, rows] : before) {
      SCOPED_TRACE(name);
      const auto& now = after[name];
      ASSERT_EQ(now.size(), rows.size() + appended[name]);
      // The rows that were there are there unchanged, the new ones after them.
      EXPECT_TRUE(std::equal(rows.begin(), rows.end(), now.begin()));
    }
    EXPECT_EQ(jet_test::check_structure(file_), structure_before);
    EXPECT_EQ(jet_test::check_readers(file_), std::vector<std::string>{});
  }
  const auto appended_state = snapshot(file_);

  // A table added, one of Access's deleted.
  std::string victim;
  for (const auto& [name, rows] : before)
    if (victim.empty() || name == "Table1")
      victim = name;
  {
    jet::engine eng(jet::file_format::jet3);
    auto db = eng.open_database(file_);
    auto td = db->create_table_def("QmAdded");
    auto id = td->create_field("ID", data_type::long_integer);
    id->set_attributes(jet::db_auto_incr_field);
    td->fields().append(id);
    td->fields().append(td->create_field("Name", data_type::text, 40));
    td->fields().append(td->create_field("Notes", data_type::memo));
    auto pk = td->create_index("PrimaryKey");
    pk->fields().append(pk->create_field("ID"));
    pk->set_primary(true);
    td->indexes().append(pk);
    db->table_defs().append(td);
    auto rs = db->open_recordset("QmAdded");
    for (int i = 0; i < 25; ++i) {
      rs->add_new();
      rs->set_collect("Name", value::text("added " + std::to_string(i)));
      rs->set_collect("Notes", value::text(std::string(i * 300 + 1, 'n')));
      rs->update();
    }
    rs->close();
    // Its name is taken now, whatever the case.
    EXPECT_THROW(db->table_defs().append(db->create_table_def("QMADDED")), jet::error);
    if (!victim.empty()) {
      auto open = db->open_recordset(victim);
      EXPECT_THROW(db->table_defs().remove(victim), jet::error);
      EXPECT_EQ(eng.errors().item(0).number, 3211);
      open->close();
      db->table_defs().remove(victim);
      EXPECT_EQ(db->table_defs().find(victim), nullptr);
    }
    EXPECT_THROW(db->table_defs().remove("MSysObjects"), jet::error);
    db->close();
  }
  auto after = snapshot(file_);
  std::map<std::string, table_rows> expected = appended_state;
  expected.erase(victim);
  ASSERT_TRUE(after.count("QmAdded"));
  EXPECT_EQ(after["QmAdded"].size(), 25u);
  after.erase("QmAdded");
  EXPECT_EQ(after, expected);
  std::vector<std::string> tables = jet_test::mdb_tables(file_);
  std::sort(tables.begin(), tables.end());
  std::vector<std::string> want;
  for (const auto& [name, rows] : expected)
    want.push_back(name);
  want.push_back("QmAdded");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(tables, want);

  // No relationship, catalog row or foreign key mentions the table any more.
  if (!victim.empty()) {
    auto r = jet::reader::open(file_);
    for (const auto& e : r->catalog())
      EXPECT_FALSE(jet::names_equal(e.name, victim) && e.parent == 0x0F000001);
    for (const auto& row : r->rows("MSysRelationships"))
      for (std::size_t k : {4u, 6u})
        EXPECT_FALSE(jet::names_equal(std::string(row[k].get().as_bytes()), victim));
    const auto victim_page = [&] {
      for (const auto& e : jet::reader::open(source_)->catalog())
        if (e.name == victim && e.parent == 0x0F000001)
          return static_cast<std::uint32_t>(e.id) & 0x00FFFFFF;
      return 0u;
    }();
    for (const auto& name : r->table_names())
      for (const auto& l :
           r->table_definition(static_cast<std::uint32_t>(r->find_table(name).id) & 0x00FFFFFF)
               .shape.logical_indexes)
        EXPECT_FALSE(l.fk_role != 0 && l.fk_other_table == victim_page) << name << " " << l.name;
  }
  EXPECT_EQ(jet_test::check_structure(file_), structure_before);
  EXPECT_EQ(jet_test::check_readers(file_), std::vector<std::string>{});
  // The file opens again and takes more rows.
  jet::engine eng(jet::file_format::jet4);
  auto db = eng.open_database(file_);
  auto rs = db->open_recordset("QmAdded");
  rs->add_new();
  rs->set_collect("Name", value::text("again"));
  rs->update();
  EXPECT_EQ(rs->record_count(), 26);
}

TEST_P(AccessFixture, AppendsWithinTheIndexMemory) {
  // With an index budget of a few hundred bytes, the trees Access wrote are
  // read back in chunks that go to runs, and the entries appended spill
  // too: the file is the same byte for byte as with all of them in memory,
  // and the refused rows leave no trace.
  const auto in_memory = dir_.file("memory-" + GetParam());
  const auto spilled = dir_.file("spilled-" + GetParam());
  for (const auto& f : {in_memory, spilled}) {
    fs::copy_file(source_, f);
    fs::permissions(f, fs::perms::owner_read | fs::perms::owner_write);
  }
  std::map<std::string, std::size_t> appended;
  append_everywhere(in_memory, 0, false, appended);
  append_everywhere(spilled, 512, true, appended);
  std::ifstream a(in_memory, std::ios::binary), b(spilled, std::ios::binary);
  const std::string bytes_a{std::istreambuf_iterator<char>(a), {}};
  const std::string bytes_b{std::istreambuf_iterator<char>(b), {}};
  EXPECT_TRUE(bytes_a == bytes_b) << "the runs changed the file";
  EXPECT_EQ(jet_test::check_structure(spilled), jet_test::check_structure(source_));
  if (jet_test::tools_dir()) {
    EXPECT_EQ(jet_test::check_readers(spilled), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AccessFixture, ::testing::ValuesIn(fixture_names()),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (auto& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c)))
                               c = '_';
                           return n;
                         });

}  // namespace

namespace {

// A table written by the engine, reopened and appended to: keys after the
// tree's last one extend it in place, a key before it makes the engine read
// the whole tree; duplicates are refused either way, and the counts of
// distinct keys stay exact.
TEST(AppendToExistingTree, ExtendsOrRebuildsTheTrees) {
  jet_test::scratch_dir dir;
  for (auto f : {jet::file_format::jet3, jet::file_format::jet4}) {
    const auto path = dir.file(f == jet::file_format::jet3 ? "j3.mdb" : "j4.mdb");
    jet::engine eng(f);
    auto add = [&](jet::database& db, long from, long count) {
      auto rs = db.open_recordset("T", jet::db_open_dynaset, jet::db_append_only);
      for (long i = from; i < from + count; ++i) {
        rs->add_new();
        rs->set_collect("id", value::integer(i));
        rs->set_collect("grp", value::integer(i / 7));
        rs->update();
      }
      rs->close();
    };
    {
      auto db = eng.create_database(path);
      auto td = db->create_table_def("T");
      td->fields().append(td->create_field("id", data_type::long_integer));
      td->fields().append(td->create_field("grp", data_type::long_integer));
      auto pk = td->create_index("PrimaryKey");
      pk->fields().append(pk->create_field("id"));
      pk->set_primary(true);
      td->indexes().append(pk);
      auto grp = td->create_index("ByGrp");
      grp->fields().append(grp->create_field("grp"));
      td->indexes().append(grp);
      db->table_defs().append(td);
      add(*db, 1000, 20000);
      db->close();
    }
    struct round {
      long from, count;
    };
    // After the end; after the end again; before the start (whole tree).
    for (const round r : {round{21000, 3000}, round{24000, 10}, round{0, 500}}) {
      {
        auto db = eng.open_database(path);
        add(*db, r.from, r.count);
        db->close();
      }
      EXPECT_EQ(jet_test::check_structure(path), std::vector<std::string>{});
      // Keys the tree holds are refused; nothing changes then.
      const auto size = fs::file_size(path);
      auto db = eng.open_database(path);
      for (long key : {1500L, r.from, r.from + r.count - 1}) {
        EXPECT_THROW(add(*db, key, 1), jet::error) << key;
        EXPECT_EQ(eng.errors().item(0).number, 3022);
      }
      db->close();
      EXPECT_EQ(fs::file_size(path), size);
    }
    EXPECT_EQ(jet_test::check_structure(path), std::vector<std::string>{});
    auto rd = jet::reader::open(path);
    const auto def =
        rd->table_definition(static_cast<std::uint32_t>(rd->find_table("T").id) & 0x00FFFFFF);
    const long rows = 20000 + 3000 + 10 + 500;
    EXPECT_EQ(def.state.row_count, static_cast<std::uint32_t>(rows));
    ASSERT_EQ(def.state.real.size(), 2u);
    std::set<long> groups;
    for (long i = 0; i < 500; ++i)
      groups.insert(i / 7);
    for (long i = 1000; i < 24010; ++i)
      groups.insert(i / 7);
    EXPECT_EQ(def.state.real[0].unique_keys, static_cast<std::uint32_t>(rows));
    EXPECT_EQ(def.state.real[1].unique_keys, groups.size());
  }
}

}  // namespace
