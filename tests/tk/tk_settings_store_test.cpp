#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tk/tk_exception.h"
#include "tk/tk_settings_store.h"

namespace {

constexpr const char* k_key = "Software\\Corvanta\\Quillmoor";

// A key on a memory store whose contents the test can look at.
struct memory_key {
  memory_key() {
    auto owned = std::make_unique<tk_memory_store>();
    store = owned.get();
    key = std::make_unique<tk_reg_key>(k_key, std::move(owned));
  }
  tk_memory_store::value& stored(const std::string& name) { return store->keys[k_key][name]; }
  tk_memory_store* store;
  std::unique_ptr<tk_reg_key> key;
};

TEST(TkRegKey, MissingValuesLeaveTheVariablesAndAnswerFalse) {
  memory_key k;
  ASSERT_EQ(k.key->create(), k_tk_reg_ok);
  std::int32_t number = 42;
  bool flag = true;
  std::string text = "kept";
  EXPECT_FALSE(k.key->exchange_dword("format", number, false));
  EXPECT_FALSE(k.key->exchange_bool("tab_def", flag, false));
  EXPECT_FALSE(k.key->exchange_string("host", text, false));
  EXPECT_EQ(number, 42);
  EXPECT_TRUE(flag);
  EXPECT_EQ(text, "kept");
}

TEST(TkRegKey, ValuesRoundTrip) {
  memory_key k;
  ASSERT_EQ(k.key->create(), k_tk_reg_ok);
  std::int32_t number = -1;
  bool flag = true;
  std::string text = "db1";
  std::string empty;
  EXPECT_TRUE(k.key->exchange_dword("format", number, true));
  EXPECT_TRUE(k.key->exchange_bool("tab_def", flag, true));
  EXPECT_TRUE(k.key->exchange_string("host", text, true));
  EXPECT_TRUE(k.key->exchange_string("src", empty, true));
  EXPECT_EQ(k.stored("tab_def").type, tk_memory_store::value_type::dword);
  EXPECT_EQ(k.stored("tab_def").number, 1u);

  std::int32_t number2 = 0;
  bool flag2 = false;
  std::string text2, empty2 = "x";
  EXPECT_TRUE(k.key->exchange_dword("format", number2, false));
  EXPECT_TRUE(k.key->exchange_bool("tab_def", flag2, false));
  EXPECT_TRUE(k.key->exchange_string("host", text2, false));
  EXPECT_TRUE(k.key->exchange_string("src", empty2, false));
  EXPECT_EQ(number2, -1);
  EXPECT_TRUE(flag2);
  EXPECT_EQ(text2, "db1");
  EXPECT_EQ(empty2, "");
}

TEST(TkRegKey, AnyNonZeroNumberLoadsAsTrueAndTextStopsAtNul) {
  memory_key k;
  ASSERT_EQ(k.key->create(), k_tk_reg_ok);
  k.stored("blob2memo") = {tk_memory_store::value_type::dword, 5, {}};
  k.stored("user") = {tk_memory_store::value_type::string, 0, std::string("root\0junk", 9)};
  bool flag = false;
  std::string text;
  EXPECT_TRUE(k.key->exchange_bool("blob2memo", flag, false));
  EXPECT_TRUE(flag);
  EXPECT_TRUE(k.key->exchange_string("user", text, false));
  EXPECT_EQ(text, "root");
}

TEST(TkRegKey, WrongTypeIsAnInternalError) {
  memory_key k;
  ASSERT_EQ(k.key->create(), k_tk_reg_ok);
  k.stored("format") = {tk_memory_store::value_type::string, 0, "abc"};
  k.stored("host") = {tk_memory_store::value_type::dword, 7, {}};
  std::int32_t number = 0;
  std::string text;
  EXPECT_THROW(k.key->exchange_dword("format", number, false), tk_mail_assertion);
  EXPECT_THROW(k.key->exchange_string("host", text, false), tk_mail_assertion);
}

TEST(TkRegKey, ExchangesOnAKeyThatFailedToOpenAnswerFalse) {
  memory_key k;
  k.store->deny = k_key;
  EXPECT_NE(k.key->create(), k_tk_reg_ok);
  std::int32_t number = 3;
  std::string text = "t";
  EXPECT_FALSE(k.key->exchange_dword("format", number, true));
  EXPECT_FALSE(k.key->exchange_string("host", text, false));
  EXPECT_TRUE(k.store->keys.empty());
  EXPECT_EQ(k.key->close(), k_tk_reg_ok);
  EXPECT_THROW(k.key->set_dword(1, "format"), tk_mail_assertion);
}

}  // namespace
