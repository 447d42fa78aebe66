// Rows appended to a table already in the file whose keys fall inside its
// index trees: the trees are merged leaf by leaf with the new entries when
// the table is written, the new tree taking the old one's pages once they
// are read. Every index must then hold exactly the entries of the table's
// rows, in index order, whatever the new keys' place among the old ones
// (before all of them, the new tree running ahead of the old; among them;
// equal to old keys); duplicates are still refused, and a damaged tree is
// refused at the first row that falls inside it, the file left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "jet/bytes.h"
#include "jet/database.h"
#include "jet/index_key.h"
#include "jet/index_pages.h"
#include "jet/reader.h"
#include "jet/table_index.h"
#include "readers.h"
#include "structure.h"

namespace {

using jet::data_type;
using jet::file_format;
using jet::value;

constexpr int k_base = 12000;  // rows in the file: trees of three levels
constexpr int k_added = 6000;

// id: primary key; grp: an index with many rows per key; name: a text
// index.
void define(jet::database& db) {
  auto td = db.create_table_def("people");
  td->fields().append(td->create_field("id", data_type::long_integer));
  td->fields().append(td->create_field("grp", data_type::long_integer));
  td->fields().append(td->create_field("name", data_type::text, 80));
  auto pk = td->create_index("PrimaryKey");
  pk->fields().append(pk->create_field("id"));
  pk->set_primary(true);
  td->indexes().append(pk);
  auto grp = td->create_index("grp");
  grp->fields().append(grp->create_field("grp"));
  td->indexes().append(grp);
  auto name = td->create_index("name");
  name->fields().append(name->create_field("name"));
  td->indexes().append(name);
  db.table_defs().append(td);
}

struct person {
  int id;
  int grp;
  std::string name;
};

void add(jet::recordset& rs, const person& p) {
  rs.add_new();
  rs.set_collect("id", value::integer(p.id));
  rs.set_collect("grp", value::integer(p.grp));
  rs.set_collect("name", value::text(p.name));
  rs.update();
}

std::string number(int n) {
  std::string s = std::to_string(n);
  return std::string(6 - s.size(), '0') + s;
}

// After the part that tells names apart: long keys, few to a page, so
// that the name index has three levels.
const std::string k_tail(50, 'q');

// The file's rows: even ids, names "m" and a number in no particular order.
person base_row(int i) {
  return {2 * (i + 1), i % 37, "m" + number((i * 7919) % 1000003) + k_tail};
}

// Where the appended keys go among the file's.
enum class place { before, among, cluster, equal };

struct merge_case {
  const char* label;
  file_format format;
  place where;
};

// The appended rows: ids below every id of the file (before), odd ids in no
// particular order (among, equal), or a run of odd ids in the middle
// (cluster); names to match, or (equal) the names and groups of rows of the
// file.
std::vector<person> appended(place where) {
  std::vector<person> v;
  std::mt19937 rng(11);
  for (int i = 0; i < k_added; ++i) {
    switch (where) {
      case place::before:
        v.push_back({-1 - i, -1 - i % 5, "a" + number(k_added - i) + k_tail});
        break;
      case place::among:
        v.push_back({2 * static_cast<int>(rng() % k_base) + 1, static_cast<int>(rng() % 50),
                     "m" + number(static_cast<int>(rng() % 1000003)) + "x" + k_tail});
        break;
      case place::cluster:
        v.push_back({k_base + 2 * i + 1, 18, "m5" + number(i) + k_tail});
        break;
      case place::equal: {
        const person b = base_row(static_cast<int>(rng() % k_base));
        v.push_back({2 * i + 1, b.grp, b.name});
        break;
      }
    }
  }
  if (where == place::among) {
    // Ids without repeats.
    std::vector<int> ids(k_base);
    for (int i = 0; i < k_base; ++i)
      ids[i] = 2 * i + 1;
    std::shuffle(ids.begin(), ids.end(), rng);
    for (int i = 0; i < k_added; ++i)
      v[i].id = ids[i];
  }
  return v;
}

void expect_refused(jet::recordset& rs, const person& p) {
  try {
    add(rs, p);
    ADD_FAILURE() << "row " << p.id << " / " << p.name << " was not refused";
  } catch (const jet::error& e) {
    EXPECT_EQ(e.number(), 3022) << p.id;
    rs.cancel_update();
  }
}

void write_base(const std::filesystem::path& path, file_format f) {
  jet::engine eng(f);
  auto db = eng.create_database(path);
  define(*db);
  auto rs = db->open_recordset("people", jet::db_open_dynaset, jet::db_append_only);
  for (int i = 0; i < k_base; ++i)
    add(*rs, base_row(i));
  rs->close();
  db->close();
}

struct entry {
  std::vector<std::uint8_t> key;
  std::uint32_t pointer;
};

bool before(const entry& a, const entry& b) {
  const int c = jet::compare_index_keys(a.key, b.key);
  return c != 0 ? c < 0 : a.pointer < b.pointer;
}

// Checks every index of the table against its rows: the entries the rows
// call for, in index order, are the entries of the tree.
void expect_entries_match_rows(const std::filesystem::path& path) {
  auto r = jet::reader::open(path);
  const auto tdef = static_cast<std::uint32_t>(r->find_table("people").id) & 0x00FFFFFF;
  const auto def = r->table_definition(tdef);
  const auto format = jet::index_format_of(r->fmt());
  for (std::size_t k = 0; k < def.shape.real_indexes.size(); ++k) {
    SCOPED_TRACE("index " + std::to_string(k));
    const auto& column = def.shape.real_indexes[k].columns.at(0);
    std::size_t at = 0;
    while (def.shape.columns[at].number != column.column)
      ++at;
    std::vector<entry> want;
    jet::index_key_builder b(format);
    r->scan(tdef, [&](std::uint32_t pointer, const std::vector<jet::owned_value>& values) {
      b.reset();
      const jet::value& v = values[at].get();
      if (def.shape.columns[at].type == data_type::text) {
        const std::string_view s = v.as_bytes();
        if (format == jet::index_format::jet4)
          b.add_text(std::u16string(s.begin(), s.end()), column.ascending);
        else
          b.add_text_cp1252(s, column.ascending);
      } else {
        b.add_int32(static_cast<std::int32_t>(v.as_int()), column.ascending);
      }
      want.push_back({std::vector<std::uint8_t>(b.bytes().begin(), b.bytes().end()), pointer});
    });
    std::sort(want.begin(), want.end(), before);
    std::vector<std::uint8_t> buf(r->fmt().page_size);
    const auto walk = jet::walk_index(def.state.real[k].root, format, tdef, [&](std::uint32_t p) {
      r->store().read(p, buf.data());
      return std::span<const std::uint8_t>(buf);
    });
    EXPECT_EQ(walk.problems, std::vector<std::string>{});
    ASSERT_EQ(walk.entries.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      const auto& e = walk.entries[i];
      if (e.key != want[i].key || (e.data_page << 8 | e.row) != want[i].pointer) {
        ADD_FAILURE() << "entry " << i << " differs from the rows'";
        break;
      }
    }
    if (def.shape.real_indexes[k].flags & jet::idx_unique) {
      EXPECT_EQ(def.state.real[k].unique_keys, want.size());
    }
  }
}

class JetIndexMerge : public ::testing::TestWithParam<merge_case> {};

TEST_P(JetIndexMerge, TreesHoldExactlyTheRowsEntries) {
  const merge_case c = GetParam();
  jet_test::scratch_dir dir;
  const auto path = dir.file("merged.mdb");
  write_base(path, c.format);
  const auto rows = appended(c.where);
  {
    jet::engine eng(c.format);
    // A small budget for the new entries: the merge reads spilled runs too.
    eng.set_index_memory(64 << 10);
    auto db = eng.open_database(path);
    auto rs = db->open_recordset("people", jet::db_open_dynaset, jet::db_append_only);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      add(*rs, rows[i]);
      if (i % 1500 == 1499) {
        expect_refused(*rs, {base_row(static_cast<int>(i)).id, 0, "dup"});  // in the file
        expect_refused(*rs, {rows[i / 2].id, 0, "dup"});                    // appended early
        expect_refused(*rs, {rows[i].id, 0, "dup"});                        // just added
      }
    }
    rs->close();
    db->close();
  }
  expect_entries_match_rows(path);
  EXPECT_EQ(jet_test::check_structure(path), std::vector<std::string>{});
  EXPECT_EQ(jet::reader::open(path)->rows("people").size(),
            static_cast<std::size_t>(k_base + k_added));
  if (jet_test::tools_dir()) {
    EXPECT_EQ(jet_test::check_readers(path), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Places, JetIndexMerge,
    ::testing::Values(merge_case{"jet3_before", file_format::jet3, place::before},
                      merge_case{"jet3_among", file_format::jet3, place::among},
                      merge_case{"jet3_cluster", file_format::jet3, place::cluster},
                      merge_case{"jet3_equal", file_format::jet3, place::equal},
                      merge_case{"jet4_before", file_format::jet4, place::before},
                      merge_case{"jet4_among", file_format::jet4, place::among},
                      merge_case{"jet4_cluster", file_format::jet4, place::cluster},
                      merge_case{"jet4_equal", file_format::jet4, place::equal}),
    [](const auto& info) { return std::string(info.param.label); });

std::vector<char> read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

TEST(JetIndexMerge, DamagedTreeRefusesTheFirstRowInsideIt) {
  // A leaf of the name index with a wrong free-space count: rows after the
  // tree's greatest key go in, the first row inside the tree is refused with
  // 3049 before anything is written, and nothing of the tree changes.
  for (auto f : {file_format::jet3, file_format::jet4}) {
    SCOPED_TRACE(f == file_format::jet3 ? "jet3" : "jet4");
    jet_test::scratch_dir dir;
    const auto path = dir.file("damaged.mdb");
    write_base(path, f);
    std::uint32_t leaf = 0;
    std::size_t page_size = 0;
    {
      auto r = jet::reader::open(path);
      page_size = r->fmt().page_size;
      const auto tdef = static_cast<std::uint32_t>(r->find_table("people").id) & 0x00FFFFFF;
      const auto def = r->table_definition(tdef);
      std::vector<std::uint8_t> buf(page_size);
      const auto walk = jet::walk_index(def.state.real[2].root, jet::index_format_of(r->fmt()),
                                        tdef, [&](std::uint32_t p) {
                                          r->store().read(p, buf.data());
                                          return std::span<const std::uint8_t>(buf);
                                        });
      ASSERT_GT(walk.levels, 2u);
      leaf = walk.leaves[walk.leaves.size() / 2];
    }
    {
      std::fstream io(path, std::ios::in | std::ios::out | std::ios::binary);
      io.seekp(static_cast<std::streamoff>(leaf * page_size + 2));
      const char wrong[2] = {0x01, 0x00};
      io.write(wrong, 2);
    }
    const auto damaged = read_all(path);
    int number = 0;
    std::string detail;
    {
      jet::engine eng(f);
      auto db = eng.open_database(path);
      auto rs = db->open_recordset("people", jet::db_open_dynaset, jet::db_append_only);
      add(*rs, {k_base * 4, 1, "z after every name"});
      try {
        add(*rs, {k_base * 4 + 2, 1, "m5 inside the tree"});
      } catch (const jet::error& e) {
        number = e.number();
        detail = e.detail();
        rs->cancel_update();
      }
      rs->close();
      db->close();
    }
    EXPECT_EQ(number, 3049);
    EXPECT_NE(detail.find("is damaged: page " + std::to_string(leaf) + ": free space"),
              std::string::npos)
        << detail;
    // The damaged leaf is as it was.
    const auto after = read_all(path);
    ASSERT_GE(after.size(), (leaf + 1) * page_size);
    EXPECT_TRUE(std::equal(damaged.begin() + static_cast<std::ptrdiff_t>(leaf * page_size),
                           damaged.begin() + static_cast<std::ptrdiff_t>((leaf + 1) * page_size),
                           after.begin() + static_cast<std::ptrdiff_t>(leaf * page_size)));
  }
}

}  // namespace
