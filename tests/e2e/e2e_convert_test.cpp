// Whole databases converted by the real QMAGENT into both Access formats and
// read back by mdbtools and mdb-reader: every table, column type, index and
// value compared with what MySQL holds, by the converter's type mapping. The
// project's own databases (every type at its limits, the demo's shop) always
// run; the sakila sample too when the shared folder beside the project has it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "e2e_support.h"
#include "readers.h"

namespace {

using jet_test::json;

struct conversion {
  std::string database;
  int acc_ver;  // 0 Access 95/97, 1 Access 2000
};

class WholeDatabase : public testing::TestWithParam<conversion> {};

TEST_P(WholeDatabase, EveryTableColumnIndexAndValueMatchesMySQL) {
  auto server = e2e::server();
  if (!server || !jet_test::tools_dir())
    GTEST_SKIP() << "needs the test server and the readers (scripts/test)";
  const conversion c = GetParam();
  if (c.database == "sakila" && !e2e::sakila_available())
    GTEST_SKIP() << "the sakila sample is not there (QM_SHARED_DIR/fixtures/mysql/sakila)";
  e2e::load_fixtures(*server);
  const bool jet3 = c.acc_ver == 0;
  jet_test::scratch_dir dir;
  const std::string file = dir.file(c.database + ".mdb").string();

  e2e::agent_result r = e2e::run_agent(
      {"--src=" + c.database, "--dest=" + file, "--acc_ver=" + std::to_string(c.acc_ver)});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");

  sql_test::admin_connection admin(*server);
  const std::vector<e2e::table> tables = e2e::mysql_tables(admin.handle(), c.database, jet3);
  ASSERT_FALSE(tables.empty());

  // The console: the database line, then a line per table. Every table
  // arrives, its name converted to code page 1252 in an Access 95/97 file.
  std::string expected_first =
      "Converting database " + c.database + "(" + std::to_string(tables.size()) + " tables)\n";
  EXPECT_EQ(r.out.substr(0, expected_first.size()), expected_first);
  std::vector<std::string> expected_names;
  for (const auto& t : tables) {
    expected_names.push_back(t.access);
    EXPECT_NE(r.out.find("Converting table " + t.name + "("), std::string::npos) << t.name;
  }
  EXPECT_EQ(jet_test::mdb_ver(file), jet3 ? "JET3" : "JET4");
  EXPECT_EQ(jet_test::mdb_tables(file), expected_names);

  const json dump = jet_test::mdb_reader_dump(file);
  for (const auto& t : tables) {
    SCOPED_TRACE(t.name);
    const json& got = jet_test::mdb_reader_table(dump, t.access);
    // Columns: names and Access types.
    std::vector<std::string> want_columns, got_columns;
    for (const auto& col : t.columns)
      want_columns.push_back(col.name + ":" + col.access_type);
    for (const json& col : got["columns"].items)
      got_columns.push_back(col["name"].text + ":" + col["type"].text);
    EXPECT_EQ(got_columns, want_columns);
    // Values, row by row (in a canonical order).
    const auto want_rows = e2e::expected_rows(admin.handle(), c.database, t, jet3);
    const auto got_rows = e2e::access_rows(got, t.columns);
    ASSERT_EQ(got_rows.size(), want_rows.size());
    for (std::size_t i = 0; i < want_rows.size(); ++i)
      EXPECT_TRUE(got_rows[i] == want_rows[i])
          << "row " << i << "\n  Access: " << e2e::describe(got_rows[i])
          << "\n  MySQL:  " << e2e::describe(want_rows[i]);
    // Indexes.
    EXPECT_EQ(e2e::access_index_lines(file, t.access), e2e::expected_index_lines(t));
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WholeDatabase,
                         testing::Values(conversion{"qm_types", 0}, conversion{"qm_types", 1},
                                         conversion{"shop", 0}, conversion{"shop", 1},
                                         conversion{"qm_scripts", 0}, conversion{"qm_scripts", 1},
                                         conversion{"sakila", 0}, conversion{"sakila", 1}),
                         [](const auto& info) {
                           return info.param.database +
                                  (info.param.acc_ver == 0 ? "_Access97" : "_Access2000");
                         });

}  // namespace
