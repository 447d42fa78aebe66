// The driver's rules that need no server: version numbers and quoting, the
// type map of column descriptions, the default rule, value extraction from
// raw row data, the foreign-key comment parser and the exceptions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sql/sql_engine.h"
#include "sql/sql_exception.h"
#include "sql/sql_fk_parser.h"
#include "sql/sql_record.h"
#include "sql_test_support.h"

namespace {

using sql_test::render;

TEST(sql_version, numbers_thresholds_and_quoting) {
  struct version_case {
    const char* text;
    std::uint32_t number;
  };
  const version_case table[] = {
      {"5.0.15-nt", 0x05000F},
      {"3.23.5", 0x031705},
      {"3.23.44-log", 0x03172C},
      {"4.1.0-alpha", 0x040100},
      {"10.11.19-MariaDB-0+deb12u1", 0x0A0B13},
      {"8.0.36", 0x080024},
  };
  for (const version_case& c : table)
    EXPECT_EQ(sql_parse_version(c.text), c.number) << c.text;
  EXPECT_THROW(sql_parse_version("5.0"), tk_mail_assertion);
  EXPECT_THROW(sql_parse_version(nullptr), tk_mail_assertion);

  EXPECT_EQ(sql_quote_name("t", 0x031706), "`t`");
  EXPECT_EQ(sql_quote_name("t", 0x031705), "t");
  EXPECT_EQ(sql_quote_name("we`ird", 0x0A0B13), "`we``ird`");
  EXPECT_EQ(sql_quote_name("`", 0x050000), "````");

  for (const char* text : {"10.2.7-MariaDB", "10.11.19-MariaDB-0+deb12u1", "5.5.5-10.3.39-MariaDB",
                           "11.4.2-MariaDB-log"})
    EXPECT_TRUE(sql_server_quotes_defaults(text)) << text;
  for (const char* text : {"10.2.6-MariaDB", "5.5.68-MariaDB", "8.0.36", "5.7.44-log", ""})
    EXPECT_FALSE(sql_server_quotes_defaults(text)) << text;
  EXPECT_FALSE(sql_server_quotes_defaults(nullptr));

  EXPECT_TRUE(sql_auth_supported(0x040100, ""));
  EXPECT_FALSE(sql_auth_supported(0x040100, "secret"));
  EXPECT_TRUE(sql_auth_supported(0x040101, "secret"));
}

// Column descriptions as the client library reports them -> the column's
// type, size and hint, and how its values are read.
TEST(sql_types, column_descriptions_map_to_descriptors) {
  constexpr unsigned utf8mb4 = 45, binary = 63;
  constexpr unsigned uns = sql_unsigned_flag, bin = sql_binary_flag;
  struct type_case {
    const char* what;
    unsigned type;
    unsigned long length;
    unsigned flags;
    unsigned decimals;
    unsigned charsetnr;
    bool blob_as_text;
    VARTYPE vartype;
    std::uint32_t size;
    std::int32_t hint;
  };
  const type_case table[] = {
      {"old DECIMAL(10,2)", 0, 12, 0, 2, binary, false, VT_DECIMAL, 12, (10 << 8) | 2},
      {"old DECIMAL(10,0)", 0, 11, 0, 0, binary, false, VT_DECIMAL, 11, (10 << 8) | 0},
      {"DECIMAL(10,2)", 246, 12, 0, 2, binary, false, VT_DECIMAL, 12, (10 << 8) | 2},
      {"DECIMAL(10,2) UNSIGNED", 246, 11, uns, 2, binary, false, VT_DECIMAL, 11, (10 << 8) | 2},
      {"DECIMAL(28,0)", 246, 29, 0, 0, binary, false, VT_DECIMAL, 29, 28 << 8},
      {"DECIMAL(29,0): too many digits", 246, 30, 0, 0, binary, false, VT_BSTR, 30, 0},
      {"TINYINT", 1, 4, 0, 0, binary, false, VT_I1, 4, 0},
      {"TINYINT UNSIGNED", 1, 3, uns, 0, binary, false, VT_UI1, 3, 0},
      {"SMALLINT UNSIGNED", 2, 5, uns, 0, binary, false, VT_UI2, 5, 0},
      {"INT UNSIGNED", 3, 10, uns, 0, binary, false, VT_UI4, 10, 0},
      {"FLOAT", 4, 12, 0, 31, binary, false, VT_R4, 12, 0},
      {"DOUBLE", 5, 22, 0, 31, binary, false, VT_R8, 22, 0},
      {"NULL", 6, 0, 0, 0, binary, false, VT_BSTR, 0, 0},
      {"TIMESTAMP", 7, 19, bin | uns, 0, binary, false, VT_DATE, 19, 0},
      {"BIGINT", 8, 20, 0, 0, binary, false, VT_I8, 20, 1},
      {"BIGINT UNSIGNED", 8, 20, uns, 0, binary, false, VT_UI8, 20, 2},
      {"MEDIUMINT UNSIGNED", 9, 8, uns, 0, binary, false, VT_I4, 8, 0},
      {"DATE", 10, 10, bin, 0, binary, false, VT_DATE, 10, 2},
      {"TIME", 11, 10, bin, 0, binary, false, VT_DATE, 10, 3},
      {"DATETIME", 12, 19, bin, 0, binary, false, VT_DATE, 19, 1},
      {"YEAR", 13, 4, uns, 0, binary, false, VT_UI2, 4, 0},
      {"NEWDATE", 14, 10, 0, 0, utf8mb4, false, VT_BSTR, 2, 0},
      {"BIT(1)", 16, 1, uns, 0, binary, false, VT_BOOL, 1, 0},
      {"BIT(9)", 16, 9, uns, 0, binary, false, VT_UI2, 9, 0},
      {"BIT(32)", 16, 32, uns, 0, binary, false, VT_UI4, 32, 0},
      {"BIT(33)", 16, 33, uns, 0, binary, false, VT_UI8, 33, 2},
      {"ENUM as type 247", 247, 24, 0, 0, utf8mb4, false, VT_BSTR, 6, 0},
      {"BLOB", 252, 65535, bin, 0, binary, false, VT_BLOB, 65535, 0},
      {"BLOB as text", 252, 65535, bin, 0, binary, true, VT_BSTR, 65535, 0},
      {"TEXT", 252, 262140, 0, 0, utf8mb4, false, VT_BSTR, 65535, 0},
      {"TEXT with a _bin collation", 252, 262140, bin, 0, utf8mb4, false, VT_BSTR, 65535, 0},
      {"VARCHAR(50)", 253, 200, 0, 0, utf8mb4, false, VT_BSTR, 50, 0},
      {"VARCHAR(64) reaches past 63 bytes", 253, 256, 0, 0, utf8mb4, false, VT_BSTR, 64, 0},
      {"VARCHAR(50) with a _bin collation", 253, 200, bin, 0, utf8mb4, false, VT_BSTR, 50, 0},
      {"VARBINARY(16)", 253, 16, bin, 0, binary, false, VT_BLOB, 16, 0},
      {"VARBINARY(16) with blob_as_text", 253, 16, bin, 0, binary, true, VT_BLOB, 16, 0},
      {"CHAR(10)", 254, 40, 0, 0, utf8mb4, false, VT_BSTR, 10, 0},
      {"BINARY(4)", 254, 4, bin, 0, binary, false, VT_BLOB, 4, 0},
      {"GEOMETRY", 255, 4294967295ul, bin, 0, binary, false, VT_BLOB, 4294967295u, 0},
      {"JSON of MySQL 8", 245, 4294967295ul, bin, 0, utf8mb4, false, VT_BSTR, 1073741823, 0},
  };
  for (const type_case& c : table) {
    SCOPED_TRACE(c.what);
    sql_column col = sql_describe_column("c", c.type, c.length, c.flags, c.decimals, c.charsetnr,
                                         c.blob_as_text);
    t_ftd ftd = sql_make_ftd(col);
    EXPECT_EQ(ftd.vartype, c.vartype);
    EXPECT_EQ(ftd.size, c.size);
    EXPECT_EQ(ftd.type_hint, c.hint);
    EXPECT_FALSE(ftd.not_null);
  }
  t_ftd id = sql_make_ftd(sql_describe_column(
      "id", 3, 11, sql_not_null_flag | sql_auto_increment_flag, 0, binary, false));
  EXPECT_EQ(id.name, "id");
  EXPECT_TRUE(id.not_null);
  EXPECT_TRUE(id.auto_increment);
}

TEST(sql_types, default_rule) {
  struct default_case {
    const char* what;
    VARTYPE vartype;
    bool not_null;
    const char* text;
    const char* value;
    bool not_null_after;
  };
  const default_case table[] = {
      {"zero DATETIME", VT_DATE, true, "0000-00-00 00:00:00", "EMPTY", false},
      {"zero DATE", VT_DATE, true, "0000-00-00", "EMPTY", false},
      {"NOT NULL date without default", VT_DATE, true, "", "EMPTY", false},
      {"nullable DATE without default", VT_DATE, false, "", "EMPTY", false},
      {"DATE", VT_DATE, false, "2005-01-01", "S:2005-01-01", false},
      {"INT", VT_I4, false, "5", "I4:5", false},
      {"FLOAT", VT_R4, false, "1.5", "R4:1.5", false},
      {"DECIMAL", VT_DECIMAL, false, "12.34", "DEC:12.34", false},
      {"NOT NULL VARCHAR, empty", VT_BSTR, true, "", "S:", true},
      {"NOT NULL INT, empty", VT_I4, true, "", "EMPTY", true},
      {"BIT(1) b'1'", VT_BOOL, false, "b'1'", "BOOL:1", false},
      {"BIT(3) b'101'", VT_UI1, false, "b'101'", "UI1:5", false},
      {"BIGINT UNSIGNED max", VT_UI8, false, "18446744073709551615", "UI8:18446744073709551615",
       false},
  };
  for (const default_case& c : table) {
    SCOPED_TRACE(c.what);
    t_ftd ftd(10, "c", c.vartype, c.not_null);
    sql_apply_default(ftd, c.text);
    EXPECT_EQ(render(ftd.default_value), c.value);
    EXPECT_EQ(ftd.not_null, c.not_null_after);
  }
  EXPECT_EQ(render(sql_get_variant(VT_I4, nullptr)), "EMPTY");
  EXPECT_EQ(render(sql_get_variant(VT_I2, "-7")), "I2:-7");
}

// Raw row data (text protocol) -> values.
TEST(sql_types, value_extraction) {
  constexpr unsigned binary = 63, utf8mb4 = 45;
  struct value_case {
    const char* what;
    unsigned type;
    unsigned long length;
    unsigned flags;
    unsigned charsetnr;
    bool blob_as_text;
    std::string data;
    const char* value;
  };
  const value_case table[] = {
      {"BIT(1) set", 16, 1, 32, binary, false, std::string("\x01", 1), "BOOL:1"},
      {"BIT(16)", 16, 16, 32, binary, false, std::string("\x01\x02", 2), "UI2:258"},
      {"BIT(64)", 16, 64, 32, binary, false, std::string(7, '\0') + "\x05", "UI8:5"},
      {"TIME one second before midnight", 11, 10, 128, binary, false, "23:59:59",
       "D:1899-12-30 23:59:59.000"},
      {"TIME of a full day", 11, 10, 128, binary, false, "24:00:00", "D:1899-12-31 00:00:00.000"},
      {"TIME negative", 11, 10, 128, binary, false, "-00:00:01", "D:1899-12-29 23:59:59.000"},
      {"TIME with a quarter second", 11, 12, 128, binary, false, "10:11:12.25",
       "D:1899-12-30 10:11:12.250"},
      {"TIME negative with a fraction", 11, 12, 128, binary, false, "-00:00:00.0015",
       "D:1899-12-29 23:59:59.998"},
      {"DATETIME with microseconds", 12, 26, 128, binary, false, "2005-08-29 10:11:12.000999",
       "D:2005-08-29 10:11:12.000"},
      {"DATETIME of an old server in 14 digits", 7, 14, 128, binary, false, "20050829101112",
       "D:2005-08-29 10:11:12.000"},
      {"DATE with zero month and day", 10, 10, 128, binary, false, "2005-00-00",
       "D:2005-00-00 00:00:00.000"},
      {"TEXT with a zero byte", 252, 262140, 0, utf8mb4, false, std::string("a\0b", 3), "S:a\\0b"},
      {"BLOB as text is cut at a zero byte", 252, 65535, 128, binary, true, std::string("a\0b", 3),
       "S:a"},
      {"VARBINARY", 253, 16, 128, binary, false, std::string("\0\xFF", 2), "B:00FF"},
      {"DECIMAL", 246, 12, 0, binary, false, "-12.30", "DEC:-12.30"},
      {"YEAR", 13, 4, 32, binary, false, "2155", "UI2:2155"},
      {"INT UNSIGNED", 3, 10, 32, binary, false, "4294967295", "UI4:4294967295"},
  };
  for (const value_case& c : table) {
    SCOPED_TRACE(c.what);
    sql_column col =
        sql_describe_column("c", c.type, c.length, c.flags, 0, c.charsetnr, c.blob_as_text);
    sql_field field("c");
    field.assign(col, c.data.data(), c.data.size());
    EXPECT_EQ(render(field), c.value);
    EXPECT_EQ(field.size, c.data.size());
    field.assign(col, nullptr, 0);
    EXPECT_EQ(render(field), "EMPTY");
    EXPECT_EQ(field.size, 0u);
  }
}

// A TIME is the instant 1899-12-30 plus the time, as an OLE date: before
// that day the time of day is subtracted from the negative day number.
TEST(sql_types, time_is_an_instant_from_day_zero) {
  struct time_case {
    const char* text;
    bool ok;
    double ole_date;
  };
  const time_case table[] = {
      {"00:00:00", true, 0.0},
      {"12:00:00", true, 0.5},
      {"25:00:00", true, 1 + 1 / 24.0},
      {"838:59:59", true, 34 + 82799 / 86400.0},
      {"-01:30:00", true, -1.9375},
      {"-00:00:01", true, -1 - 86399 / 86400.0},
      {"-24:00:00", true, -1.0},
      {"-838:59:59", true, -35 - 3601 / 86400.0},
      {"10:11:12.25", true, (36672 + 0.25) / 86400.0},
      {"-00:00:00.000001", true, -1 - (86400 - 1e-6) / 86400.0},
      {"00:00:00.999999", true, 0.999999 / 86400.0},
      {"-00:00:00.5", true, -1 - 86399.5 / 86400.0},
      {"1:00:00", false, 0},
      {"10:61:00", false, 0},
      {"10:00:00.1234567", false, 0},
      {"10:00:00.", false, 0},
      {"10:00", false, 0},
      {"", false, 0},
  };
  for (const time_case& c : table) {
    SCOPED_TRACE(c.text);
    double date = 99;
    ASSERT_EQ(sql_time_to_ole_date(c.text, date), c.ok);
    if (c.ok) {
      EXPECT_NEAR(date, c.ole_date, 1e-12);  // far below a microsecond
    }
  }
  // A row's TIME value holds the same date.
  sql_field field("t");
  field.assign(sql_describe_column("t", 11, 10, 128, 0, 63, false), "-01:30:00", 9);
  ASSERT_TRUE(field.has_date());
  EXPECT_EQ(field.get_date(), -1.9375);
}

// Defaults as information_schema lists them on MariaDB (quoted literals) and
// as SHOW COLUMNS lists them on MySQL, and the descriptor's default from each.
TEST(sql_types, defaults_as_the_server_means_them) {
  using kind = sql_default::kind;
  struct read_case {
    const char* text;  // null: an SQL NULL
    kind what;
    std::string value;
  };
  const read_case quoted[] = {
      {nullptr, kind::none, ""},
      {"NULL", kind::none, ""},
      {"'NULL'", kind::literal, "NULL"},
      {"''", kind::literal, ""},
      {"'long default'", kind::literal, "long default"},
      {"'x''y'", kind::literal, "x'y"},
      {"'x\\'y\\\\z'", kind::literal, "x'y\\z"},
      {"'a\\nb\\0c\\td\\Z\\%'", kind::literal, std::string("a\nb\0c\td\x1a\\%", 10)},
      {"4000000001", kind::literal, "4000000001"},
      {"-1.5e-300", kind::literal, "-1.5e-300"},
      {"b'101'", kind::literal, "b'101'"},
      {"'-838:59:59.000000'", kind::literal, "-838:59:59.000000"},
      {"current_timestamp()", kind::expression, "current_timestamp()"},
      {"(1 + 1)", kind::expression, "(1 + 1)"},
      {"'a' 'b'", kind::expression, "'a' 'b'"},
  };
  for (const read_case& c : quoted) {
    SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
    const sql_default d = sql_read_quoted_default(c.text);
    EXPECT_EQ(d.what, c.what);
    if (c.what != kind::none) {
      EXPECT_EQ(d.text, c.value);
    }
  }
  EXPECT_EQ(sql_read_plain_default(nullptr, "").what, kind::none);
  EXPECT_EQ(sql_read_plain_default("NULL", "").text, "NULL");  // MySQL: the text NULL
  EXPECT_EQ(sql_read_plain_default("'q'", "").text, "'q'");
  EXPECT_EQ(sql_read_plain_default("rand()", "DEFAULT_GENERATED").what, kind::expression);

  struct apply_case {
    const char* what;
    VARTYPE vartype;
    std::int32_t hint;
    bool not_null;
    sql_default def;
    const char* value;
    std::uint8_t moment;
    bool not_null_after;
  };
  const apply_case table[] = {
      {"nullable VARCHAR ''", VT_BSTR, 0, false, {kind::literal, ""}, "S:", 0, false},
      {"NOT NULL VARCHAR without default", VT_BSTR, 0, true, {kind::none, ""}, "EMPTY", 0, true},
      {"INT UNSIGNED", VT_UI4, 0, false, {kind::literal, "4000000001"}, "UI4:4000000001", 0, false},
      {"TIME",
       VT_DATE,
       udb_hint_time,
       false,
       {kind::literal, "-01:30:00"},
       "D:1899-12-29 22:30:00.000",
       0,
       false},
      {"TIME no time", VT_DATE, udb_hint_time, false, {kind::literal, "x"}, "EMPTY", 0, false},
      {"NOT NULL TIMESTAMP now",
       VT_DATE,
       0,
       true,
       {kind::expression, "current_timestamp()"},
       "EMPTY",
       udb_default_now,
       true},
      {"DATETIME now(3)",
       VT_DATE,
       udb_hint_datetime,
       false,
       {kind::expression, "now(3)"},
       "EMPTY",
       udb_default_now,
       false},
      {"DATETIME of MySQL",
       VT_DATE,
       udb_hint_datetime,
       false,
       {kind::literal, "CURRENT_TIMESTAMP"},
       "EMPTY",
       udb_default_now,
       false},
      {"DATE curdate()",
       VT_DATE,
       udb_hint_date,
       false,
       {kind::expression, "curdate()"},
       "EMPTY",
       udb_default_today,
       false},
      {"DATE",
       VT_DATE,
       udb_hint_date,
       false,
       {kind::literal, "2005-01-01"},
       "S:2005-01-01",
       0,
       false},
      {"NOT NULL DATE without default",
       VT_DATE,
       udb_hint_date,
       true,
       {kind::none, ""},
       "EMPTY",
       0,
       false},
      {"INT (1 + 1)", VT_I4, 0, true, {kind::expression, "(1 + 1)"}, "EMPTY", 0, true},
      {"BLOB 'ab'", VT_BLOB, 0, false, {kind::literal, "ab"}, "S:ab", 0, false},
  };
  for (const apply_case& c : table) {
    SCOPED_TRACE(c.what);
    t_ftd ftd(10, "c", c.vartype, c.not_null, false, ole_variant(), c.hint);
    sql_apply_default(ftd, c.def);
    EXPECT_EQ(render(ftd.default_value), c.value);
    EXPECT_EQ(ftd.default_moment, c.moment);
    EXPECT_EQ(ftd.not_null, c.not_null_after);
  }
}

// The foreign-key clauses of the table-status comment of old servers.
TEST(sql_fk_parser, clauses_of_the_status_comment) {
  struct fk {
    std::string parent;
    std::vector<std::string> fk_fields, pk_fields;
    std::string options;
  };
  struct parser_case {
    const char* what;
    std::string comment;
    std::vector<fk> found;
  };
  const std::string note = "InnoDB free: 3072 kB";
  const parser_case table[] = {
      {"the free-space note alone", note, {}},
      {"an empty comment", "", {}},
      {"one clause with rules",
       note + "; (`cust_id`) REFER `shop/customers`(`id`) ON DELETE CASCADE",
       {{"customers", {"cust_id"}, {"id"}, "ON DELETE CASCADE"}}},
      {"two columns, no rules",
       note + "; (`a` `b`) REFER `shop/p`(`x` `y`)",
       {{"p", {"a", "b"}, {"x", "y"}, ""}}},
      {"no database in the reference", note + "; (`a`) REFER `p`(`x`)", {}},
      {"two slashes in the reference", note + "; (`a`) REFER `d/e/p`(`x`)", {}},
      {"free text of a MyISAM table", "first piece; second piece", {}},
      {"the same clause twice",
       note + "; (`a`) REFER `shop/p`(`x`); (`a`) REFER `shop/p`(`x`)",
       {{"p", {"a"}, {"x"}, ""}}},
      {"another database's table keeps only its name",
       note + "; (`a`) REFER `other/p`(`x`) ON UPDATE SET NULL",
       {{"p", {"a"}, {"x"}, "ON UPDATE SET NULL"}}},
      {"a bad clause between good ones",
       note + "; (`a`) REFER `s/p`(`x`); garbage; (`b`) REFER `s/q`(`y`)",
       {{"p", {"a"}, {"x"}, ""}, {"q", {"b"}, {"y"}, ""}}},
  };
  for (const parser_case& c : table) {
    SCOPED_TRACE(c.what);
    udb_relationships rels;
    sql_fk_parser("orders", c.comment).do_parse(rels);
    ASSERT_EQ(rels.size(), c.found.size());
    for (std::size_t i = 0; i < rels.size(); ++i) {
      EXPECT_EQ(rels[i].child_table, "orders");
      EXPECT_EQ(rels[i].parent_table, c.found[i].parent);
      EXPECT_EQ(rels[i].fk_fields, c.found[i].fk_fields);
      EXPECT_EQ(rels[i].pk_fields, c.found[i].pk_fields);
      EXPECT_EQ(rels[i].options, c.found[i].options);
      EXPECT_EQ(rels[i].name, "FK_" + c.found[i].parent + "_orders");
    }
  }

  std::vector<std::string> columns;
  EXPECT_TRUE(sql_fk_parser::get_columns("`a` `b c` `unclosed", columns));
  EXPECT_EQ(columns, (std::vector<std::string>{"a", "b c"}));

  EXPECT_EQ(sql_fk_rules("CASCADE", "RESTRICT"), "ON DELETE CASCADE");
  EXPECT_EQ(sql_fk_rules("RESTRICT", "SET NULL"), "ON UPDATE SET NULL");
  EXPECT_EQ(sql_fk_rules("NO ACTION", "CASCADE"), "ON DELETE NO ACTION ON UPDATE CASCADE");
  EXPECT_EQ(sql_fk_rules("RESTRICT", "RESTRICT"), "");
}

TEST(sql_exception, codes_and_levels) {
  struct exception_case {
    unsigned number;
    int code;
    tk_severity level;
  };
  using enum tk_severity;
  const exception_case table[] = {
      {1045, 0x400415, reported},        {1146, 0x40047A, reported},
      {2003, 0x4007D3, reported},        {2006, 0x4007D6, ends_conversion},
      {2013, 0x4007DD, ends_conversion}, {70000, 0x400000 + (70000 & 0xFFFF), reported},
  };
  for (const exception_case& c : table) {
    sql_exception e(c.number, "text");
    EXPECT_EQ(e.code, c.code) << c.number;
    EXPECT_EQ(e.level, c.level) << c.number;
    EXPECT_STREQ(e.what(), "text");
  }
  sql_auth_not_supported_exception auth;
  EXPECT_EQ(auth.level, tk_severity::ends_conversion);
  EXPECT_EQ(auth.code, 0);
  EXPECT_EQ(std::string(auth.what()),
            "The program does not support authentication protocol requested by server. See "
            "'Troubleshooting' article of the product documentation.");
  EXPECT_THROW(sql_exception(static_cast<st_mysql*>(nullptr)), tk_mail_assertion);
}

}  // namespace
