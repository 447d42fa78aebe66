/*
 * Reads a Jet database through a page_store with a one-page cache. page() keeps only the last page
 * read in buf_, so any pointer from it or from row_bytes is valid only until the next page read;
 * that is why rows are copied before long values or map pages are fetched. The constructor checks
 * page 0 and picks the format. catalog() scans the definition on page 2, find_table picks an entry
 * from it, and scan walks a table's owned usage map, decoding each row into owned_values. Damage
 * is reported through corrupt() as a cannot_open_database error naming the database.
 */
#include "jet/reader.h"

#include <cstring>
#include <fstream>

#include "jet/bytes.h"
#include "jet/error.h"
#include "jet/jet4_text.h"
#include "jet/long_value.h"
#include "jet/msys_objects.h"
#include "jet/row.h"
#include "jet/storage.h"
#include "jet/text.h"

namespace jet {

// Never returns; each damage check here funnels through it so that the error carries the database
// name.
void reader::corrupt(const std::string& what) const {
  throw error(err::cannot_open_database, name_, "the database is damaged: " + what);
}

reader::reader(std::unique_ptr<page_store> store, std::string name)
    : store_(std::move(store)), name_(std::move(name)) {
  // Page 1 holds the global usage map read by free_pages and page 2 the catalog's definition, so
  // fewer than three pages cannot be a database.
  if (store_->page_count() < 3)
    throw error(err::unrecognized_format, name_, "the file is too short for a Jet database");
  std::vector<std::uint8_t> p0(store_->page_size());
  store_->read(0, p0.data());
  try {
    header_ = parse_header(p0);
  } catch (const error& e) {
    throw error(e.number(), name_, e.detail());
  }
  fmt_ = &format_of(header_.format);
  // The store's page size, chosen by open from one header byte, must agree with the format the
  // header names.
  if (store_->page_size() != fmt_->page_size)
    corrupt("page size does not match the format");
  if (header_.encryption_key != 0)
    throw error(err::not_supported, {}, "encrypted databases cannot be read");
  buf_.resize(fmt_->page_size);
}

// Reads the first 0x15 bytes to choose the page size before the store exists: a zero byte at 0x14
// means 2048-byte pages and any other value 4096. The stream closes at the end of the inner scope.
std::unique_ptr<reader> reader::open(const std::filesystem::path& path) {
  char head[0x15] = {};
  {
    std::ifstream in(path, std::ios::binary);
    if (!in)
      throw error(err::file_not_found, path.string());
    if (!in.read(head, sizeof head))
      throw error(err::unrecognized_format, path.string(), "the file is too short");
  }
  std::uint32_t page_size = head[0x14] == 0 ? 2048 : 4096;
  return std::make_unique<reader>(file_page_store::open(path, page_size, false), path.string());
}

// Rereads only when n differs from the cached page; buf_page_ starts at UINT32_MAX so the first
// call always reads.
const std::uint8_t* reader::page(std::uint32_t n) {
  if (n >= store_->page_count())
    corrupt("page " + std::to_string(n) + " is past the end");
  if (n != buf_page_) {
    store_->read(n, buf_.data());
    buf_page_ = n;
  }
  return buf_.data();
}

bool reader::row_bytes(std::uint32_t pg, std::uint32_t row, const std::uint8_t*& data,
                       std::size_t& size) {
  const std::uint8_t* p = page(pg);
  if (p[0] != page_data)
    corrupt("page " + std::to_string(pg) + " is not a data page");
  std::uint32_t rows = get_u16(p + fmt_->data_row_count_at);
  // The whole row table must fit in the page before any entry is read.
  if (row >= rows || fmt_->data_header_size + 2 * std::size_t{rows} > fmt_->page_size)
    corrupt("row " + std::to_string(row) + " is not on page " + std::to_string(pg));
  std::uint16_t entry = get_u16(p + fmt_->data_header_size + 2 * row);
  // Rows fill the page from its end downward, so row 0 ends at the page end and row r ends where
  // row r-1 starts. With 4096-byte pages, entries 4000 and 3950 give row 0 bytes 4000–4095 and row
  // 1 bytes 3950–3999. The result is true only when neither 0x8000 nor 0x4000 is set.
  std::size_t start = entry & 0x1FFF;
  std::size_t end =
      row == 0 ? fmt_->page_size : (get_u16(p + fmt_->data_header_size + 2 * (row - 1)) & 0x1FFF);
  if (start > end || end > fmt_->page_size)
    corrupt("row offsets on page " + std::to_string(pg));
  data = p + start;
  size = end - start;
  return (entry & 0xC000) == 0;
}

// Follows the next-page number at offset 4 until it is 0. The first page is kept whole, and
// continuations add only what follows their 8-byte header. The 1 MiB and 256-page limits stop a
// runaway chain, and the result is cut to the length at offset 8 when that length fits.
std::vector<std::uint8_t> reader::tdef_bytes(std::uint32_t tdef_page,
                                             std::vector<std::uint32_t>* pages) {
  std::vector<std::uint8_t> out;
  std::uint32_t pg = tdef_page;
  std::size_t guard = 0;
  while (pg) {
    const std::uint8_t* p = page(pg);
    if (p[0] != page_tdef)
      corrupt("page " + std::to_string(pg) + " is not a table definition");
    if (out.size() > 1024 * 1024)
      corrupt("a table definition does not end");
    if (pages)
      pages->push_back(pg);
    if (out.empty())
      out.assign(p, p + fmt_->page_size);
    else
      out.insert(out.end(), p + 8, p + fmt_->page_size);
    pg = get_u32(p + 4);
    if (++guard > 256)
      corrupt("table definition pages loop");
  }
  if (out.size() >= 12) {
    std::size_t len = get_u32(out.data() + 8);
    if (len <= out.size())
      out.resize(len);
  }
  return out;
}

decoded_tdef reader::table_definition(std::uint32_t tdef_page) {
  auto b = tdef_bytes(tdef_page);
  try {
    return decode_tdef(*fmt_, b.data(), b.size());
  } catch (const error& e) {
    // corrupt never returns, so nothing needs returning after the catch.
    corrupt(e.detail() + " (page " + std::to_string(tdef_page) + ")");
  }
}

std::vector<std::uint32_t> reader::usage_map(std::uint32_t pointer) {
  const std::uint8_t* data;
  std::size_t size;
  row_bytes(pointer >> 8, pointer & 0xFF, data, size);
  // Copied because the callback reads bitmap pages through page(), which replaces the buffer the
  // row points into.
  std::vector<std::uint8_t> row(data, data + size);
  return decode_usage_map(
      *fmt_, row.data(), row.size(), [this](std::uint32_t p, std::uint8_t* out) {
        const std::uint8_t* b = page(p);
        if (b[0] != page_usage_map)
          corrupt("page " + std::to_string(p) + " of a usage map is not a bitmap page");
        std::memcpy(out, b, fmt_->page_size);
      });
}

std::vector<std::uint32_t> reader::free_pages() {
  // The global map is row 0 of page 1; listed pages past the page count are dropped silently.
  auto all = usage_map(row_pointer(1, 0));
  std::vector<std::uint32_t> out;
  for (auto p : all)
    if (p < store_->page_count())
      out.push_back(p);
  return out;
}

std::string reader::long_value(const std::uint8_t* data, std::size_t size) {
  if (size < k_long_value_header)
    corrupt("long value header is short");
  // The word holds the length under k_lval_length_mask plus flag bits, and the next four bytes a
  // row pointer. An inline value follows the header, and a single-row value is the first length
  // bytes of the pointed-to row. Otherwise rows form a chain, each starting with the next row's
  // pointer.
  std::uint32_t word = get_u32(data);
  std::size_t length = word & k_lval_length_mask;
  std::uint32_t pointer = get_u32(data + 4);
  std::string out;
  // A length no file of this size can hold is damage, not a value.
  if (length > std::uint64_t{store_->page_count()} * fmt_->page_size)
    corrupt("a long value is longer than the file");
  if (word & k_lval_inline) {
    if (k_long_value_header + length > size)
      corrupt("inline long value is short");
    out.assign(reinterpret_cast<const char*>(data + k_long_value_header), length);
    return out;
  }
  out.reserve(length);
  if (word & k_lval_single_row) {
    const std::uint8_t* row;
    std::size_t n;
    row_bytes(pointer >> 8, pointer & 0xFF, row, n);
    if (n < length)
      corrupt("long value row is short");
    out.assign(reinterpret_cast<const char*>(row), length);
    return out;
  }
  std::size_t guard = 0;
  while (out.size() < length) {
    if (pointer == 0)
      corrupt("long value chain ends early");
    const std::uint8_t* row;
    std::size_t n;
    row_bytes(pointer >> 8, pointer & 0xFF, row, n);
    if (n < 4)
      corrupt("long value chain row is short");
    std::uint32_t next = get_u32(row);
    // Each row adds at most what is still missing: for 5000 bytes in 4000-byte rows, the first row
    // gives 3996 and the second 1004.
    std::size_t take = std::min(n - 4, length - out.size());
    out.append(reinterpret_cast<const char*>(row + 4), take);
    pointer = next;
    if (++guard > std::size_t{store_->page_count()} * 255)
      corrupt("long value chain loops");
  }
  return out;
}

owned_value reader::decode_value(const column_shape& c, const std::uint8_t* d, std::size_t n,
                                 bool present) {
  // Booleans are carried by the presence bit alone, so they are never null; any other absent field
  // gives a null value.
  if (c.type == data_type::boolean)
    return owned_value(value::boolean(present));
  if (!present)
    return owned_value();
  auto need = [&](std::size_t k) {
    if (n < k)
      corrupt("value of column " + c.name + " is short");
  };
  switch (c.type) {
    case data_type::byte:
      need(1);
      return owned_value(value::integer(d[0]));
    case data_type::integer:
      need(2);
      return owned_value(value::integer(static_cast<std::int16_t>(get_u16(d))));
    case data_type::long_integer:
      need(4);
      return owned_value(value::integer(static_cast<std::int32_t>(get_u32(d))));
    case data_type::currency:
      need(8);
      return owned_value(value::currency_scaled(static_cast<std::int64_t>(get_u64(d))));
    case data_type::single:
      need(4);
      return owned_value(value::real(get_f32(d)));
    case data_type::double_:
      need(8);
      return owned_value(value::real(get_f64(d)));
    case data_type::date_time:
      need(8);
      return owned_value(value::date(get_f64(d)));
    case data_type::text:
    case data_type::memo: {
      // Memo text is first gathered from its long value. Jet 4 text then goes through
      // decode_jet4_text before UTF-8; older formats convert from code page 1252.
      std::string raw = c.type == data_type::memo
                            ? long_value(d, n)
                            : std::string(reinterpret_cast<const char*>(d), n);
      std::string utf8;
      if (fmt_->jet4()) {
        std::u16string u;
        decode_jet4_text(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size(), u);
        utf16_to_utf8(u, utf8);
      } else {
        cp1252_to_utf8(raw, utf8);
      }
      return owned_value(value::text(utf8));
    }
    case data_type::long_binary:
      return owned_value(value::binary(long_value(d, n)));
    default:
      return owned_value(value::binary(std::string_view(reinterpret_cast<const char*>(d), n)));
  }
}

void reader::scan(std::uint32_t tdef_page,
                  const std::function<void(const std::vector<owned_value>&)>& on_row) {
  scan(tdef_page, [&](std::uint32_t, const std::vector<owned_value>& v) { on_row(v); });
}

// Each mapped page must be a data page whose owner at offset 4 is this definition page. Rows
// flagged 0x8000 are skipped, and a 0x4000 row contributes the pointer in its first four bytes
// instead of its own.
std::vector<std::uint32_t> reader::row_pointers(std::uint32_t tdef_page, std::uint32_t owned_map) {
  std::vector<std::uint32_t> out;
  for (auto pg : usage_map(owned_map)) {
    const std::uint8_t* p = page(pg);
    if (p[0] != page_data || get_u32(p + 4) != tdef_page)
      corrupt("page " + std::to_string(pg) + " in the map of a table does not belong to it");
    std::vector<page_row> rows;
    try {
      rows = data_page_rows(*fmt_, p);
    } catch (const error& e) {
      corrupt(e.detail() + " (page " + std::to_string(pg) + ")");
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
      if (rows[r].flags & 0x8000)
        continue;
      if (rows[r].flags & 0x4000) {
        // An overflow row: it holds the pointer of the row's new place.
        if (rows[r].end - rows[r].start < 4)
          corrupt("an overflow row on page " + std::to_string(pg) + " is short");
        const std::uint32_t to = get_u32(p + rows[r].start);
        const std::uint8_t* q = page(to >> 8);
        if (q[0] != page_data || get_u32(q + 4) != tdef_page)
          corrupt("an overflow row on page " + std::to_string(pg) + " leads out of its table");
        out.push_back(to);
        // Checking the target page replaced the cached buffer, so p is fetched again before its
        // row entries are read further.
        p = page(pg);
        continue;
      }
      out.push_back(row_pointer(pg, static_cast<std::uint32_t>(r)));
    }
  }
  return out;
}

void reader::scan(
    std::uint32_t tdef_page,
    const std::function<void(std::uint32_t, const std::vector<owned_value>&)>& on_row) {
  decoded_tdef t = table_definition(tdef_page);
  std::vector<stored_field> fields;
  std::vector<owned_value> values;
  std::vector<std::uint8_t> copy;
  for (auto pointer : row_pointers(tdef_page, t.state.owned_map)) {
    const std::uint8_t* data;
    std::size_t size;
    row_bytes(pointer >> 8, pointer & 0xFF, data, size);
    copy.assign(data, data + size);  // values may read other pages
    // fields has one entry per column in definition order, and values follows that order.
    decode_row(*fmt_, t.shape, copy.data(), copy.size(), fields);
    values.clear();
    for (std::size_t i = 0; i < t.shape.columns.size(); ++i)
      values.push_back(
          decode_value(t.shape.columns[i], fields[i].data, fields[i].size, fields[i].present));
    on_row(pointer, values);
  }
}

std::vector<catalog_entry> reader::catalog() {
  std::vector<catalog_entry> out;
  decoded_tdef t = table_definition(2);
  if (t.shape.name.empty())
    t.shape.name = "MSysObjects";
  auto col = [&](const char* name) { return t.shape.find_column(name); };
  const int id = col("Id"), parent = col("ParentId"), nm = col("Name"), type = col("Type"),
            flags = col("Flags"), created = col("DateCreate"), owner = col("Owner"),
            props = col("LvProp"), connect = col("Connect"), database = col("Database"),
            foreign = col("ForeignName");
  // Id, Name and Type must exist with these types. The other columns are optional and negative
  // when absent, which the lambdas and checks below rely on.
  if (id < 0 || nm < 0 || type < 0 ||
      t.shape.columns[static_cast<std::size_t>(id)].type != data_type::long_integer ||
      t.shape.columns[static_cast<std::size_t>(nm)].type != data_type::text ||
      t.shape.columns[static_cast<std::size_t>(type)].type != data_type::integer)
    corrupt("MSysObjects lacks its columns");
  // Gives an empty string for an absent column or a non-text value such as null.
  auto text = [&](int c, const std::vector<owned_value>& v) {
    if (c < 0 || v[static_cast<std::size_t>(c)].kind() != value_kind::text)
      return std::string();
    return std::string(v[static_cast<std::size_t>(c)].get().as_bytes());
  };
  scan(2, [&](std::uint32_t pointer, const std::vector<owned_value>& v) {
    catalog_entry e;
    e.pointer = pointer;
    e.connect = text(connect, v);
    e.database = text(database, v);
    e.foreign_name = text(foreign, v);
    e.id = static_cast<std::int32_t>(v[static_cast<std::size_t>(id)].get().as_int());
    if (parent >= 0)
      e.parent = static_cast<std::int32_t>(v[static_cast<std::size_t>(parent)].get().as_int());
    e.name = std::string(v[static_cast<std::size_t>(nm)].get().as_bytes());
    e.type = static_cast<std::int16_t>(v[static_cast<std::size_t>(type)].get().as_int());
    if (flags >= 0)
      e.flags = static_cast<std::uint32_t>(v[static_cast<std::size_t>(flags)].get().as_int());
    if (created >= 0)
      e.created = v[static_cast<std::size_t>(created)].get().as_double();
    if (owner >= 0)
      e.owner = std::string(v[static_cast<std::size_t>(owner)].get().as_bytes());
    if (props >= 0)
      e.properties = std::string(v[static_cast<std::size_t>(props)].get().as_bytes());
    out.push_back(std::move(e));
  });
  return out;
}

std::vector<std::string> reader::table_names() {
  std::vector<std::string> out;
  for (const auto& e : catalog())
    if (e.parent == static_cast<std::int32_t>(k_tables_id) && (e.type & 0x7F) == k_type_table &&
        (e.flags & 0x80000002u) == 0)
      out.push_back(e.name);
  return out;
}

catalog_entry reader::find_table(const std::string& name) {
  // Flags are not checked here, so tables that table_names leaves out are found too; the first
  // match in catalog order wins.
  for (auto& e : catalog())
    if (e.parent == static_cast<std::int32_t>(k_tables_id) && (e.type & 0x7F) == k_type_table &&
        names_equal(e.name, name))
      return e;
  throw error(err::input_not_found, name);
}

std::vector<std::vector<owned_value>> reader::rows(const std::string& table) {
  auto e = find_table(table);
  std::vector<std::vector<owned_value>> out;
  // The low 24 bits of the catalog Id give the table's definition page.
  scan(static_cast<std::uint32_t>(e.id) & 0x00FFFFFF,
       [&](const std::vector<owned_value>& v) { out.push_back(v); });
  return out;
}

std::vector<property_block> reader::properties(const std::string& table) {
  auto e = find_table(table);
  // An entry with no LvProp column, or fewer than four bytes in it, yields no blocks.
  return decode_properties(*fmt_, reinterpret_cast<const std::uint8_t*>(e.properties.data()),
                           e.properties.size());
}

}  // namespace jet
