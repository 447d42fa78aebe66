// Index key encoding: the exact bytes Jet stores as the key of an index entry.
//
// A key is the concatenation, for each column of the index in order, of a flag
// byte and the column's encoded value:
//   ascending  not null 0x7F, null 0x00;
//   descending not null 0x80, null 0xFF.
// A null value is the flag byte alone. Values are big-endian and arranged so
// that comparing two keys as unsigned byte strings (a key that is a proper
// prefix of another sorts first) gives the index order. Text is encoded with
// the "General" sort order: Jet 3 "General 97" over code-page 1252 bytes,
// Jet 4 "General legacy" over UTF-16 code units; text is cut to 255 characters and trailing spaces
// are dropped first.
//
// index_key_builder builds one key at a time into a buffer that it reuses:
// call reset(), one add_...() per index column, then read bytes(). It does not
// allocate once its buffers have grown to the longest key seen. Not thread
// safe; use one builder per thread.
#pragma once

#ifndef QM_JET_INTERNAL
#error "jet/index_key.h is private to the Jet engine (public: src/jet/include/jet/)"
#endif

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace jet {

enum class index_format : std::uint8_t {
  jet3,  // Access 95/97: 2 KB pages, code-page 1252 text, General 97 sort order
  jet4,  // Access 2000: 4 KB pages, UTF-16 text, General legacy sort order
};

inline constexpr std::uint8_t k_key_flag_ascending = 0x7F;
inline constexpr std::uint8_t k_key_flag_ascending_null = 0x00;
inline constexpr std::uint8_t k_key_flag_descending = 0x80;
inline constexpr std::uint8_t k_key_flag_descending_null = 0xFF;

// Longest text (in characters) that takes part in a key.
inline constexpr std::size_t k_max_key_text_chars = 255;

class index_key_builder {
 public:
  explicit index_key_builder(index_format format);

  index_format format() const noexcept { return format_; }

  // Starts a new key (keeps the buffers).
  void reset() noexcept;

  // A null value of any type except Boolean (Jet indexes a null Boolean as
  // False: call add_bool(false, ...) for it).
  void add_null(bool ascending = true);
  void add_bool(bool value, bool ascending = true);
  void add_byte(std::uint8_t value, bool ascending = true);
  void add_int16(std::int16_t value, bool ascending = true);
  void add_int32(std::int32_t value, bool ascending = true);
  // Currency: the amount multiplied by 10 000, as stored in the row.
  void add_currency(std::int64_t scaled, bool ascending = true);
  void add_single(float value, bool ascending = true);
  void add_double(double value, bool ascending = true);
  // Date/Time: the stored double (days since 1899-12-30, see the row format).
  void add_date(double value, bool ascending = true) { add_double(value, ascending); }
  // Replication ID: the 16 bytes as stored in the row (Windows GUID layout).
  void add_guid(std::span<const std::uint8_t, 16> stored, bool ascending = true);
  // Binary (not Memo/OLE): the stored bytes.
  void add_binary(std::span<const std::uint8_t> value, bool ascending = true);
  // Decimal (Jet 4): sign and the unscaled magnitude as 16 big-endian bytes.
  // Follows Jackcess's legacy numeric order; not checked against Access.
  void add_decimal(bool negative, std::span<const std::uint8_t, 16> magnitude_be,
                   bool ascending = true);

  // Text or Memo (the first 255 code units, trailing spaces dropped).
  //   Jet 3: the code-page 1252 bytes the text is stored as, each character
  //   converted as Windows converts it (cp1252_best_fit).
  //   Jet 4: the UTF-16 code units, every one of them keyed.
  void add_text(std::u16string_view value, bool ascending = true);
  // Text as code-page 1252 bytes (Jet 3 rows store exactly these). For Jet 4
  // the bytes are converted to UTF-16 first.
  void add_text_cp1252(std::string_view value, bool ascending = true);

  std::span<const std::uint8_t> bytes() const noexcept { return key_.bytes(); }
  std::size_t size() const noexcept { return key_.size(); }
  // True when every column added since reset() was null (a unique index
  // accepts any number of such keys; an ignore-nulls index skips them).
  bool all_null() const noexcept { return all_null_; }

 private:
  void begin_value(bool ascending);
  // A value's flag byte and its `size` bytes (bits big-endian), in one go.
  void put_value(bool ascending, std::uint64_t bits, int size);
  void put_ordered(std::uint64_t bits, int size, bool ascending);
  void put_float_bits(std::uint64_t bits, int size, bool ascending);
  void put_binary_groups(const std::uint8_t* data, std::size_t size, bool ascending);
  void encode_general97(const std::uint8_t* text, std::size_t size, bool ascending);
  void encode_general_legacy(const char16_t* text, std::size_t size, bool ascending);
  void invert_from(std::size_t start) noexcept;

  // The key being built: storage that only grows, and the bytes used. A
  // value's bytes are placed after one room check (byte-wise pushes onto a
  // vector reload its pointers after every byte).
  class key_bytes {
   public:
    // Room for n more bytes, which the caller writes.
    std::uint8_t* room(std::size_t n) {
      if (n > data_.size() - size_) [[unlikely]]
        grow(n);
      std::uint8_t* p = data_.data() + size_;
      size_ += n;
      return p;
    }
    void push_back(std::uint8_t b) { *room(1) = b; }
    void append(const std::uint8_t* b, std::size_t n) {
      if (n != 0)
        std::memcpy(room(n), b, n);
    }
    std::uint8_t& operator[](std::size_t i) { return data_[i]; }
    std::size_t size() const noexcept { return size_; }
    void clear() noexcept { size_ = 0; }
    std::span<const std::uint8_t> bytes() const noexcept { return {data_.data(), size_}; }

   private:
    // Out of line: room() is inlined at every value added.
    void grow(std::size_t n);
    std::vector<std::uint8_t> data_ = std::vector<std::uint8_t>(256);
    std::size_t size_ = 0;
  };

  index_format format_;
  bool all_null_ = true;
  key_bytes key_;
  // Scratch for text: code-page or UTF-16 conversion, extra codes,
  // unprintable codes.
  std::vector<std::uint8_t> cp_;
  std::vector<char16_t> u16_;
  std::vector<std::uint8_t> extra_;
  std::vector<std::uint8_t> unprint_;
  std::vector<std::uint8_t> flags_;
};

// The first of `Word`'s bytes that differ between a and b, as laid out in
// memory, or sizeof(Word) when none does.
template <typename Word>
inline std::size_t first_differing_byte(const std::uint8_t* a, const std::uint8_t* b) noexcept {
  Word x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  const Word d = x ^ y;
  if (d == 0)
    return sizeof(Word);
  if constexpr (std::endian::native == std::endian::little)
    return static_cast<std::size_t>(std::countr_zero(d)) / 8;
  else
    return static_cast<std::size_t>(std::countl_zero(d)) / 8;
}

// Number of leading bytes that a and b (n bytes each) have in common,
// found eight bytes at a time, then four (keys of one Long column are five
// bytes long).
inline std::size_t common_key_prefix(const std::uint8_t* a, const std::uint8_t* b,
                                     std::size_t n) noexcept {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8)
    if (const std::size_t d = first_differing_byte<std::uint64_t>(a + i, b + i); d < 8)
      return i + d;
  if (i + 4 <= n) {
    if (const std::size_t d = first_differing_byte<std::uint32_t>(a + i, b + i); d < 4)
      return i + d;
    i += 4;
  }
  while (i < n && a[i] == b[i])
    ++i;
  return i;
}

