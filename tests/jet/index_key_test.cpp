// Index keys: value -> the exact bytes Jet stores, for every indexable type,
// ascending and descending, Jet 3 and Jet 4. Expected bytes come from keys
// found in Access-made databases and the format notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "jet/index_key.h"
#include "jet/text.h"

namespace {

using jet::index_format;
using jet::index_key_builder;

// Renders bytes as upper-case hex pairs separated by single spaces, e.g. {0x7F, 0x0A} gives "7F
// 0A", the form every expected string in these tables uses.
std::string hex(std::span<const std::uint8_t> b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (std::uint8_t x : b) {
    // The separator goes before every byte but the first, so there is never a leading or trailing
    // space.
    if (!s.empty())
      s += ' ';
    // High nibble first, then low: 0xED gives 'E' then 'D'.
    s += d[x >> 4];
    s += d[x & 15];
  }
  return s;
}

// One table row: a name that also becomes the gtest parameter name (so it must be unique and made
// of letters, digits and underscores), the key format, a callable that appends one or more
// columns, and the whole key in hex() form.
struct key_case {
  const char* name;
  index_format format;
  std::function<void(index_key_builder&)> add;
  const char* expected;
};

// Both case tables below are instantiated on this fixture, so every row runs through the same test
// body.
class KeyCase : public ::testing::TestWithParam<key_case> {};

TEST_P(KeyCase, EncodesExactBytes) {
  const key_case& c = GetParam();
  // The builder is tied to one format when it is made, and every add_* call encodes for that
  // format.
  index_key_builder b(c.format);
  // The callable may append several columns; the expected string covers the whole concatenated
  // key.
  c.add(b);
  EXPECT_EQ(hex(b.bytes()), c.expected);
  // The builder is reusable: the same key again after reset().
  b.reset();
  // A builder that kept any bytes or state across reset() would fail here even if the first key
  // matched.
  c.add(b);
  EXPECT_EQ(hex(b.bytes()), c.expected);
}

// Short aliases keep each case on one line of the tables.
constexpr auto J3 = index_format::jet3;
constexpr auto J4 = index_format::jet4;

// The guid cases show how these bytes are keyed: the first four are reversed, then the next two,
// then the next two (33 22 11 00 55 44 77 66 becomes 00 11 22 33 44 55 66 77), and the last eight
// keep their order; the sixteen bytes are then grouped like sixteen bytes of binary (compare
// binary_16).
const std::uint8_t k_guid[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                                 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
// Bytes 1 to 20, so each byte's place in a binary key is visible; binary keys are 8-byte groups,
// zero-padded, each followed by 09 when another group follows or else by the count of bytes used
// in it (binary_9 ends 09 00 00 00 00 00 00 00 01).
const std::uint8_t k_bytes[20] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                  11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

// A prefix of k_bytes; n must not exceed 20.
std::span<const std::uint8_t> first(std::size_t n) {
  return {k_bytes, n};
}

const key_case k_numeric_cases[] = {
    {"null_asc", J4, [](auto& b) { b.add_null(); }, "00"},
    {"null_desc", J4, [](auto& b) { b.add_null(false); }, "FF"},
    {"bool_true", J4, [](auto& b) { b.add_bool(true); }, "7F 00"},
    {"bool_false", J4, [](auto& b) { b.add_bool(false); }, "7F FF"},
    {"bool_true_desc", J3, [](auto& b) { b.add_bool(true, false); }, "80 FF"},
    {"bool_false_desc", J3, [](auto& b) { b.add_bool(false, false); }, "80 00"},
    {"byte", J4, [](auto& b) { b.add_byte(0x12); }, "7F 12"},
    {"byte_desc", J4, [](auto& b) { b.add_byte(0x12, false); }, "80 ED"},
    {"int16_one", J3, [](auto& b) { b.add_int16(1); }, "7F 80 01"},
    {"int16_minus_two", J3, [](auto& b) { b.add_int16(-2); }, "7F 7F FE"},
    {"int16_min", J4, [](auto& b) { b.add_int16(-32768); }, "7F 00 00"},
    {"int16_zero_desc", J4, [](auto& b) { b.add_int16(0, false); }, "80 7F FF"},
    {"long_two", J4, [](auto& b) { b.add_int32(2); }, "7F 80 00 00 02"},
    {"long_tables_id", J4, [](auto& b) { b.add_int32(0x0F000001); }, "7F 8F 00 00 01"},
    {"long_minus_one", J4, [](auto& b) { b.add_int32(-1); }, "7F 7F FF FF FF"},
    {"long_min", J3, [](auto& b) { b.add_int32(std::numeric_limits<std::int32_t>::min()); },
     "7F 00 00 00 00"},
    {"long_max", J3, [](auto& b) { b.add_int32(std::numeric_limits<std::int32_t>::max()); },
     "7F FF FF FF FF"},
    // Access, descending Long index: 19 -> 80 7F FF FF EC.
    {"long_desc", J4, [](auto& b) { b.add_int32(19, false); }, "80 7F FF FF EC"},
    {"currency_one_and_half", J4, [](auto& b) { b.add_currency(15000); },
     "7F 80 00 00 00 00 00 3A 98"},
    {"currency_minus_one_unit", J4, [](auto& b) { b.add_currency(-1); },
     "7F 7F FF FF FF FF FF FF FF"},
    {"currency_min_desc", J3,
     [](auto& b) { b.add_currency(std::numeric_limits<std::int64_t>::min(), false); },
     "80 FF FF FF FF FF FF FF FF"},
    {"double_one", J4, [](auto& b) { b.add_double(1.0); }, "7F BF F0 00 00 00 00 00 00"},
    {"double_minus_one", J4, [](auto& b) { b.add_double(-1.0); }, "7F 40 0F FF FF FF FF FF FF"},
    {"double_zero", J4, [](auto& b) { b.add_double(0.0); }, "7F 80 00 00 00 00 00 00 00"},
    // The sign bit decides: negative zero sorts just below zero.
    {"double_negative_zero", J4, [](auto& b) { b.add_double(-0.0); }, "7F 7F FF FF FF FF FF FF FF"},
    {"double_one_desc", J4, [](auto& b) { b.add_double(1.0, false); },
     "80 40 0F FF FF FF FF FF FF"},
    {"double_minus_one_desc", J4, [](auto& b) { b.add_double(-1.0, false); },
     "80 BF F0 00 00 00 00 00 00"},
    {"single_one", J3, [](auto& b) { b.add_single(1.0f); }, "7F BF 80 00 00"},
    {"single_minus_one", J3, [](auto& b) { b.add_single(-1.0f); }, "7F 40 7F FF FF"},
    {"single_minus_one_desc", J3, [](auto& b) { b.add_single(-1.0f, false); }, "80 BF 80 00 00"},
    // 1899-12-29 06:00 is stored as -1.25.
    {"date_before_epoch", J4, [](auto& b) { b.add_date(-1.25); }, "7F 40 0B FF FF FF FF FF FF"},
    {"date_2000", J3, [](auto& b) { b.add_date(36526.0); }, "7F C0 E1 D5 C0 00 00 00 00"},
    {"guid", J4, [](auto& b) { b.add_guid(k_guid); },
     "7F 00 11 22 33 44 55 66 77 09 88 99 AA BB CC DD EE FF 08"},
    {"guid_desc", J3, [](auto& b) { b.add_guid(k_guid, false); },
     "80 FF EE DD CC BB AA 99 88 09 77 66 55 44 33 22 11 00 F7"},
    {"binary_empty", J4, [](auto& b) { b.add_binary({}); }, "7F"},
    {"binary_zero_byte", J4, [](auto& b) { b.add_binary(std::vector<std::uint8_t>{0}); },
     "7F 00 00 00 00 00 00 00 00 01"},
    {"binary_1", J4, [](auto& b) { b.add_binary(first(1)); }, "7F 01 00 00 00 00 00 00 00 01"},
    {"binary_7", J4, [](auto& b) { b.add_binary(first(7)); }, "7F 01 02 03 04 05 06 07 00 07"},
    {"binary_8", J4, [](auto& b) { b.add_binary(first(8)); }, "7F 01 02 03 04 05 06 07 08 08"},
    {"binary_9", J3, [](auto& b) { b.add_binary(first(9)); },
     "7F 01 02 03 04 05 06 07 08 09 09 00 00 00 00 00 00 00 01"},
    {"binary_16", J3, [](auto& b) { b.add_binary(first(16)); },
     "7F 01 02 03 04 05 06 07 08 09 09 0A 0B 0C 0D 0E 0F 10 08"},
    {"binary_17_desc", J4, [](auto& b) { b.add_binary(first(17), false); },
     "80 FE FD FC FB FA F9 F8 F7 09 F6 F5 F4 F3 F2 F1 F0 EF 09 EE FF FF FF FF FF FF FF FE"},
    {"binary_empty_desc", J4, [](auto& b) { b.add_binary({}, false); }, "80"},
    {"decimal_one", J4,
     [](auto& b) {
       // The key is FF followed by these sixteen bytes in the order given, so m[15] is the last
       // byte of the key.
       std::uint8_t m[16] = {};
       m[15] = 1;
       b.add_decimal(false, m);
     },
     "7F FF 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01"},
    {"decimal_minus_one", J4,
     [](auto& b) {
       // With the sign set the key is 00 followed by the complement of the mantissa, so 00..01
       // becomes FF..FE and larger magnitudes sort lower, below every positive value's FF.
       std::uint8_t m[16] = {};
       m[15] = 1;
       b.add_decimal(true, m);
     },
     "7F 00 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FE"},
};

// The name callback makes each row's name its test name, so a failure names the case directly.
INSTANTIATE_TEST_SUITE_P(Numeric, KeyCase, ::testing::ValuesIn(k_numeric_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Jet 3 text keys end in 00; Jet 4 keys put primary codes first, then 01, any extra codes for
// accents and marks, then 00. Descending Jet 4 keys invert everything up to and including that 01
// section and still end in a plain 00 (j4_tables_desc ends FE FF 00), while Jet 3 inverts its
// terminator to FF.
const key_case k_text_cases[] = {
    // Jet 3, General 97 (code-page 1252 bytes).
    {"j3_tables", J3, [](auto& b) { b.add_text(u"Tables"); }, "7F 77 60 61 6D 66 76 00"},
    {"j3_msysdb", J3, [](auto& b) { b.add_text_cp1252("MSysDb"); }, "7F 6F 76 7D 76 64 61 00"},
    {"j3_cafe", J3, [](auto& b) { b.add_text(u"caf\u00e9"); }, "7F 62 60 67 66 02 24 00"},
    {"j3_a_grave_a", J3, [](auto& b) { b.add_text(u"\u00c0a"); }, "7F 60 60 03 00"},
    {"j3_empty", J3, [](auto& b) { b.add_text(u""); }, "7F 00"},
    {"j3_tables_desc", J3, [](auto& b) { b.add_text(u"Tables", false); },
     "80 88 9F 9E 92 99 89 FF"},
    {"j3_case_blind", J3, [](auto& b) { b.add_text(u"tABLES"); }, "7F 77 60 61 6D 66 76 00"},
    {"j3_trailing_spaces", J3, [](auto& b) { b.add_text(u"Tables   "); },
     "7F 77 60 61 6D 66 76 00"},
    // 0x80..0x9F: the euro sign and the S with caron (an international code).
    {"j3_euro_utf16", J3, [](auto& b) { b.add_text(u"\u20ac"); }, "7F 10 00"},
    {"j3_euro_cp1252", J3, [](auto& b) { b.add_text_cp1252("\x80"); }, "7F 10 00"},
    {"j3_s_caron", J3, [](auto& b) { b.add_text(u"\u0160a"); }, "7F 76 60 0A 00"},
    {"j3_sharp_s", J3, [](auto& b) { b.add_text(u"\u00df"); }, "7F 76 76 00"},
    {"j3_parent_id_name", J3,
     [](auto& b) {
       // Columns concatenate, each with its own flag, so the Long key 7F 8F 00 00 00 is followed
       // directly by the text's 7F.
       b.add_int32(0x0F000000);
       b.add_text(u"Tables");
     },
     "7F 8F 00 00 00 7F 77 60 61 6D 66 76 00"},
    // Jet 4, General legacy (UTF-16).
    {"j4_tables", J4, [](auto& b) { b.add_text(u"Tables"); }, "7F 6D 4A 4C 5E 51 6B 01 00"},
    {"j4_tables_desc", J4, [](auto& b) { b.add_text(u"Tables", false); },
     "80 92 B5 B3 A1 AE 94 FE FF 00"},
    {"j4_unprintable_prefix", J4, [](auto& b) { b.add_text(u"\u0003DirData"); },
     "7F 4F 59 69 4F 4A 6D 4A 01 01 01 01 80 07 06 05 00"},
    {"j4_hyphen", J4, [](auto& b) { b.add_text(u"a-b"); }, "7F 4A 4C 01 01 01 01 80 0B 06 82 00"},
    {"j4_cafe", J4, [](auto& b) { b.add_text(u"caf\u00e9"); }, "7F 4D 4A 53 51 01 02 02 02 0E 00"},
    {"j4_cafe_latin1_bytes", J4, [](auto& b) { b.add_text_cp1252("caf\xe9"); },
     "7F 4D 4A 53 51 01 02 02 02 0E 00"},
    {"j4_empty", J4, [](auto& b) { b.add_text(u""); }, "7F 01 00"},
    {"j4_only_spaces", J4, [](auto& b) { b.add_text(u"   "); }, "7F 01 00"},
    // From the code table: Æ S 4A 51, ø I 64 +21, þ S 6D 57, ÿ I 76 +13.
    {"j4_latin1_letters", J4, [](auto& b) { b.add_text(u"\u00c6\u00f8\u00fe\u00ff"); },
     "7F 4A 51 64 6D 57 76 01 02 21 02 13 00"},
    {"j4_parent_id_name", J4,
     [](auto& b) {
       b.add_int32(0x0F000000);
       b.add_text(u"MSysDb");
     },
     "7F 8F 00 00 00 7F 60 6B 76 6B 4F 4C 01 00"},
    {"j4_precomposed_grave", J4, [](auto& b) { b.add_text(u"\u00e0"); }, "7F 4A 01 0F 00"},
    // A surrogate pair sorts by computed codes: U+D83D - 10238 = B03F,
    // U+DE00 - 9988 = B6FC, each with the extra code 3F.
    {"j4_surrogate_pair", J4, [](auto& b) { b.add_text(u"\U0001F600"); },
     "7F B0 3F B6 FC 01 3F 3F 00"},
    // Every script, as Jackcess (checked against Access-made indexes) encodes it.
    {"j4_greek", J4, [](auto& b) { b.add_text(u"\u0395\u03bb\u03bb\u03ac\u03b4\u03b1"); },
     "7F 79 10 79 16 79 16 79 0C 79 0F 79 0C 01 02 02 02 05 00"},
    {"j4_greek_desc", J4,
     [](auto& b) { b.add_text(u"\u0395\u03bb\u03bb\u03ac\u03b4\u03b1", false); },
     "80 86 EF 86 E9 86 E9 86 F3 86 F0 86 F3 FE FD FD FD FA FF 00"},
    {"j4_cyrillic", J4, [](auto& b) { b.add_text(u"\u041c\u043e\u0441\u043a\u0432\u0430"); },
     "7F 79 43 79 46 79 49 79 40 79 31 79 2F 01 00"},
    {"j4_hebrew", J4, [](auto& b) { b.add_text(u"\u05e2\u05d1\u05e8\u05d9\u05ea"); },
     "7F 79 A3 79 95 79 A7 79 9D 79 A9 01 00"},
    {"j4_arabic", J4, [](auto& b) { b.add_text(u"\u0627\u0644\u0639\u0631\u0628\u064a\u0629"); },
     "7F 79 AB 79 C5 79 BF 79 B6 79 AC 79 CA 79 AE 01 08 08 08 08 08 07 08 00"},
    {"j4_arabic_desc", J4,
     [](auto& b) { b.add_text(u"\u0627\u0644\u0639\u0631\u0628\u064a\u0629", false); },
     "80 86 54 86 3A 86 40 86 49 86 53 86 35 86 51 FE F7 F7 F7 F7 F7 F8 F7 FF 00"},
    {"j4_cjk", J4, [](auto& b) { b.add_text(u"\u4e2d\u6587"); }, "7F 9F 3D B6 F6 01 00"},
    {"j4_cjk_desc", J4, [](auto& b) { b.add_text(u"\u4e2d\u6587", false); },
     "80 60 C2 49 09 FE FF 00"},
    {"j4_hangul", J4, [](auto& b) { b.add_text(u"\ud55c\uad6d\uc5b4"); },
     "7F AB 75 82 72 9B 8B 01 00"},
    {"j4_combining_acute", J4, [](auto& b) { b.add_text(u"e\u0301"); }, "7F 51 01 0E 00"},
    {"j4_combining_acute_desc", J4, [](auto& b) { b.add_text(u"e\u0301", false); },
     "80 AE FE F1 FF 00"},
    {"j4_combining_first", J4, [](auto& b) { b.add_text(u"\u0301e"); }, "7F 51 01 0C 00"},
    {"j4_katakana", J4, [](auto& b) { b.add_text(u"\u30ab\u30bf\u30ab\u30ca"); },
     "7F 7F 0A 7F 1A 7F 0A 7F 22 01 01 01 FF 02 80 FF 80 00"},
    {"j4_katakana_desc", J4, [](auto& b) { b.add_text(u"\u30ab\u30bf\u30ab\u30ca", false); },
     "80 80 F5 80 E5 80 F5 80 DD FE FE FE 00 FD 7F 00 7F FF 00"},
    {"j4_halfwidth_katakana", J4, [](auto& b) { b.add_text(u"\uff76\uff80\uff76\uff85"); },
     "7F 7F 0A 7F 1A 7F 0A 7F 22 01 01 01 FF 02 80 FF 80 00"},
    {"j4_zero_width_space", J4, [](auto& b) { b.add_text(u"a\u200bb"); }, "7F 4A 08 13 4C 01 00"},
    {"j4_control_and_hyphen", J4, [](auto& b) { b.add_text(u"x\u0001y-z"); },
     "7F 75 76 78 01 01 01 01 80 0B 06 03 80 0F 06 82 00"},
    {"j4_control_and_hyphen_desc", J4, [](auto& b) { b.add_text(u"x\u0001y-z", false); },
     "80 8A 89 87 FE FE FE FE 7F F4 F9 FC 7F F0 F9 7D FF 00"},
    {"j4_emoji", J4, [](auto& b) { b.add_text(u"\U0001f600"); }, "7F B0 3F B6 FC 01 3F 3F 00"},
    {"j4_emoji_desc", J4, [](auto& b) { b.add_text(u"\U0001f600", false); },
     "80 4F C0 49 03 FE C0 C0 FF 00"},
    {"j4_emoji_between", J4, [](auto& b) { b.add_text(u"a\U0001f600b"); },
     "7F 4A B0 3F B6 FC 4C 01 02 3F 3F 00"},
    {"j4_dotless_i", J4, [](auto& b) { b.add_text(u"Bak\u0131"); },
     "7F 4C 4A 5C 59 01 02 02 02 03 00"},
    {"j4_three_columns", J4,
     [](auto& b) {
       // Direction is per column: only the third column gets the 80 flag and inverted bytes, and
       // the Long and Cyrillic columns are unchanged from their own cases.
       b.add_int32(7);
       b.add_text(u"\u041c\u043e\u0441\u043a\u0432\u0430");
       b.add_text(u"\u4e2d\u6587", false);
     },
     "7F 80 00 00 07 7F 79 43 79 46 79 49 79 40 79 31 79 2F 01 00 80 60 C2 49 09 FE FF 00"},
};

INSTANTIATE_TEST_SUITE_P(Text, KeyCase, ::testing::ValuesIn(k_text_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Text is cut to 255 characters before it is encoded, in both formats and for a Latin letter as
// well as a CJK one, and the resulting key stays under 520 bytes.
TEST(IndexKeyText, CutsAt255Characters) {
  for (index_format f : {J3, J4}) {
    for (char16_t c : {u'x', u'\u4e2d'}) {
      index_key_builder a(f), b(f);
      // Three hundred characters, well past the cut, so the two keys match only if the extra 45
      // are dropped.
      const std::u16string long_text(300, c);
      a.add_text(long_text);
      b.add_text(long_text.substr(0, 255));
      EXPECT_EQ(hex(a.bytes()), hex(b.bytes()));
      EXPECT_LT(a.size(), 520u);
    }
    // Spaces are dropped after the cut: 254 letters then spaces.
    std::u16string spaced(254, u'x');
    spaced += std::u16string(10, u' ');
    spaced += u"tail";
    index_key_builder c(f), d(f);
    c.add_text(spaced);
    d.add_text(std::u16string(254, u'x'));
    EXPECT_EQ(hex(c.bytes()), hex(d.bytes()));
  }
}

TEST(IndexKeyText, Jet3KeysTheBestFitOfEveryCharacter) {
  // Jet 3 keys the bytes the text is stored as: what Windows converts it to
  // (best fit, else '?'; a surrogate pair is one character).
  const std::pair<std::u16string, std::string> cases[] = {
      {u"Bak\u0131", "Baki"},
      {u"\u0141\u00f3d\u017a",
       "L\xf3"
       "dz"},
      {u"ok \u65e5\u672c", "ok ??"},
      {u"\u0259 \u221e", "? 8"},
      {u"\U0001F600!", "?!"},
      {u"\u0152uvre \u2122", "\x8cuvre \x99"},
  };
  // Each UTF-16 text must key exactly as the cp1252 bytes Windows converts it to.
  for (const auto& [text, bytes] : cases) {
    index_key_builder a(J3), b(J3);
    a.add_text(text);
    b.add_text_cp1252(bytes);
    // The streamed bytes label a failing case.
    EXPECT_EQ(hex(a.bytes()), hex(b.bytes())) << bytes;
  }
}

// For every byte, the round trip through UTF-16 must give the byte back, and a Jet 3 key made from
// the byte must equal the key made from its UTF-16 form.
TEST(IndexKeyText, Cp1252RoundTripsEveryByte) {
  for (int byte = 0; byte < 256; ++byte) {
    const char16_t u = jet::utf16_from_cp1252(static_cast<std::uint8_t>(byte));
    EXPECT_EQ(jet::cp1252_from_utf16(u), byte) << byte;
    // Jet 3 keys are the same whichever form the text comes in.
    index_key_builder a(J3), b(J3);
    const char c = static_cast<char>(byte);
    a.add_text_cp1252(std::string_view(&c, 1));
    b.add_text(std::u16string(1, u));
    EXPECT_EQ(hex(a.bytes()), hex(b.bytes())) << byte;
  }
  // -1 marks a character outside the code page: U+0080 (byte 0x80 decodes to the euro sign
  // instead) and U+0100.
  EXPECT_EQ(jet::cp1252_from_utf16(u'\u0080'), -1);
  EXPECT_EQ(jet::cp1252_from_utf16(u'\u0100'), -1);
}

TEST(IndexKeyText, BestFitKeepsExactlyTheCodePageCharacters) {
  // Every character of the BMP: kept (reported exact) exactly when code page
  // 1252 holds it, as its own byte; otherwise replaced by a byte that stands
  // for another character.
  for (std::uint32_t c = 1; c <= 0xFFFF; ++c) {
    // Lone surrogate code units are skipped; they are not whole characters to convert.
    if (c >= 0xD800 && c <= 0xDFFF)
      continue;
    std::string utf8;
    std::u16string u(1, static_cast<char16_t>(c));
    jet::utf16_to_utf8(u, utf8);
    std::string cp;
    // The return value reports whether the conversion was exact; every character, exact or not,
    // must come out as exactly one byte.
    const bool exact = jet::utf8_to_cp1252(utf8, cp);
    ASSERT_EQ(cp.size(), 1u) << c;
    const int byte = jet::cp1252_from_utf16(static_cast<char16_t>(c));
    // ASSERT stops at the first mismatch, so a faulty table fails once instead of on thousands of
    // characters.
    ASSERT_EQ(exact, byte >= 0) << c;
    if (exact)
      ASSERT_EQ(static_cast<std::uint8_t>(cp[0]), byte) << c;
    else
      ASSERT_NE(jet::utf16_from_cp1252(static_cast<std::uint8_t>(cp[0])), c) << c;
  }
}

TEST(IndexKeyText, Jet4KeysEveryCodeUnit) {
  // Every UTF-16 code unit between letters gives a key that ends in the
  // terminator and never grows past its worst case; the letters' codes come
  // first.
  index_key_builder b(J4);
  // All 65536 code units, lone surrogates and unassigned ones included, in one reused builder.
  for (std::uint32_t c = 0; c <= 0xFFFF; ++c) {
    const char16_t s[3] = {u'a', static_cast<char16_t>(c), u'b'};
    b.reset();
    // add_int16(1) takes bytes 0..2 (7F 80 01) and the text flag is byte 3, so byte 4 is the first
    // primary code, 0x4A for 'a' (as in j4_hyphen).
    b.add_int16(1);
    b.add_text(std::u16string_view(s, 3));
    ASSERT_GE(b.size(), 6u) << c;
    ASSERT_EQ(b.bytes()[4], 0x4A) << c;
    ASSERT_EQ(b.bytes().back(), 0x00) << c;
    // The 43-byte ceiling holds for every code unit between the two letters.
    ASSERT_LE(b.size(), 43u) << c;
  }
}

TEST(IndexKeyText, CaseAndTrailingSpacesCompareEqual) {
  for (index_format f : {J3, J4}) {
    index_key_builder a(f), b(f);
    a.add_text(u"Customer Orders");
    // Differs only in case and by two trailing spaces, so both formats must give identical keys.
    b.add_text(u"CUSTOMER orders  ");
    EXPECT_EQ(hex(a.bytes()), hex(b.bytes()));
  }
}

// all_null is true for a new builder, stays true after null columns of either direction, turns
// false after any other column, and is true again after reset(), which also empties the bytes.
TEST(IndexKey, AllNullTracksColumns) {
  index_key_builder b(J4);
  EXPECT_TRUE(b.all_null());
  b.add_null();
  b.add_null(false);
  EXPECT_TRUE(b.all_null());
  EXPECT_EQ(hex(b.bytes()), "00 FF");
  b.add_int16(1);
  EXPECT_FALSE(b.all_null());
  b.reset();
  EXPECT_TRUE(b.all_null());
  EXPECT_EQ(b.size(), 0u);
}

// The byte order of keys is the value order Jet sorts by.
TEST(IndexKey, ByteOrderFollowsValueOrder) {
  // A fixed seed makes the random values, and any failure, reproducible.
  std::mt19937_64 rng(42);
  // Sorts the values, builds one Jet 4 key per value in each direction, then compares neighbours:
  // equal values need equal keys, otherwise the earlier key must compare lower when ascending and
  // higher when descending.
  auto check = [](auto values, auto add) {
    std::sort(values.begin(), values.end());
    for (bool asc : {true, false}) {
      std::vector<std::vector<std::uint8_t>> keys;
      for (auto v : values) {
        index_key_builder b(J4);
        add(b, v, asc);
        keys.emplace_back(b.bytes().begin(), b.bytes().end());
      }
      for (std::size_t i = 1; i < keys.size(); ++i) {
        const int c = jet::compare_index_keys(keys[i - 1], keys[i]);
        // Random values can repeat after sorting, so equal neighbours are checked separately.
        if (values[i - 1] == values[i])
          EXPECT_EQ(c, 0);
        else
          EXPECT_EQ(c < 0, asc) << i;
      }
    }
  };
  std::vector<std::int32_t> ints;
  std::vector<std::int64_t> money;
  // Tiny and huge magnitudes on both sides of zero, where exponent and sign handling matter most.
  std::vector<double> doubles = {-1e300, -1.0, -1e-300, 0.0, 1e-300, 1.0, 1e300};
  for (int i = 0; i < 500; ++i) {
    ints.push_back(static_cast<std::int32_t>(rng()));
    money.push_back(static_cast<std::int64_t>(rng()));
    // ldexp(x, -40) scales a random 64-bit integer by 2^-40, giving values within about ±8.4e6
    // (2^63 / 2^40 = 2^23) with fractional parts.
    doubles.push_back(std::ldexp(static_cast<double>(static_cast<std::int64_t>(rng())), -40));
  }
  check(ints, [](index_key_builder& b, std::int32_t v, bool a) { b.add_int32(v, a); });
  check(money, [](index_key_builder& b, std::int64_t v, bool a) { b.add_currency(v, a); });
  check(doubles, [](index_key_builder& b, double v, bool a) { b.add_double(v, a); });
}

// A key that is a proper prefix of another sorts first, whatever bytes follow; two empty keys
// compare equal.
TEST(IndexKey, CompareKeysPrefixFirst) {
  const std::vector<std::uint8_t> a = {0x7F}, b = {0x7F, 0x00}, c = {0x7F, 0x01};
  EXPECT_LT(jet::compare_index_keys(a, b), 0);
  EXPECT_LT(jet::compare_index_keys(b, c), 0);
  EXPECT_GT(jet::compare_index_keys(c, a), 0);
  EXPECT_EQ(jet::compare_index_keys(c, c), 0);
  EXPECT_EQ(jet::compare_index_keys({}, {}), 0);
}

// Keys are compared eight bytes at a time: a difference at any position, in
// either half of a byte's range, and keys of every length around a word's.
TEST(IndexKey, CompareKeysAsUnsignedByteStrings) {
  // A fixed seed keeps the 20000 pairs the same on every run.
  std::mt19937 rng(7);
  // Both ends of the byte range and both sides of 0x80, so a comparison that treated bytes as
  // signed would get some pairs backwards.
  const std::uint8_t bytes[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
  auto random_key = [&] {
    std::vector<std::uint8_t> k(rng() % 21);
    for (auto& b : k)
      b = bytes[rng() % 6];
    return k;
  };
  auto sign = [](int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; };
  for (int i = 0; i < 20000; ++i) {
    std::vector<std::uint8_t> a = random_key(), b = random_key();
    // Half the pairs are made close to each other: every fourth iteration replaces one byte
    // (perhaps with the same value, giving equal keys), the others cut a to a proper prefix of
    // length 0 to size - 1.
    if (i % 2 == 0 && !a.empty()) {
      b = a;  // the same key but for one byte, or cut short
      if (i % 4 == 0)
        b[rng() % b.size()] = bytes[rng() % 6];
      else
        b.resize(rng() % a.size());
    }
    // std::lexicographical_compare on uint8_t vectors gives the unsigned byte order as -1, 1 or 0.
    const int want = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end())   ? -1
                     : std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end()) ? 1
                                                                                            : 0;
    // Only the sign of the result is checked, so compare_index_keys may return any magnitude.
    ASSERT_EQ(sign(jet::compare_index_keys(a, b)), want) << i;
  }
}

}  // namespace
