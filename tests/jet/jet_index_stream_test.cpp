// The tree of a new table's index is built while the rows come, as long as
// each entry comes after the one before. An entry of a non-unique index
// whose key equals the last one's but whose row was stored before that
// one's cannot go into the tree being built: the tree is then finished,
// read back and built again from the sorted entries. Both ways must give a
// sound tree with the same entries in the same order. Rows are stored in
// increasing order by the table itself, so the indexes are driven here
// directly, with the row pointers chosen by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <tuple>
#include <vector>

#include "jet/index_key.h"
#include "jet/index_pages.h"
#include "jet/page_store.h"
#include "jet/record.h"
#include "jet/schema.h"
#include "jet/storage.h"
#include "jet/table_index.h"
#include "jet/tdef.h"

namespace {

using jet::file_format;

// One stored row as the indexes see it: its values and where it is.
struct row_at {
  std::int32_t id;
  std::int32_t grp;
  std::uint32_t page;
  std::uint8_t row;
};

struct entry {
  std::vector<std::uint8_t> key;
  std::uint32_t page;
  std::uint8_t row;
  bool operator==(const entry&) const = default;
};

struct built_indexes {
  std::vector<std::vector<entry>> entries;  // per real index, in tree order
  std::vector<std::uint32_t> unique_keys;   // per real index
  std::vector<std::string> problems;
};

// A table of two Long columns, id (unique index) and grp (an index that
// allows repeated keys), its rows added in the order given, its trees
// written, then walked and checked.
built_indexes index_rows(file_format format, const std::vector<row_at>& rows) {
  const std::uint32_t tdef_page = 3;
  auto store = std::make_unique<jet::memory_page_store>(jet::format_of(format).page_size);
  store->resize(tdef_page + 1);
  jet::storage st(std::move(store), format, 0);
  const jet::format_info& fmt = st.fmt();

  jet::table_shape shape;
  shape.name = "items";
  for (const char* name : {"id", "grp"}) {
    jet::column_shape c;
    c.name = name;
    c.type = jet::data_type::long_integer;
    shape.columns.push_back(c);
  }
  jet::layout_columns(fmt, shape);
  jet::real_index_shape id_index, grp_index;
  id_index.columns.push_back({shape.columns[0].number, true});
  id_index.flags = jet::idx_unique;
  grp_index.columns.push_back({shape.columns[1].number, true});
  shape.real_indexes = {id_index, grp_index};
  jet::tdef_state state;
  const std::vector<std::uint32_t> tdef_pages{tdef_page};

  jet::table_index indexes(st, shape, state, tdef_pages);
  indexes.allocate_maps(0);
  indexes.allocate_roots();
  jet::record r(fmt, shape);
  for (const row_at& x : rows) {
    r.clear();
    r.set(0, jet::value::integer(x.id));
    r.set(1, jet::value::integer(x.grp));
    indexes.spill_if_over_budget();
    indexes.check(r);
    indexes.load_trees_hit();
    indexes.add(x.page, x.row);
  }
  indexes.release_reserve();
  indexes.finish_streams();
  indexes.write_trees();

  built_indexes out;
  std::vector<std::uint8_t> buf(fmt.page_size);
  for (const auto& real : state.real) {
    const auto walk =
        jet::walk_index(real.root, jet::index_format_of(fmt), tdef_page, [&](std::uint32_t p) {
          st.read_page(p, buf.data());
          return std::span<const std::uint8_t>(buf);
        });
    out.problems.insert(out.problems.end(), walk.problems.begin(), walk.problems.end());
    auto& list = out.entries.emplace_back();
    for (const auto& e : walk.entries)
      list.push_back({e.key, e.data_page, e.row});
    out.unique_keys.push_back(real.unique_keys);
  }
  return out;
}

class JetIndexStream : public ::testing::TestWithParam<file_format> {};

// Enough rows for several leaves before and after the row stored out of
// place; grp repeats each key over 7 consecutive rows, as a foreign key
// over the first column of the primary key does.
TEST_P(JetIndexStream, AnEqualKeyStoredEarlierGivesTheSameEntriesInOrder) {
  constexpr int k_rows = 4000;
  std::vector<row_at> in_order;
  for (int i = 0; i < k_rows; ++i)
    in_order.push_back({i + 1, i / 7, static_cast<std::uint32_t>(200 + i / 40),
                        static_cast<std::uint8_t>(i % 40)});
  // The same rows, but row 1500 (grp 214, not the first of its key) was
  // stored on a page before every other row, and rows 3003 and 3004 (both
  // grp 429) in each other's place.
  std::vector<row_at> fallback = in_order;
  fallback[1500].page = 150;
  fallback[1500].row = 3;
  std::swap(fallback[3003].page, fallback[3004].page);
  std::swap(fallback[3003].row, fallback[3004].row);
  ASSERT_EQ(fallback[1499].grp, fallback[1500].grp);
  ASSERT_EQ(fallback[3003].grp, fallback[3004].grp);

  // What the entries must be: each index's keys in order, a repeated key's
  // entries in the order of their rows. The plain path (every row after
  // the one before) gives exactly that for the rows as they would have
  // been stored in order.
  std::vector<row_at> stored = fallback;
  std::sort(stored.begin(), stored.end(), [](const row_at& a, const row_at& b) {
    return std::tie(a.page, a.row) < std::tie(b.page, b.row);
  });

  const file_format format = GetParam();
  const built_indexes plain = index_rows(format, stored);
  const built_indexes streamed = index_rows(format, fallback);
  EXPECT_TRUE(plain.problems.empty()) << plain.problems.front();
  EXPECT_TRUE(streamed.problems.empty()) << streamed.problems.front();
  ASSERT_EQ(plain.entries.size(), 2u);
  ASSERT_EQ(streamed.entries.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k == 0 ? "id" : "grp");
    EXPECT_EQ(streamed.entries[k].size(), static_cast<std::size_t>(k_rows));
    EXPECT_TRUE(streamed.entries[k] == plain.entries[k]);
    EXPECT_EQ(streamed.unique_keys[k], plain.unique_keys[k]);
  }
  EXPECT_EQ(plain.unique_keys[0], static_cast<std::uint32_t>(k_rows));
  EXPECT_EQ(plain.unique_keys[1], static_cast<std::uint32_t>((k_rows + 6) / 7));
  // The row stored first leads its key's entries.
  EXPECT_EQ(streamed.entries[1][214 * 7].page, 150u);
  EXPECT_EQ(streamed.entries[1][214 * 7].row, 3u);
}

INSTANTIATE_TEST_SUITE_P(Formats, JetIndexStream,
                         ::testing::Values(file_format::jet3, file_format::jet4),
                         [](const auto& info) {
                           return info.param == file_format::jet3 ? std::string("Jet3")
                                                                  : std::string("Jet4");
                         });

}  // namespace
