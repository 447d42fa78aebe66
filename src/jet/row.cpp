/*
 * Encodes and decodes data rows in the Jet 3 and Jet 4 layouts. row_length_rule computes a row's
 * length from the bytes its variable values take, so row_builder::size() agrees with what write()
 * emits. row_builder stages fixed values in a zeroed buffer, variable values as borrowed pointers,
 * and the null mask, then write() lays them out in one pass. decode_row reverses this: it reads
 * the mask from the row's end and the offset table just before it, and returns views into the row.
 * The two layouts differ in the width of the count and offsets, and in Jet 3's jump bytes.
 */
#include "jet/row.h"

#include <algorithm>
#include <cstring>

#include "jet/error.h"

namespace jet {

row_length_rule::row_length_rule(const format_info& fmt, const table_shape& table)
    : jet4_(fmt.jet4()),
      fixed_size_(table.fixed_area_size()),
      mask_size_(table.null_mask_size()),
      var_columns_(table.var_columns) {}

std::size_t row_length_rule::operator()(std::size_t var_bytes) const {
  // The count (1 or 2 bytes) plus the fixed area. With no variable columns a row has no offset
  // table and no variable count, only the mask.
  const std::size_t base = count_size() + fixed_size_;
  if (var_columns_ == 0)
    return base + mask_size_;
  if (jet4_)
    return base + var_bytes + 2 + 2 * var_columns_ + 2 + mask_size_;
  // Jet 3 uses 1-byte offsets and count. The jump bytes are added last because they lengthen the
  // row they are counted for.
  const std::size_t l0 = base + var_bytes + 1 + var_columns_ + 1 + mask_size_;
  return l0 + jump_bytes(l0);
}

std::size_t row_length_rule::jump_bytes(std::size_t l0) {
  std::size_t j = 0;
  // Finds the smallest j for which the last byte of the full row (index l0+j-1) lies within j
  // boundaries. l0=256 gives 0, l0=300 gives 1, l0=512 gives 2: at j=1, 512/256 = 2 > 1. l0 is at
  // least the count size, so l0+j-1 never wraps.
  while ((l0 + j - 1) / 256 > j)
    ++j;
  return j;
}

row_builder::row_builder(const format_info& fmt, const table_shape& table)
    : fmt_(fmt),
      table_(table),
      length_(fmt, table),
      fixed_size_(length_.fixed_size()),
      fixed_(fixed_size_, 0),
      mask_(table.null_mask_size(), 0),
      var_data_(table.var_columns, nullptr),
      var_size_(table.var_columns, 0) {
  // fixed_sizes_ is indexed by column number, not position, so it is sized to the highest number
  // seen. The cap keeps every size within a byte and within what set_fixed copies.
  for (const auto& c : table.columns) {
    if (c.number >= fixed_sizes_.size())
      fixed_sizes_.resize(c.number + 1u, 0);
    // Staged fixed values are at most 17 bytes (Decimal).
    fixed_sizes_[c.number] =
        static_cast<std::uint8_t>(std::min<std::size_t>(fixed_column_size(c), 17));
  }
}

// var_data_ pointers are left as they are: a zero size makes write() skip them, so a stale pointer
// is never read.
void row_builder::clear() {
  if (!fixed_.empty())
    std::memset(fixed_.data(), 0, fixed_.size());
  std::memset(mask_.data(), 0, mask_.size());
  for (auto& n : var_size_)
    n = 0;
  var_total_ = 0;
}

void row_builder::set_boolean(const column_shape& c, bool v) {
  // Booleans occupy no fixed bytes; the mask bit is the value itself, so false and Null both leave
  // it clear.
  auto bit = static_cast<std::uint8_t>(1u << (c.number % 8));
  if (v)
    mask_[c.number / 8] |= bit;
  else
    mask_[c.number / 8] &= static_cast<std::uint8_t>(~bit);
}

void row_builder::set_variable(const column_shape& c, const std::uint8_t* data, std::size_t size) {
  // The column's previous size is taken off first, so setting the same column twice counts only
  // its last value in var_total_ and size().
  var_total_ -= var_size_[c.var_index];
  var_data_[c.var_index] = data;
  var_size_[c.var_index] = size;
  var_total_ += size;
  mask_[c.number / 8] |= static_cast<std::uint8_t>(1u << (c.number % 8));
}

void row_builder::set_null(const column_shape& c) {
  // Variable columns drop to zero bytes. Fixed columns are zeroed so no old value remains in the
  // fixed area. Boolean has no bytes and only loses its mask bit below.
  if (!(c.flags & col_fixed)) {
    var_total_ -= var_size_[c.var_index];
    var_size_[c.var_index] = 0;
  } else if (c.type != data_type::boolean) {
    std::memset(&fixed_[c.fixed_offset], 0, fixed_column_size(c));
  }
  mask_[c.number / 8] &= static_cast<std::uint8_t>(~(1u << (c.number % 8)));
}

void row_builder::write(std::uint8_t* out) const {
  const std::size_t nv = table_.var_columns;
  std::size_t at = 0;
  if (fmt_.jet4()) {
    // The stored column count is the table's max_columns, which decode_row uses to size the mask.
    put_u16(out, table_.max_columns);
    at = 2;
  } else {
    out[0] = static_cast<std::uint8_t>(table_.max_columns);
    at = 1;
  }
  if (fixed_size_)
    std::memcpy(out + at, fixed_.data(), fixed_size_);
  at += fixed_size_;
  // With no variable columns the mask follows the fixed area directly, matching the no-variable
  // branch of row_length_rule.
  if (nv == 0) {
    std::memcpy(out + at, mask_.data(), mask_.size());
    return;
  }
  // Offsets of each variable value; slot nv is the end of the data (eod).
  std::size_t offsets[256 + 1];
  std::size_t nvv = nv > 256 ? 256 : nv;
  for (std::size_t i = 0; i < nvv; ++i) {
    // Offsets are absolute from the row's start, count included. Values are packed in var_index
    // order.
    offsets[i] = at;
    if (var_size_[i])
      std::memcpy(out + at, var_data_[i], var_size_[i]);
    at += var_size_[i];
  }
  offsets[nvv] = at;
  if (fmt_.jet4()) {
    // eod, then the offsets of var nv-1 .. 0, then the count.
    put_u16(out + at, static_cast<std::uint32_t>(offsets[nv]));
    at += 2;
    // Written from var nv-1 down to var 0, so var 0's offset sits next to the count, where
    // decode_row reads it at tail-4.
    for (std::size_t i = nv; i-- > 0;) {
      put_u16(out + at, static_cast<std::uint32_t>(offsets[i]));
      at += 2;
    }
    put_u16(out + at, static_cast<std::uint32_t>(nv));
    at += 2;
    std::memcpy(out + at, mask_.data(), mask_.size());
    return;
  }
  const std::size_t eod = offsets[nv];
  std::size_t l0 = eod + 1 + nv + 1 + mask_.size();
  std::size_t j = row_length_rule::jump_bytes(l0);
  // The number of 256-byte boundaries the variable data crosses; only these entries get a real
  // slot number. The remaining j-real entries are filled with 0xFF.
  std::size_t real = eod / 256;
  out[at++] = static_cast<std::uint8_t>(eod & 0xFF);
  // Only the low byte of each offset is kept. The jump entries supply the multiples of 256.
  for (std::size_t i = nv; i-- > 0;)
    out[at++] = static_cast<std::uint8_t>(offsets[i] & 0xFF);
  // Jump entries: entry k-1 (for the boundary 256k) is the first offset slot
  // at or past that boundary; entry 0 sits nearest the count, unused
  // positions (lowest addresses) hold 0xFF.
  for (std::size_t p = 0; p < j; ++p) {
    std::size_t entry = j - 1 - p;  // p = 0 is the lowest address
    std::uint8_t v = 0xFF;
    // Example: offsets 10, 200, 280 and eod 300 give real=1. Boundary 256 is first reached by slot
    // 2, so entry 0 holds 2, and decode_row adds 256 to slot 2 and to eod.
    if (entry < real) {
      std::size_t boundary = 256 * (entry + 1);
      std::size_t k = 0;
      while (k < nv && offsets[k] < boundary)
        ++k;
      v = static_cast<std::uint8_t>(k);
    }
    out[at++] = v;
  }
  // The variable count follows the jump bytes. decode_row finds it just before the mask and then
  // walks backwards from it.
  out[at++] = static_cast<std::uint8_t>(nv);
  std::memcpy(out + at, mask_.data(), mask_.size());
}

void decode_row(const format_info& fmt, const table_shape& t, const std::uint8_t* row,
                std::size_t size, std::vector<stored_field>& out) {
  // Every field starts as Null. Columns skipped below (Booleans aside) or not in the row stay that
  // way.
  out.assign(t.columns.size(), stored_field{});
  auto damaged = [](const char* what) {
    throw error(err::cannot_open_database, {}, std::string("a row is damaged: ") + what);
  };
  const std::size_t count_size = fmt.jet4() ? 2 : 1;
  if (size < count_size)
    damaged("it is truncated");
  const std::size_t cols = fmt.jet4() ? get_u16(row) : row[0];
  // The mask size comes from the row's own column count, not the table's. Example: 10 columns give
  // a 2-byte mask taken from the last 2 bytes.
  const std::size_t nm = (cols + 7) / 8;
  if (size < count_size + nm)
    damaged("it is shorter than its null mask");
  const std::uint8_t* mask = row + size - nm;
  // Column numbers at or past the row's count read as Null, as does a clear bit.
  auto present = [&](std::size_t n) { return n < cols && (mask[n / 8] >> (n % 8)) & 1; };

  // Variable offsets: off[i] for i < nv, off[nv] the end of the data.
  std::size_t nv = 0;
  std::size_t offsets[257];
  std::vector<std::size_t> many;  // more than 256 (Jet 4 only)
  std::size_t* off = offsets;
  bool has_var = false;
  for (const auto& c : t.columns)
    if (!(c.flags & col_fixed))
      has_var = true;
  // A table without variable columns writes no count or offset table, so none is looked for.
  if (has_var) {
    const std::size_t tail = size - nm;  // bytes before the null mask
    if (fmt.jet4()) {
      if (tail < count_size + 2)
        damaged("it has no variable column count");
      // The count sits just before the mask. off[i] for var i is 2*i bytes further back, starting
      // at tail-4, and off[nv] (i=nv) is the end of the data.
      nv = get_u16(row + tail - 2);
      if (tail < count_size + 2 + 2 * (nv + 1))
        damaged("its variable offsets do not fit");
      // Up to 256 offsets plus eod fit the stack array; more switch to the heap vector.
      if (nv + 1 > 257) {
        many.resize(nv + 1);
        off = many.data();
      }
      for (std::size_t i = 0; i <= nv; ++i)
        off[i] = get_u16(row + tail - 4 - 2 * i);
    } else {
      if (tail < count_size + 1)
        damaged("it has no variable column count");
      nv = row[tail - 1];
      // The jump count is derived from the row size, the same boundaries write() counted.
      const std::size_t jumps = (size - 1) / 256;
      if (tail < count_size + 1 + jumps + nv + 1)
        damaged("its variable offsets do not fit");
      const std::size_t colptr = tail - 1 - jumps - 1;  // offset of var 0, then downwards
      std::size_t used = 0;
      for (std::size_t i = 0; i <= nv; ++i) {
        // Entries hold nondecreasing slot numbers starting nearest the count. By slot i, `used`
        // has consumed every entry at or below i, so it is the number of boundaries before that
        // offset. In the example at 476, used becomes 1 at i=2, giving 24+256 = 280.
        while (used < jumps && row[tail - 2 - used] == i)
          ++used;
        off[i] = row[colptr - i] + 256 * used;
      }
    }
    // Offsets must rise and stay inside the row, so each field's size is non-negative and its view
    // in bounds.
    for (std::size_t i = 0; i < nv; ++i)
      if (off[i] > off[i + 1] || off[i + 1] > size)
        damaged("its variable offsets are inconsistent");
  }
  for (std::size_t i = 0; i < t.columns.size(); ++i) {
    const auto& c = t.columns[i];
    auto& f = out[i];
    f.present = present(c.number);
    if (c.type == data_type::boolean || !f.present)
      continue;
    if (c.flags & col_fixed) {
      const std::size_t at = count_size + c.fixed_offset;
      const std::size_t n = fixed_column_size(c);
      // Fixed values are located by the table's layout, so a short or older row is bounds-checked
      // before a view is made.
      if (at + n > size)
        damaged("a fixed value lies past its end");
      f.data = row + at;
      f.size = n;
    } else if (c.var_index < nv) {
      f.data = row + off[c.var_index];
      f.size = off[c.var_index + 1] - off[c.var_index];
    } else {
      // Columns added after the row was written read as Null.
      f.present = false;
    }
  }
}

}  // namespace jet
