/*
 * Type facts, name rules and column layout shared by the table and row code. The type predicates
 * and fixed_storage_size feed fixed_column_size, which fixed_area_size and the row code use to
 * place fixed values. names_equal and fold_name both go through fold_next, so a comparison and the
 * folded form treat the same letters as equal. check_object_name decides whether a name is allowed
 * for the file's format. layout_columns assigns the column numbers, offsets, variable indexes and
 * counts that row_builder and decode_row read.
 */
#include "jet/schema.h"

#include "jet/error.h"
#include "jet/text.h"

namespace jet {

bool is_known_type(std::uint8_t code) {
  return (code >= 0x01 && code <= 0x0C) || code == 0x0F || code == 0x10;
}

bool is_fixed_type(data_type t) {
  switch (t) {
    case data_type::binary:
    case data_type::text:
    case data_type::long_binary:
    case data_type::memo:
      return false;
    default:
      return true;
  }
}

// Boolean takes no fixed bytes: its value is the null-mask bit. Variable types and unknown types
// also give 0 here.
std::uint16_t fixed_storage_size(data_type t) {
  switch (t) {
    case data_type::boolean:
      return 0;
    case data_type::byte:
      return 1;
    case data_type::integer:
      return 2;
    case data_type::long_integer:
    case data_type::single:
      return 4;
    case data_type::currency:
    case data_type::double_:
    case data_type::date_time:
      return 8;
    case data_type::guid:
      return 16;
    case data_type::numeric:
      return 17;
    default:
      return 0;
  }
}

bool is_long_value_type(data_type t) {
  return t == data_type::memo || t == data_type::long_binary;
}

bool is_textual(data_type t) {
  return t == data_type::text || t == data_type::memo;
}

const char* type_name(data_type t) {
  switch (t) {
    case data_type::boolean:
      return "Boolean";
    case data_type::byte:
      return "Byte";
    case data_type::integer:
      return "Integer";
    case data_type::long_integer:
      return "Long";
    case data_type::currency:
      return "Currency";
    case data_type::single:
      return "Single";
    case data_type::double_:
      return "Double";
    case data_type::date_time:
      return "Date/Time";
    case data_type::binary:
      return "Binary";
    case data_type::text:
      return "Text";
    case data_type::long_binary:
      return "OLE Object";
    case data_type::memo:
      return "Memo";
    case data_type::guid:
      return "Replication ID";
    case data_type::numeric:
      return "Decimal";
  }
  return "?";
}

namespace {

// Folds ASCII and Latin-1 letters to lower case, byte-wise on UTF-8 input;
// other characters compare exactly.
void fold_next(std::string_view s, std::size_t& i, char32_t& out) {
  // ASCII takes one byte, and only A–Z fold.
  auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    out = (b >= 'A' && b <= 'Z') ? b + 32 : b;
    ++i;
    return;
  }
  // A 2-byte sequence is decoded to its code point. Capitals in 0xC0–0xDE fold by +32, except
  // 0xD7, which is not a letter. Example: C3 89 decodes to 0xC9 and folds to 0xE9.
  if ((b & 0xE0) == 0xC0 && i + 1 < s.size()) {
    char32_t c = ((b & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
    i += 2;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
      c += 32;
    out = c;
    return;
  }
  // Longer sequences and stray bytes are compared byte by byte. The 0x100000 bias keeps them apart
  // from any code point a 1- or 2-byte sequence decodes to.
  out = 0x100000 + b;  // other bytes compare as themselves
  ++i;
}

}  // namespace

bool names_equal(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t x, y;
    fold_next(a, i, x);
    fold_next(b, j, y);
    if (x != y)
      return false;
  }
  // Both names must be fully consumed, so a name that only begins like the other does not match.
  return i == a.size() && j == b.size();
}

std::string fold_name(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c;
    std::size_t from = i;
    fold_next(s, i, c);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x100000 && i - from == 2) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(s[from]);
    }
  }
  return out;
}

