// Index pages: entry lists, building trees bottom-up, reading them back, and
// catching damaged pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "jet/index_key.h"
#include "jet/index_pages.h"

namespace {

using jet::index_format;

constexpr auto J3 = index_format::jet3;
constexpr auto J4 = index_format::jet4;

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

// Pages in memory, numbered from a base, as an engine's page allocator would.
class memory_pages : public jet::index_page_sink {
 public:
  explicit memory_pages(index_format f, std::uint32_t first = 100)
      : size_(jet::index_layout(f).page_size), next_(first) {}
  std::uint32_t allocate_page() override {
    allocated.push_back(next_);
    return next_++;
  }
  void write_page(std::uint32_t n, std::span<const std::uint8_t> page) override {
    EXPECT_EQ(page.size(), size_);
    EXPECT_NE(std::find(allocated.begin(), allocated.end(), n), allocated.end());
    EXPECT_EQ(pages.count(n), 0u) << "page " << n << " written twice";
    pages[n].assign(page.begin(), page.end());
  }
  std::span<const std::uint8_t> read(std::uint32_t n) const {
    auto it = pages.find(n);
    if (it == pages.end())
      throw std::runtime_error("no page " + std::to_string(n));
    return it->second;
  }
  std::function<std::span<const std::uint8_t>(std::uint32_t)> reader() const {
    return [this](std::uint32_t n) { return read(n); };
  }
  std::map<std::uint32_t, std::vector<std::uint8_t>> pages;
  std::vector<std::uint32_t> allocated;

