/*
 * Exercises ole_variant, a value tagged with a VARTYPE, through its main paths. It parses text
 * into a requested type with from_string and prints it back with to_string. It covers the typed
 * constructors and getters, copy, move and assignment, and the save/restore pair that carries a
 * value as a fixed flat_state plus a text or byte payload. A restore can copy that payload or lend
 * it: a lent value reads the caller's buffer until a copy, a byte read or a new value gives it
 * bytes of its own. Conversion to long and bool, change_type and the quoted-type check are covered
 * too.
 */
#include "ole/ole_variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "ole/ole_exception.h"
#include "ole/ole_number.h"

namespace {

// A byte array is a VT_ARRAY of VT_UI1, and from_string also returns this type when VT_BLOB is
// requested, as the 4142 and 0x rows show.
constexpr VARTYPE k_bytes = VT_ARRAY | VT_UI1;

TEST(OleVariant, FromStringThenToStringOfEveryType) {
  // Each row holds the input text, the type asked of from_string, the type the result must carry
  // and what to_string must print; VT_EMPTY as the result marks input that is empty or rejected
  // for that type.
  struct Case {
    const char* text;
    VARTYPE requested;
    VARTYPE vt;
    const char* printed;
  } cases[] = {
      {"", VT_I4, VT_EMPTY, ""},
      {"", VT_DATE, VT_EMPTY, ""},
      {"", VT_BLOB, VT_EMPTY, ""},
      {"", VT_BSTR, VT_BSTR, ""},
      {"text", VT_BSTR, VT_BSTR, "text"},
      {"42", VT_I2, VT_I2, "42"},
      {"-32768", VT_I2, VT_I2, "-32768"},
      {"-7", VT_I1, VT_I1, "-7"},
      {"200", VT_UI1, VT_UI1, "200"},
      {"65535", VT_UI2, VT_UI2, "65535"},
      {"-2147483648", VT_I4, VT_I4, "-2147483648"},
      {"12abc", VT_I4, VT_I4, "12"},
      {"abc", VT_I4, VT_I4, "0"},
      {"4294967295", VT_UI4, VT_UI4, "4294967295"},
      {"abc", VT_UI4, VT_UI4, "0"},
      {"-9223372036854775808", VT_I8, VT_I8, "-9223372036854775808"},
      {"18446744073709551615", VT_UI8, VT_UI8, "18446744073709551615"},
      {"1.5", VT_R4, VT_R4, "1.500000e+000"},
      {"1,5", VT_R8, VT_R8, "1.500000000000000e+000"},
      {"-2.5e-10", VT_R8, VT_R8, "-2.500000000000000e-010"},
      {"1e39", VT_R4, VT_R4, "inf"},
      {"12,34", VT_CY, VT_CY, "12.34"},
      {"-0.00005", VT_CY, VT_CY, "0"},
      {"abc", VT_CY, VT_EMPTY, ""},
      {"1234.5600", VT_DECIMAL, VT_DECIMAL, "1234.5600"},
      {"-1,25", VT_DECIMAL, VT_DECIMAL, "-1.25"},
      {"x", VT_DECIMAL, VT_EMPTY, ""},
      {"2005-08-29 10:11:12", VT_DATE, VT_DATE, "2005-08-29 10:11:12"},
      {"20050829", VT_DATE, VT_DATE, "2005-08-29"},
      {"10:11:12.345", VT_DATE, VT_DATE, "0000-00-00 10:11:12"},
      {"0000-00-00 00:00:00", VT_DATE, VT_DATE, "0000-00-00 00:00:00"},
      {"nonsense", VT_DATE, VT_EMPTY, ""},
      {"TRUE", VT_BOOL, VT_BOOL, "1"},
      {"yes", VT_BOOL, VT_BOOL, "1"},
      {"No", VT_BOOL, VT_BOOL, "0"},
      {"FALSE", VT_BOOL, VT_BOOL, "0"},
      {"2", VT_BOOL, VT_BOOL, "1"},
      {"abc", VT_BOOL, VT_BOOL, "0"},
      {"0x4142", k_bytes, k_bytes, "0x4142"},
      {"0X0aff", k_bytes, k_bytes, "0x0AFF"},
      {"4142", VT_BLOB, k_bytes, "0x4142"},
      {"0x", VT_BLOB, k_bytes, ""},
      {"414", k_bytes, VT_EMPTY, ""},
      {"zz", VT_BLOB, VT_EMPTY, ""},
      {"anything", VT_EMPTY, VT_EMPTY, ""},
  };
  for (const auto& c : cases) {
    ole_variant v = ole_variant::from_string(c.text, c.requested);
    // The message names both the input and the requested type, so a failing row can be picked out.
    EXPECT_EQ(v.vt(), c.vt) << '"' << c.text << "\" as " << c.requested;
    EXPECT_EQ(v.to_string(), c.printed) << '"' << c.text << "\" as " << c.requested;
  }
}

// Checks the stored values behind the printed ones: '12,34' as currency holds 123400, so the
// currency integer is the amount times 10000, and the milliseconds of a date survive in its system
// time although to_string drops them.
TEST(OleVariant, FromStringKeepsExactValues) {
  EXPECT_EQ(ole_variant::from_string("1,5", VT_R8).get_r8(), 1.5);
  EXPECT_EQ(ole_variant::from_string("12,34", VT_CY).get_cy().int64, 123400);
  auto bytes = ole_variant::from_string("0x4142", k_bytes).get_bytes();
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x41, 0x42}));
  auto date = ole_variant::from_string("2005-08-29 10:11:12.345", VT_DATE);
  EXPECT_EQ(date.get_systemtime().milliseconds, 345);
  EXPECT_TRUE(date.has_date());
  // The date is a day serial plus a fraction of 86400 seconds: 10:11:12 is 36000 + 660 + 12 =
  // 36672 seconds, so the value is 38593 + 36672/86400, and the 345 milliseconds are left out of
  // it.
  EXPECT_EQ(date.get_date(), 38593.0 + (10 * 3600 + 11 * 60 + 12) / 86400.0);
  // A negative number also parses as true, just as '2' does in the table above.
  EXPECT_EQ(ole_variant::from_string("-1", VT_BOOL).get_bool(), true);
}

