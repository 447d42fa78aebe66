#include "structure.h"

#include <map>
#include <set>

#include "jet/bytes.h"
#include "jet/error.h"
#include "jet/index_pages.h"
#include "jet/reader.h"
#include "jet/table_index.h"

namespace jet_test {

std::vector<std::string> check_structure(const std::filesystem::path& file) {
  std::vector<std::string> problems;
  auto fail = [&](const std::string& s) { problems.push_back(s); };
  try {
    auto r = jet::reader::open(file);
    const auto& fmt = r->fmt();
    auto size = std::filesystem::file_size(file);
    if (size % fmt.page_size)
      fail("file length is not a whole number of pages");
    const std::uint32_t count = r->store().page_count();
    std::map<std::uint32_t, std::string> owner;  // page -> what uses it
    auto claim = [&](std::uint32_t page, const std::string& what) {
      if (page >= count) {
        fail(what + " uses page " + std::to_string(page) + " past the end");
        return;
      }
      auto [it, fresh] = owner.emplace(page, what);
      if (!fresh && it->second != what)
        fail("page " + std::to_string(page) + " used by " + it->second + " and " + what);
    };
    claim(0, "header");
    claim(1, "global map");
    for (auto p : r->free_pages())
      claim(p, "free");
    // Pages that hold usage-map rows, and the bitmap pages of reference maps.
    auto map_pages = [&](std::uint32_t pointer, const std::string& what) {
      claim(pointer >> 8, "usage maps");
      const std::uint8_t* row;
      std::size_t n;
      r->row_bytes(pointer >> 8, pointer & 0xFF, row, n);
      if (n && row[0] == 0x01)
        for (std::size_t i = 1; i + 4 <= n; i += 4)
          if (auto p = jet::get_u32(row + i))
            claim(p, what + " bitmap");
      return r->usage_map(pointer);
    };
    for (const auto& e : r->catalog()) {
      if ((e.type & 0x7F) != 1)
        continue;
      const auto tdef_page = static_cast<std::uint32_t>(e.id) & 0x00FFFFFF;
      const std::string name = e.name;
      std::vector<std::uint32_t> tdef_pages;
      r->tdef_bytes(tdef_page, &tdef_pages);
      for (auto p : tdef_pages)
        claim(p, name + " definition");
      auto t = r->table_definition(tdef_page);
      for (auto p : map_pages(t.state.owned_map, name))
        claim(p, name + " data");
      for (auto p : map_pages(t.state.free_map, name))
        if (!owner.count(p) || owner[p] != name + " data")
          fail(name + ": free-space map lists page " + std::to_string(p) + " it does not own");
      for (const auto& lv : t.state.long_values) {
        std::string what = name + " long values of column " + std::to_string(lv.column);
        for (auto p : map_pages(lv.owned, what))
          claim(p, what);
        map_pages(lv.free, what);
      }
      std::size_t rows = 0;
      r->scan(tdef_page, [&](const std::vector<jet::owned_value>&) { ++rows; });
      if (rows != t.state.row_count)
        fail(name + ": definition counts " + std::to_string(t.state.row_count) + " rows, " +
             std::to_string(rows) + " found");
      for (std::size_t k = 0; k < t.spec.real_indexes.size(); ++k) {
        std::string what = name + " index " + std::to_string(k);
        auto listed = map_pages(t.state.real[k].map, what);
        std::vector<std::uint8_t> buf(fmt.page_size);
        auto walk = jet::walk_index(t.state.real[k].root, jet::index_format_of(fmt), tdef_page,
                                    [&](std::uint32_t p) {
                                      r->store().read(p, buf.data());
                                      return std::span<const std::uint8_t>(buf);
                                    });
        for (const auto& pr : walk.problems)
          fail(what + ": " + pr);
        std::set<std::uint32_t> tree(walk.pages.begin(), walk.pages.end());
        if (tree != std::set<std::uint32_t>(listed.begin(), listed.end()))
          fail(what + ": its usage map does not list exactly the pages of its tree");
        for (auto p : walk.pages)
          claim(p, what);
        const bool ignore_nulls = t.spec.real_indexes[k].flags & jet::idx_ignore_nulls;
        if (!ignore_nulls && walk.entries.size() != rows)
          fail(what + ": " + std::to_string(walk.entries.size()) + " entries for " +
               std::to_string(rows) + " rows");
      }
    }
    for (std::uint32_t p = 0; p < count; ++p)
      if (!owner.count(p))
        fail("page " + std::to_string(p) + " belongs to nothing");
  } catch (const std::exception& e) {
    fail(std::string("cannot read the file: ") + e.what());
  }
  return problems;
}

}  // namespace jet_test
