/*
 * Turns a table's shape and counters into the byte buffer of its definition and back again.
 * encode_tdef builds a fresh buffer in a fixed order: header, real-index counters, column
 * descriptors, column names, real-index descriptors, logical-index descriptors, logical-index
 * names and long-value map entries, closed by FF FF. decode_tdef walks the same order with a
 * bounds-checked cursor and records in a tdef_layout where each part began. reencode_tdef uses
 * that layout, and the raw bytes decode kept for each index, to rebuild a definition read from a
 * file, patching only counters, map rows, roots and index numbers. tdef_page_count and split_tdef
 * cut any such buffer into linked pages.
 */
#include "jet/tdef.h"

#include <algorithm>
#include <stdexcept>

#include "jet/error.h"
#include "jet/text.h"

namespace jet {

namespace {

// Writes a name with its length first. In Jet 4 that is a 16-bit byte count (two per UTF-16 unit,
// so "Id" gives 4) followed by the units; otherwise an 8-bit byte count followed by the
// Windows-1252 bytes. cursor::name reads back both forms.
void append_name(const format_info& fmt, bytes& b, const std::string& utf8) {
  if (fmt.jet4()) {
    std::u16string u;
    utf8_to_utf16(utf8, u);
    append_u16(b, static_cast<std::uint32_t>(u.size() * 2));
    for (char16_t c : u)
      append_u16(b, c);
  } else {
    std::string cp;
    utf8_to_cp1252(utf8, cp);  // names were checked when defined
    append_u8(b, static_cast<std::uint32_t>(cp.size()));
    append_bytes(b, cp.data(), cp.size());
  }
}

constexpr std::uint32_t k_jet4_constant = 0x0659;
constexpr std::uint32_t k_jet4_index_constant = 0x0783;

// Case-insensitive order of names, as Access sorts its descriptors.
bool name_less(const std::string& a, const std::string& b) {
  // Only ASCII A..Z are folded, so bytes of 0x80 and up compare by raw value. When one name is a
  // prefix of the other, the shorter sorts first: "Ab" comes before "abc", and "abc" before "ABD"
  // because 'c' < 'd'.
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(a[i]);
    auto y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z')
      x += 32;
    if (y >= 'A' && y <= 'Z')
      y += 32;
    if (x != y)
      return x < y;
  }
  return a.size() < b.size();
}

}  // namespace

