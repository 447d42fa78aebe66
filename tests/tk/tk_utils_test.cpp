#include "tk/tk_utils.h"

#include <gtest/gtest.h>

#include <map>

#include "tk/tk_exception.h"

namespace {

using strings = std::vector<std::string>;

TEST(TkTrim, BlanksOnlyAtBothEnds) {
  struct row {
    const char* in;
    const char* both;
    const char* left;
    const char* right;
  };
  const row rows[] = {
      {"", "", "", ""},
      {"   ", "", "", ""},
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"\ta\t", "\ta\t", "\ta\t", "\ta\t"},    // tabs stay
      {" a\r\n", "a\r\n", "a\r\n", " a\r\n"},  // line ends stay
      {"\n a \n", "\n a \n", "\n a \n", "\n a \n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.in);
    EXPECT_EQ(tk_trim(r.in), r.both);
    EXPECT_EQ(tk_ltrim(r.in), r.left);
    EXPECT_EQ(tk_rtrim(r.in), r.right);
  }
}

TEST(TkSplit, EmptyPiecesAreKept) {
  EXPECT_EQ(tk_split("", ';'), strings{});
  EXPECT_EQ(tk_split(";", ';'), (strings{"", ""}));
  EXPECT_EQ(tk_split("a;;b", ';'), (strings{"a", "", "b"}));
  EXPECT_EQ(tk_split("a;b;", ';'), (strings{"a", "b", ""}));
  EXPECT_EQ(tk_split("abc", ';'), (strings{"abc"}));
}

int sign(int v) {
  return (v > 0) - (v < 0);
}

TEST(TkCompareNocase, EqualityAndOrder) {
  struct row {
    const char* a;
    const char* b;
    int expected;  // sign
  };
  const row rows[] = {
      {"", "", 0},
      {"Orders", "oRDERS", 0},
      {"orders", "orders2", -1},
      {"b", "A", 1},
      {"a_b", "A_B", 0},
      {"@", "`", -1},                                               // non-letters are not folded
      {"[", "{", -1},                                               // '[' must not fold into '{'
      {"\xC3\x84rger", "\xC3\xA4RGER", 0},                          // Ärger / äRGER
      {"\xD0\x9C\xD0\xB8\xD1\x80", "\xD0\xBC\xD0\x98\xD0\xA0", 0},  // Мир / мИР
      {"\xCE\xA3", "\xCF\x83", 0},                                  // Σ / σ
      {"\xCF\x82", "\xCF\x83", 0},                                  // final sigma folds to σ
      {"k", "\xE2\x84\xAA", 0},                                     // Kelvin sign folds to k
      {"K1",
       "\xE2\x84\xAA"
       "1",
       0},
      {"\xC3\x9F", "ss", 1},    // ß is not expanded
      {"z", "\xC3\xA4", -1},    // ASCII before Latin-1 letters
      {"\xFF", "\xC3\xBF", 1},  // invalid byte sorts after every character
      {"\xC3", "\xC3", 0},      // truncated sequence equals itself
      {"a\x80", "A\x80", 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.a) + " | " + r.b);
    EXPECT_EQ(sign(tk_compare_nocase(r.a, r.b)), r.expected);
    EXPECT_EQ(sign(tk_compare_nocase(r.b, r.a)), -r.expected);
    EXPECT_EQ(tk_equal_nocase(r.a, r.b), r.expected == 0);
    EXPECT_EQ(tk_fold_case(r.a) == tk_fold_case(r.b), r.expected == 0);
  }
}

TEST(TkCompareNocase, MapKeyedByNamesFindsAnyCase) {
  std::map<std::string, int, tk_less_nocase> names{{"Customers", 1}, {"\xC3\x84rger", 2}};
  EXPECT_EQ(names.count("CUSTOMERS"), 1u);
  EXPECT_EQ(names.find("\xC3\xA4rger")->second, 2);
  EXPECT_FALSE(names.emplace("customers", 3).second);
}

TEST(TkWide, RoundTripAndInvalidInput) {
  std::u16string w;
  ASSERT_TRUE(tk_to_wide("A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", w));  // A é € 😀
  EXPECT_EQ(w, (std::u16string{u'A', 0x00E9, 0x20AC, 0xD83D, 0xDE00}));
  std::string n;
  ASSERT_TRUE(tk_to_narrow(w, n));
  EXPECT_EQ(n, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");

  EXPECT_FALSE(tk_to_wide("a\xC0\x80", w));  // overlong NUL
  EXPECT_TRUE(w.empty());
  EXPECT_FALSE(tk_to_wide("\xED\xA0\x80", w));                  // encoded surrogate
  EXPECT_FALSE(tk_to_narrow(std::u16string{u'a', 0xD800}, n));  // unpaired high
  EXPECT_FALSE(tk_to_narrow(std::u16string{0xDC00, u'a'}, n));  // unpaired low
  EXPECT_TRUE(n.empty());
}

TEST(TkBinToHex, UppercaseDigitsAndTerminator) {
  const unsigned char bytes[] = {0x0A, 0xFF, 0x00};
  char out[7] = "xxxxxx";
  tk_bin_to_hex(3, bytes, out);
  EXPECT_STREQ(out, "0AFF00");
  EXPECT_EQ(tk_bin_to_hex(bytes, 2), "0AFF");
  EXPECT_EQ(tk_bin_to_hex(bytes, 0), "");
  EXPECT_THROW(tk_bin_to_hex(1, bytes, nullptr), tk_mail_assertion);
}

}  // namespace

TEST(TkPrintable, ControlCharactersAndInvalidBytesEscaped) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"orders", "orders"},
      {"caf\xC3\xA9 \xD0\x96 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xD0\x96 \xF0\x9F\x98\x80"},
      {"a\x1B[2Jb", "a\\x1B[2Jb"},
      {std::string("t\0\t\r\x7F", 5), "t\\x00\\x09\\x0D\\x7F"},
      {"x\xC2\x9B"
       "1m",
       "x\\xC2\\x9B1m"},                    // C1 control in UTF-8
      {"\xFF\xC3(", "\\xFF\\xC3("},         // not UTF-8
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},  // a surrogate
  };
  for (const auto& c : cases)
    EXPECT_EQ(tk_printable(c.in), c.out) << c.in;
}
