#include "udb/udb_schema.h"

#include <gtest/gtest.h>

#include "tk/tk_exception.h"

#include <initializer_list>

#include "udb/udb_record.h"

namespace {

constexpr VARTYPE k_bytes = VT_ARRAY | VT_UI1;

TEST(TFtd, ConformTo) {
  struct Case {
    VARTYPE src;
    std::uint32_t src_size;
    VARTYPE dst;
    std::uint32_t dst_size;
    bool conforms;
  } cases[] = {
      // texts: room for the values
      {VT_BSTR, 50, VT_BSTR, 100, true},
      {VT_BSTR, 50, VT_BSTR, 0, true},
      {VT_BSTR, 50, VT_BSTR, 50, true},
      {VT_BSTR, 50, VT_BSTR, 40, false},
      {VT_BSTR, 50, VT_BLOB, 0, true},
      {VT_BSTR, 50, k_bytes, 51, true},
      {VT_BSTR, 50, VT_BLOB_OBJECT, 10, false},
      {VT_BLOB, 10, VT_BSTR, 0, true},
      {k_bytes, 300, VT_BSTR, 255, false},
      {VT_BLOB, 10, VT_BLOB, 5, true},  // equal types: sizes only matter for text
      // exact numbers
      {VT_DECIMAL, 12, VT_CY, 19, true},
      {VT_CY, 19, VT_DECIMAL, 3, true},
      {VT_R4, 12, VT_CY, 0, true},
      {VT_DECIMAL, 12, VT_R4, 0, true},
      {VT_DECIMAL, 12, VT_I4, 0, false},
      // reals
      {VT_I4, 11, VT_R4, 0, true},
      {VT_I4, 11, VT_R8, 0, true},
      {VT_R8, 22, VT_R4, 0, false},
      {VT_UI8, 20, VT_R8, 0, true},
      {VT_BSTR, 5, VT_R8, 0, false},
      // integers
      {VT_BOOL, 1, VT_I2, 0, true},
      {VT_BOOL, 1, VT_I1, 0, true},
      {VT_BOOL, 1, VT_I4, 0, false},
      {VT_UI1, 3, VT_I2, 0, true},
      {VT_UI2, 5, VT_I4, 0, true},
      {VT_UI2, 5, VT_I2, 0, false},
      {VT_UI4, 10, VT_I4, 0, false},
      {VT_I4, 11, VT_I8, 0, true},
      {VT_UI8, 20, VT_UI8, 0, true},
      {VT_UI8, 20, VT_I8, 0, false},
      {VT_I4, 11, VT_UI8, 0, true},
      {VT_I8, 20, VT_I4, 0, false},
      // dates
      {VT_DATE, 19, VT_BSTR, 19, true},
      {VT_DATE, 19, VT_BSTR, 20, false},
      {VT_BSTR, 19, VT_DATE, 8, true},
      {VT_BSTR, 20, VT_DATE, 8, false},
      {VT_DATE, 10, VT_DATE, 19, true},
  };
  for (const auto& c : cases) {
    t_ftd src(c.src_size, "s", c.src);
    t_ftd dst(c.dst_size, "d", c.dst);
    EXPECT_EQ(src.conform_to(dst), c.conforms)
        << c.src << '(' << c.src_size << ") -> " << c.dst << '(' << c.dst_size << ')';
  }
}

TEST(TFtd, EqualityIgnoresNamesFlagsAndNonTextSizes) {
  EXPECT_EQ(t_ftd(4, "a", VT_I4), t_ftd(11, "b", VT_I4, true, true, ole_variant(5), 3));
  EXPECT_EQ(t_ftd(10, "a", VT_DECIMAL), t_ftd(19, "b", VT_CY));
  EXPECT_FALSE(t_ftd(10, "a", VT_BSTR) == t_ftd(11, "a", VT_BSTR));
  EXPECT_FALSE(t_ftd(4, "a", VT_I4) == t_ftd(4, "a", VT_UI4));
}

TEST(TFtd, Groups) {
  for (VARTYPE vt : std::initializer_list<VARTYPE>{VT_BOOL, VT_I1, VT_I2, VT_I4, VT_I8, VT_UI1,
                                                   VT_UI2, VT_UI4, VT_UI8}) {
    EXPECT_TRUE(udb_is_integer(vt)) << vt;
    EXPECT_TRUE(udb_is_numeric(vt)) << vt;
  }
  for (VARTYPE vt : std::initializer_list<VARTYPE>{VT_R4, VT_R8, VT_DECIMAL, VT_CY}) {
    EXPECT_FALSE(udb_is_integer(vt)) << vt;
    EXPECT_TRUE(udb_is_numeric(vt)) << vt;
  }
  for (VARTYPE vt : std::initializer_list<VARTYPE>{VT_EMPTY, VT_DATE, VT_BSTR, VT_BLOB, k_bytes}) {
    EXPECT_FALSE(udb_is_numeric(vt)) << vt;
  }
  EXPECT_EQ(udb_decimal_hint(10, 2), (10 << 8) | 2);
}

// A field whose column has a fixed type, whatever its value holds.
struct typed_field : udb_field {
  using udb_field::udb_field;
  VARTYPE get_vartype() const override { return VT_CY; }
};

TEST(TFtd, FromARecordField) {
  typed_field f("price", 19, ole_variant(), true, false);
  t_ftd d(f, ole_variant(5), 0);
  EXPECT_EQ(d.name, "price");
  EXPECT_EQ(d.size, 19u);
  EXPECT_EQ(d.vartype, VT_CY);
  EXPECT_TRUE(d.not_null);
  EXPECT_FALSE(d.auto_increment);
  EXPECT_EQ(d.default_value.to_string(), "5");
}

udb_schema make_schema(std::initializer_list<t_ftd> columns) {
  udb_schema s;
  for (const auto& c : columns)
    s.append(c);
  return s;
}

TEST(UdbSchema, ConformsColumnByColumnIgnoringNames) {
  udb_schema src = make_schema({{11, "id", VT_I4}, {50, "name", VT_BSTR}, {19, "at", VT_DATE}});
  udb_schema same_types = make_schema({{4, "ID2", VT_I4}, {60, "n", VT_BSTR}, {8, "x", VT_DATE}});
  udb_schema four = make_schema(
      {{11, "id", VT_I4}, {50, "name", VT_BSTR}, {19, "at", VT_DATE}, {1, "more", VT_BOOL}});
  udb_schema narrower =
      make_schema({{11, "id", VT_I4}, {40, "name", VT_BSTR}, {19, "at", VT_DATE}});
  EXPECT_TRUE(src.conform_to(same_types));
  EXPECT_FALSE(src.conform_to(four));
  EXPECT_FALSE(four.conform_to(src));
  EXPECT_FALSE(src.conform_to(narrower));
  EXPECT_TRUE(udb_schema().conform_to(udb_schema()));
}

TEST(UdbSchema, LookupsIgnoreLetterCaseAndTakeTheFirstMatch) {
  udb_schema s = make_schema({{11, "id", VT_I4}, {50, "Name", VT_BSTR}, {10, "NAME", VT_I2}});
  EXPECT_TRUE(s.find_field("ID"));
  EXPECT_FALSE(s.find_field("missing"));
  EXPECT_EQ(s.get_field("name").vartype, VT_BSTR);
  EXPECT_EQ(s.get_field_size("NAME"), 50u);
  EXPECT_EQ(s.get_field_type("Id"), VT_I4);
  EXPECT_THROW(s.get_field("missing"), tk_mail_assertion);
  EXPECT_THROW(s.get_field_type("missing"), tk_mail_assertion);
  t_ftd& first = s[0];
  for (int i = 0; i < 100; ++i)
    s.append(t_ftd(1, "c" + std::to_string(i), VT_I2));
  EXPECT_EQ(&first, &s.get_field("id"));  // references survive appends
}

// A field that counts its destructions.
struct counted_field : udb_field {
  counted_field(std::string name, int& deaths)
      : udb_field(std::move(name), 0, ole_variant(1)), deaths_(deaths) {}
  ~counted_field() override { ++deaths_; }
  int& deaths_;
};

TEST(UdbRecord, OwnsItsFieldsAndFindsThemByName) {
  int deaths = 0;
  {
    udb_record r;
    EXPECT_FALSE(r.find_field("a"));
    r.emplace<counted_field>("Alpha", deaths);
    r.emplace<counted_field>("beta", deaths);
    r.emplace("plain", 5u, ole_variant("x"));
    EXPECT_EQ(r.size(), 3u);
    EXPECT_TRUE(r.find_field("ALPHA"));
    EXPECT_TRUE(r.find_field("Beta"));
    EXPECT_FALSE(r.find_field("gamma"));
    EXPECT_EQ(r[2].get_vartype(), VT_BSTR);
    EXPECT_EQ(r[2].size, 5u);
    udb_record moved(std::move(r));
    EXPECT_EQ(moved.size(), 3u);
  }
  EXPECT_EQ(deaths, 2);
}

TEST(UdbField, CopiesTheValueOnce) {
  ole_variant v = ole_variant::from_string("2005-08-29 10:11:12.345", VT_DATE);
  udb_field f("at", 19, v, true, true);
  EXPECT_EQ(f.get_systemtime().milliseconds, 345);
  EXPECT_EQ(f.name, "at");
  EXPECT_TRUE(f.not_null);
  EXPECT_TRUE(f.auto_increment);
  f.value() = ole_variant(7);  // refilled in place for the next row
  EXPECT_EQ(f.get_vartype(), VT_I4);
  EXPECT_EQ(f.name, "at");
  udb_field empty;
  EXPECT_EQ(empty.get_vartype(), VT_EMPTY);
  EXPECT_EQ(empty.size, 0u);
}

}  // namespace