bytes encode_tdef(const format_info& fmt, const table_shape& t, const tdef_state& s) {
  bytes b;
  b.reserve(1024);
  // The header is zero-filled to tdef_header_size, and its length field at offset 8 is filled in
  // last, once the whole size is known.
  b.resize(fmt.tdef_header_size, 0);
  b[0] = page_tdef;
  b[1] = 0x01;
  if (!fmt.jet4()) {
    b[2] = 'V';
    b[3] = 'C';
  }
  if (fmt.jet4()) {
    put_u32(&b[12], k_jet4_constant);
    b[24] = 0x01;
  }
  put_u32(&b[fmt.tdef_row_count_at], s.row_count);
  put_u32(&b[fmt.tdef_autonumber_at], s.last_autonumber);
  std::size_t o = fmt.tdef_table_type_at;
  b[o] = t.system ? 0x53 : 0x4E;
  put_u16(&b[o + 1], t.max_columns);
  put_u16(&b[o + 3], t.var_columns);
  put_u16(&b[o + 5], static_cast<std::uint32_t>(t.columns.size()));
  put_u32(&b[o + 7], static_cast<std::uint32_t>(t.logical_indexes.size()));
  put_u32(&b[o + 11], static_cast<std::uint32_t>(t.real_indexes.size()));
  put_u32(&b[o + 15], s.owned_map);
  put_u32(&b[o + 19], s.free_map);

  // One counter block per real index: 8 bytes, or 12 in Jet 4, with the distinct-key count in the
  // second 4 bytes (reencode_tdef patches it at +4). An index past the end of s.real gets 0.
  for (std::size_t i = 0; i < t.real_indexes.size(); ++i) {
    append_u32(b, 0);
    append_u32(b, i < s.real.size() ? s.real[i].unique_keys : 0);
    if (fmt.jet4())
      append_u32(b, 0);
  }

  std::vector<const column_shape*> cols;
  for (const auto& c : t.columns)
    cols.push_back(&c);
  // With columns_by_name, descriptors go out in name order, and the stable sort keeps equal names
  // in shape order. The names further down are written in the same order, because a reader pairs
  // the i-th name with the i-th descriptor.
  if (t.columns_by_name)
    std::stable_sort(cols.begin(), cols.end(), [](const column_shape* a, const column_shape* b) {
      return name_less(a->name, b->name);
    });
  for (const auto* c : cols) {
    append_u8(b, static_cast<std::uint8_t>(c->type));
    if (fmt.jet4())
      append_u32(b, k_jet4_constant);
    append_u16(b, c->number);
    append_u16(b, c->var_index);
    append_u16(b, t.system ? 0 : c->number);  // ordinal; Jet writes 0 on its own tables
    if (fmt.jet4() && c->type == data_type::numeric) {
      // A Decimal column has its precision and scale where text has its
      // sort order.
      append_u8(b, c->precision);
      append_u8(b, c->scale);
      append_u16(b, 0);
      append_u8(b, c->flags);
      append_u8(b, c->extra_flags);
      append_u32(b, 0);
    } else if (fmt.jet4()) {
      append_u16(b, 0x0409);  // General sort order
      append_u8(b, 0);
      append_u8(b, 0);  // sort order version: General legacy
      append_u8(b, c->flags);
      append_u8(b, c->extra_flags);
      append_u32(b, 0);
    } else {
      // Jet 3 keeps 6 bytes here, with the sort order in the middle pair; decode_tdef skips them
      // and reads the sort order at offset 2.
      append_u16(b, 0);
      append_u16(b, 0x0409);
      append_u16(b, 1252);
      append_u8(b, c->flags);
    }
    append_u16(b, c->fixed_offset);
    append_u16(b, c->length);
  }
  for (const auto* c : cols)
    append_name(fmt, b, c->name);

  for (std::size_t i = 0; i < t.real_indexes.size(); ++i) {
    const auto& r = t.real_indexes[i];
    if (fmt.jet4())
      append_u32(b, k_jet4_index_constant);
    // Ten column slots of 3 bytes each (column number, ascending flag), 30 bytes in all. Unused
    // slots hold 0xFFFF, which decode_tdef drops; an index over more than 10 columns has only its
    // first 10 written.
    for (std::size_t k = 0; k < 10; ++k) {
      if (k < r.columns.size()) {
        append_u16(b, r.columns[k].column);
        append_u8(b, r.columns[k].ascending ? 1 : 0);
      } else {
        append_u16(b, 0xFFFF);
        append_u8(b, 0);
      }
    }
    // Real indexes that have no state yet, because `t` has more of them than s.real, get map and
    // root 0.
    const real_index_state st = i < s.real.size() ? s.real[i] : real_index_state{};
    append_u32(b, st.map);
    append_u32(b, st.root);
    if (fmt.jet4())
      append_u32(b, 0);
    // For Jet 4, idx_jet4_marker is OR'ed into the flags; decode_tdef masks it off again.
    append_u8(b, static_cast<std::uint8_t>(r.flags | (fmt.jet4() ? idx_jet4_marker : 0)));
    if (fmt.jet4()) {
      append_u32(b, 0);
      append_u8(b, 0);
    }
  }

  std::vector<const logical_index_shape*> logical;
  for (const auto& l : t.logical_indexes)
    logical.push_back(&l);
  // Logical descriptors are always sorted by name, whatever columns_by_name says, and their names
  // follow in that same order.
  std::stable_sort(logical.begin(), logical.end(),
                   [](const logical_index_shape* a, const logical_index_shape* b) {
                     return name_less(a->name, b->name);
                   });
  for (const auto* l : logical) {
    if (fmt.jet4())
      append_u32(b, k_jet4_constant);
    append_u32(b, l->number);
    append_u32(b, l->real_index);
    append_u8(b, l->fk_role);
    append_u32(b, l->fk_other_index);
    append_u32(b, l->fk_other_table);
    append_u8(b, l->cascade_update);
    append_u8(b, l->cascade_delete);
    append_u8(b, l->kind);
    if (fmt.jet4())
      append_u32(b, 0);
  }
  for (const auto* l : logical)
    append_name(fmt, b, l->name);

  // One entry per column map pair, then FF FF closes the list; decode_tdef stops at that marker.
  for (const auto& lv : s.long_values) {
    append_u16(b, lv.column);
    append_u32(b, lv.owned);
    append_u32(b, lv.free);
  }
  append_u16(b, 0xFFFF);
  put_u32(&b[8], static_cast<std::uint32_t>(b.size()));
  return b;
}