 private:
  std::size_t size_;
  std::uint32_t next_;
};

jet::index_build_options options(index_format f, std::uint32_t tdef = 42) {
  jet::index_build_options o;
  o.format = f;
  o.tdef_page = tdef;
  return o;
}

// Entries for n rows of a Long primary key, rows 0..n-1 on consecutive pages.
jet::index_entry_list long_keys(index_format f, std::size_t n, bool ascending = true) {
  jet::index_entry_list list;
  jet::index_key_builder b(f);
  for (std::size_t i = 0; i < n; ++i) {
    b.reset();
    b.add_int32(static_cast<std::int32_t>(i) - 1000, ascending);
    list.add(b.bytes(), static_cast<std::uint32_t>(200 + i / 50),
             static_cast<std::uint8_t>(i % 50));
  }
  list.sort();
  return list;
}

// Checks a built tree with the reader: sound structure, the same entries in
// order, and every allocated page in it.
void expect_sound(const jet::index_entry_list& list, const jet::index_build_result& r,
                  const memory_pages& pages, index_format f, std::uint32_t tdef = 42) {
  const auto walk = jet::walk_index(r.root_page, f, tdef, pages.reader());
  for (const auto& p : walk.problems)
    ADD_FAILURE() << p;
  ASSERT_EQ(walk.entries.size(), list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    ASSERT_EQ(hex(walk.entries[i].key), hex(list[i].key)) << i;
    ASSERT_EQ(walk.entries[i].data_page, list[i].data_page) << i;
    ASSERT_EQ(walk.entries[i].row, list[i].row) << i;
  }
  EXPECT_EQ(walk.levels, r.levels);
  EXPECT_EQ(walk.leaf_pages, r.leaf_pages);
  EXPECT_EQ(std::set<std::uint32_t>(walk.pages.begin(), walk.pages.end()),
            std::set<std::uint32_t>(r.pages.begin(), r.pages.end()));
  EXPECT_EQ(r.pages, pages.allocated);
  EXPECT_EQ(pages.pages.size(), r.pages.size());
  EXPECT_EQ(r.entries, list.size());
  EXPECT_EQ(r.distinct_keys, list.distinct_keys());
}

// ---- Entry lists ----

TEST(IndexEntryList, SortsByKeyThenRowPointer) {
  jet::index_entry_list list;
  const std::vector<std::uint8_t> k7f = {0x7F};
  const std::vector<std::uint8_t> k7f00 = {0x7F, 0x00, 0x00, 0x00, 0x00,
                                           0x00, 0x00, 0x00, 0x00, 0x01};
  const std::vector<std::uint8_t> k80 = {0x80};
  list.add(k80, 1, 0);
  list.add(k7f00, 1, 0);
  list.add(k7f, 0x100, 3);  // a key that is a prefix of another sorts first,
  list.add(k7f, 0x100, 1);  // whatever the row pointers
  list.add(k7f, 0x0FF, 9);
  list.sort();
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(hex(list[0].key), "7F");
  EXPECT_EQ(list[0].data_page, 0xFFu);
  EXPECT_EQ(list[1].data_page, 0x100u);
  EXPECT_EQ(list[1].row, 1);
  EXPECT_EQ(list[2].row, 3);
  EXPECT_EQ(hex(list[3].key), hex(k7f00));
  EXPECT_EQ(hex(list[4].key), "80");
  EXPECT_EQ(list.distinct_keys(), 3u);
  EXPECT_EQ(list.find_duplicate_key(), 1u);
  EXPECT_EQ(list.find_duplicate_key(3), jet::index_entry_list::npos);
}

TEST(IndexEntryList, FindsKeysAddedOutOfOrder) {
  jet::index_entry_list list;
  jet::index_key_builder b(J4);
  for (int i = 0; i < 1000; ++i) {
    b.reset();
    b.add_text(u"name " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
               std::u16string(static_cast<std::size_t>(i / 26), u'x'));
    ASSERT_FALSE(list.contains_key(b.bytes())) << i;
    list.add(b.bytes(), 10, 0);
  }
  b.reset();
  b.add_text(u"NAME c");  // the General sort order ignores case
  EXPECT_TRUE(list.contains_key(b.bytes()));
  // A refused row takes its entry back.
  b.reset();
  b.add_text(u"refused");
  list.add(b.bytes(), 11, 0);
  EXPECT_TRUE(list.contains_key(b.bytes()));
  list.pop_back();
  EXPECT_FALSE(list.contains_key(b.bytes()));
  EXPECT_EQ(list.size(), 1000u);
  // Still answers after sorting.
  list.sort();
  EXPECT_FALSE(list.contains_key(b.bytes()));
  b.reset();
  b.add_text(u"name A");
  EXPECT_TRUE(list.contains_key(b.bytes()));
  EXPECT_EQ(list.find_duplicate_key(), jet::index_entry_list::npos);
}

TEST(IndexEntryList, FindsKeysAddedInOrder) {
  // An AutoNumber key: increasing keys are found without a hash.
  jet::index_entry_list list;
  jet::index_key_builder b(J3);
  auto key = [&](int v) {
    b.reset();
    b.add_int32(v);
    return std::vector<std::uint8_t>(b.bytes().begin(), b.bytes().end());
  };
  for (int i = 0; i < 100000; i += 2) {
    ASSERT_FALSE(list.contains_key(key(i)));
    list.add(key(i), 1 + static_cast<std::uint32_t>(i / 400), static_cast<std::uint8_t>(i % 200));
  }
  for (int i : {0, 2, 50000, 99998})
    EXPECT_TRUE(list.contains_key(key(i))) << i;
  for (int i : {-1, 1, 49999, 99999, 100000})
    EXPECT_FALSE(list.contains_key(key(i))) << i;
  // One key out of order switches to the hash; the refused row restores order.
  list.add(key(7), 9, 9);
  EXPECT_TRUE(list.contains_key(key(7)));
  EXPECT_TRUE(list.contains_key(key(50000)));
  list.pop_back();
  EXPECT_FALSE(list.contains_key(key(7)));
  EXPECT_TRUE(list.contains_key(key(99998)));
  // A repeated key is found too (a non-unique index may hold it).
  list.add(key(99998), 500, 1);
  EXPECT_TRUE(list.contains_key(key(99998)));
  EXPECT_FALSE(list.contains_key(key(3)));
  list.sort();
  EXPECT_EQ(list.size(), 50001u);
  EXPECT_EQ(list.distinct_keys(), 50000u);
  EXPECT_EQ(list.find_duplicate_key(), 50000u);
}

TEST(IndexEntryList, KeepsKeysOfEverySizeAcrossItsBlocks) {
  // Short keys past the first chunk of entries and the small first key
  // blocks, longer ones now and then, and keys of the largest size, one of
  // them early while the blocks are still small; then the same after
  // recycle(), which keeps the blocks.
  std::vector<std::vector<std::uint8_t>> keys;
  for (std::size_t i = 0; i < 40000; ++i) {
    const std::size_t n = i == 3 || i == 20000 ? 65535 : i % 97 == 0 ? 3000 + i % 7000 : i % 21;
    std::vector<std::uint8_t> k(n);
    for (std::size_t j = 0; j < n; ++j)
      k[j] = static_cast<std::uint8_t>(i * 31 + j);
    keys.push_back(std::move(k));
  }
  jet::index_entry_list list;
  auto fill_and_check = [&] {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i == 5) {
        // A key taken back makes room for the next.
        list.add(keys[20000], 7, 7);
        list.pop_back();
      }
      list.add(keys[i], static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(i));
      bytes += keys[i].size();
    }
    ASSERT_EQ(list.size(), keys.size());
    EXPECT_GE(list.memory(), bytes);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const auto e = list[i];
      ASSERT_TRUE(std::equal(e.key.begin(), e.key.end(), keys[i].begin(), keys[i].end()))
          << "entry " << i;
      EXPECT_EQ(e.data_page, i);
      EXPECT_EQ(e.row, static_cast<std::uint8_t>(i));
    }
  };
  fill_and_check();
  list.recycle();
  EXPECT_TRUE(list.empty());
  fill_and_check();
}

