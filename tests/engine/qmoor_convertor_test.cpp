#include <gtest/gtest.h>

#include "../tk/tk_test_support.h"
#include "engine/qmoor_convertor.h"

namespace {

TEST(QmoorConvertor, AgentStartState) {
  qmoor_convertor conv(-1);
  EXPECT_EQ(conv.format, -1);
  EXPECT_EQ(conv.mode, 0);
  EXPECT_EQ(conv.port, "3306");
  EXPECT_EQ(conv.src, "");
  EXPECT_EQ(conv.dest, "");
  EXPECT_EQ(conv.host, "");
  EXPECT_EQ(conv.user, "");
  EXPECT_EQ(conv.pswd, "");
  EXPECT_EQ(conv.get_table_name(), "");
  EXPECT_TRUE(conv.tables.empty());
  EXPECT_FALSE(conv.tab_def || conv.skip_idx || conv.blob2memo || conv.done);
  EXPECT_EQ(conv.table_count + conv.table_index + conv.record_count + conv.record_index, 0u);
  EXPECT_THROW(qmoor_convertor second(1), tk_mail_assertion);
}

TEST(QmoorConvertor, ModeIsStoredUncheckedAndAnEmptyPortKeepsThePort) {
  qmoor_convertor conv(1);
  conv.set_mode(7);
  EXPECT_EQ(conv.mode, 7);
  conv.set_connection("db.example", "me", "pw", "");
  EXPECT_EQ(conv.port, "3306");
  EXPECT_EQ(conv.host, "db.example");
  conv.set_connection("", "", "", "3307");
  EXPECT_EQ(conv.port, "3307");
  EXPECT_EQ(conv.host, "");
  EXPECT_EQ(conv.pswd, "");
  conv.set_connection("h", "u", "p", "");
  EXPECT_EQ(conv.port, "3307");
}

}  // namespace