bytes reencode_tdef(const format_info& fmt, const bytes& raw, const tdef_layout& layout,
                    const table_shape& t, const tdef_state& s) {
  const bool j4 = fmt.jet4();
  // Keeps the stored header bytes, including table type and column counts, and overwrites only row
  // count, last AutoNumber, the two index counts and the table's two map rows.
  bytes b(raw.begin(), raw.begin() + static_cast<std::ptrdiff_t>(fmt.tdef_header_size));
  put_u32(&b[fmt.tdef_row_count_at], s.row_count);
  put_u32(&b[fmt.tdef_autonumber_at], s.last_autonumber);
  const std::size_t o = fmt.tdef_table_type_at;
  put_u32(&b[o + 7], static_cast<std::uint32_t>(t.logical_indexes.size()));
  put_u32(&b[o + 11], static_cast<std::uint32_t>(t.real_indexes.size()));
  put_u32(&b[o + 15], s.owned_map);
  put_u32(&b[o + 19], s.free_map);
  // Appends stored bytes and returns the offset where they start, so fields inside them can be
  // patched in place.
  auto append_raw = [&](const std::string& r) {
    append_bytes(b, r.data(), r.size());
    return b.size() - r.size();
  };
  // s.real needs an entry for each real index of `t`, since it is indexed here without a bounds
  // check.
  for (std::size_t i = 0; i < t.real_indexes.size(); ++i) {
    const std::size_t at = append_raw(t.real_indexes[i].raw_counter);
    put_u32(&b[at + 4], s.real[i].unique_keys);
  }
  // Column descriptors and names are copied unchanged from raw; the span from columns_at to
  // real_descriptors_at covers both.
  b.insert(b.end(), raw.begin() + static_cast<std::ptrdiff_t>(layout.columns_at),
           raw.begin() + static_cast<std::ptrdiff_t>(layout.real_descriptors_at));
  for (std::size_t i = 0; i < t.real_indexes.size(); ++i) {
    const std::size_t at = append_raw(t.real_indexes[i].raw_descriptor);
    // The map row sits after the optional 4-byte Jet 4 lead and the 30 bytes of column slots, and
    // the root 4 bytes after it, matching the order encode_tdef writes.
    const std::size_t cols = (j4 ? 4 : 0) + 30;
    put_u32(&b[at + cols], s.real[i].map);
    put_u32(&b[at + cols + 4], s.real[i].root);
  }
  for (const auto& l : t.logical_indexes) {
    // Past the Jet 4 lead, the number is at +0, the real index at +4, the 1-byte role at +8 and
    // the other table's index at +9. Descriptors keep the order of t.logical_indexes, with no
    // sort.
    const std::size_t at = append_raw(l.raw_descriptor) + (j4 ? 4 : 0);
    put_u32(&b[at], l.number);
    put_u32(&b[at + 4], l.real_index);
    put_u32(&b[at + 9], l.fk_other_index);
  }
  for (const auto& l : t.logical_indexes)
    append_raw(l.raw_name);
  // Everything from the long-value maps on is copied as read, including the FF FF terminator and
  // any bytes after it.
  b.insert(b.end(), raw.begin() + static_cast<std::ptrdiff_t>(layout.long_value_maps_at),
           raw.end());
  put_u32(&b[8], static_cast<std::uint32_t>(b.size()));
  return b;
}

std::size_t tdef_page_count(const format_info& fmt, std::size_t len) {
  if (len <= fmt.page_size)
    return 1;
  // The first page carries page_size bytes of the buffer, and each further page carries page_size
  // - 8 after its own 8-byte header, so this is 1 plus the ceiling of the rest over page_size - 8.
  // With 4096-byte pages and 5000 bytes: 1 + (904 + 4087) / 4088 = 2.
  return 1 + (len - fmt.page_size + fmt.page_size - 9) / (fmt.page_size - 8);
}

std::vector<bytes> split_tdef(const format_info& fmt, const bytes& tdef,
                              const std::vector<std::uint32_t>& pages) {
  std::vector<bytes> out;
  std::size_t at = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    bytes p(fmt.page_size, 0);
    std::size_t n;
    // The first page's header is already inside the buffer; continuation pages get a fresh 8-byte
    // header before their slice.
    if (i == 0) {
      n = std::min<std::size_t>(tdef.size(), fmt.page_size);
      std::copy_n(tdef.begin(), n, p.begin());
    } else {
      p[0] = page_tdef;
      p[1] = 0x01;
      if (!fmt.jet4()) {
        p[2] = 'V';
        p[3] = 'C';
      }
      n = std::min<std::size_t>(tdef.size() - at, fmt.page_size - 8);
      std::copy_n(tdef.begin() + static_cast<std::ptrdiff_t>(at), n, p.begin() + 8);
    }
    at += n;
    // Bytes 4..7 of every page hold the number of the next page, or 0 on the last. On the first
    // page this overwrites what the buffer held there.
    put_u32(&p[4], i + 1 < pages.size() ? pages[i + 1] : 0);
    if (fmt.jet4()) {
      // Jet 4 stores a free-space count at offset 2. For a continuation page holding 100 bytes on
      // a 4096-byte page, used is 108 and the count is 4096 - 108 - 8 = 3980; a nearly full page
      // is clamped to 0.
      std::size_t used = i == 0 ? n : n + 8;
      std::size_t free = fmt.page_size > used + 8 ? fmt.page_size - used - 8 : 0;
      put_u16(&p[2], static_cast<std::uint32_t>(free));
    }
    out.push_back(std::move(p));
  }
  return out;
}

