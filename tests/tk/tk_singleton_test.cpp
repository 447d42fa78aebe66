#include <gtest/gtest.h>

#include "tk/tk_exception.h"
#include "tk/tk_singleton.h"

namespace {

struct probe : tk_singleton<probe> {
  probe() = default;
};

TEST(TkSingleton, SecondInstanceAndMissingInstanceAssert) {
  EXPECT_FALSE(probe::exists());
  EXPECT_THROW(probe::instance(), tk_mail_assertion);
  {
    probe p;
    EXPECT_EQ(&probe::instance(), &p);
    EXPECT_THROW(probe second, tk_mail_assertion);
  }
  EXPECT_FALSE(probe::exists());
}

}  // namespace
