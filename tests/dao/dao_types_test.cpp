// Column types, default values and the value conversions of the Access side,
// as tables of cases.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

#include "dao/dao_types.h"
#include "ole/ole_exception.h"

namespace {

TEST(DaoTypes, ColumnTypeToAccessType) {
  using enum jet::data_type;
  struct Case {
    VARTYPE vt;
    std::uint32_t size;
    jet::data_type type;
    bool indexable;
  } cases[] = {
      {VT_I2, 6, integer, true},           {VT_I4, 11, long_integer, true},
      {VT_R4, 12, single, true},           {VT_R8, 22, double_, true},
      {VT_CY, 19, currency, true},         {VT_DATE, 19, date_time, true},
      {VT_BOOL, 1, boolean, true},         {VT_DECIMAL, 12, double_, true},
      {VT_I1, 4, integer, true},           {VT_UI1, 3, byte, true},
      {VT_UI2, 5, long_integer, true},     {VT_UI4, 10, double_, true},
      {VT_I8, 20, double_, true},          {VT_UI8, 20, double_, true},
      {VT_BSTR, 0, memo, false},           {VT_BSTR, 1, text, true},
      {VT_BSTR, 255, text, true},          {VT_BSTR, 256, memo, false},
      {VT_BLOB, 0, long_binary, false},    {VT_BLOB, 1, binary, false},
      {VT_BLOB, 255, binary, false},       {VT_BLOB, 256, long_binary, false},
      {VT_BLOB_OBJECT, 10, binary, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "vt " << c.vt << " size " << c.size);
    t_ftd column(c.size, "c", c.vt);
    EXPECT_EQ(get_dao_type(column), c.type);
    // Access 2000 holds 64-bit integers exactly, in a Decimal field.
    const bool int64 = c.vt == VT_I8 || c.vt == VT_UI8;
    EXPECT_EQ(get_dao_type(column, true), int64 ? numeric : c.type);
    EXPECT_EQ(dao_is_indexable(column), c.indexable);
  }
  for (VARTYPE vt : {VT_EMPTY, VT_NULL, VT_VARIANT, VT_UNKNOWN, VT_INT}) {
    t_ftd column(4, "c", vt);
    EXPECT_THROW(get_dao_type(column), ole_type_exception);
  }
}

TEST(DaoTypes, AccessTypeToColumnType) {
  using enum jet::data_type;
  struct Case {
    jet::data_type type;
    VARTYPE vt;
  } cases[] = {
      {boolean, VT_BOOL},
      {byte, VT_UI1},
      {integer, VT_I2},
      {long_integer, VT_I4},
      {currency, VT_CY},
      {single, VT_R4},
      {double_, VT_R8},
      {date_time, VT_DATE},
      {text, VT_BSTR},
      {memo, VT_BSTR},
      {numeric, VT_R8},
      {binary, VT_BLOB},
      {long_binary, VT_BLOB},
      {guid, VT_BLOB},
      {static_cast<jet::data_type>(13), VT_BLOB},
      {static_cast<jet::data_type>(18), VT_BLOB},
  };
  for (const Case& c : cases)
    EXPECT_EQ(get_variant_type(c.type), c.vt) << static_cast<int>(c.type);
}

TEST(DaoTypes, QuoteDefValue) {
  struct Case {
    std::string text, quoted;
  } cases[] = {
      {"abc", "\"abc\""},
      {"", "\"\""},
      {"it's", "\"it's\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"it's \"x\"", "\"it's \"\"x\"\"\""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(quote_def_value(c.text), c.quoted);
}

TEST(DaoTypes, ValidVariant) {
  struct Case {
    ole_variant in;
    VARTYPE vt;
    std::string text;
  } cases[] = {
      {ole_variant(5ll), VT_R8, "5.000000000000000e+000"},
      {ole_variant(-9007199254740993ll), VT_R8, "-9.007199254740992e+015"},
      {ole_variant(std::numeric_limits<unsigned long long>::max()), VT_R8,
       "1.844674407370955e+019"},
      {ole_variant(static_cast<unsigned short>(65535)), VT_I4, "65535"},
      {ole_variant(4294967295u), VT_R8, "4.294967295000000e+009"},
      {ole_variant(static_cast<signed char>(-128)), VT_I2, "-128"},
      {ole_variant(7), VT_EMPTY, ""},
      {ole_variant("x"), VT_EMPTY, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.to_string());
    EXPECT_EQ(dao_needs_valid_variant(c.in.vt()), c.vt != VT_EMPTY);
    ole_variant out = dao_get_valid_variant(c.in);
    EXPECT_EQ(out.vt(), c.vt);
    EXPECT_EQ(out.to_string(), c.text);
  }
  // Above the largest signed 64-bit value the nearest double is kept.
  EXPECT_EQ(dao_get_valid_variant(ole_variant(18446744073709551615ull)).get_r8(),
            18446744073709551616.0);
}

TEST(DaoTypes, DefaultExpression) {
  struct Case {
    VARTYPE column;
    std::uint32_t size;
    ole_variant def;
    std::optional<std::string> expression;
  } cases[] = {
      {VT_I4, 11, ole_variant(), std::nullopt},
      {VT_I4, 11, ole_variant::null(), std::nullopt},
      {VT_I4, 11, ole_variant(42), "42"},
      {VT_I2, 6, ole_variant(static_cast<short>(-7)), "-7"},
      {VT_R8, 22, ole_variant(1.5), "1.5"},
      {VT_R4, 12, ole_variant(0.1f), "0.1"},
      {VT_I8, 20, ole_variant(5ll), "5"},
      {VT_UI8, 20, ole_variant(18446744073709551615ull), "18446744073709551616"},
      {VT_UI2, 5, ole_variant(static_cast<unsigned short>(65535)), "65535"},
      {VT_I1, 4, ole_variant(static_cast<signed char>(-5)), "-5"},
      {VT_CY, 19, ole_variant::from_string("12.5", VT_CY), "12.5"},
      {VT_DECIMAL, 12, ole_variant::from_string("3.14", VT_DECIMAL), "3.14"},
      {VT_BOOL, 1, ole_variant(true), "True"},
      {VT_BSTR, 20, ole_variant("abc"), "\"abc\""},
      {VT_BSTR, 20, ole_variant("it's \"x\""), "\"it's \"\"x\"\"\""},
      {VT_BSTR, 20, ole_variant(""), "\"\""},
      {VT_BSTR, 0, ole_variant("memo"), "\"memo\""},
      {VT_DATE, 19, ole_variant::from_string("2005-06-07", VT_DATE), "#2005-06-07#"},
      {VT_DATE, 19, ole_variant::from_string("2005-06-07 08:09:10", VT_DATE),
       "#2005-06-07 08:09:10#"},
      {VT_DATE, 19, ole_variant("CURRENT_TIMESTAMP"), std::nullopt},
      {VT_DATE, 19, ole_variant("12:30:00"), "#1899-12-30 12:30:00#"},
      {VT_DATE, 19, ole_variant("2005-06-07 08:09:10.999999"), "#2005-06-07 08:09:10#"},
      {VT_DATE, 19, ole_variant("0000-00-00 10:00:00"), "#1899-12-30 10:00:00#"},
      {VT_DATE, 19, ole_variant("2005-00-10"), std::nullopt},
      {VT_DATE, 10, ole_variant::from_date(-1.9375), "#1899-12-29 22:30:00#"},
      {VT_DATE, 10, ole_variant::from_date(1 + 1 / 24.0), "#1899-12-31 01:00:00#"},
      {VT_DATE, 10, ole_variant::from_date(-1.0), "#1899-12-29#"},
      {VT_UI4, 10, ole_variant(4000000001u), "4000000001"},
      {VT_UI4, 10, ole_variant(4000000000u), "4000000000"},
      {VT_I8, 20, ole_variant(-9223372036854775807ll - 1), "-9223372036854775808"},
      {VT_I8, 20, ole_variant(9007199254740993ll), "9007199254740992"},
      {VT_R8, 22, ole_variant(1.7976931348623157e308), "1.7976931348623157E+308"},
      {VT_R8, 22, ole_variant(0.1), "0.1"},
      {VT_R4, 12, ole_variant(-3.40282e38f), "-3.40282E+38"},
      {VT_DECIMAL, 22, ole_variant::from_string("12345678901234567891", VT_DECIMAL),
       "12345678901234567168"},
      {VT_BLOB, 4, ole_variant("ab"), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.def.to_string());
    t_ftd column(c.size, "c", c.column, false, false, c.def);
    EXPECT_EQ(dao_default_expression(column), c.expression);
  }
  // A TIME's instant with a fraction of a second, which no date literal
  // holds, is written as its OLE date number.
  const double half = -1 - 86399.5 / 86400.0;
  const auto fraction =
      dao_default_expression(t_ftd(10, "t", VT_DATE, false, false, ole_variant::from_date(half)));
  ASSERT_TRUE(fraction.has_value());
  EXPECT_EQ(std::strtod(fraction->c_str(), nullptr), half) << *fraction;
  // The moment of insertion: Now(), or Date() for a date alone.
  t_ftd now(19, "n", VT_DATE, true, false, ole_variant(), udb_hint_datetime);
  now.default_moment = udb_default_now;
  EXPECT_EQ(dao_default_expression(now), "Now()");
  now.type_hint = udb_hint_date;
  EXPECT_EQ(dao_default_expression(now), "Date()");
  now.type_hint = udb_hint_datetime;
  now.default_moment = udb_default_today;
  EXPECT_EQ(dao_default_expression(now), "Date()");
}

TEST(DaoTypes, ZeroDate) {
  struct Case {
    std::string text;  // the value as the source gives it
    bool changed;      // replaced by the zero point of Access dates
    double date;       // the OLE date stored
  } cases[] = {
      {"2005-06-07", false, 38510.0},     {"1899-12-30 06:00:00", false, 0.25},
      {"0000-00-00 00:00:00", true, 0.0}, {"0000-00-00 12:00:00", true, 0.5},
      {"0000-00-00 36:00:00", true, 1.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ole_variant in = ole_variant::from_string(c.text, VT_DATE);
    ASSERT_EQ(in.vt(), VT_DATE);
    ole_variant scratch;
    const ole_variant* out = dao_fix_zero_date(in, scratch);
    EXPECT_EQ(out != &in, c.changed);
    ASSERT_TRUE(out->has_date());
    EXPECT_DOUBLE_EQ(out->get_date(), c.date);
  }
  // Not a zero date and no date Access can hold: left for the caller to report.
  ole_variant odd = ole_variant::from_string("2005-00-10", VT_DATE);
  ole_variant scratch;
  const ole_variant* out = dao_fix_zero_date(odd, scratch);
  EXPECT_EQ(out, &odd);
  EXPECT_FALSE(out->has_date());
}

}  // namespace