namespace {

struct cursor {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
  // Every read checks first that n more bytes fit, raising cannot_open_database instead of reading
  // past the buffer.
  void need(std::size_t n) const {
    if (at + n > size)
      throw error(err::cannot_open_database, {}, "a table definition is truncated");
  }
  std::uint8_t u8() {
    need(1);
    return data[at++];
  }
  std::uint16_t u16() {
    need(2);
    auto v = get_u16(data + at);
    at += 2;
    return v;
  }
  std::uint32_t u32() {
    need(4);
    auto v = get_u32(data + at);
    at += 4;
    return v;
  }
  void skip(std::size_t n) {
    need(n);
    at += n;
  }
  std::string name(const format_info& fmt) {
    std::string out;
    if (fmt.jet4()) {
      // The length is in bytes, and units are taken in pairs, so an odd trailing byte is stepped
      // over but not decoded.
      std::size_t n = u16();
      need(n);
      std::u16string u;
      for (std::size_t i = 0; i + 1 < n; i += 2)
        u.push_back(static_cast<char16_t>(get_u16(data + at + i)));
      at += n;
      utf16_to_utf8(u, out);
    } else {
      std::size_t n = u8();
      need(n);
      cp1252_to_utf8(std::string_view(reinterpret_cast<const char*>(data + at), n), out);
      at += n;
    }
    return out;
  }
};

}  // namespace

