#include "ole/ole_bstr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OleBstr, EmptyTextIsNotNull) {
  EXPECT_TRUE(ole_bstr().is_null());
  EXPECT_TRUE(ole_bstr(static_cast<const char*>(nullptr)).is_null());
  ole_bstr empty("");
  EXPECT_FALSE(empty.is_null());
  EXPECT_EQ(empty.text(), "");
  ole_bstr name(std::string("Straße"));
  EXPECT_EQ(name.text(), "Straße");
  ole_bstr out;
  out.out() = "returned";
  EXPECT_FALSE(out.is_null());
  EXPECT_EQ(out.text(), "returned");
}

}  // namespace