void check_object_name(const format_info& fmt, std::string_view name) {
  std::u16string u;
  // A name must be non-empty, must not begin with a space, must be valid UTF-8, and must take at
  // most 64 UTF-16 units. Example: a 64-character name passes, 65 fails.
  bool ok = !name.empty() && name.front() != ' ' && utf8_to_utf16(name, u) && u.size() <= 64;
  if (ok) {
    for (char16_t c : u)
      if (c < 0x20 || c == '.' || c == '!' || c == '`' || c == '[' || c == ']')
        ok = false;
  }
  if (ok && !fmt.jet4()) {
    // Jet 3 names are code-page 1252 text: every character must be kept.
    std::string cp;
    ok = utf8_to_cp1252(name, cp);
  }
  // Any failure raises invalid_name carrying the rejected name.
  if (!ok)
    throw error(err::invalid_name, name);
}

std::uint16_t fixed_column_size(const column_shape& c) {
  // Variable columns and Booleans occupy no bytes in the fixed area.
  if (!(c.flags & col_fixed) || c.type == data_type::boolean)
    return 0;
  // Known fixed types use their type's size. Any other fixed column falls back to its stored
  // length.
  return is_known_type(static_cast<std::uint8_t>(c.type)) && is_fixed_type(c.type)
             ? fixed_storage_size(c.type)
             : c.length;
}

int table_shape::find_column(std::string_view n) const {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (names_equal(columns[i].name, n))
      return static_cast<int>(i);
  return -1;
}

std::uint16_t table_shape::fixed_area_size() const {
  // The end of the furthest fixed value, not a sum: offsets come from the columns themselves, so
  // gaps or overlaps do not inflate the area. Booleans add nothing.
  std::uint16_t end = 0;
  for (const auto& c : columns) {
    if ((c.flags & col_fixed) && c.type != data_type::boolean) {
      auto e = static_cast<std::uint16_t>(c.fixed_offset + fixed_column_size(c));
      if (e > end)
        end = e;
    }
  }
  return end;
}

void layout_columns(const format_info& fmt, table_shape& t) {
  std::uint16_t offset = 0;
  std::uint16_t var_index = 0;
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    auto& c = t.columns[i];
    // Numbers are reassigned by position, and flags are rebuilt from col_updatable and
    // system_flags, dropping any earlier layout.
    c.number = static_cast<std::uint16_t>(i);
    c.flags = static_cast<std::uint8_t>(col_updatable | c.system_flags);
    c.extra_flags = 0;
    if (is_fixed_type(c.type)) {
      c.flags |= col_fixed;
      c.var_index = var_index;  // Jet writes the running count here
      // Example: Long, Text(50), Boolean, Double under Jet 4 give offsets 0, –, 0, 4; Text gets
      // var_index 0 and length 100; var_columns is 1 and the fixed area is 12.
      c.fixed_offset = c.type == data_type::boolean ? 0 : offset;
      offset = static_cast<std::uint16_t>(offset + fixed_storage_size(c.type));
      c.length = c.type == data_type::boolean ? 1 : fixed_storage_size(c.type);
      if (c.auto_increment && c.type == data_type::long_integer)
        c.flags |= col_auto_long;
    } else {
      c.var_index = var_index++;
      c.fixed_offset = 0;
      switch (c.type) {
        case data_type::text:
          // Jet 4 stores text as two bytes per character, so the stored maximum is doubled.
          c.length = static_cast<std::uint16_t>(fmt.jet4() ? 2 * c.size : c.size);
          break;
        case data_type::binary:
          c.length = c.size;
          break;
        default:
          c.length = 0;
      }
      // Jet 4 text may be stored compressed; Jet's own system tables do not
      // allow it.
      if (fmt.jet4() && is_textual(c.type) && c.system_flags == 0)
        c.extra_flags = col_extra_compressed;
    }
  }
  // Both counts feed the row layout: max_columns is written as each row's column count and sizes
  // its mask, and var_columns sizes the offset table.
  t.max_columns = static_cast<std::uint16_t>(t.columns.size());
  t.var_columns = var_index;
}

}  // namespace jet
