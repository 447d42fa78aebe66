#include <gtest/gtest.h>

#include "tk/tk_error_converter.h"
#include "tk/tk_exception.h"

namespace {

TEST(TkErrorConverter, FirstTextOfACodeWinsAndMissingCodesAreEmpty) {
  const tk_error_row first[] = {{1, "one"}, {2, "two"}, {1, "one again"}};
  const tk_error_row later[] = {{2, "two later"}, {3, "three"}};
  tk_error_converter map(3, first);
  EXPECT_EQ(map.convert(1), "one");
  EXPECT_EQ(map.convert(4), "");
  map.load_map(2, later);
  EXPECT_EQ(map.convert(2), "two");
  EXPECT_EQ(map.convert(3), "three");
}

TEST(TkErrorConverter, EmptyTableAndNullRows) {
  const tk_error_row rows[] = {{1, "one"}};
  tk_error_converter empty(0, rows);
  EXPECT_EQ(empty.convert(1), "");
  EXPECT_THROW(tk_error_converter(0, nullptr), tk_mail_assertion);
  EXPECT_THROW(empty.load_map(1, nullptr), tk_mail_assertion);
}

}  // namespace