TEST(IndexEntryList, RejectsOversizedKeys) {
  jet::index_entry_list list;
  const std::vector<std::uint8_t> huge(70000, 0x7F);
  EXPECT_THROW(list.add(huge, 1, 0), std::length_error);
  EXPECT_TRUE(list.empty());
}

// ---- Building ----

TEST(IndexBuild, EmptyIndexIsOneEmptyLeaf) {
  for (index_format f : {J3, J4}) {
    memory_pages pages(f);
    const jet::index_entry_list list;
    const auto r = jet::build_index_pages(list, options(f, 0x1234), pages);
    ASSERT_EQ(r.pages.size(), 1u);
    EXPECT_EQ(r.levels, 1u);
    const auto& page = pages.pages.at(r.root_page);
    const auto& layout = jet::index_layout(f);
    std::vector<std::uint8_t> expected(layout.page_size, 0);
    expected[0] = 0x04;
    expected[1] = 0x01;
    expected[2] = static_cast<std::uint8_t>(layout.area_size);
    expected[3] = static_cast<std::uint8_t>(layout.area_size >> 8);
    expected[4] = 0x34;
    expected[5] = 0x12;
    EXPECT_EQ(hex(page), hex(expected));
    expect_sound(list, r, pages, f, 0x1234);
  }
}

TEST(IndexBuild, SingleLeafLayout) {
  // The MSysObjects Id entry of a Jet 4 catalog row: Id 2 on page 14, row 4.
  jet::index_entry_list list;
  jet::index_key_builder b(J4);
  b.add_int32(2);
  list.add(b.bytes(), 14, 4);
  b.reset();
  b.add_int32(3);
  list.add(b.bytes(), 14, 5);
  memory_pages pages(J4);
  const auto r = jet::build_index_pages(list, options(J4, 2), pages);
  const auto& page = pages.pages.at(r.root_page);
  EXPECT_EQ(hex(std::span(page).first(8)), "04 01 0E 0E 02 00 00 00");  // free 3616 - 18
  EXPECT_EQ(page[0x1B + 1], 0x02);                                      // first entry ends at 9
  EXPECT_EQ(page[0x1B + 2], 0x04);                                      // second at 18
  EXPECT_EQ(hex(std::span(page).subspan(0x1E0, 18)),
            "7F 80 00 00 02 00 00 0E 04 7F 80 00 00 03 00 00 0E 05");
  EXPECT_EQ(page[24], 0);  // room to spare: no shared prefix
}

struct tree_case {
  index_format format;
  std::size_t rows;
  std::size_t max_per_page;
  bool prefix;
};

class IndexTree : public ::testing::TestWithParam<tree_case> {};

