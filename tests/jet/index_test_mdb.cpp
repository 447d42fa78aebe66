/*
 * Reads a whole Jet database file into memory, chooses the Jet 3 or Jet 4 layout from one header
 * byte, and builds table, column and real-index descriptions from the table-definition pages. The
 * constructor loads the bytes and then calls load_tables. load_tables parses the catalog
 * definition at page 2 and then reads the catalog's own rows, through rows and read_row, to find
 * the other tables. rows lists the live slots on the data pages named by a table's owned usage
 * map, and read_row decodes one slot into raw per-column values. add_key_value passes one such
 * value to a key builder, choosing the call by column type. Page access goes through page(), which
 * rejects pages that do not fit in the loaded bytes.
 */
#include "index_test_mdb.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>

namespace jet_test {
namespace {

// Reads a little-endian 16-bit value widened to 32 bits, so bytes 34 12 give 0x1234; two readable
// bytes are required.
std::uint32_t le16(const std::uint8_t* p) {
  return p[0] | static_cast<std::uint32_t>(p[1]) << 8;
}
// Reads a little-endian 32-bit value, so bytes 01 00 00 80 give 0x80000001.
std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}

// Encodes each UTF-16 unit on its own as one, two or three UTF-8 bytes, split at 0x80 and 0x800;
// for example 0xE9 becomes 0xC3 0xA9.
std::string utf8_from_utf16(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace

// Searches by the stored column number, not by position in columns, and returns nullptr when no
// column matches.
const mdb_column* mdb_table::column_by_number(std::uint16_t number) const {
  for (const mdb_column& c : columns) {
    if (c.number == number)
      return &c;
  }
  return nullptr;
}

// The whole file goes into data_ so that every span from page() points into one buffer; at least
// 4096 bytes are required.
mdb_file::mdb_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot open " + path);
  data_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (data_.size() < 4096)
    throw std::runtime_error("too short: " + path);
  // A zero byte at 0x14 selects Jet 3 with 2048-byte pages, and any other value selects Jet 4 with
  // 4096-byte pages.
  format_ = data_[0x14] == 0 ? jet::index_format::jet3 : jet::index_format::jet4;
  page_size_ = format_ == jet::index_format::jet3 ? 2048 : 4096;
  // Must run after format_ and page_size_ are set, because page() and every offset choice depend
  // on them.
  load_tables();
}

std::span<const std::uint8_t> mdb_file::page(std::uint32_t n) const {
  // Only whole pages are returned: with 4096-byte pages and a 10000-byte file, page 1 ends at 8192
  // and passes, while page 2 would need 12288 bytes and throws.
  if ((static_cast<std::size_t>(n) + 1) * page_size_ > data_.size())
    throw std::runtime_error("page " + std::to_string(n) + " past the end of the file");
  return {data_.data() + static_cast<std::size_t>(n) * page_size_, page_size_};
}

std::u16string mdb_file::text(const std::vector<std::uint8_t>& s) const {
  std::u16string out;
  if (format_ == jet::index_format::jet3) {
    for (std::uint8_t b : s)
      out += static_cast<char16_t>(b);
    return out;
  }
  // A 0xFF 0xFE prefix marks the compressed form, which starts in one-byte mode, and each 0x00
  // byte that is read as a marker switches between one-byte and two-byte units. Without the prefix
  // the bytes are read as UCS-2, and an odd trailing byte is dropped.
  if (s.size() >= 2 && s[0] == 0xFF && s[1] == 0xFE) {
    bool compressed = true;
    std::size_t i = 2;
    while (i < s.size()) {
      // In two-byte mode a zero byte counts as a switch only when it is the last byte or an odd
      // number of bytes remain. For example FF FE 41 00 42 01 decodes to 'A', then a switch, then
      // U+0142.
      if (s[i] == 0x00 && (compressed || i + 1 >= s.size() || (s.size() - i) % 2 == 1)) {
        compressed = !compressed;
        ++i;
        continue;
      }
      if (compressed) {
        out += static_cast<char16_t>(s[i++]);
      } else {
        out += static_cast<char16_t>(s[i] | s[i + 1] << 8);
        i += 2;
      }
    }
    return out;
  }
  for (std::size_t i = 0; i + 1 < s.size(); i += 2)
    out += static_cast<char16_t>(s[i] | s[i + 1] << 8);
  return out;
}

void mdb_file::load_tables() {
  const bool j3 = format_ == jet::index_format::jet3;
  // Follows the definition chain through the next-page field at offset 4. The first page is kept
  // whole and later pages are appended without their 8-byte header, so that offsets read as one
  // record. A zero pointer ends the chain, and the seen set stops it on a repeated page.
  auto parse_tdef = [&](std::uint32_t first) {
    std::vector<std::uint8_t> buf;
    std::set<std::uint32_t> seen;
    for (std::uint32_t p = first; p != 0 && seen.insert(p).second;) {
      auto pg = page(p);
      if (pg[0] != 0x02)
        throw std::runtime_error("not a table definition page: " + std::to_string(p));
      if (buf.empty())
        buf.assign(pg.begin(), pg.end());
      else
        buf.insert(buf.end(), pg.begin() + 8, pg.end());
      p = le32(&pg[4]);
    }
    mdb_table t;
    t.tdef_page = first;
    const std::uint8_t* b = buf.data();
    t.row_count = le32(b + (j3 ? 12 : 16));
    t.owned_map = le32(b + (j3 ? 35 : 55));
    t.max_columns = static_cast<std::uint16_t>(le16(b + (j3 ? 21 : 41)));
    t.var_columns = static_cast<std::uint16_t>(le16(b + (j3 ? 23 : 43)));
    const std::size_t ncols = le16(b + (j3 ? 25 : 45));
    const std::size_t nidx = le32(b + (j3 ? 27 : 47));
    const std::size_t nreal = le32(b + (j3 ? 31 : 51));
    // Skips the per-real-index entries, 8 or 12 bytes each, that come before the column
    // descriptors.
    std::size_t at = j3 ? 43 : 63;
    at += nreal * (j3 ? 8 : 12);
    // Column descriptors are 18 or 25 bytes each, and the column names follow later in the same
    // order.
    for (std::size_t i = 0; i < ncols; ++i) {
      const std::uint8_t* c = b + at;
      mdb_column col;
      col.type = c[0];
      col.number = static_cast<std::uint16_t>(le16(c + (j3 ? 1 : 5)));
      col.var_index = static_cast<std::uint16_t>(le16(c + (j3 ? 3 : 7)));
      col.flags = c[j3 ? 13 : 15];
      col.fixed_offset = static_cast<std::uint16_t>(le16(c + (j3 ? 14 : 21)));
      col.length = static_cast<std::uint16_t>(le16(c + (j3 ? 16 : 23)));
      t.columns.push_back(col);
      at += j3 ? 18 : 25;
    }
    // A Jet 3 name is a one-byte length followed by bytes; a Jet 4 name is a two-byte byte count
    // followed by UTF-16LE, converted to UTF-8. Each call advances at, so the calls must follow
    // the order of the record.
    auto read_name = [&]() {
      std::string name;
      if (j3) {
        const std::size_t n = b[at];
        name.assign(reinterpret_cast<const char*>(b + at + 1), n);
        at += 1 + n;
      } else {
        const std::size_t n = le16(b + at);
        std::u16string u;
        for (std::size_t k = 0; k + 1 < n; k += 2)
          u += static_cast<char16_t>(le16(b + at + 2 + k));
        name = utf8_from_utf16(u);
        at += 2 + n;
      }
      return name;
    };
    for (std::size_t i = 0; i < ncols; ++i)
      t.columns[i].name = read_name();
    // Each real index has ten three-byte slots holding a column number and an order byte, where
    // 0xFFFF marks an unused slot and 0x01 means ascending. Jet 4 entries begin with 4 extra
    // bytes.
    for (std::size_t i = 0; i < nreal; ++i) {
      const std::uint8_t* d = b + at + (j3 ? 0 : 4);
      mdb_real_index ix;
      for (int k = 0; k < 10; ++k) {
        const std::uint16_t num = static_cast<std::uint16_t>(le16(d + 3 * k));
        if (num != 0xFFFF)
          ix.columns.push_back({num, d[3 * k + 2] == 0x01});
      }
      ix.root_page = le32(d + 34);
      ix.flags = d[j3 ? 38 : 42];
      t.indexes.push_back(ix);
      at += j3 ? 39 : 52;
    }
    // Each logical-index entry, 20 or 28 bytes, names its real index at offset 4 or 8, and all
    // names follow after the entries. Logical indexes that share one real index are joined with
    // '/'. A name whose real number is out of range is still read, so that the names after it stay
    // aligned.
    t.index_names.assign(nreal, "");
    std::vector<std::uint32_t> real_of(nidx);
    for (std::size_t i = 0; i < nidx; ++i) {
      real_of[i] = le32(b + at + (j3 ? 4 : 8));
      at += j3 ? 20 : 28;
    }
    for (std::size_t i = 0; i < nidx; ++i) {
      const std::string name = read_name();
      if (real_of[i] < nreal) {
        std::string& n = t.index_names[real_of[i]];
        n += (n.empty() ? "" : "/") + name;
      }
    }
    return t;
  };

  // The catalog lists the tables; its own definition is page 2.
  const mdb_table catalog = parse_tdef(2);
  // The catalog is always tables_[0].
  tables_.push_back(catalog);
  // Id and Type are found by name, and pointer subtraction turns them into indexes into the row
  // values; catalog.columns is not changed afterwards, so the pointers stay valid.
  const mdb_column* id = nullptr;
  const mdb_column* type = nullptr;
  for (const mdb_column& c : catalog.columns) {
    if (c.name == "Id")
      id = &c;
    if (c.name == "Type")
      type = &c;
  }
  if (!id || !type)
    throw std::runtime_error("catalog without Id/Type columns");
  // Seeded with page 2, so a row pointing back at the catalog is skipped and each definition page
  // is parsed once.
  std::set<std::uint32_t> pages{2};
  for (auto [pg, row] : rows(catalog)) {
    auto values = read_row(catalog, pg, row);
    if (!values)
      continue;
    const mdb_value& vid = (*values)[id - catalog.columns.data()];
    const mdb_value& vtype = (*values)[type - catalog.columns.data()];
    // Only rows whose Type starts with the 16-bit value 1 are taken as tables; a NULL Id or Type
    // skips the row.
    if (!vid || !vtype || le16(vtype->data()) != 1)
      continue;
    // Only the low 24 bits of Id are used as the page, so Id 0x0A000123 gives page 0x123.
    const std::uint32_t tdef = le32(vid->data()) & 0x00FFFFFF;
    if (pages.insert(tdef).second)
      tables_.push_back(parse_tdef(tdef));
  }
}

// Slot entries start at 10 for Jet 3 or 14 for Jet 4, and the low 13 bits of each give the row's
// start. A row ends where the previous slot starts, and row 0 ends at the page end. For example,
// slots 0x0F80 and 0x0F00 give rows 0xF80–0x1000 and 0xF00–0xF80.
std::span<const std::uint8_t> mdb_file::raw_row(std::uint32_t pnum, std::uint8_t row) const {
  const bool j3 = format_ == jet::index_format::jet3;
  auto pg = page(pnum);
  const std::size_t table = j3 ? 10 : 14;
  if (pg[0] != 0x01 || row >= le16(&pg[j3 ? 8 : 12]))
    throw std::runtime_error("no row " + std::to_string(pnum) + ":" + std::to_string(row));
  const std::size_t start = le16(&pg[table + 2 * row]) & 0x1FFF;
  const std::size_t end = row == 0 ? page_size_ : (le16(&pg[table + 2 * (row - 1)]) & 0x1FFF);
  if (end <= start || end > page_size_)
    throw std::runtime_error("bad row bounds");
  return pg.subspan(start, end - start);
}

// The pointer holds the page in its upper 24 bits and the row in its low 8 bits.
std::vector<std::uint32_t> mdb_file::usage_map_pages(std::uint32_t pointer) const {
  const auto r = raw_row(pointer >> 8, static_cast<std::uint8_t>(pointer));
  std::vector<std::uint32_t> out;
  // In form 0, a 4-byte start page is followed by a bitmap in which bit k means page base+k.
  if (r[0] == 0x00) {
    const std::uint32_t base = le32(&r[1]);
    for (std::size_t k = 0; k < (r.size() - 5) * 8; ++k) {
      if (r[5 + k / 8] >> (k % 8) & 1)
        out.push_back(base + static_cast<std::uint32_t>(k));
    }
  } else {
    // In the other form, each 4-byte entry names a bitmap page covering (page_size-4)*8 pages, and
    // a zero entry still advances i. With Jet 4 that is 32736 pages per entry, so bit 5 of the
    // second entry means page 32741.
    const std::size_t per_page = (page_size_ - 4) * 8;
    for (std::size_t i = 0; 1 + 4 * i + 4 <= r.size(); ++i) {
      const std::uint32_t mp = le32(&r[1 + 4 * i]);
      if (mp == 0)
        continue;
      auto m = page(mp);
      for (std::size_t k = 0; k < per_page; ++k) {
        if (m[4 + k / 8] >> (k % 8) & 1)
          out.push_back(static_cast<std::uint32_t>(i * per_page + k));
      }
    }
  }
  return out;
}

std::vector<std::pair<std::uint32_t, std::uint8_t>> mdb_file::rows(const mdb_table& t) const {
  std::vector<std::pair<std::uint32_t, std::uint8_t>> out;
  const bool j3 = format_ == jet::index_format::jet3;
  // Pages past the end, pages that are not data pages and pages owned by another definition are
  // skipped, and slots with bit 0x8000 are left out.
  for (std::uint32_t p : usage_map_pages(t.owned_map)) {
    if (p >= page_count())
      continue;
    auto pg = page(p);
    if (pg[0] != 0x01 || le32(&pg[4]) != t.tdef_page)
      continue;
    const std::size_t n = le16(&pg[j3 ? 8 : 12]);
    for (std::size_t r = 0; r < n; ++r) {
      const std::uint32_t off = le16(&pg[(j3 ? 10 : 14) + 2 * r]);
      if (!(off & 0x8000))
        out.emplace_back(p, static_cast<std::uint8_t>(r));
    }
  }
  return out;
}

std::optional<std::vector<mdb_value>> mdb_file::read_row(const mdb_table& t, std::uint32_t pnum,
                                                         std::uint8_t row) const {
  const bool j3 = format_ == jet::index_format::jet3;
  // The overflow pointer is followed only when hops is 0, so at most one jump is made.
  for (int hops = 0; hops < 3; ++hops) {
    auto pg = page(pnum);
    if (pg[0] != 0x01)
      return std::nullopt;
    const std::size_t n = le16(&pg[j3 ? 8 : 12]);
    if (row >= n)
      return std::nullopt;
    const std::size_t table = j3 ? 10 : 14;
    const std::uint32_t off = le16(&pg[table + 2 * row]);
    const std::size_t start = off & 0x1FFF;
    const std::size_t end = row == 0 ? page_size_ : (le16(&pg[table + 2 * (row - 1)]) & 0x1FFF);
    if (end <= start || end > page_size_)
      return std::nullopt;
    const std::uint8_t* r = pg.data() + start;
    const std::size_t len = end - start;
    if ((off & 0x4000) && !(off & 0x8000) && hops == 0) {
      // Overflow: the row lives elsewhere.
      row = r[0];
      // The first byte of an overflow slot is the target row, and the next three bytes are the
      // target page.
      pnum = r[1] | r[2] << 8 | r[3] << 16;
      continue;
    }
    // The column count is one byte for Jet 3 or two for Jet 4. The null mask at the row's end
    // holds one bit per column number, so 10 columns give 2 mask bytes, and numbers at or past the
    // count read as absent.
    const std::size_t cols = j3 ? r[0] : le16(r);
    const std::size_t nm = (cols + 7) / 8;
    const std::uint8_t* mask = r + len - nm;
    auto present = [&](std::size_t num) { return num < cols && (mask[num / 8] >> (num % 8) & 1); };
    const std::size_t fixed_base = j3 ? 1 : 2;
    // Variable offsets.
    std::vector<std::size_t> voff;
    std::size_t nv = 0;
    // The count nv sits just before the mask, and nv+1 offsets are kept so that variable column i
    // spans voff[i] to voff[i+1].
    if (t.var_columns > 0) {
      const std::size_t last = len - 1;
      if (j3) {
        nv = r[last - nm];
        // Jet 3 offsets are one byte each. There is one jump byte per 256 bytes of row length, so
        // a 600-byte row has 2. Each jump byte lists the first column whose offset needs another
        // 256 added.
        const std::size_t jumps = (len - 1) / 256;
        const std::size_t colptr = last - nm - jumps - 1;
        std::size_t used = 0;
        for (std::size_t i = 0; i <= nv; ++i) {
          while (used < jumps && r[last - nm - 1 - used] == i)
            ++used;
          voff.push_back(r[colptr - i] + 256 * used);
        }
      } else {
        nv = le16(r + last - nm - 1);
        for (std::size_t i = 0; i <= nv; ++i)
          voff.push_back(le16(r + last - nm - 3 - 2 * i));
      }
    }
    std::vector<mdb_value> out;
    for (const mdb_column& c : t.columns) {
      // A Boolean is held only in the null mask, so it is stored as a 0/1 byte and is never NULL.
      if (c.type == 0x01) {
        out.emplace_back(std::vector<std::uint8_t>{static_cast<std::uint8_t>(present(c.number))});
        continue;
      }
      if (!present(c.number)) {
        out.emplace_back(std::nullopt);
        continue;
      }
      if (c.fixed()) {
        // Fixed values are counted from just after the column-count field.
        const std::uint8_t* v = r + fixed_base + c.fixed_offset;
        out.emplace_back(std::vector<std::uint8_t>(v, v + c.length));
      } else if (c.var_index < nv) {
        const std::size_t a = voff[c.var_index], z = voff[c.var_index + 1];
        // Offsets that are not valid give an empty value rather than NULL.
        out.emplace_back(z >= a && z <= len ? std::vector<std::uint8_t>(r + a, r + z)
                                            : std::vector<std::uint8_t>{});
      } else {
        out.emplace_back(std::nullopt);
      }
    }
    return out;
  }
  return std::nullopt;
}

void add_key_value(jet::index_key_builder& b, const mdb_file& f, const mdb_column& col,
                   const mdb_value& v, bool asc) {
  // A missing Boolean value counts as false.
  if (col.type == 0x01) {
    b.add_bool(v && (*v)[0] != 0, asc);
    return;
  }
  if (!v) {
    b.add_null(asc);
    return;
  }
  const std::vector<std::uint8_t>& d = *v;
  // Assembles n little-endian bytes, so d must hold at least n bytes.
  auto le = [&](int n) {
    std::uint64_t x = 0;
    for (int i = n - 1; i >= 0; --i)
      x = x << 8 | d[i];
    return x;
  };
  switch (col.type) {
    case 0x02:
      b.add_byte(d[0], asc);
      break;
    case 0x03:
      b.add_int16(static_cast<std::int16_t>(le(2)), asc);
      break;
    case 0x04:
      b.add_int32(static_cast<std::int32_t>(le(4)), asc);
      break;
    case 0x05:
      b.add_currency(static_cast<std::int64_t>(le(8)), asc);
      break;
    case 0x06: {
      // Float bits are copied into the float with memcpy rather than converted.
      const std::uint32_t bits = static_cast<std::uint32_t>(le(4));
      float x;
      std::memcpy(&x, &bits, 4);
      b.add_single(x, asc);
      break;
    }
    case 0x07:
    case 0x08: {
      const std::uint64_t bits = le(8);
      double x;
      std::memcpy(&x, &bits, 8);
      if (col.type == 0x07)
        b.add_double(x, asc);
      else
        b.add_date(x, asc);
      break;
    }
    case 0x09:
      b.add_binary(d, asc);
      break;
    case 0x0A:
    case 0x0C:
      // Jet 3 text is passed as raw code-page 1252 bytes, while Jet 4 text is first decoded by
      // text().
      if (f.format() == jet::index_format::jet3)
        b.add_text_cp1252(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()), asc);
      else
        b.add_text(f.text(d), asc);
      break;
    case 0x0F:
      b.add_guid(std::span<const std::uint8_t, 16>(d.data(), 16), asc);
      break;
    case 0x10: {
      // Byte 0's high bit is the sign. The 16 bytes after it are four 4-byte groups, each reversed
      // in place with the group order kept, so stored 01 02 03 04 become 04 03 02 01.
      std::uint8_t mag[16];
      for (int w = 0; w < 4; ++w) {
        for (int k = 0; k < 4; ++k)
          mag[w * 4 + k] = d[1 + w * 4 + (3 - k)];
      }
      b.add_decimal(d[0] & 0x80, mag, asc);
      break;
    }
    // Any other column type throws.
    default:
      throw std::runtime_error("index on column type " + std::to_string(col.type));
  }
}

}  // namespace jet_test