// Order of two encoded keys in an index: unsigned bytes, a proper prefix
// first. Returns <0, 0 or >0. Inline: every index entry is compared a few
// times on its way (order checks, unique checks, the merge), and keys are
// short.
inline int compare_index_keys(std::span<const std::uint8_t> a,
                              std::span<const std::uint8_t> b) noexcept {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  const std::size_t p = common_key_prefix(a.data(), b.data(), n);
  if (p < n)
    return a[p] < b[p] ? -1 : 1;
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Binary search of `key` among n keys in increasing order, key_at(i) giving
// the i-th: true when one equals it, else `above` is the position of the
// first key greater than it (n when none is).
template <typename KeyAt>
bool find_sorted_key(std::size_t n, KeyAt key_at, std::span<const std::uint8_t> key,
                     std::size_t& above) {
  std::size_t lo = 0, hi = n;
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const int c = compare_index_keys(key_at(mid), key);
    if (c == 0)
      return true;
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  above = lo;
  return false;
}

// Code-page 1252 byte of a UTF-16 code unit, or -1 when it has none. The five
// bytes the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to
// U+0081, U+008D, U+008F, U+0090 and U+009D, as on Windows.
int cp1252_from_utf16(char16_t c) noexcept;
// UTF-16 code unit of a code-page 1252 byte.
char16_t utf16_from_cp1252(std::uint8_t b) noexcept;

}  // namespace jet
