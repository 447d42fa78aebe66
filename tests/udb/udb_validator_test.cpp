#include "udb/udb_validator.h"

#include <gtest/gtest.h>

#include "tk/tk_exception.h"

#include <string>
#include <vector>

namespace {

struct rules {
  std::uint32_t max_length = 0;
  std::string invalid;
  std::vector<std::string> reserved;
  std::vector<std::string> in_use;
};

udb_validator make(const rules& s) {
  udb_validator v(s.max_length);
  for (char c : s.invalid)
    v.add_invalid_char(c);
  for (const auto& w : s.reserved)
    v.add_reserved_word(w);
  for (const auto& n : s.in_use)
    v.add_name_in_use(n);
  return v;
}

TEST(UdbValidator, SafeNames) {
  const std::string a64(64, 'a');
  const std::string a70(70, 'a');
  const std::string u65 = "é" + std::string(64, 'b');  // 65 characters, 66 bytes
  struct Case {
    rules setup;
    std::string name;
    bool acceptable;
    bool duplicated;
    std::string safe;
  } cases[] = {
      {{}, "plain", true, false, "plain"},
      {{}, "", true, false, ""},
      {{0, ".!", {}, {}}, "a.b!c", false, false, "a_b_c"},
      {{0, ".!", {}, {"a_b"}}, "a.b", false, false, "a_b00000"},
      {{0, ".!", {}, {"a_b", "A_B00000"}}, "a.b", false, false, "a_b00001"},
      {{0, "", {}, {"Orders"}}, "orders", true, true, "orders00000"},
      {{0, "", {"select"}, {}}, "SELECT", false, false, "SELECT00000"},
      {{0, "", {"SELECT"}, {}}, "select", false, false, "select00000"},
      {{64, "", {}, {}}, a64, true, false, a64},
      {{64, "", {}, {}}, a70, false, false, std::string(63, 'a')},
      {{64, "", {}, {std::string(63, 'a')}}, a70, false, false, std::string(58, 'a') + "00000"},
      {{64, "", {}, {std::string(59, 'a')}},
       std::string(59, 'a'),
       true,
       true,
       std::string(59, 'a') + "00000"},
      {{64, "", {}, {std::string(60, 'a')}},
       std::string(60, 'a'),
       true,
       true,
       std::string(58, 'a') + "00000"},
      {{64, "", {}, {}}, u65, false, false, "é" + std::string(62, 'b')},  // cut between characters
  };
  for (const auto& c : cases) {
    udb_validator v = make(c.setup);
    EXPECT_EQ(v.is_acceptable(c.name), c.acceptable) << c.name;
    EXPECT_EQ(v.is_duplicated(c.name), c.duplicated) << c.name;
    EXPECT_EQ(v.get_safe_name(c.name), c.safe) << c.name;
  }
}

TEST(UdbValidator, RunningOutOfNumbersIsAnInternalError) {
  udb_validator v;
  v.add_name_in_use("x");
  for (int i = 0; i < 100000; ++i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%05d", i);
    v.add_name_in_use(std::string("x") + buf);
  }
  EXPECT_THROW(v.get_safe_name("x"), tk_mail_assertion);
}

// A destination's validator adds its own rules; the base applies them inside
// get_safe_name.
class no_blank_ends : public udb_validator {
 public:
  bool is_acceptable(std::string_view name) const override {
    if (name.empty() || name.front() == ' ' || name.back() == ' ')
      return false;
    return udb_validator::is_acceptable(name);
  }
};

TEST(UdbValidator, DerivedRulesApplyInsideGetSafeName) {
  no_blank_ends v;
  EXPECT_EQ(v.get_safe_name(""), "00000");
  EXPECT_EQ(v.get_safe_name("a "), "a 00000");
  EXPECT_EQ(v.get_safe_name("ok"), "ok");
}

TEST(TNamesMap, MapsSourceNamesToGeneratedNames) {
  t_names_map map;
  map.add("price.net", "price_net00000");
  map.add("price.net", "other");  // the first pair stays
  map.add("Qty!", "Qty_");
  EXPECT_EQ(map.size(), 2u);
  struct Case {
    const char* name;
    bool exact;
    const char* mapped;
  } cases[] = {
      {"price.net", true, "price_net00000"},  {"PRICE.NET", true, "PRICE.NET"},
      {"PRICE.NET", false, "price_net00000"}, {"qty!", false, "Qty_"},
      {"never added", false, "never added"},  {"never added", true, "never added"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(map.get_mapped_name(c.name, c.exact), c.mapped) << c.name << ' ' << c.exact;
}

}  // namespace
