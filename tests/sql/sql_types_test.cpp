// Every MySQL/MariaDB column type read from the real server: the column's
// descriptor (vartype, size, not-null flag, type hint) and the value of every
// row, as a table of cases over tests/sql/data/types.sql (database qm_types).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql_test_support.h"
#include "tk/tk_utils.h"

namespace {

using sql_test::server_test;

std::string repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i)
    out += piece;
  return out;
}

std::string hex_repeat(const std::string& hex_piece, int n) {
  return "B:" + repeat(hex_piece, n);
}

struct column_case {
  std::string table;
  std::string column;
  VARTYPE vartype;
  std::uint32_t size;
  bool not_null;
  std::int32_t hint;
  std::vector<std::string> values;  // one per row, in the table's id order
};

std::ostream& operator<<(std::ostream& os, const column_case& c) {
  return os << c.table << "." << c.column;
}

const std::vector<column_case>& cases() {
  static const std::vector<column_case> all = {
      // Integers of every width at their limits, signed and unsigned; NULLs.
      {"t_int", "id", VT_I4, 11, true, 0, {"I4:1", "I4:2", "I4:3", "I4:4"}},
      {"t_int", "tiny", VT_I1, 4, false, 0, {"I1:-128", "I1:127", "EMPTY", "I1:0"}},
      {"t_int", "utiny", VT_UI1, 3, false, 0, {"UI1:0", "UI1:255", "EMPTY", "UI1:1"}},
      {"t_int", "small", VT_I2, 6, false, 0, {"I2:-32768", "I2:32767", "EMPTY", "I2:-1"}},
      {"t_int", "usmall", VT_UI2, 5, false, 0, {"UI2:0", "UI2:65535", "EMPTY", "UI2:1"}},
      {"t_int", "medium", VT_I4, 9, false, 0, {"I4:-8388608", "I4:8388607", "EMPTY", "I4:-1"}},
      // MEDIUMINT UNSIGNED fits a signed 32-bit integer.
      {"t_int", "umedium", VT_I4, 8, false, 0, {"I4:0", "I4:16777215", "EMPTY", "I4:1"}},
      {"t_int", "i", VT_I4, 11, false, 0, {"I4:-2147483648", "I4:2147483647", "EMPTY", "I4:-1"}},
      {"t_int", "ui", VT_UI4, 10, false, 0, {"UI4:0", "UI4:4294967295", "EMPTY", "UI4:1"}},
      {"t_int",
       "big",
       VT_I8,
       20,
       false,
       1,
       {"I8:-9223372036854775808", "I8:9223372036854775807", "EMPTY", "I8:-1"}},
      {"t_int",
       "ubig",
       VT_UI8,
       20,
       false,
       2,
       {"UI8:0", "UI8:18446744073709551615", "EMPTY", "UI8:1"}},
      // BOOLEAN is TINYINT(1).
      {"t_int", "flag", VT_I1, 1, false, 0, {"I1:0", "I1:1", "EMPTY", "I1:0"}},
      {"t_int", "y", VT_UI2, 4, false, 0, {"UI2:1901", "UI2:2155", "EMPTY", "UI2:0"}},

      // Reals and exact decimals; a DECIMAL of the 5.0+ kind (type 246) is a
      // number with its precision and scale in the hint, except where it has
      // more digits than an OLE DECIMAL holds: then it is its exact text.
      {"t_real",
       "f",
       VT_R4,
       12,
       false,
       0,
       {"R4:-3.40282002e+38", "R4:3.40282002e+38", "EMPTY", "R4:1.5"}},
      {"t_real",
       "d",
       VT_R8,
       22,
       false,
       0,
       {"R8:-1.7976931348623157e+308", "R8:1.7976931348623157e+308", "EMPTY", "R8:-2.25e-300"}},
      {"t_real",
       "dec2",
       VT_DECIMAL,
       12,
       false,
       (10 << 8) | 2,
       {"DEC:-99999999.99", "DEC:99999999.99", "EMPTY", "DEC:0.01"}},
      {"t_real",
       "udec2",
       VT_DECIMAL,
       11,
       false,
       (10 << 8) | 2,
       {"DEC:0.00", "DEC:99999999.99", "EMPTY", "DEC:12.34"}},
      {"t_real",
       "dec0",
       VT_DECIMAL,
       12,
       false,
       (11 << 8) | 0,
       {"DEC:-99999999999", "DEC:99999999999", "EMPTY", "DEC:0"}},
      {"t_real",
       "dec28",
       VT_DECIMAL,
       30,
       false,
       (28 << 8) | 10,
       {"DEC:-999999999999999999.9999999999", "DEC:999999999999999999.9999999999", "EMPTY",
        "DEC:0.0000000001"}},
      {"t_real",
       "dec65",
       VT_BSTR,
       67,
       false,
       0,
       {"S:-12345678901234567890123456789012345.123456789012345678901234567890",
        "S:99999999999999999999999999999999999.999999999999999999999999999999", "EMPTY",
        "S:0.000000000000000000000000000001"}},

      // Dates and times with fractions of seconds (milliseconds kept,
      // further digits dropped), zero dates, and TIME spans beyond a day.
      {"t_time",
       "d",
       VT_DATE,
       10,
       false,
       2,
       {"D:1000-01-01 00:00:00.000", "D:9999-12-31 00:00:00.000", "EMPTY",
        "D:0000-00-00 00:00:00.000", "D:2005-08-29 00:00:00.000"}},
      {"t_time",
       "t",
       VT_DATE,
       10,
       false,
       3,
       {"D:1899-11-25 01:00:01.000", "D:1900-02-02 22:59:59.000", "EMPTY",
        "D:1899-12-30 00:00:00.000", "D:1899-12-30 10:11:12.000"}},
      {"t_time",
       "t3",
       VT_DATE,
       14,
       false,
       3,
       {"D:1899-12-30 00:00:00.000", "D:1899-12-30 23:59:59.999", "EMPTY",
        "D:1899-12-30 00:00:00.000", "D:1899-12-30 10:11:12.345"}},
      {"t_time",
       "dt",
       VT_DATE,
       19,
       false,
       1,
       {"D:1000-01-01 00:00:00.000", "D:9999-12-31 23:59:59.000", "EMPTY",
        "D:0000-00-00 00:00:00.000", "D:2005-08-29 10:11:12.000"}},
      {"t_time",
       "dt6",
       VT_DATE,
       26,
       false,
       1,
       {"D:1000-01-01 00:00:00.000", "D:9999-12-31 23:59:59.999", "EMPTY",
        "D:0000-00-00 00:00:00.000", "D:2005-08-29 10:11:12.345"}},
      {"t_time",
       "ts",
       VT_DATE,
       19,
       false,
       0,
       {"D:1970-01-01 00:00:01.000", "D:2038-01-19 03:14:07.000", "EMPTY",
        "D:0000-00-00 00:00:00.000", "D:2005-08-29 10:11:12.000"}},
      {"t_time",
       "ts3",
       VT_DATE,
       23,
       false,
       0,
       {"D:2001-02-03 04:05:06.007", "D:2020-02-29 12:34:56.789", "EMPTY",
        "D:0000-00-00 00:00:00.000", "D:2005-08-29 00:00:00.000"}},

      // Text: sizes in characters (not the bytes of utf8mb4), non-Latin text
      // and emoji as UTF-8, zero bytes kept, empty texts apart from NULLs.
      {"t_text", "c", VT_BSTR, 10, false, 0, {"S:abc", "S:Ωμέγα", "EMPTY", "S:", "S:a"}},
      {"t_text",
       "vc",
       VT_BSTR,
       50,
       false,
       0,
       {"S:hello", "S:Привет мир", "EMPTY", "S:", "S:a\\0b"}},
      {"t_text",
       "vc255",
       VT_BSTR,
       255,
       false,
       0,
       {"S:x", "S:日本語テキスト", "EMPTY", "S:", "S:" + repeat("é", 255)}},
      {"t_text",
       "vc300",
       VT_BSTR,
       300,
       false,
       0,
       {"S:y", "S:😀🎉", "EMPTY", "S:", "S:" + repeat("😀", 300)}},
      {"t_text", "tt", VT_BSTR, 255, false, 0, {"S:tiny", "S:عربي", "EMPTY", "S:", "S:x\\0y"}},
      {"t_text",
       "tx",
       VT_BSTR,
       65535,
       false,
       0,
       {"S:text", "S:中文", "EMPTY", "S:", "S:" + repeat("z", 65535)}},
      {"t_text", "mt", VT_BSTR, 16777215, false, 0, {"S:medium", "S:עברית", "EMPTY", "S:", "S:"}},
      {"t_text",
       "lt",
       VT_BSTR,
       1073741823,
       false,
       0,
       {"S:long", "S:ελληνικά", "EMPTY", "S:", "S:"}},
      // A TEXT column with a binary collation is still text.
      {"t_text", "tbin", VT_BSTR, 65535, false, 0, {"S:bin", "S:Ärger", "EMPTY", "S:", "S:"}},
      {"t_text", "lat", VT_BSTR, 20, false, 0, {"S:latin", "S:Grüße", "EMPTY", "S:", "S:"}},
      {"t_text", "e", VT_BSTR, 6, false, 0, {"S:small", "S:über", "EMPTY", "S:", "S:large"}},
      {"t_text", "s", VT_BSTR, 5, false, 0, {"S:a,c", "S:a,b,c", "EMPTY", "S:", "S:"}},
      {"t_text",
       "j",
       VT_BSTR,
       1073741823,
       false,
       0,
       {"S:{\"k\": [1, 2, null]}", "S:{\"emoji\": \"😀\"}", "EMPTY", "S:[]", "S:null"}},

      // Binary strings and BLOBs keep every byte, zero bytes included.
      {"t_binary", "bn", VT_BLOB, 4, false, 0, {"B:00FF0001", "B:01000000", "EMPTY", "B:61620000"}},
      {"t_binary",
       "vb",
       VT_BLOB,
       16,
       false,
       0,
       {"B:00", "B:", "EMPTY", "B:000102030405060708090A0B0C0D0E0F"}},
      {"t_binary", "tb", VT_BLOB, 255, false, 0, {"B:0000", "B:", "EMPTY", "B:00"}},
      {"t_binary",
       "bl",
       VT_BLOB,
       65535,
       false,
       0,
       {"B:410042", "B:", "EMPTY", hex_repeat("00FF", 30000)}},
      {"t_binary",
       "mb",
       VT_BLOB,
       16777215,
       false,
       0,
       {"B:FF00FF", "B:", "EMPTY", hex_repeat("01", 100000)}},
      {"t_binary", "lb", VT_BLOB, 4294967295u, false, 0, {"B:DEADBEEF00", "B:", "EMPTY", "B:7F"}},

      // BIT(1) is a boolean, BIT(n) the smallest unsigned integer that holds
      // n bits; GEOMETRY values are their bytes (SRID and WKB).
      {"t_misc", "bit1", VT_BOOL, 1, false, 0, {"BOOL:1", "BOOL:0", "EMPTY"}},
      {"t_misc", "bit8", VT_UI1, 8, false, 0, {"UI1:170", "UI1:0", "EMPTY"}},
      {"t_misc", "bit12", VT_UI2, 12, false, 0, {"UI2:4095", "UI2:2049", "EMPTY"}},
      {"t_misc",
       "bit64",
       VT_UI8,
       64,
       false,
       2,
       {"UI8:18446744073709551615", "UI8:9223372036854775809", "EMPTY"}},
      {"t_misc",
       "g",
       VT_BLOB,
       4294967295u,
       false,
       0,
       {"B:000000000101000000000000000000F03F0000000000000040", "EMPTY", "EMPTY"}},
      {"t_misc",
       "p",
       VT_BLOB,
       4294967295u,
       false,
       0,
       {"B:00000000010100000000000000000008400000000000001040", "EMPTY", "EMPTY"}},

      // A view's columns and rows.
      {"v_child", "name", VT_BSTR, 20, false, 0, {}},
      // Names with a backquote, a blank, non-Latin letters.
      {"we`ird", "col`q", VT_I4, 11, true, 0, {"I4:1"}},
      {"we`ird", "sp ace", VT_BSTR, 5, false, 0, {"S:w"}},
      {"tåble_ü", "ключ", VT_I4, 11, true, 0, {"I4:1"}},
      {"tåble_ü", "値", VT_BSTR, 3, false, 0, {"S:äöü"}},
  };
  return all;
}