// Each of these types is refused with the same ole_type_exception (severity ends_conversion, code
// 0) rather than producing an empty variant.
TEST(OleVariant, FromStringToATypeItCannotMakeThrows) {
  for (VARTYPE vt : std::initializer_list<VARTYPE>{VT_NULL, VT_DISPATCH, VT_ERROR, VT_UNKNOWN,
                                                   VT_BLOB_OBJECT, VT_INT}) {
    try {
      ole_variant::from_string("1", vt);
      ADD_FAILURE() << "no exception for " << vt;
    } catch (const ole_type_exception& e) {
      EXPECT_STREQ(e.what(), "The operating type is not supported yet");
      EXPECT_EQ(e.level, tk_severity::ends_conversion);
      EXPECT_EQ(e.code, 0);
    }
  }
}

// The stored string keeps all five bytes, the embedded zero included, while to_string stops at
// that zero and prints only 'ab'.
TEST(OleVariant, TextIsCutAtTheFirstZeroByte) {
  ole_variant v(std::string("ab\0cd", 5));
  EXPECT_EQ(v.get_string().size(), 5u);
  EXPECT_EQ(v.to_string(), "ab");
}

TEST(OleVariant, ByteArraysPrintAsHexUpToTheLimit) {
  EXPECT_EQ(ole_variant(std::vector<std::uint8_t>{0x0A, 0xFF}).to_string(), "0x0AFF");
  EXPECT_EQ(ole_variant(std::vector<std::uint8_t>{}).to_string(), "");
  // Ten bytes over the limit: only the first k_max_printed_bytes bytes are printed, two hex digits
  // each after '0x', with nothing added to mark the cut, so the length is exactly 2 + 2 *
  // k_max_printed_bytes.
  std::vector<std::uint8_t> big(ole_variant::k_max_printed_bytes + 10, 0xAB);
  std::string s = ole_variant(big).to_string();
  EXPECT_EQ(s.size(), 2 + 2 * ole_variant::k_max_printed_bytes);
  EXPECT_EQ(s.substr(0, 6), "0xABAB");
}