TEST_P(IndexTree, BuildsSoundTrees) {
  const tree_case& c = GetParam();
  const auto list = long_keys(c.format, c.rows, c.rows % 2 == 0);
  memory_pages pages(c.format);
  auto o = options(c.format);
  o.max_entries_per_page = c.max_per_page;
  o.prefix_compression = c.prefix;
  const auto r = jet::build_index_pages(list, o, pages);
  expect_sound(list, r, pages, c.format);
  const auto& layout = jet::index_layout(c.format);
  for (const auto& [n, bytes] : pages.pages) {
    const auto pg = jet::decode_index_page(bytes, c.format);
    if (pg.type == jet::k_index_node_page) {
      EXPECT_EQ(pg.prefix_size, 0) << n;
      EXPECT_EQ(pg.node_flag, 1) << n;
      EXPECT_NE(pg.tail_page, 0u) << n;
    } else {
      EXPECT_EQ(pg.node_flag, 0) << n;
      // A shared prefix only where the entries would not fit whole.
      std::size_t whole = 0;
      for (const auto& e : pg.entries)
        whole += e.key.size() + 4;
      EXPECT_EQ(pg.prefix_size > 0, c.prefix && whole > layout.area_size) << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, IndexTree,
    ::testing::Values(tree_case{J3, 1, 0, true}, tree_case{J4, 1, 0, true},
                      tree_case{J3, 200, 0, true}, tree_case{J3, 201, 0, true},
                      tree_case{J4, 401, 0, true}, tree_case{J4, 402, 0, true},
                      tree_case{J3, 20000, 0, true}, tree_case{J4, 100000, 0, true},
                      tree_case{J3, 5000, 0, false}, tree_case{J4, 5000, 0, false},
                      tree_case{J4, 512, 1, true}, tree_case{J3, 513, 2, true},
                      tree_case{J4, 1000, 3, true}, tree_case{J3, 999, 5, true}));

TEST(IndexBuild, FullLeavesShareTheirPrefix) {
  // Keys that differ only at the end fill leaves with a long shared prefix.
  for (index_format f : {J3, J4}) {
    jet::index_entry_list list;
    jet::index_key_builder b(f);
    for (int i = 0; i < 3000; ++i) {
      b.reset();
      b.add_int32(5);
      b.add_int32(i);
      list.add(b.bytes(), 300, static_cast<std::uint8_t>(i % 200));
    }
    list.sort();
    memory_pages pages(f);
    const auto r = jet::build_index_pages(list, options(f), pages);
    expect_sound(list, r, pages, f);
    const auto first_leaf = jet::decode_index_page(pages.pages.at(r.pages.front()), f);
    EXPECT_GE(first_leaf.prefix_size, 7);
    EXPECT_LT(first_leaf.free_space, 14);  // filled as far as entries go
  }
}

// Keys of many lengths, some the beginning of others (as no key encoding
// makes them, but a leaf must still be laid out right), with repeats:
// entries that share all of the shorter key, or the key and part of the row
// pointer. Every leaf that shares a prefix shares exactly what all its
// entries have in common (each keeping a byte of its own), as Access lays
// a full leaf out; the others keep every entry whole.
TEST(IndexBuild, LeavesShareWhatTheirEntriesHaveInCommon) {
  for (index_format f : {J3, J4}) {
    SCOPED_TRACE(f == J3 ? "Jet 3" : "Jet 4");
    jet::index_entry_list list;
    std::mt19937 rng(7);
    for (int i = 0; i < 6000; ++i) {
      std::vector<std::uint8_t> key{0x7F};
      const int len = static_cast<int>(rng() % 9);
      for (int c = 0; c < len; ++c)
        key.push_back(static_cast<std::uint8_t>(0x60 + rng() % 3));
      list.add(key, static_cast<std::uint32_t>(256 + rng() % 70000),
               static_cast<std::uint8_t>(rng() % 256));
    }
    list.sort();
    memory_pages pages(f);
    const auto r = jet::build_index_pages(list, options(f), pages);
    expect_sound(list, r, pages, f);
    const std::size_t area = jet::index_layout(f).area_size;
    std::size_t shared_leaves = 0;
    for (const auto& [n, bytes] : pages.pages) {
      const auto pg = jet::decode_index_page(bytes, f);
      if (pg.type != jet::k_index_leaf_page || pg.entries.empty())
        continue;
      auto whole = [](const jet::index_page_entry& e) {
        std::vector<std::uint8_t> w = e.key;
        w.push_back(static_cast<std::uint8_t>(e.data_page >> 16));
        w.push_back(static_cast<std::uint8_t>(e.data_page >> 8));
        w.push_back(static_cast<std::uint8_t>(e.data_page));
        w.push_back(e.row);
        return w;
      };
      std::size_t total = 0, common = SIZE_MAX;
      const auto first = whole(pg.entries.front());
      for (const auto& e : pg.entries) {
        const auto w = whole(e);
        total += w.size();
        std::size_t same = 0;
        while (same < std::min(w.size(), first.size()) && w[same] == first[same])
          ++same;
        common = std::min({common, same, w.size() - 1});
      }
      if (total <= area || pg.entries.size() == 1) {
        EXPECT_EQ(pg.prefix_size, 0) << "page " << n;
      } else {
        EXPECT_EQ(pg.prefix_size, common) << "page " << n;
        ++shared_leaves;
      }
    }
    EXPECT_GT(shared_leaves, 5u);
  }
}

TEST(IndexBuild, NodePagesAsAccessWritesThem) {
  for (bool flag : {true, false}) {
    const auto list = long_keys(J3, 600);
    memory_pages pages(J3);
    auto o = options(J3);
    o.jet3_node_flag = flag;
    const auto r = jet::build_index_pages(list, o, pages);
    ASSERT_EQ(r.levels, 2u);
    const auto& root = pages.pages.at(r.root_page);
    EXPECT_EQ(root[0], 0x03);
    EXPECT_EQ(root[20], 0x00);          // no prefix on node pages
    EXPECT_EQ(root[21], flag ? 1 : 0);  // Access sets byte 21
    const auto node = jet::decode_index_page(root, J3);
    // One entry per leaf but the last, which is the tail; each entry is the
    // leaf's greatest entry plus its page.
    ASSERT_EQ(node.entries.size() + 1, r.leaf_pages);
    EXPECT_EQ(node.tail_page, r.pages[r.leaf_pages - 1]);
    for (std::size_t i = 0; i < node.entries.size(); ++i) {
      const auto leaf = jet::decode_index_page(pages.pages.at(node.entries[i].child_page), J3);
      EXPECT_EQ(hex(node.entries[i].key), hex(leaf.entries.back().key));
      EXPECT_EQ(node.entries[i].row, leaf.entries.back().row);
    }
    expect_sound(list, r, pages, J3);
  }
}

TEST(IndexBuild, HugeKeysStillMakeATree) {
  // Keys so long that each leaf holds one entry and each node one entry and
  // its tail: odd counts leave a node page with a single child.
  for (index_format f : {J3, J4}) {
    for (std::size_t n : {2, 3, 5, 7, 8, 9}) {
      jet::index_entry_list list;
      std::mt19937 rng(static_cast<unsigned>(n));
      const std::size_t size = jet::index_layout(f).area_size / 2 + 10;
      for (std::size_t i = 0; i < n; ++i) {
        std::vector<std::uint8_t> key(size);
        for (auto& x : key)
          x = static_cast<std::uint8_t>(rng());
        list.add(key, 7, static_cast<std::uint8_t>(i));
      }
      list.sort();
      memory_pages pages(f);
      const auto r = jet::build_index_pages(list, options(f), pages);
      EXPECT_EQ(r.leaf_pages, n);
      expect_sound(list, r, pages, f);
    }
  }
}

TEST(IndexBuild, RefusesBadInput) {
  for (index_format f : {J3, J4}) {
    memory_pages pages(f);
    jet::index_entry_list unsorted;
    const std::vector<std::uint8_t> a = {0x7F, 0x01}, b = {0x7F, 0x00};
    unsorted.add(a, 1, 0);
    unsorted.add(b, 1, 0);
    EXPECT_THROW(jet::build_index_pages(unsorted, options(f), pages), std::invalid_argument);
    jet::index_entry_list twice;
    twice.add(a, 1, 0);
    twice.add(a, 1, 0);
    EXPECT_THROW(jet::build_index_pages(twice, options(f), pages), std::invalid_argument);
    jet::index_entry_list too_long;
    too_long.add(std::vector<std::uint8_t>(jet::max_index_key_size(f) + 1, 0x7F), 1, 0);
    EXPECT_THROW(jet::build_index_pages(too_long, options(f), pages), std::invalid_argument);
    jet::index_entry_list longest;
    longest.add(std::vector<std::uint8_t>(jet::max_index_key_size(f), 0x7F), 1, 0);
    longest.add(std::vector<std::uint8_t>(jet::max_index_key_size(f), 0x80), 1, 0);
    memory_pages ok(f);
    const auto r = jet::build_index_pages(longest, options(f), ok);
    expect_sound(longest, r, ok, f);
  }
}

// ---- Reading leaves entry by entry ----

// Every entry index_leaf_scan reads from a page, with its row pointer.
std::vector<jet::index_page_entry> scan_page(std::span<const std::uint8_t> page, index_format f) {
  jet::index_leaf_scan scan;
  scan.start(page, f);
  std::vector<jet::index_page_entry> out;
  while (scan.next()) {
    const auto key = scan.key();
    out.push_back({{key.begin(), key.end()}, scan.data_page(), scan.row(), 0});
  }
  return out;
}

// The scan reads what decode_index_page decodes, on leaves that share a
// prefix (keys only, or keys and part of the row pointer where a whole leaf
// has one key),
// leaves stored whole, and node pages (their entries without the child).
TEST(IndexLeafScan, ReadsTheEntriesDecodingGives) {
  for (index_format f : {J3, J4}) {
    jet::index_key_builder b(f);
    jet::index_entry_list repeated, long_prefix;
    for (int i = 0; i < 6000; ++i) {
      b.reset();
      b.add_int32(i / 1500);  // whole leaves of one key
      repeated.add(b.bytes(), static_cast<std::uint32_t>(0x10000 + i / 30),
                   static_cast<std::uint8_t>(i % 30));
      b.reset();
      b.add_int32(5);
      b.add_int32(i);
      long_prefix.add(b.bytes(), 300, static_cast<std::uint8_t>(i % 200));
    }
    repeated.sort();
    long_prefix.sort();
    const auto whole = long_keys(f, 3000);
    const std::vector<const jet::index_entry_list*> lists{&repeated, &long_prefix, &whole};
    for (const jet::index_entry_list* list : lists) {
      memory_pages pages(f);
      auto o = options(f);
      o.prefix_compression = list != &whole;
      const auto r = jet::build_index_pages(*list, o, pages);
      ASSERT_GE(r.levels, 2u);
      std::size_t shared = 0, leaf_entries = 0;
      for (const auto& [n, bytes] : pages.pages) {
        SCOPED_TRACE("page " + std::to_string(n));
        const auto pg = jet::decode_index_page(bytes, f);
        jet::index_leaf_scan scan;
        scan.start(bytes, f);
        EXPECT_EQ(scan.type(), pg.type);
        EXPECT_EQ(scan.owner(), pg.owner);
        EXPECT_EQ(scan.next_page(), pg.next_page);
        const auto got = scan_page(bytes, f);
        ASSERT_EQ(got.size(), pg.entries.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
          ASSERT_EQ(hex(got[i].key), hex(pg.entries[i].key)) << i;
          ASSERT_EQ(got[i].data_page, pg.entries[i].data_page) << i;
          ASSERT_EQ(got[i].row, pg.entries[i].row) << i;
        }
        if (pg.type == jet::k_index_leaf_page) {
          leaf_entries += got.size();
          shared += pg.prefix_size > 0;
        }
      }
      EXPECT_EQ(leaf_entries, list->size());
      EXPECT_EQ(shared > 0, list != &whole);
    }
  }
}

// ---- Reading damaged pages ----

class DamagedTree : public ::testing::Test {
 protected:
  void SetUp() override {
    list = long_keys(J4, 2000);
    auto o = options(J4);
    o.prefix_compression = false;  // entries at fixed places
    result = jet::build_index_pages(list, o, pages);
    ASSERT_EQ(result.levels, 2u);
  }
  // The problems the walk finds; the walk that hands entries over one at a
  // time must find the same and hand over the entries the other returns.
  std::vector<std::string> problems() const {
    const auto whole = jet::walk_index(result.root_page, J4, 42, pages.reader());
    std::vector<jet::index_page_entry> handed;
    const auto streamed =
        jet::walk_index(result.root_page, J4, 42, pages.reader(),
                        [&](const jet::index_page_entry& e) { handed.push_back(e); });
    EXPECT_EQ(streamed.problems, whole.problems);
    EXPECT_EQ(streamed.pages, whole.pages);
    EXPECT_TRUE(streamed.entries.empty());
    EXPECT_EQ(handed.size(), whole.entries.size());
    for (std::size_t i = 0; i < std::min(handed.size(), whole.entries.size()); ++i) {
      EXPECT_EQ(hex(handed[i].key), hex(whole.entries[i].key)) << i;
      EXPECT_EQ(handed[i].data_page << 8 | handed[i].row,
                whole.entries[i].data_page << 8 | whole.entries[i].row)
          << i;
    }
    return whole.problems;
  }
  std::vector<std::uint8_t>& leaf(std::size_t i) { return pages.pages.at(result.pages[i]); }

  jet::index_entry_list list;
  memory_pages pages{J4};
  jet::index_build_result result;
};

TEST_F(DamagedTree, SoundBeforeDamage) {
  EXPECT_TRUE(problems().empty());
}

TEST_F(DamagedTree, SwappedEntriesAreOutOfOrder) {
  auto& p = leaf(1);
  const auto pg = jet::decode_index_page(p, J4);
  ASSERT_EQ(pg.prefix_size, 0);
  // Entries are 9 bytes each: swap the last key bytes of the first two.
  std::swap(p[0x1E0 + 4], p[0x1E0 + 13]);
  EXPECT_FALSE(problems().empty());
}

TEST_F(DamagedTree, BrokenLeafLink) {
  leaf(1)[16] ^= 0x01;  // next page
  EXPECT_FALSE(problems().empty());
}

TEST_F(DamagedTree, WrongFreeSpace) {
  leaf(0)[2] ^= 0x01;
  EXPECT_FALSE(problems().empty());
}

TEST_F(DamagedTree, WrongOwner) {
  leaf(2)[4] ^= 0x01;
  EXPECT_FALSE(problems().empty());
}

TEST_F(DamagedTree, NodeEntryNotTheGreatestLeafEntry) {
  auto& root = pages.pages.at(result.root_page);
  root[0x1E0 + 4] ^= 0x01;  // last key byte of the first node entry
  EXPECT_FALSE(problems().empty());
}

TEST_F(DamagedTree, NotAnIndexPage) {
  leaf(3)[0] = 0x01;
  EXPECT_FALSE(problems().empty());
  EXPECT_THROW(jet::decode_index_page(leaf(3), J4), jet::index_page_error);
  EXPECT_THROW(scan_page(leaf(3), J4), jet::index_page_error);
}

TEST_F(DamagedTree, BitmaskPastTheEntryArea) {
  auto& p = leaf(0);
  p[0x1B + 452] = 0x80;  // bit 3623: beyond the 3616-byte entry area
  EXPECT_THROW(jet::decode_index_page(p, J4), jet::index_page_error);
  EXPECT_THROW(scan_page(p, J4), jet::index_page_error);
}

TEST_F(DamagedTree, PrefixLongerThanFirstEntry) {
  auto& p = leaf(0);
  p[24] = 200;
  EXPECT_THROW(jet::decode_index_page(p, J4), jet::index_page_error);
  EXPECT_THROW(scan_page(p, J4), jet::index_page_error);
}

TEST_F(DamagedTree, ChildPageCycle) {
  auto& root = pages.pages.at(result.root_page);
  const std::uint32_t self = result.root_page;
  // Point the tail back at the root.
  for (int i = 0; i < 4; ++i)
    root[20 + i] = static_cast<std::uint8_t>(self >> (8 * i));
  EXPECT_FALSE(problems().empty());
}

}  // namespace
