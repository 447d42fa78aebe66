// Index entries past the memory budget go to sorted runs in a temporary
// file: the file written must be the same byte for byte as with every
// entry in memory, and the unique-key check must stay exact across runs.
// The same holds for rows appended to a table already in the file, whose
// trees are extended or read back in chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>

#include "jet/database.h"
#include "jet/reader.h"
#include "readers.h"
#include "structure.h"

namespace {

using jet::data_type;
using jet::file_format;
using jet::value;

constexpr double k_when = 45000.5;
constexpr std::size_t k_small_budget = 4096;  // a run every few dozen rows
constexpr int k_rows = 3000;

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// id: primary key; grp: an index with many rows per key; code: a unique
// text index that takes Nulls.
std::shared_ptr<jet::table_def> items(jet::database& db) {
  auto td = db.create_table_def("items");
  td->fields().append(td->create_field("id", data_type::long_integer));
  td->fields().append(td->create_field("grp", data_type::long_integer));
  td->fields().append(td->create_field("code", data_type::text, 12));
  auto pk = td->create_index("PrimaryKey");
  pk->fields().append(pk->create_field("id"));
  pk->set_primary(true);
  td->indexes().append(pk);
  auto grp = td->create_index("grp");
  grp->fields().append(grp->create_field("grp"));
  td->indexes().append(grp);
  auto code = td->create_index("code");
  code->fields().append(code->create_field("code"));
  code->set_unique(true);
  td->indexes().append(code);
  return td;
}

// Rows whose id ends in 3 have no code.
bool has_code(int id) {
  return id % 10 != 3;
}

// The first id of `order` from `from` on that has a code.
int coded(const std::vector<int>& order, std::size_t from) {
  while (!has_code(order[from]))
    ++from;
  return order[from];
}

void add_item(jet::recordset& rs, int id) {
  rs.add_new();
  rs.set_collect("id", value::integer(id));
  rs.set_collect("grp", value::integer(id % 7));
  rs.set_collect("code", has_code(id) ? value::text("c" + std::to_string(id)) : value::null());
  rs.update();
}

// Adds a row that must be refused with 3022.
void add_duplicate(jet::recordset& rs, int id, const std::string& code) {
  try {
    rs.add_new();
    rs.set_collect("id", value::integer(id));
    rs.set_collect("grp", value::integer(1));
    rs.set_collect("code", value::text(code));
    rs.update();
    ADD_FAILURE() << "row " << id << " / " << code << " was not refused";
  } catch (const jet::error& e) {
    EXPECT_EQ(e.number(), 3022) << id << " / " << code;
    rs.cancel_update();
  }
}

enum class order { ascending, descending, shuffled };

std::vector<int> ids(order o) {
  std::vector<int> v(k_rows);
  std::iota(v.begin(), v.end(), 1);
  if (o == order::descending)
    std::reverse(v.begin(), v.end());
  if (o == order::shuffled)
    std::shuffle(v.begin(), v.end(), std::mt19937(7));
  return v;
}

struct spill_case {
  const char* label;
  file_format format;
  order keys;
};

class JetIndexSpill : public ::testing::TestWithParam<spill_case> {
 protected:
  // A fixed time, so that files written apart compare byte for byte, and
  // the budget (0: the default).
  static void configure(jet::engine& eng, std::size_t budget) {
    eng.set_fixed_time(k_when);
    if (budget)
      eng.set_index_memory(budget);
  }
  // Writes the rows of `keys` with the given budget (0: the default); with
  // `refusals`, duplicates of early keys (long spilled with a small budget)
  // and of the key just added are tried along the way.
  void write(const std::filesystem::path& path, std::size_t budget, bool refusals) {
    jet::engine eng(GetParam().format);
    configure(eng, budget);
    auto db = eng.create_database(path);
    db->table_defs().append(items(*db));
    auto rs = db->open_recordset("items", jet::db_open_dynaset, jet::db_append_only);
    const auto order = ids(GetParam().keys);
    for (std::size_t i = 0; i < order.size(); ++i) {
      add_item(*rs, order[i]);
      if (refusals && i % 500 == 499) {
        add_duplicate(*rs, order[0], "fresh" + std::to_string(i));  // primary key
        add_duplicate(*rs, order[i], "fresh" + std::to_string(i));  // the key just added
        add_duplicate(*rs, 100000 + static_cast<int>(i), "c" + std::to_string(coded(order, 0)));
      }
    }
    rs->close();
    db->close();
  }
  // A file whose table holds the even ids up to k_rows.
  void write_base(const std::filesystem::path& path) {
    jet::engine eng(GetParam().format);
    eng.set_fixed_time(k_when);
    auto db = eng.create_database(path);
    db->table_defs().append(items(*db));
    auto rs = db->open_recordset("items", jet::db_open_dynaset, jet::db_append_only);
    for (int id = 2; id <= k_rows; id += 2)
      add_item(*rs, id);
    rs->close();
    db->close();
  }