decoded_tdef decode_tdef(const format_info& fmt, const std::uint8_t* data, std::size_t size) {
  decoded_tdef d;
  auto& t = d.shape;
  auto& s = d.state;
  // Header fields are read directly from the first tdef_header_size bytes, which this size check
  // covers; everything after them goes through the cursor.
  if (size < fmt.tdef_header_size || data[0] != page_tdef)
    throw error(err::cannot_open_database, {}, "a table definition page is not one");
  cursor c{data, size, 0};
  s.row_count = get_u32(data + fmt.tdef_row_count_at);
  s.last_autonumber = get_u32(data + fmt.tdef_autonumber_at);
  std::size_t o = fmt.tdef_table_type_at;
  t.system = data[o] == 0x53;
  t.max_columns = get_u16(data + o + 1);
  t.var_columns = get_u16(data + o + 3);
  std::size_t ncols = get_u16(data + o + 5);
  std::size_t nlogical = get_u32(data + o + 7);
  std::size_t nreal = get_u32(data + o + 11);
  s.owned_map = get_u32(data + o + 15);
  s.free_map = get_u32(data + o + 19);
  // Counts past the format's limits are damage; checked before anything is
  // sized by them.
  if (ncols > max_table_columns || nlogical > max_table_indexes || nreal > max_table_indexes ||
      nreal > nlogical)
    throw error(err::cannot_open_database, {}, "a table definition has impossible counts");
  c.at = fmt.tdef_header_size;
  s.real.resize(nreal);
  t.real_indexes.resize(nreal);
  // Captures the bytes from `from` up to the cursor, so each counter, descriptor and name keeps
  // its exact stored form for reencode_tdef.
  auto raw = [&](std::size_t from) {
    return std::string(reinterpret_cast<const char*>(data + from), c.at - from);
  };
  for (std::size_t i = 0; i < nreal; ++i) {
    const std::size_t from = c.at;
    c.u32();
    s.real[i].unique_keys = c.u32();
    if (fmt.jet4())
      c.u32();
    t.real_indexes[i].raw_counter = raw(from);
  }
  d.layout.columns_at = c.at;
  t.columns.resize(ncols);
  for (auto& col : t.columns) {
    col.type = static_cast<data_type>(c.u8());
    if (fmt.jet4())
      c.u32();
    col.number = c.u16();
    col.var_index = c.u16();
    c.u16();
    if (fmt.jet4()) {
      // For text, these 4 bytes hold sort order and version; for a Decimal column, precision and
      // scale sit in the first two. Both readings are therefore taken from the same offset.
      const std::size_t at = c.at;
      c.skip(4);
      col.sort_order = get_u16(data + at);
      col.sort_version = data[at + 3];
      if (col.type == data_type::numeric) {
        col.precision = data[at];
        col.scale = data[at + 1];
      }
      col.flags = c.u8();
      col.extra_flags = c.u8();
      c.u32();
    } else {
      const std::size_t at = c.at;
      c.skip(6);
      col.sort_order = get_u16(data + at + 2);
      col.flags = c.u8();
    }
    col.fixed_offset = c.u16();
    col.length = c.u16();
    col.auto_increment = (col.flags & col_auto_long) != 0;
    // The length is in bytes, and Jet 4 stores two per character, so a Jet 4 text length of 100
    // gives size 50.
    if (col.type == data_type::text)
      col.size = static_cast<std::uint16_t>(fmt.jet4() ? col.length / 2 : col.length);
    else if (col.type == data_type::binary)
      col.size = col.length;
  }
  for (auto& col : t.columns)
    col.name = c.name(fmt);
  d.layout.real_descriptors_at = c.at;
  // The sort by column number must come after the names are read, since names are stored in
  // descriptor order and pair with descriptors by position.
  std::sort(t.columns.begin(), t.columns.end(),
            [](const column_shape& a, const column_shape& b) { return a.number < b.number; });
  for (std::size_t i = 0; i < nreal; ++i) {
    auto& r = t.real_indexes[i];
    const std::size_t from = c.at;
    if (fmt.jet4())
      c.u32();
    for (int k = 0; k < 10; ++k) {
      std::uint16_t col = c.u16();
      std::uint8_t order = c.u8();
      if (col != 0xFFFF)
        r.columns.push_back({col, order != 0});
    }
    s.real[i].map = c.u32();
    s.real[i].root = c.u32();
    if (fmt.jet4())
      c.u32();
    // Drops the marker that encode_tdef adds for Jet 4.
    r.flags = static_cast<std::uint8_t>(c.u8() & ~idx_jet4_marker);
    if (fmt.jet4())
      c.skip(5);
    r.raw_descriptor = raw(from);
  }
  d.layout.logical_descriptors_at = c.at;
  t.logical_indexes.resize(nlogical);
  for (auto& l : t.logical_indexes) {
    const std::size_t from = c.at;
    if (fmt.jet4())
      c.u32();
    l.number = c.u32();
    l.real_index = c.u32();
    l.fk_role = c.u8();
    l.fk_other_index = c.u32();
    l.fk_other_table = c.u32();
    l.cascade_update = c.u8();
    l.cascade_delete = c.u8();
    l.kind = c.u8();
    if (fmt.jet4())
      c.u32();
    l.raw_descriptor = raw(from);
  }
  // Logical index numbers are 0..n-1, each once; the number of the other
  // table's index in a foreign key is one of those too (or -1, none).
  std::uint64_t numbers_seen = 0;
  // Each logical number sets one bit in numbers_seen. Numbers 2, 0, 1 for three indexes all pass,
  // while a second 0 finds its bit already set and is rejected.
  for (const auto& l : t.logical_indexes) {
    if (l.real_index >= nreal)
      throw error(err::cannot_open_database, {}, "a logical index points at no real index");
    if (l.number >= nlogical || (numbers_seen >> l.number) & 1)
      throw error(err::cannot_open_database, {}, "a logical index number is out of place");
    numbers_seen |= std::uint64_t{1} << l.number;
    if (l.fk_role != 0 && l.fk_other_index >= max_table_indexes && l.fk_other_index != 0xFFFFFFFF)
      throw error(err::cannot_open_database, {}, "a foreign key names an index no table can have");
  }
  d.layout.logical_names_at = c.at;
  for (auto& l : t.logical_indexes) {
    const std::size_t from = c.at;
    l.name = c.name(fmt);
    l.raw_name = raw(from);
  }
  d.layout.long_value_maps_at = c.at;
  // Reads entries until the FF FF marker or until fewer than 2 bytes remain. end stays on the
  // marker, not past it, and each entry's two row pointers are bounds-checked.
  while (c.at + 2 <= size) {
    std::uint16_t col = get_u16(data + c.at);
    if (col == 0xFFFF)
      break;
    c.at += 2;
    long_value_maps lv;
    lv.column = col;
    lv.owned = c.u32();
    lv.free = c.u32();
    s.long_values.push_back(lv);
  }
  d.layout.end = c.at;
  return d;
}

}  // namespace jet