TEST(OleVariant, ConstructorsGiveTheirTypes) {
  // The C++ argument type picks the VARTYPE: char gives VT_I1 and prints as a number ('A' as 65),
  // both long long and int64_t give VT_I8, a string literal gives VT_BSTR, currency -12345 prints
  // as -1.2345, and the decimal with 2 and 150 prints as -1.50.
  struct Case {
    ole_variant value;
    VARTYPE vt;
    const char* printed;
  } cases[] = {
      {ole_variant(), VT_EMPTY, ""},
      {ole_variant::null(), VT_NULL, ""},
      {ole_variant(true), VT_BOOL, "1"},
      {ole_variant(false), VT_BOOL, "0"},
      {ole_variant('A'), VT_I1, "65"},
      {ole_variant(static_cast<unsigned char>(255)), VT_UI1, "255"},
      {ole_variant(static_cast<short>(-5)), VT_I2, "-5"},
      {ole_variant(static_cast<unsigned short>(5)), VT_UI2, "5"},
      {ole_variant(-5), VT_I4, "-5"},
      {ole_variant(5u), VT_UI4, "5"},
      {ole_variant(-5LL), VT_I8, "-5"},
      {ole_variant(5ULL), VT_UI8, "5"},
      {ole_variant(std::int64_t{-5}), VT_I8, "-5"},
      {ole_variant(1.5f), VT_R4, "1.500000e+000"},
      {ole_variant(1.5), VT_R8, "1.500000000000000e+000"},
      {ole_variant("abc"), VT_BSTR, "abc"},
      {ole_variant(ole_cy{-12345}), VT_CY, "-1.2345"},
      {ole_variant(ole_decimal{0, 2, ole_decimal::negative, 0, 150}), VT_DECIMAL, "-1.50"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.vt(), c.vt) << c.printed;
    EXPECT_EQ(c.value.to_string(), c.printed);
  }
}

// A system time with only the clock set has a zero year, month and day. The variant is still
// VT_DATE but has no date serial (has_date is false), and it prints zeros for the date part.
TEST(OleVariant, DatesOutsideTheOleRangeLiveInTheSystemTime) {
  ole_systemtime t;
  t.hour = 10;
  t.minute = 11;
  t.second = 12;
  ole_variant v(t);
  EXPECT_EQ(v.vt(), VT_DATE);
  EXPECT_FALSE(v.has_date());
  EXPECT_EQ(v.to_string(), "0000-00-00 10:11:12");

  // Going the other way, serial 38593.5 is noon on 2005-08-29, and the system time derived from it
  // also fills day_of_week.
  ole_variant d = ole_variant::from_date(38593.5);
  EXPECT_TRUE(d.has_date());
  EXPECT_EQ(d.to_string(), "2005-08-29 12:00:00");
  EXPECT_EQ(d.get_systemtime().day_of_week, 1);
}

// 64-bit integers, a date with milliseconds and a long string must each survive copy construction,
// copy assignment, self-assignment and move, and a moved-from value must be left empty.
TEST(OleVariant, CopiesKeepSideStorage) {
  ole_variant big(std::int64_t{-9000000000000000000});
  ole_variant copy(big);
  EXPECT_EQ(copy.get_i8(), -9000000000000000000);
  ole_variant ubig(18000000000000000000ull);
  ole_variant assigned;
  assigned = ubig;
  EXPECT_EQ(assigned.get_ui8(), 18000000000000000000ull);

  auto date = ole_variant::from_string("2005-08-29 10:11:12.345", VT_DATE);
  ole_variant date_copy = date;
  EXPECT_EQ(date_copy.get_systemtime().milliseconds, 345);
  EXPECT_EQ(date_copy.get_date(), date.get_date());

  ole_variant text("some longer text that does not fit a small buffer");
  text = *&text;  // self-assignment keeps the value
  EXPECT_EQ(text.to_string(), "some longer text that does not fit a small buffer");
  ole_variant moved(std::move(text));
  EXPECT_EQ(moved.to_string(), "some longer text that does not fit a small buffer");
  EXPECT_EQ(text.vt(), VT_EMPTY);  // NOLINT(bugprone-use-after-move): moved-from is empty
}

