/*
 * Converts between lists of property_block and the LvProp blob layout. encode_properties first
 * gathers every distinct property name, in first-seen order, into a leading name block of type
 * 0x80. It then writes one value block per object, in which each property refers to its name by
 * index. decode_properties reads the same layout back, so the name block must come before any
 * value block that indexes it. Strings are UTF-16 in Jet 4 and code page 1252 otherwise, in both
 * directions.
 */
#include "jet/props.h"

#include <algorithm>

#include "jet/error.h"
#include "jet/text.h"

namespace jet {

namespace {

// Encodes into a scratch buffer first so that the optional u16 prefix holds the encoded byte
// count, not the character count; "Required" in Jet 4 gives 16 bytes preceded by 16.
void append_string(const format_info& fmt, bytes& b, const std::string& utf8, bool with_length) {
  bytes enc;
  if (fmt.jet4()) {
    std::u16string u;
    utf8_to_utf16(utf8, u);
    for (char16_t c : u)
      append_u16(enc, c);
  } else {
    std::string cp;
    utf8_to_cp1252(utf8, cp);
    append_bytes(enc, cp.data(), cp.size());
  }
  if (with_length)
    append_u16(b, static_cast<std::uint32_t>(enc.size()));
  append_bytes(b, enc.data(), enc.size());
}

// n is a byte count; in Jet 4 it is read as whole two-byte units, so an odd trailing byte is
// dropped (n = 5 yields two characters).
std::string read_string(const format_info& fmt, const std::uint8_t* p, std::size_t n) {
  std::string out;
  if (fmt.jet4()) {
    std::u16string u;
    for (std::size_t i = 0; i + 1 < n; i += 2)
      u.push_back(static_cast<char16_t>(get_u16(p + i)));
    utf16_to_utf8(u, out);
  } else {
    cp1252_to_utf8(std::string_view(reinterpret_cast<const char*>(p), n), out);
  }
  return out;
}

// The value's width comes from the property's declared type, not from the kind of value it holds.
bytes value_bytes(const format_info& fmt, const property& p) {
  bytes v;
  const value& x = p.value.get();
  switch (p.type) {
    case data_type::boolean:
    case data_type::byte:
      // A Boolean is written as 0 or 1, with any nonzero integer becoming 1; a byte property
      // writes its integer as it is.
      append_u8(v, static_cast<std::uint32_t>(
                       x.as_int() != 0 && p.type == data_type::boolean ? 1 : x.as_int()));
      break;
    case data_type::integer:
      append_u16(v, static_cast<std::uint32_t>(x.as_int()));
      break;
    case data_type::long_integer:
      append_u32(v, static_cast<std::uint32_t>(x.as_int()));
      break;
    case data_type::text:
    case data_type::memo:
      append_string(fmt, v, std::string(x.as_bytes()), false);
      break;
    default:
      append_bytes(v, x.as_bytes().data(), x.as_bytes().size());
  }
  return v;
}

}  // namespace

// Names are de-duplicated so that each record stores a two-byte index into the name block;
// first-seen order fixes those indices.
bytes encode_properties(const format_info& fmt, const std::vector<property_block>& blocks) {
  std::vector<std::string> names;
  for (const auto& b : blocks)
    for (const auto& p : b.properties)
      if (std::find(names.begin(), names.end(), p.name) == names.end())
        names.push_back(p.name);
  bytes out;
  if (names.empty())
    return out;
  append_bytes(out, fmt.jet4() ? "MR2\0" : "KKD\0", 4);
  // Each block starts with a u32 total length, which counts these six header bytes, and a u16
  // type. The length is written as 0 here and patched by end_block once the content is in.
  auto begin_block = [&](std::uint32_t type) {
    std::size_t at = out.size();
    append_u32(out, 0);
    append_u16(out, type);
    return at;
  };
  auto end_block = [&](std::size_t at) {
    put_u32(&out[at], static_cast<std::uint32_t>(out.size() - at));
  };

  std::size_t at = begin_block(0x80);
  for (const auto& n : names)
    append_string(fmt, out, n, true);
  end_block(at);

  for (const auto& b : blocks) {
    if (b.properties.empty())
      continue;
    // Type 0 marks the table's own block (empty object name), type 1 a column's block.
    at = begin_block(b.object.empty() ? 0x00 : 0x01);
    bytes name;
    append_string(fmt, name, b.object, false);
    // Object header: its own length (6 plus the name bytes), the name's byte count, then the name,
    // so a Jet 4 column "ID" gives a 10-byte header.
    append_u32(out, static_cast<std::uint32_t>(6 + name.size()));
    append_u16(out, static_cast<std::uint32_t>(name.size()));
    append_bytes(out, name.data(), name.size());
    // Each record is 8 header bytes plus the value: record length, DDL flag, type code, name index
    // and value length, so a Boolean record is 9 bytes.
    for (const auto& p : b.properties) {
      bytes v = value_bytes(fmt, p);
      auto idx = std::find(names.begin(), names.end(), p.name) - names.begin();
      append_u16(out, static_cast<std::uint32_t>(8 + v.size()));
      append_u8(out, p.ddl ? 1 : 0);
      append_u8(out, static_cast<std::uint32_t>(p.type));
      append_u16(out, static_cast<std::uint32_t>(idx));
      append_u16(out, static_cast<std::uint32_t>(v.size()));
      append_bytes(out, v.data(), v.size());
    }
    end_block(at);
  }
  return out;
}

// Emits one block per column that has a property set, marking each property DDL. AllowZeroLength
// is kept only for textual columns, and DefaultValue is stored as Memo text. When no column has
// anything set, the blob is empty.
bytes encode_table_properties(const format_info& fmt, const table_shape& t) {
  std::vector<property_block> blocks;
  for (const auto& c : t.columns) {
    property_block b;
    b.object = c.name;
    if (c.has_required)
      b.properties.push_back(
          {"Required", data_type::boolean, true, owned_value(value::boolean(c.required))});
    if (c.has_allow_zero_length && is_textual(c.type))
      b.properties.push_back({"AllowZeroLength", data_type::boolean, true,
                              owned_value(value::boolean(c.allow_zero_length))});
    if (!c.default_value.empty())
      b.properties.push_back(
          {"DefaultValue", data_type::memo, true, owned_value(value::text(c.default_value))});
    if (!b.properties.empty())
      blocks.push_back(std::move(b));
  }
  return encode_properties(fmt, blocks);
}

// Walks blocks by their length fields from offset 4, skipping the signature unchecked. Any length
// below its header size or past its enclosing span throws; trailing bytes too few for another
// header are ignored.
std::vector<property_block> decode_properties(const format_info& fmt, const std::uint8_t* data,
                                              std::size_t size) {
  std::vector<property_block> out;
  if (size < 4)
    return out;
  std::vector<std::string> names;
  std::size_t at = 4;
  auto bad = [] { return error(err::invalid_operation, {}, "property blob does not parse"); };
  while (at + 6 <= size) {
    std::size_t len = get_u32(data + at);
    std::uint16_t type = get_u16(data + at + 4);
    if (len < 6 || at + len > size)
      throw bad();
    std::size_t p = at + 6, end = at + len;
    if (type == 0x80) {
      while (p + 2 <= end) {
        std::size_t n = get_u16(data + p);
        if (p + 2 + n > end)
          throw bad();
        names.push_back(read_string(fmt, data + p + 2, n));
        p += 2 + n;
      }
    } else {
      property_block b;
      if (p + 6 > end)
        throw bad();
      std::size_t hl = get_u32(data + p);
      std::size_t nl = get_u16(data + p + 4);
      if (hl < 6 || p + hl > end || 6 + nl > hl)
        throw bad();
      b.object = read_string(fmt, data + p + 6, nl);
      p += hl;
      while (p + 8 <= end) {
        std::size_t plen = get_u16(data + p);
        property prop;
        prop.ddl = data[p + 2] != 0;
        prop.type = static_cast<data_type>(data[p + 3]);
        std::size_t ni = get_u16(data + p + 4);
        std::size_t vl = get_u16(data + p + 6);
        // The name index must point into names already read, so a value block placed before the
        // name block fails here.
        if (plen < 8 || p + plen > end || 8 + vl > plen || ni >= names.size())
          throw bad();
        prop.name = names[ni];
        const std::uint8_t* v = data + p + 8;
        // Values shorter than their type's width decode as false or 0 instead of failing; integers
        // are sign-extended from 16 or 32 bits.
        switch (prop.type) {
          case data_type::boolean:
            prop.value = owned_value(value::boolean(vl > 0 && v[0] != 0));
            break;
          case data_type::byte:
            prop.value = owned_value(value::integer(vl > 0 ? v[0] : 0));
            break;
          case data_type::integer:
            prop.value =
                owned_value(value::integer(vl >= 2 ? static_cast<std::int16_t>(get_u16(v)) : 0));
            break;
          case data_type::long_integer:
            prop.value =
                owned_value(value::integer(vl >= 4 ? static_cast<std::int32_t>(get_u32(v)) : 0));
            break;
          case data_type::text:
          case data_type::memo:
            prop.value = owned_value(value::text(read_string(fmt, v, vl)));
            break;
          default:
            prop.value =
                owned_value(value::binary(std::string_view(reinterpret_cast<const char*>(v), vl)));
        }
        b.properties.push_back(std::move(prop));
        p += plen;
      }
      out.push_back(std::move(b));
    }
    at += len;
  }
  return out;
}

}  // namespace jet