class column_types : public server_test, public ::testing::WithParamInterface<column_case> {};

TEST_P(column_types, descriptor_and_values) {
  const column_case& c = GetParam();
  auto db = open("qm_types");
  ASSERT_TRUE(db->is_table_exist(c.table));
  auto rs = db->get_table(c.table, 1);

  std::size_t index = rs->schema().size();
  for (std::size_t i = 0; i < rs->schema().size(); ++i)
    if (rs->schema()[i].name == c.column)
      index = i;
  ASSERT_LT(index, rs->schema().size()) << "no column " << c.column;
  const t_ftd& ftd = rs->schema()[index];
  EXPECT_EQ(ftd.vartype, c.vartype);
  EXPECT_EQ(ftd.size, c.size);
  EXPECT_EQ(ftd.not_null, c.not_null);
  EXPECT_EQ(ftd.type_hint, c.hint);

  const auto rows = read_all(*rs);
  EXPECT_EQ(rows.size(), rs->record_count());
  if (c.values.empty())
    return;
  ASSERT_EQ(rows.size(), c.values.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::string& got = rows[r][index];
    // Long values are reported by their start and length only.
    EXPECT_TRUE(got == c.values[r]) << "row " << r + 1 << ": got " << got.substr(0, 120) << " ("
                                    << got.size() << " chars), want " << c.values[r].substr(0, 120)
                                    << " (" << c.values[r].size() << " chars)";
  }
}

