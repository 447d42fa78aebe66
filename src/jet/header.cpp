#include "jet/header.h"

#include <string>

#include <cstring>

#include "jet/bytes.h"
#include "jet/error.h"

namespace jet {

namespace {

constexpr std::uint8_t k_header_key[4] = {0xC7, 0xDA, 0x39, 0x6B};
constexpr char k_signature[] = "Standard Jet DB";
constexpr std::uint8_t k_masked_prefix[24] = {0x00, 0x01, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00,
                                              0x02, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00,
                                              0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00};

// From the blank Access 2000 database made by the Jet 4 engine (the fixture
// jet4-empty.mdb): creation date 2003-10-30 13:06:59, SIDs masked with A5 32.
constexpr jet4_creation_set k_jet4_set{
    .creation_date = {0xBC, 0x72, 0x1F, 0x7D, 0xF1, 0x9F, 0xE2, 0x40},
    .word_6a = {0xAA, 0x21, 0x00, 0x00},
    .sid_mask = {0xA5, 0x32},
};

}  // namespace

const jet4_creation_set& jet4_new_file_set() {
  return k_jet4_set;
}

void rc4_apply(std::span<const std::uint8_t> key, std::span<std::uint8_t> data) {
  std::uint8_t s[256];
  for (int i = 0; i < 256; ++i)
    s[i] = static_cast<std::uint8_t>(i);
  std::uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    j = static_cast<std::uint8_t>(j + s[i] + key[i % key.size()]);
    std::swap(s[i], s[j]);
  }
  std::uint8_t a = 0, b = 0;
  for (auto& byte : data) {
    a = static_cast<std::uint8_t>(a + 1);
    b = static_cast<std::uint8_t>(b + s[a]);
    std::swap(s[a], s[b]);
    byte ^= s[static_cast<std::uint8_t>(s[a] + s[b])];
  }
}

void toggle_header_mask(const format_info& fmt, std::uint8_t* page0) {
  rc4_apply(k_header_key, std::span<std::uint8_t>(page0 + 0x18, fmt.masked_header_size));
}

std::vector<std::uint8_t> build_header_page(const format_info& fmt) {
  std::vector<std::uint8_t> p(fmt.page_size, 0);
  p[0] = page_header;
  p[1] = 0x01;
  std::memcpy(&p[4], k_signature, sizeof k_signature);  // with its NUL
  p[0x14] = fmt.version_byte;
  std::memcpy(&p[0x18], k_masked_prefix, sizeof k_masked_prefix);
  put_u16(&p[0x3C], 1252);
  if (fmt.jet4()) {
    const auto& set = jet4_new_file_set();
    // "No password" in Jet 4 is the password area masked with the creation
    // day number, repeated over the 40 bytes.
    double created = get_f64(set.creation_date);
    auto day = static_cast<std::uint32_t>(static_cast<std::int64_t>(created));
    for (int i = 0; i < 10; ++i)
      put_u32(&p[0x42 + 4 * i], day);
    std::memcpy(&p[0x6A], set.word_6a, 4);
    put_u16(&p[0x6E], 0x0409);  // General sort order, version 0 at 0x71
    std::memcpy(&p[0x72], set.creation_date, 8);
    const std::uint8_t tail[8] = {0x54, 0x06, 0x00, 0x00, 0x34, 0x2E, 0x30, 0x00};
    std::memcpy(&p[0x98], tail, 8);
  } else {
    put_u16(&p[0x3A], 0x0409);  // General sort order
    put_u32(&p[0x56], 0x251E);
  }
  // The last 512 bytes: 256 words, 0x0101 0x0100 then 0x0100 throughout.
  std::uint8_t* trailer = p.data() + fmt.page_size - 512;
  trailer[0] = 0x01;
  trailer[1] = 0x01;
  trailer[2] = 0x00;
  trailer[3] = 0x01;
  for (int i = 4; i < 512; i += 2) {
    trailer[i] = 0x00;
    trailer[i + 1] = 0x01;
  }
  toggle_header_mask(fmt, p.data());
  return p;
}

header_info parse_header(std::span<const std::uint8_t> page0) {
  if (page0.size() < 0x98 || page0[0] != page_header ||
      std::memcmp(page0.data() + 4, k_signature, sizeof k_signature) != 0)
    throw error(err::unrecognized_format, {}, "the file does not start with a Jet header");
  header_info h{};
  switch (page0[0x14]) {
    case 0:
      h.format = file_format::jet3;
      break;
    case 1:
      h.format = file_format::jet4;
      break;
    default:
      throw error(err::unrecognized_format, {},
                  "version byte " + std::to_string(page0[0x14]) +
                      " (this engine reads Jet 3 and Jet 4 databases)");
  }
  const auto& fmt = format_of(h.format);
  std::vector<std::uint8_t> copy(page0.begin(), page0.begin() + 0x18 + fmt.masked_header_size);
  toggle_header_mask(fmt, copy.data());
  h.code_page = get_u16(&copy[0x3C]);
  h.encryption_key = get_u32(&copy[0x3E]);
  if (fmt.jet4()) {
    h.sort_order = get_u16(&copy[0x6E]);
    h.sort_version = copy[0x71];
    h.creation_date = get_f64(&copy[0x72]);
  } else {
    h.sort_order = get_u16(&copy[0x3A]);
  }
  return h;
}

}  // namespace jet
