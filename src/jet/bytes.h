// Little-endian and big-endian access to byte buffers. Jet stores every
// integer of its pages little-endian, except inside index entries.
#pragma once

#ifndef QM_JET_INTERNAL
#error "jet/bytes.h is private to the Jet engine (public: src/jet/include/jet/)"
#endif

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace jet {

using bytes = std::vector<std::uint8_t>;

inline std::uint16_t get_u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t get_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t get_u64(const std::uint8_t* p) {
  // Two little-endian halves: the word at p is the low 32 bits and the word at p + 4 the high 32
  // bits.
  return static_cast<std::uint64_t>(get_u32(p)) |
         (static_cast<std::uint64_t>(get_u32(p + 4)) << 32);
}
inline double get_f64(const std::uint8_t* p) {
  std::uint64_t v = get_u64(p);
  double d;
  // Copies the bit pattern of the integer into the double unchanged, so a double is read back
  // exactly as its eight stored bytes were written.
  std::memcpy(&d, &v, 8);
  return d;
}
inline float get_f32(const std::uint8_t* p) {
  std::uint32_t v = get_u32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Only the low 16 bits of v are stored; higher bits are dropped. For example, 0x12345 writes 0x45,
// 0x23.
inline void put_u16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put_u32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void put_u64(std::uint8_t* p, std::uint64_t v) {
  put_u32(p, static_cast<std::uint32_t>(v));
  put_u32(p + 4, static_cast<std::uint32_t>(v >> 32));
}
inline void put_f64(std::uint8_t* p, double d) {
  std::uint64_t v;
  std::memcpy(&v, &d, 8);
  put_u64(p, v);
}
inline void put_f32(std::uint8_t* p, float f) {
  std::uint32_t v;
  std::memcpy(&v, &f, 4);
  put_u32(p, v);
}

// Appending writers for buffers that grow (table definitions, property blobs).
inline void append_u8(bytes& b, std::uint32_t v) {
  // Keeps only the low 8 bits of v, in the same way as append_u16 keeps 16.
  b.push_back(static_cast<std::uint8_t>(v));
}
inline void append_u16(bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void append_u32(bytes& b, std::uint32_t v) {
  // The low half goes first, which keeps the whole value little-endian: 0x11223344 appends 44 33
  // 22 11.
  append_u16(b, v & 0xFFFF);
  append_u16(b, v >> 16);
}
inline void append_bytes(bytes& b, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  b.insert(b.end(), p, p + n);
}

// A row pointer: page number in the upper 24 bits, row number in the low 8.
inline std::uint32_t row_pointer(std::uint32_t page, std::uint32_t row) {
  // The page must fit in 24 bits and the row in 8, or the shifted page bits are lost and a wide
  // row number runs into the page. For example, page 5 and row 3 give 0x503.
  return (page << 8) | row;
}

}  // namespace jet