// A value handed to another thread as its flat state and its text or bytes
// comes back whole, over whatever the receiving value held before.
TEST(OleVariant, SavedStateAndPayloadRestoreTheValue) {
  // One value of each kind the flat state must carry: extreme integers, a date with no calendar
  // day, an all-zero date, text with an embedded zero, empty text and a blob that starts with a
  // zero byte.
  std::vector<ole_variant> values;
  values.emplace_back();
  values.push_back(ole_variant::null());
  values.emplace_back(true);
  values.emplace_back(static_cast<signed char>(-7));
  values.emplace_back(static_cast<unsigned short>(65535));
  values.emplace_back(-2147483647 - 1);
  values.emplace_back(4294967295u);
  values.emplace_back(std::int64_t{-9000000000000000000});
  values.emplace_back(18000000000000000000ull);
  values.emplace_back(1.5f);
  values.emplace_back(-2.5e-10);
  values.push_back(ole_variant::from_string("-12.34", VT_CY));
  values.push_back(ole_variant::from_string("1234.5600", VT_DECIMAL));
  values.push_back(ole_variant::from_string("2005-08-29 10:11:12.345", VT_DATE));
  values.push_back(ole_variant::from_string("10:11:12", VT_DATE));
  values.push_back(ole_variant::from_string("0000-00-00 00:00:00", VT_DATE));
  values.emplace_back(std::string_view("text with\0a zero byte", 21));
  values.emplace_back(std::string_view());
  values.push_back(ole_variant::from_string("0x00FF41", VT_BLOB));
  for (const ole_variant& v : values) {
    SCOPED_TRACE(v.to_string());
    // The value travels in two parts, the fixed flat_state written by save and the text or bytes
    // from payload; the payload is copied into an owned string before restoring.
    ole_variant::flat_state state;
    v.save(state);
    const std::string payload(v.payload());
    // Each receiver already holds text, bytes or nothing, so restore must fully replace the old
    // content rather than merge with it.
    for (const ole_variant& before : {ole_variant("a text held before"),
                                      ole_variant::from_string("0x0102", VT_BLOB), ole_variant()}) {
      ole_variant out = before;
      out.restore(state, payload);
      ASSERT_EQ(out.vt(), v.vt());
      EXPECT_EQ(out.to_string(), v.to_string());
      EXPECT_EQ(out.payload(), v.payload());
      // to_string of a date omits milliseconds, so dates are also compared through has_date and
      // the whole system time, and wide integers and decimals through their own getters.
      if (v.vt() == VT_DATE) {
        EXPECT_EQ(out.has_date(), v.has_date());
        EXPECT_EQ(out.get_systemtime(), v.get_systemtime());
      } else if (v.vt() == VT_I8) {
        EXPECT_EQ(out.get_i8(), v.get_i8());
      } else if (v.vt() == VT_UI8) {
        EXPECT_EQ(out.get_ui8(), v.get_ui8());
      } else if (v.vt() == VT_DECIMAL) {
        EXPECT_EQ(ole_dec_to_string(out.get_decimal()), ole_dec_to_string(v.get_decimal()));
      }
    }
  }
}

