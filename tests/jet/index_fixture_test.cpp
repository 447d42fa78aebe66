// Every index of the Access-made fixture databases: walk the tree Access
// wrote, rebuild each entry's key from the row it points to and compare it
// byte for byte; then build our own tree from the same rows and compare it
// with Access's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "index_test_mdb.h"
#include "jet/index_key.h"
#include "jet/index_pages.h"

namespace {

using jet_test::mdb_file;
using jet_test::mdb_table;

std::string hex(std::span<const std::uint8_t> b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (std::uint8_t x : b) {
    if (!s.empty())
      s += ' ';
    s += d[x >> 4];
    s += d[x & 15];
  }
  return s;
}

// Offset of the first byte where two pages differ, or -1.
long first_difference(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size())
    return 0;
  const auto m = std::mismatch(a.begin(), a.end(), b.begin());
  return m.first == a.end() ? -1 : static_cast<long>(m.first - a.begin());
}

std::filesystem::path fixture_dir() {
  const char* shared = std::getenv("QM_SHARED_DIR");
  return shared ? std::filesystem::path(shared) / "fixtures" : std::filesystem::path();
}

class memory_sink : public jet::index_page_sink {
 public:
  explicit memory_sink(std::size_t page_size, std::uint32_t first)
      : size_(page_size), next_(first) {}
  std::uint32_t allocate_page() override { return next_++; }
  void write_page(std::uint32_t n, std::span<const std::uint8_t> page) override {
    EXPECT_EQ(page.size(), size_);
    EXPECT_FALSE(pages.count(n)) << "page " << n << " written twice";
    pages[n].assign(page.begin(), page.end());
  }
  std::span<const std::uint8_t> read(std::uint32_t n) const { return pages.at(n); }
  std::map<std::uint32_t, std::vector<std::uint8_t>> pages;

 private:
  std::size_t size_;
  std::uint32_t next_;
};

// The key of a row for an index, as Jet builds it.
void row_key(jet::index_key_builder& b, const mdb_file& f, const mdb_table& t,
             const jet_test::mdb_real_index& ix, const std::vector<jet_test::mdb_value>& values) {
  b.reset();
  for (const auto& c : ix.columns) {
    const jet_test::mdb_column* col = t.column_by_number(c.number);
    if (!col)
      throw std::runtime_error("index column " + std::to_string(c.number) + " not in the table");
    jet_test::add_key_value(b, f, *col, values[col - t.columns.data()], c.ascending);
  }
}

class IndexFixtureTest : public ::testing::TestWithParam<std::string> {};

TEST_P(IndexFixtureTest, KeysAndTreesMatchAccess) {
  const std::filesystem::path path = fixture_dir() / GetParam();
  if (!std::filesystem::exists(path))
    GTEST_SKIP() << "fixture not found (QM_SHARED_DIR): " << path;
  const mdb_file f(path.string());
  const jet::index_format fmt = f.format();
  jet::index_key_builder b(fmt);
  std::size_t checked_entries = 0;

  for (const mdb_table& t : f.tables()) {
    const auto rows = f.rows(t);
    for (std::size_t i = 0; i < t.indexes.size(); ++i) {
      const auto& ix = t.indexes[i];
      SCOPED_TRACE("table page " + std::to_string(t.tdef_page) + " index " + t.index_names[i]);
      const auto walk = jet::walk_index(ix.root_page, fmt, t.tdef_page,
                                        [&](std::uint32_t p) { return f.page(p); });
      for (const std::string& p : walk.problems)
        ADD_FAILURE() << "Access tree: " << p;

      // Every stored key equals the key of the row it points to.
      for (const jet::index_page_entry& e : walk.entries) {
        const auto values = f.read_row(t, e.data_page, e.row);
        ASSERT_TRUE(values) << "entry points to no row: " << e.data_page << ":" << int(e.row);
        row_key(b, f, t, ix, *values);
        EXPECT_EQ(hex(b.bytes()), hex(e.key)) << "row " << e.data_page << ":" << int(e.row);
        ++checked_entries;
      }

      // Our tree over the same rows holds the same entries in the same order.
      jet::index_entry_list list;
      for (auto [pg, row] : rows) {
        const auto values = f.read_row(t, pg, row);
        ASSERT_TRUE(values);
        row_key(b, f, t, ix, *values);
        if (ix.ignore_nulls() && b.all_null())
          continue;
        list.add(b.bytes(), pg, row);
      }
      list.sort();
      ASSERT_EQ(list.size(), walk.entries.size());
      memory_sink sink(f.page_size(), static_cast<std::uint32_t>(f.page_count()));
      jet::index_build_options opt;
      opt.format = fmt;
      opt.tdef_page = t.tdef_page;
      const auto built = jet::build_index_pages(list, opt, sink);
      const auto ours = jet::walk_index(built.root_page, fmt, t.tdef_page,
                                        [&](std::uint32_t p) { return sink.read(p); });
      EXPECT_TRUE(ours.problems.empty()) << ours.problems.front();
      ASSERT_EQ(ours.entries.size(), walk.entries.size());
      for (std::size_t k = 0; k < ours.entries.size(); ++k) {
        EXPECT_EQ(hex(ours.entries[k].key), hex(walk.entries[k].key)) << "entry " << k;
        EXPECT_EQ(ours.entries[k].data_page, walk.entries[k].data_page) << "entry " << k;
        EXPECT_EQ(ours.entries[k].row, walk.entries[k].row) << "entry " << k;
      }
      EXPECT_EQ(built.distinct_keys, list.distinct_keys());
      // One page either way: Access's leaf and ours are the same bytes.
      if (walk.leaf_pages == 1 && walk.levels == 1) {
        EXPECT_EQ(built.levels, 1u);
        // Access leaves stale bytes after the last entry; compare up to it.
        const auto access_page = f.page(ix.root_page);
        const auto used = jet::index_layout(fmt).entry_start +
                          jet::decode_index_page(access_page, fmt).stored_bytes;
        EXPECT_EQ(first_difference(sink.read(built.root_page).first(used), access_page.first(used)),
                  -1);
      } else {
        EXPECT_GE(built.levels, 2u);
        EXPECT_LE(built.leaf_pages, walk.leaf_pages);
      }
    }
  }
  EXPECT_GT(checked_entries, 0u);
}

// Every database of fixtures/mdb, and the Jet 3 database whose texts hold
// every byte of code page 1252 (the undefined ones included) in indexes.
std::vector<std::string> fixture_names() {
  std::vector<std::string> names;
  const std::filesystem::path dir = fixture_dir() / "mdb";
  std::error_code ec;
  if (!fixture_dir().empty() && std::filesystem::is_directory(dir, ec)) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      if (e.path().extension() == ".mdb")
        names.push_back("mdb/" + e.path().filename().string());
    }
  }
  std::sort(names.begin(), names.end());
  if (names.empty())
    names.push_back("mdb/jet4-index-relationships.mdb");  // reported as skipped
  names.push_back("mdb-more/jet3-index-codes.mdb");
  return names;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, IndexFixtureTest, ::testing::ValuesIn(fixture_names()),
                         [](const auto& info) {
                           std::string n = std::filesystem::path(info.param).stem().string();
                           std::replace(n.begin(), n.end(), '-', '_');
                           return n;
                         });

}  // namespace