std::string case_name(const ::testing::TestParamInfo<column_case>& info) {
  std::string name = std::to_string(info.index) + "_";
  for (char ch : info.param.table + "_" + info.param.column)
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(qm_types, column_types, ::testing::ValuesIn(cases()), case_name);

// The field of an SQL NULL is empty with size 0; other fields carry the byte
// length of this row's value.
TEST_F(server_test, field_sizes_are_the_value_lengths) {
  auto db = open("qm_types");
  auto rs = db->get_table("t_text", 1);
  rs->move_first();
  rs->move_next();  // row 2: non-Latin text
  ASSERT_FALSE(rs->is_eof());
  const udb_record& row = *rs->get_record();
  EXPECT_EQ(row[2].name, "vc");
  EXPECT_EQ(row[2].size, std::string("Привет мир").size());
  rs->move_next();  // row 3: NULLs
  const udb_record& nulls = *rs->get_record();
  EXPECT_EQ(nulls[2].size, 0u);
  EXPECT_TRUE(nulls[2].is_empty());
  EXPECT_EQ(nulls[2].get_vartype(), VT_EMPTY);
}

// Defaults as the server lists them, through the default rule.
TEST_F(server_test, column_defaults) {
  struct expected {
    const char* column;
    const char* value;
    bool not_null;
  };
  const expected table[] = {
      {"i", "I4:5", true},
      {"f", "R4:1.5", false},
      {"d", "S:2005-01-01", false},  // a date default stays its text
      {"dt", "EMPTY", false},        // a zero-date default: no default, not-null cleared
      {"dn", "EMPTY", false},
      {"vc", "S:", true},      // NOT NULL DEFAULT ''
      {"vcn", "EMPTY", true},  // NOT NULL without default: none
      {"inn", "EMPTY", true},
      {"dec2", "DEC:12.34", false},
      {"b", "BOOL:1", false},  // listed as b'1'
      {"e", "S:y", false},
      {"q", "S:it's", false},
      {"big", "UI8:18446744073709551615", false},
  };
  auto db = open("qm_types");
  auto rs = db->get_table("t_defaults", 1);
  for (const expected& e : table) {
    SCOPED_TRACE(e.column);
    ASSERT_TRUE(rs->schema().find_field(e.column));
    const t_ftd& ftd = rs->schema().get_field(e.column);
    EXPECT_EQ(sql_test::render(ftd.default_value), e.value);
    EXPECT_EQ(ftd.not_null, e.not_null);
  }
  EXPECT_TRUE(rs->schema().get_field("id").auto_increment);
}

// With blob_as_text every BLOB-family column is text (cut at a first zero
// byte, as a memo holds it); other binary strings keep their bytes.
TEST_F(server_test, blob_as_text_reads_blobs_as_text) {
  engine_->set_blob_as_text(true);
  auto db = open("qm_types");
  auto rs = db->get_table("t_binary", 1);
  EXPECT_EQ(rs->schema().get_field("bl").vartype, VT_BSTR);
  EXPECT_EQ(rs->schema().get_field("lb").vartype, VT_BSTR);
  EXPECT_EQ(rs->schema().get_field("vb").vartype, VT_BLOB);
  const auto rows = read_all(*rs);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0][4], "S:A");     // 41 00 42
  EXPECT_EQ(rows[0][5], "S:\xFF");  // FF 00 FF
  EXPECT_EQ(rows[2][4], "EMPTY");
  EXPECT_EQ(rows[0][2], "B:00");

  auto text = db->get_table("t_text", 1);
  EXPECT_EQ(text->schema().get_field("tx").vartype, VT_BSTR);
}

}  // namespace