// A text or byte array restored lent refers to the bytes where they lie: it
// reads as the value restored by copy would, a copy or a vector of its bytes
// holds bytes of its own, and the next value assigned ends the lend.
TEST(OleVariant, LentPayloadsReadInPlaceUntilTheNextValue) {
  // A text with an embedded zero and a byte array whose first byte is zero: the two kinds whose
  // payload is lent here.
  for (const ole_variant& v : {ole_variant(std::string_view("lent text\0with a zero byte", 26)),
                               ole_variant::from_string("0x00FF4142", VT_BLOB)}) {
    SCOPED_TRACE(v.to_string());
    ole_variant::flat_state state;
    v.save(state);
    std::string buffer(v.payload());
    ole_variant lent("a text held before");
    // restore_lent makes the value read buffer where it lies instead of copying it, so buffer must
    // stay alive and unchanged as long as the value is lent; the data-pointer checks below prove
    // that no copy was made.
    lent.restore_lent(state, buffer);
    ASSERT_TRUE(lent.is_lent());
    EXPECT_EQ(lent.vt(), v.vt());
    EXPECT_EQ(lent.payload().data(), buffer.data());
    EXPECT_EQ(lent.to_string(), v.to_string());
    if (v.vt() == VT_BSTR) {
      EXPECT_EQ(lent.get_string().data(), buffer.data());
    }

    // A copy of a lent value owns bytes equal to the payload, while a move hands the lend itself
    // over: the moved-to value still points into buffer and the source is no longer lent.
    const ole_variant copy = lent;
    EXPECT_FALSE(copy.is_lent());
    EXPECT_EQ(copy.payload(), v.payload());
    ole_variant source;
    source.restore_lent(state, buffer);
    const ole_variant moved(std::move(source));
    EXPECT_EQ(moved.payload().data(), buffer.data());
    EXPECT_FALSE(source.is_lent());

    if (v.vt() == ole_variant::k_byte_array) {
      // Bytes read as a vector are the value's own from then on.
      EXPECT_EQ(lent.get_bytes(), v.get_bytes());
      EXPECT_FALSE(lent.is_lent());
      // Overwriting every byte of buffer after get_bytes leaves the payload unchanged, which shows
      // the value now reads its own bytes.
      buffer.assign(buffer.size(), 'x');
      EXPECT_EQ(lent.payload(), v.payload());
    } else {
      // For text, attaching a new string ends the lend.
      lent.attach_string("next");
      EXPECT_FALSE(lent.is_lent());
      EXPECT_EQ(lent.get_string(), "next");
    }
    // Both a later copying restore and setting an integer end a lend; after the integer, the
    // payload is empty.
    ole_variant again;
    again.restore_lent(state, v.payload());
    again.restore(state, "ab");
    EXPECT_FALSE(again.is_lent());
    EXPECT_EQ(again.payload(), "ab");
    again.restore_lent(state, v.payload());
    again.set_integer(VT_I4, 5);
    EXPECT_FALSE(again.is_lent());
    EXPECT_EQ(again.payload(), "");
  }
}

