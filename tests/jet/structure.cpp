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
    {
      // A reference-form global map keeps its bitmaps on pages of their own.
      const std::uint8_t* row;
      std::size_t n;
      r->row_bytes(1, 0, row, n);
      if (n && row[0] == 0x01)
        for (std::size_t i = 1; i + 4 <= n; i += 4)
          if (auto p = jet::get_u32(row + i))
            claim(p, "global map bitmap");
    }
    for (auto p : r->free_pages())
      claim(p, "free");
    // Pages that hold usage-map rows, and the bitmap pages of reference maps.
    auto map_pages = [&](std::uint32_t pointer, const std::string& what) {
      if (pointer == 0)  // a map the table does not have (Access leaves some out)
        return std::vector<std::uint32_t>{};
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
      for (std::size_t k = 0; k < t.shape.real_indexes.size(); ++k) {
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
        const bool ignore_nulls = t.shape.real_indexes[k].flags & jet::idx_ignore_nulls;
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

#include <cmath>
#include <cstdlib>

#include "jet/value.h"
#include "readers.h"

namespace jet_test {

namespace {

// A value as mdb-reader's dump shows it (dates as mdb-reader computes them:
// a signed distance from 1899-12-30, in UTC).
std::string as_mdb_reader(const jet::column_shape& c, const jet::owned_value& v) {
  const jet::value& x = v.get();
  json j;
  if (c.type == jet::data_type::boolean) {
    j.type = json::kind::boolean;
    j.boolean = x.as_bool();
    return j.dump();
  }
  if (x.is_null())
    return "null";
  switch (c.type) {
    case jet::data_type::currency: {
      std::int64_t s = x.as_int();
      std::uint64_t a = s < 0 ? 0 - static_cast<std::uint64_t>(s) : static_cast<std::uint64_t>(s);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%s%llu.%04llu", s < 0 ? "-" : "",
                    static_cast<unsigned long long>(a / 10000),
                    static_cast<unsigned long long>(a % 10000));
      j.type = json::kind::string;
      j.text = buf;
      return j.dump();
    }
    case jet::data_type::date_time: {
      double ms = std::round((x.as_double() - 25569.0) * 86400.0 * 1000.0);
      auto total = static_cast<long long>(ms);
      long long days = total >= 0 ? total / 86400000 : -((-total + 86399999) / 86400000);
      long long rest = total - days * 86400000;
      auto c2 = jet::from_jet_date(static_cast<double>(days + 25569));
      char buf[64];
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02lld:%02lld:%02lld.%03lldZ", c2.year,
                    c2.month, c2.day, rest / 3600000, rest / 60000 % 60, rest / 1000 % 60,
                    rest % 1000);
      j.type = json::kind::string;
      j.text = buf;
      return j.dump();
    }
    case jet::data_type::text:
    case jet::data_type::memo:
      j.type = json::kind::string;
      j.text = x.as_bytes();
      return j.dump();
    case jet::data_type::binary:
    case jet::data_type::long_binary: {
      static const char* d = "0123456789abcdef";
      j.type = json::kind::string;
      for (unsigned char ch : x.as_bytes()) {
        j.text.push_back(d[ch >> 4]);
        j.text.push_back(d[ch & 15]);
      }
      return j.dump();
    }
    case jet::data_type::guid: {
      // mdb-reader: the three first groups little-endian, lower-case hex.
      static const char* d = "0123456789abcdef";
      const auto b = x.as_bytes();
      if (b.size() != 16)
        return "?";
      j.type = json::kind::string;
      for (int i : {3, 2, 1, 0, -1, 5, 4, -1, 7, 6, -1, 8, 9, -1, 10, 11, 12, 13, 14, 15}) {
        if (i < 0) {
          j.text.push_back('-');
          continue;
        }
        const auto ch = static_cast<unsigned char>(b[static_cast<std::size_t>(i)]);
        j.text.push_back(d[ch >> 4]);
        j.text.push_back(d[ch & 15]);
      }
      return j.dump();
    }
    default:
      return "";  // numbers: compared by value
  }
}

double as_number(const jet::owned_value& v) {
  const jet::value& x = v.get();
  return x.kind() == jet::value_kind::integer ? static_cast<double>(x.as_int()) : x.as_double();
}

}  // namespace

std::vector<std::string> check_readers(const std::filesystem::path& file) {
  std::vector<std::string> problems;
  auto fail = [&](const std::string& s) { problems.push_back(s); };
  try {
    auto r = jet::reader::open(file);
    std::string ver = mdb_ver(file);
    if (ver != (r->fmt().jet4() ? "JET4" : "JET3"))
      fail("mdb-ver says " + ver);
    auto names = r->table_names();
    if (mdb_tables(file) != names)
      fail("mdb-tables lists other tables");
    mdb_schema(file);
    auto dump = mdb_reader_dump(file);
    if (dump["tables"].size() != names.size())
      fail("mdb-reader lists " + std::to_string(dump["tables"].size()) + " tables");
    for (const auto& name : names) {
      auto e = r->find_table(name);
      auto def = r->table_definition(static_cast<std::uint32_t>(e.id) & 0x00FFFFFF);
      auto rows = r->rows(name);
      auto csv = mdb_export(file, name);
      if (csv.rows.size() != rows.size())
        fail(name + ": mdb-export gives " + std::to_string(csv.rows.size()) + " rows, not " +
             std::to_string(rows.size()));
      const json& t = mdb_reader_table(dump, name);
      if (t["rows"].size() != rows.size()) {
        fail(name + ": mdb-reader gives " + std::to_string(t["rows"].size()) + " rows");
        continue;
      }
      for (std::size_t i = 0; i < rows.size(); ++i) {
        for (std::size_t k = 0; k < def.shape.columns.size(); ++k) {
          const auto& col = def.shape.columns[k];
          const json& got = t["rows"][i][k];
          std::string want = as_mdb_reader(col, rows[i][k]);
          bool same;
          if (want.empty())
            same = got.type == json::kind::number &&
                   std::strtod(got.text.c_str(), nullptr) == as_number(rows[i][k]);
          else
            same = got.dump() == want;
          if (!same) {
            fail(name + " row " + std::to_string(i) + " column " + col.name + ": mdb-reader " +
                 got.dump().substr(0, 80) + ", written " + want.substr(0, 80));
            break;
          }
        }
        if (problems.size() > 20)
          return problems;
      }
    }
  } catch (const std::exception& e) {
    fail(std::string("a reader failed: ") + e.what());
  }
  return problems;
}

}  // namespace jet_test