  // The ids appended to the base file: in order, all past its greatest one;
  // else the odd ids, inside its trees.
  static std::vector<int> appended() {
    auto v = ids(GetParam().keys);
    for (int& id : v)
      id = GetParam().keys == order::ascending ? k_rows + id : 2 * id - 1;
    return v;
  }

  // Opens the file written by write_base and appends the rows of appended()
  // through two recordsets (the table's trees written and its entries let
  // go in between), with the given budget (0: the default); with
  // `refusals`, duplicates of keys of the file, of early rows appended and
  // of the row just added are tried along the way.
  void append(const std::filesystem::path& path, std::size_t budget, bool refusals) {
    jet::engine eng(GetParam().format);
    configure(eng, budget);
    auto db = eng.open_database(path);
    const auto order = appended();
    const std::size_t half = order.size() / 2;
    for (std::size_t part = 0; part < 2; ++part) {
      auto rs = db->open_recordset("items", jet::db_open_dynaset, jet::db_append_only);
      for (std::size_t i = part * half; i < (part ? order.size() : half); ++i) {
        add_item(*rs, order[i]);
        if (refusals && i % 500 == 499) {
          const std::string fresh = "fresh" + std::to_string(i);
          add_duplicate(*rs, 2, fresh);                            // in the file
          add_duplicate(*rs, k_rows, fresh);                       // the greatest in the file
          add_duplicate(*rs, order[0], fresh);                     // appended early
          add_duplicate(*rs, order[i], fresh);                     // just added
          add_duplicate(*rs, 100000 + static_cast<int>(i), "c2");  // a code in the file
          add_duplicate(*rs, 100000 + static_cast<int>(i),         // a code appended
                        "c" + std::to_string(coded(order, 0)));
        }
      }
      rs->close();
    }
    db->close();
  }
  jet_test::scratch_dir dir_;
};

TEST_P(JetIndexSpill, SameFileAsInMemory) {
  const auto in_memory = dir_.file("memory.mdb"), spilled = dir_.file("spilled.mdb");
  write(in_memory, 0, false);
  write(spilled, k_small_budget, true);
  EXPECT_TRUE(slurp(in_memory) == slurp(spilled)) << "the runs changed the file";
  EXPECT_EQ(jet_test::check_structure(spilled), std::vector<std::string>{});
  if (jet_test::tools_dir()) {
    EXPECT_EQ(jet_test::check_readers(spilled), std::vector<std::string>{});
  }
}

TEST_P(JetIndexSpill, AppendsToATableInTheFileAsInMemory) {
  // The rows appended to a table the file already holds: spilled entries
  // after its trees' greatest keys, trees read back in chunks for keys
  // inside them, refused rows in between; the same file as in memory.
  const auto in_memory = dir_.file("memory.mdb"), spilled = dir_.file("spilled.mdb");
  write_base(in_memory);
  std::filesystem::copy_file(in_memory, spilled);
  append(in_memory, 0, false);
  append(spilled, 512, true);
  EXPECT_TRUE(slurp(in_memory) == slurp(spilled)) << "the runs changed the file";
  EXPECT_EQ(jet_test::check_structure(spilled), std::vector<std::string>{});
  EXPECT_EQ(jet::reader::open(spilled)->rows("items").size(),
            static_cast<std::size_t>(k_rows / 2 + k_rows));
  if (jet_test::tools_dir()) {
    EXPECT_EQ(jet_test::check_readers(spilled), std::vector<std::string>{});
  }
}

TEST_P(JetIndexSpill, AppendsAfterCloseKeepTheCheck) {
  // Rows added through a second recordset after the first was closed (the
  // tree written and the entries let go) are still checked against every
  // key, spilled or not.
  const auto path = dir_.file("reopened.mdb");
  jet::engine eng(GetParam().format);
  eng.set_index_memory(k_small_budget);
  auto db = eng.create_database(path);
  db->table_defs().append(items(*db));
  const auto order = ids(GetParam().keys);
  const std::size_t half = order.size() / 2;
  {
    auto rs = db->open_recordset("items", jet::db_open_dynaset, jet::db_append_only);
    for (std::size_t i = 0; i < half; ++i)
      add_item(*rs, order[i]);
    rs->close();
  }
  auto rs = db->open_recordset("items", jet::db_open_dynaset, jet::db_append_only);
  for (std::size_t i = half; i < order.size(); ++i)
    add_item(*rs, order[i]);
  add_duplicate(*rs, order[0], "fresh");
  add_duplicate(*rs, order[half + 1], "fresh");
  add_duplicate(*rs, 200000, "c" + std::to_string(coded(order, 2)));
  add_duplicate(*rs, 200001, "c" + std::to_string(coded(order, half + 2)));
  rs->close();
  db->close();
  EXPECT_EQ(jet_test::check_structure(path), std::vector<std::string>{});
  auto rows = jet::reader::open(path)->rows("items");
  EXPECT_EQ(rows.size(), order.size());
}

TEST(JetIndexSpillCatalog, TablesDeletedWhileTheCatalogIsSpilled) {
  // With a budget of a few hundred bytes the catalog's own indexes spill;
  // deleting tables takes their rows out of indexes whose entries are partly
  // in runs: the catalog of a database created here, or one read back from
  // the file in chunks. The file is the same as with every entry in memory.
  jet_test::scratch_dir dir;
  for (const bool reopened : {false, true}) {
    SCOPED_TRACE(reopened ? "reopened" : "created");
    auto write = [&](const std::filesystem::path& path, std::size_t budget) {
      jet::engine eng(file_format::jet4);
      eng.set_fixed_time(k_when);
      if (budget && !reopened)
        eng.set_index_memory(budget);
      auto db = eng.create_database(path);
      for (int t = 0; t < 30; ++t) {
        auto td = db->create_table_def("t" + std::to_string(t));
        td->fields().append(td->create_field("id", data_type::long_integer));
        db->table_defs().append(td);
      }
      if (reopened) {
        db->close();
        if (budget)
          eng.set_index_memory(budget);
        db = eng.open_database(path);
      }
      for (int t = 0; t < 30; t += 3)
        db->table_defs().remove("t" + std::to_string(t));
      db->close();
    };
    const auto path = dir.file(reopened ? "reopened.mdb" : "catalog.mdb");
    const auto in_memory = dir.file(reopened ? "reopened-memory.mdb" : "catalog-memory.mdb");
    write(path, 512);
    write(in_memory, 0);
    EXPECT_TRUE(slurp(in_memory) == slurp(path)) << "the runs changed the file";
    EXPECT_EQ(jet_test::check_structure(path), std::vector<std::string>{});
    if (jet_test::tools_dir()) {
      EXPECT_EQ(jet_test::mdb_tables(path).size(), 20u);
      EXPECT_EQ(jet_test::check_readers(path), std::vector<std::string>{});
    }
  }
}

// Where the rows go: a table created in the same run, or one already in
// the file, with ids past its greatest (its trees extended) or among its
// ids (its trees read back).
enum class target { created, appended_after, appended_inside };

TEST(JetIndexSpillFailure, NoTemporaryFileRefusesTheRowAndKeepsTheOthers) {
  // TMPDIR names no folder: the first spill fails, the row that needed it is
  // refused with 3043 before anything of it is written, and the rows before
  // it make a sound file.
  for (const target where : {target::created, target::appended_after, target::appended_inside}) {
    SCOPED_TRACE(static_cast<int>(where));
    jet_test::scratch_dir dir;
    const auto path = dir.file("nospill.mdb");
    int base = 0;
    if (where != target::created) {
      jet::engine eng(file_format::jet4);
      auto db = eng.create_database(path);
      db->table_defs().append(items(*db));
      auto rs = db->open_recordset("items", jet::db_open_dynaset, jet::db_append_only);
      for (int id = 2; id <= k_rows; id += 2, ++base)
        add_item(*rs, id);
      rs->close();
      db->close();
    }
    struct tmpdir_guard {
      std::optional<std::string> saved;
      tmpdir_guard() {
        if (const char* old = std::getenv("TMPDIR"))
          saved = old;
      }
      ~tmpdir_guard() {
        if (saved)
          ::setenv("TMPDIR", saved->c_str(), 1);
        else
          ::unsetenv("TMPDIR");
      }
    } guard;
    ::setenv("TMPDIR", dir.file("no such folder").c_str(), 1);
    int stored = 0;
    {
      jet::engine eng(file_format::jet4);
      eng.set_index_memory(k_small_budget);
      auto db = where == target::created ? eng.create_database(path) : eng.open_database(path);
      if (where == target::created)
        db->table_defs().append(items(*db));
      auto rs = db->open_recordset("items", jet::db_open_dynaset, jet::db_append_only);
      bool refused = false;
      for (int n = 1; n <= k_rows && !refused; ++n) {
        const int id = where == target::appended_inside ? 2 * n - 1 : k_rows + n;
        try {
          add_item(*rs, id);
          ++stored;
        } catch (const jet::error& e) {
          EXPECT_EQ(e.number(), 3043);
          // The message names the folder the file was to be made in.
          EXPECT_NE(e.detail().find("in the folder " + dir.file("no such folder").string() +
                                    " (TMPDIR): "),
                    std::string::npos)
              << e.detail();
          EXPECT_NE(dynamic_cast<const jet::temp_file_error*>(&e), nullptr);
          refused = true;
          try {
            rs->cancel_update();
          } catch (const jet::error&) {
          }
        }
      }
      EXPECT_TRUE(refused);
      rs->close();
      db->close();
    }
    // (Rows appended to the file's table need its grp tree from the first
    // one on: the file stays as it was.)
    if (where == target::created) {
      EXPECT_GT(stored, 0);
    }
    EXPECT_EQ(jet_test::check_structure(path), std::vector<std::string>{});
    EXPECT_EQ(jet::reader::open(path)->rows("items").size(),
              static_cast<std::size_t>(base + stored));
  }
}

// A table whose only index is its primary key, its rows first in key order
// (the tree built with them) and then out of order (the tree finished as it
// stands and read back, in runs of the whole budget): the same file as with
// every entry in memory, and duplicates refused from either part.
TEST(JetIndexSpillInOrder, SmallRunsThenTheWholeBudget) {
  jet_test::scratch_dir dir;
  // Runs of 64 KiB (a few thousand rows) while in order: the in-order part
  // alone would fit in the budget.
  constexpr std::size_t k_budget = std::size_t{512} << 10;
  constexpr int k_in_order = 20000, k_out_of_order = 2000;
  auto write = [&](const std::filesystem::path& path, std::size_t budget) {
    jet::engine eng(file_format::jet4);
    eng.set_fixed_time(k_when);
    if (budget)
      eng.set_index_memory(budget);
    auto db = eng.create_database(path);
    auto td = db->create_table_def("seq");
    td->fields().append(td->create_field("id", data_type::long_integer));
    auto pk = td->create_index("PrimaryKey");
    pk->fields().append(pk->create_field("id"));
    pk->set_primary(true);
    td->indexes().append(pk);
    db->table_defs().append(td);
    auto rs = db->open_recordset("seq", jet::db_open_dynaset, jet::db_append_only);
    auto add = [&](int id) {
      rs->add_new();
      rs->set_collect("id", value::integer(id));
      rs->update();
    };
    auto refused = [&](int id) {
      rs->add_new();
      rs->set_collect("id", value::integer(id));
      try {
        rs->update();
        ADD_FAILURE() << "duplicate " << id << " was stored";
      } catch (const jet::error& e) {
        EXPECT_EQ(e.number(), 3022) << id;
        rs->cancel_update();
      }
    };
    // Even ids in order, then odd ones from the top down, between them.
    for (int i = 1; i <= k_in_order; ++i)
      add(2 * i);
    refused(2);
    refused(2 * k_in_order);
    for (int i = k_out_of_order; i >= 1; --i)
      add(2 * i * (k_in_order / k_out_of_order) - 1);
    refused(2);
    refused(2 * k_in_order - 1);
    refused(2 * (k_in_order / k_out_of_order) - 1);
    rs->close();
    db->close();
  };
  const auto in_memory = dir.file("memory.mdb"), spilled = dir.file("spilled.mdb");
  write(in_memory, 0);
  write(spilled, k_budget);
  EXPECT_TRUE(slurp(in_memory) == slurp(spilled)) << "the runs changed the file";
  EXPECT_EQ(jet_test::check_structure(spilled), std::vector<std::string>{});
  EXPECT_EQ(jet::reader::open(spilled)->rows("seq").size(),
            static_cast<std::size_t>(k_in_order + k_out_of_order));
}

// Indexes whose keys come in order are built with the rows, their leaves
// written among the data pages as they fill. A duplicate is refused whether
// it is the last key, one of the leaf being filled or one of a leaf written
// long before; a key out of order finishes the tree as it stands, and the
// index goes on as a table's in a file would, duplicates still refused; in
// Jet 4 a text key Jet cannot sort drops its index, pages and all. Every
// file is sound and reads the same with the other readers.
TEST(JetIndexWithTheRows, DuplicatesKeysOutOfOrderAndADroppedIndex) {
  constexpr int k_in_order = 6000;
  for (const file_format format : {file_format::jet3, file_format::jet4}) {
    SCOPED_TRACE(format == file_format::jet4 ? "jet4" : "jet3");
    jet_test::scratch_dir dir;
    const auto path = dir.file("rows.mdb");
    jet::engine eng(format);
    auto db = eng.create_database(path);
    auto td = db->create_table_def("people");
    td->fields().append(td->create_field("id", data_type::long_integer));
    td->fields().append(td->create_field("name", data_type::text, 20));
    auto pk = td->create_index("PrimaryKey");
    pk->fields().append(pk->create_field("id"));
    pk->set_primary(true);
    td->indexes().append(pk);
    auto by_name = td->create_index("ByName");
    by_name->fields().append(by_name->create_field("name"));
    by_name->set_unique(true);
    td->indexes().append(by_name);
    db->table_defs().append(td);
    auto rs = db->open_recordset("people", jet::db_open_dynaset, jet::db_append_only);
    int stored = 0;
    auto add = [&](int id, const std::string& name) {
      rs->add_new();
      rs->set_collect("id", value::integer(id));
      rs->set_collect("name", value::text(name));
      rs->update();
      ++stored;
    };
    auto refused = [&](int id, const std::string& name) {
      rs->add_new();
      rs->set_collect("id", value::integer(id));
      rs->set_collect("name", value::text(name));
      try {
        rs->update();
        ADD_FAILURE() << "duplicate " << id << " / " << name << " was stored";
      } catch (const jet::error& e) {
        EXPECT_EQ(e.number(), 3022) << id << " / " << name;
        rs->cancel_update();
      }
    };
    auto name_of = [](int i) {
      std::string n = std::to_string(i);
      return "n" + std::string(6 - n.size(), '0') + n;
    };
    for (int i = 1; i <= k_in_order; ++i)
      add(10 * i, name_of(i));
    refused(10 * k_in_order, "fresh");      // the last key
    refused(10 * (k_in_order - 2), "new");  // in the leaf being filled
    refused(10 * (k_in_order / 2), "new");  // in a leaf written
    refused(10, "new");                     // in the first leaf
    refused(99999999, name_of(1));
    refused(99999999, name_of(k_in_order / 3));
    // The primary key out of order; the names still in order.
    add(15, "o1");
    refused(15, "o2");
    refused(20, "o2");
    refused(10 * k_in_order, "o2");
    add(10 * k_in_order + 10, "o2");
    refused(99999999, "o1");
    refused(99999999, name_of(2));
    // Cyrillic: keyed too, its duplicate refused.
    add(10 * k_in_order + 20, "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd");
    refused(10 * k_in_order + 30, "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd");
    rs->close();
    db->close();
    EXPECT_EQ(jet_test::check_structure(path), std::vector<std::string>{});
    EXPECT_EQ(jet::reader::open(path)->rows("people").size(), static_cast<std::size_t>(stored));
    if (jet_test::tools_dir()) {
      EXPECT_EQ(jet_test::check_readers(path), std::vector<std::string>{});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Orders, JetIndexSpill,
    ::testing::Values(spill_case{"jet4_ascending", file_format::jet4, order::ascending},
                      spill_case{"jet4_descending", file_format::jet4, order::descending},
                      spill_case{"jet4_shuffled", file_format::jet4, order::shuffled},
                      spill_case{"jet3_shuffled", file_format::jet3, order::shuffled}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