// The states written without a variant are those the variant saves, byte
// for byte: every member, whatever was in the state before.
TEST(OleVariant, DirectStatesEqualTheVariantsOwn) {
  // Compares the flat_state members one field at a time: hyper, uhyper, time, both value words, vt
  // and date_valid.
  auto same = [](const ole_variant::flat_state& a, const ole_variant::flat_state& b) {
    return a.hyper == b.hyper && a.uhyper == b.uhyper && a.time == b.time &&
           a.value[0] == b.value[0] && a.value[1] == b.value[1] && a.vt == b.vt &&
           a.date_valid == b.date_valid;
  };
  // stale starts as a saved date and then gets junk in hyper, uhyper and value[1], so each direct
  // writer is shown to overwrite every member, not only those its type uses.
  ole_variant::flat_state stale;
  ole_variant::from_string("2005-08-29 10:11:12.345", VT_DATE).save(stale);
  stale.hyper = -1;
  stale.uhyper = 1;
  stale.value[1] = 0xABCD;

  // The VT_UI8 row passes -1 through the int64_t parameter, which is the all-ones 64-bit pattern;
  // the last row, VT_I4 with 0, checks that a zero value still overwrites the stale fields.
  const struct {
    VARTYPE vt;
    std::int64_t value;
  } integers[] = {{VT_I1, -7},        {VT_UI1, 255},          {VT_I2, -32768},
                  {VT_UI2, 65535},    {VT_I4, -2147483648LL}, {VT_UI4, 4294967295LL},
                  {VT_I8, INT64_MIN}, {VT_UI8, -1},           {VT_I4, 0}};
  for (const auto& c : integers) {
    SCOPED_TRACE(testing::Message() << "vt " << c.vt << " value " << c.value);
    ole_variant v;
    v.set_integer(c.vt, c.value);
    ole_variant::flat_state expected, direct = stale;
    v.save(expected);
    ole_variant::save_integer(direct, c.vt, c.value);
    EXPECT_TRUE(same(direct, expected));
  }
  // Zero, a tiny negative number and the largest finite double go through save_real.
  for (double d : {0.0, -2.5e-10, 1.7976931348623157e308}) {
    ole_variant::flat_state expected, direct = stale;
    ole_variant(d).save(expected);
    ole_variant::save_real(direct, d);
    EXPECT_TRUE(same(direct, expected)) << d;
  }
  // A date with milliseconds, a zero date, a day that does not exist.
  for (const ole_systemtime& t : {ole_systemtime{2005, 8, 0, 29, 10, 11, 12, 345}, ole_systemtime{},
                                  ole_systemtime{2021, 2, 0, 30, 0, 0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << t.year << "-" << t.month << "-" << t.day);
    ole_variant v;
    v.set_date(t);
    ole_variant::flat_state expected, direct = stale;
    v.save(expected);
    // save_date reads the system time already placed in direct.time and derives the other members
    // from it, so time has to be set before the call.
    direct.time = t;
    ole_variant::save_date(direct);
    EXPECT_TRUE(same(direct, expected));
  }
}

// Each assignment, assign_from_string, attach or allocate call replaces the previous type
// outright. allocate_safe_array on a value that is not an array gives zeroed bytes; on a byte
// array it keeps the old bytes and zero-fills the growth, so 0x0102 grown to four bytes prints
// 0x01020000.
TEST(OleVariant, AssignmentReplacesTheWholeValue) {
  ole_variant v(std::int64_t{7});
  v = ole_variant("x");
  EXPECT_EQ(v.vt(), VT_BSTR);
  v = ole_variant(3);
  EXPECT_EQ(v.to_string(), "3");
  v.assign_from_string("2005-08-29", VT_DATE);
  v.assign_from_string("12", VT_I8);
  EXPECT_EQ(v.get_i8(), 12);
  v.attach_string("abc");
  v.allocate_safe_array(3);
  EXPECT_EQ(v.get_bytes(), (std::vector<std::uint8_t>{0, 0, 0}));
  v.attach_binary("\x01\x02", 2);
  EXPECT_EQ(v.to_string(), "0x0102");
  v.allocate_safe_array(4);
  EXPECT_EQ(v.to_string(), "0x01020000");
}

// to_long truncates reals toward zero (-2.9 gives -2) and gives INT32_MAX for 1e20 as a double but
// 0 for 1e20 as a decimal. It maps NaN to 0 and true to -1, reads UI4 4294967295 as -1, and keeps
// the low 32 bits of 64-bit values (0x100000005 gives 5, 0x1FFFFFFFF gives -1).
TEST(OleVariant, ToLong) {
  ole_decimal d25;
  ASSERT_EQ(ole_dec_from_str("2.5", d25), ole_s_ok);
  ole_decimal dbig;
  ASSERT_EQ(ole_dec_from_str("1e20", dbig), ole_s_ok);
  struct Case {
    ole_variant value;
    std::int32_t want;
  } cases[] = {
      {ole_variant(), 0},
      {ole_variant::null(), 0},
      {ole_variant(true), -1},
      {ole_variant(false), 0},
      {ole_variant(static_cast<short>(-3)), -3},
      {ole_variant(-70000), -70000},
      {ole_variant(4294967295u), -1},
      {ole_variant(-2.9), -2},
      {ole_variant(2.9f), 2},
      {ole_variant(1e20), std::numeric_limits<std::int32_t>::max()},
      {ole_variant(std::nan("")), 0},
      {ole_variant(d25), 2},
      {ole_variant(dbig), 0},
      {ole_variant(static_cast<char>(-1)), -1},
      {ole_variant(static_cast<unsigned char>(255)), 255},
      {ole_variant(static_cast<unsigned short>(65535)), 65535},
      {ole_variant(std::int64_t{0x100000005}), 5},
      {ole_variant(0x1FFFFFFFFull), -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.value.to_long(), c.want) << c.value.vt() << ' ' << c.value.to_string();
}

// to_bool is true for any nonzero number, NaN and large 64-bit values included; a decimal is
// rounded before the test.
TEST(OleVariant, ToBool) {
  struct Case {
    ole_variant value;
    bool want;
  } cases[] = {
      {ole_variant(), false},
      {ole_variant::null(), false},
      {ole_variant(true), true},
      {ole_variant(false), false},
      {ole_variant(0), false},
      {ole_variant(2), true},
      {ole_variant(0.0), false},
      {ole_variant(std::nan("")), true},
      {ole_variant(0.5f), true},
      {ole_variant(std::int64_t{0}), false},
      {ole_variant(1ull << 40), true},
      {ole_variant::from_string("0.4", VT_DECIMAL), false},  // rounds to 0
      {ole_variant::from_string("0.6", VT_DECIMAL), true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.value.to_bool(), c.want) << c.value.vt() << ' ' << c.value.to_string();
}

// Text has no long or bool reading and currency has no long reading. Calling a getter for a type
// other than the one held is also an internal error, thrown as tk_mail_assertion instead of a
// converted value.
TEST(OleVariant, UnsupportedReadsAreInternalErrors) {
  EXPECT_THROW(ole_variant("x").to_long(), tk_mail_assertion);
  EXPECT_THROW(ole_variant("x").to_bool(), tk_mail_assertion);
  EXPECT_THROW(ole_variant(ole_cy{1}).to_long(), tk_mail_assertion);
  EXPECT_THROW(ole_variant(3).get_string(), tk_mail_assertion);
  EXPECT_THROW(ole_variant(3).get_i8(), tk_mail_assertion);
}

// change_type turns currency 123400 into the text '12.34' and can clear any value to empty. Byte
// arrays to text and an integer to VT_R8 return ole_e_type_mismatch, and the byte array keeps its
// type after the refusal.
TEST(OleVariant, ChangeTypeToText) {
  ole_variant v(ole_cy{123400});
  ASSERT_EQ(v.change_type(VT_BSTR), ole_s_ok);
  EXPECT_EQ(v.get_string(), "12.34");
  ole_variant b(std::vector<std::uint8_t>{1});
  EXPECT_EQ(b.change_type(VT_BSTR), ole_e_type_mismatch);
  EXPECT_EQ(b.vt(), k_bytes);
  ole_variant n(5);
  EXPECT_EQ(n.change_type(VT_R8), ole_e_type_mismatch);
  EXPECT_EQ(n.change_type(VT_EMPTY), ole_s_ok);
  EXPECT_TRUE(n.is_empty());
}

// Of the types checked, only text and dates count as quoted.
TEST(OleVariant, QuotedTypes) {
  EXPECT_TRUE(ole_is_quoted_type(VT_BSTR));
  EXPECT_TRUE(ole_is_quoted_type(VT_DATE));
  for (VARTYPE vt : std::initializer_list<VARTYPE>{VT_EMPTY, VT_I4, VT_R8, VT_CY, VT_DECIMAL,
                                                   VT_BOOL, VT_BLOB, k_bytes})
    EXPECT_FALSE(ole_is_quoted_type(vt)) << vt;
}

}  // namespace
