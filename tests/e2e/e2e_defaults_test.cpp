// Column defaults and TIME values as the real QMAGENT converts them from the
// test server into both Access formats.
//
// Defaults: a table with a column of every MySQL type, each with a default at
// its type's limits, converted empty; MySQL then inserts a row that gives no
// value (INSERT ... VALUES ()), the Access file gets a row that gives none
// either (added by the project's Jet engine, which applies the DefaultValue
// expressions as Access does), and mdb-reader reads it back. The two rows
// must be the same, by the converter's type mapping.
//
// TIME: durations from -838:59:59 to 838:59:59 stored as the instant
// 1899-12-30 00:00:00 plus the duration: the OLE dates read back by the Jet
// engine against the ones Access's encoding gives, and the rows read back by
// mdb-reader against the instants MariaDB itself computes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e_support.h"
#include "jet/database.h"
#include "readers.h"

namespace {

using jet_test::json;

// Each column with its default: every type at its limits, the texts with
// quotes and escapes, the TIMEs before 1899-12-30 and beyond a day.
const char* const k_default_columns[] = {
    "c_tiny TINYINT DEFAULT -128",
    "c_utiny TINYINT UNSIGNED DEFAULT 255",
    "c_small SMALLINT DEFAULT -32768",
    "c_usmall SMALLINT UNSIGNED DEFAULT 65535",
    "c_medium MEDIUMINT DEFAULT -8388608",
    "c_umedium MEDIUMINT UNSIGNED DEFAULT 16777215",
    "c_int INT DEFAULT -2147483648",
    "c_uint INT UNSIGNED DEFAULT 4000000001",
    "c_uint_max INT UNSIGNED NOT NULL DEFAULT 4294967295",
    "c_big BIGINT DEFAULT -9223372036854775808",
    "c_big_max BIGINT DEFAULT 9223372036854775807",
    "c_big_odd BIGINT DEFAULT 9007199254740993",
    "c_ubig BIGINT UNSIGNED DEFAULT 18446744073709551615",
    "c_bool BOOLEAN DEFAULT TRUE",
    "c_year YEAR DEFAULT 2155",
    "c_float FLOAT DEFAULT -3.40282e38",
    "c_float_small FLOAT DEFAULT 1.17549e-38",
    "c_double DOUBLE DEFAULT 1.7976931348623157e308",
    "c_double_tenth DOUBLE DEFAULT 0.1",
    "c_double_tiny DOUBLE DEFAULT -2.2250738585072014e-308",
    "c_dec DECIMAL(10,2) DEFAULT -99999999.99",
    "c_dec28 DECIMAL(28,10) DEFAULT 999999999999999999.9999999999",
    "c_dec20 DECIMAL(20,0) UNSIGNED DEFAULT 12345678901234567891",
    "c_dec65 DECIMAL(65,30) DEFAULT "
    "-12345678901234567890123456789012345.123456789012345678901234567891",
    "c_bit1 BIT(1) DEFAULT b'1'",
    "c_bit12 BIT(12) DEFAULT b'101010101010'",
    "c_date DATE DEFAULT '1000-01-01'",
    "c_datetime DATETIME NOT NULL DEFAULT '9999-12-31 23:59:59'",
    "c_datetime6 DATETIME(6) DEFAULT '2001-02-03 04:05:06.789012'",
    "c_before DATETIME DEFAULT '1899-12-29 06:00:00'",
    "c_ts TIMESTAMP NULL DEFAULT '2038-01-19 03:14:07'",
    "c_time TIME DEFAULT '10:11:12'",
    "c_time_neg TIME DEFAULT '-01:30:00'",
    "c_time_long TIME DEFAULT '25:00:00'",
    "c_time_min TIME DEFAULT '-838:59:59'",
    "c_time_max TIME NOT NULL DEFAULT '838:59:59'",
    "c_time_frac TIME(3) DEFAULT '-00:00:01.250'",
    "c_char CHAR(5) DEFAULT 'abc'",
    "c_quotes VARCHAR(40) DEFAULT 'it''s \"quoted\"'",
    "c_null_text VARCHAR(5) DEFAULT 'NULL'",
    "c_empty VARCHAR(5) DEFAULT ''",
    "c_empty_required VARCHAR(5) NOT NULL DEFAULT ''",
    "c_none VARCHAR(5)",
    "c_null INT DEFAULT NULL",
    "c_text TEXT DEFAULT 'long default'",
    "c_text_escapes TEXT DEFAULT 'a\\\\b\\nc''d\"e'",
    "c_enum ENUM('small','large') DEFAULT 'large'",
    "c_set SET('a','b','c') DEFAULT 'a,c'",
    "c_json JSON DEFAULT '{\"k\": [1, null]}'",
};

// The DefaultValue expressions of the columns the rows cannot check: the
// moment of insertion, and what Access cannot be given (an expression the
// server computes, bytes) has none.
struct expression_case {
  const char* column;
  const char* definition;
  const char* expression;  // "" for none
};
const expression_case k_expression_cases[] = {
    {"x_now", "x_now TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP", "Now()"},
    {"x_now3", "x_now3 DATETIME(3) DEFAULT CURRENT_TIMESTAMP(3)", "Now()"},
    {"x_today", "x_today DATE DEFAULT (CURDATE())", "Date()"},
    {"x_sum", "x_sum INT DEFAULT (1 + 1)", ""},
    {"x_bytes", "x_bytes VARBINARY(4) DEFAULT 'ab'", ""},
    {"x_uint", "x_uint INT UNSIGNED DEFAULT 4000000001", "4000000001"},
    {"x_time", "x_time TIME DEFAULT '-01:30:00'", "#1899-12-29 22:30:00#"},
    {"x_text", "x_text TEXT DEFAULT 'long default'", "\"long default\""},
};

class Defaults : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    server_ = e2e::server();
    if (!server_ || !jet_test::tools_dir())
      GTEST_SKIP() << "needs the test server and the readers (scripts/test)";
    e2e::load_fixtures(*server_);
  }
  bool jet3() const { return GetParam() == 0; }
  // A database of the test's own, one per format (the formats may run at
  // the same time).
  std::string database(const std::string& stem) const { return stem + (jet3() ? "_97" : "_2000"); }
  e2e::agent_result convert(const std::string& db, const std::string& file) {
    return e2e::run_agent(
        {"--src=" + db, "--dest=" + file, "--acc_ver=" + std::to_string(GetParam())});
  }

  std::optional<sql_test::server_settings> server_;
  jet_test::scratch_dir dir_;
};

TEST_P(Defaults, EveryDefaultInsertsWhatMySQLInserts) {
  const std::string db = database("qm_defaults");
  sql_test::admin_connection admin(*server_);
  std::string columns;
  for (const char* c : k_default_columns)
    columns += std::string(columns.empty() ? "" : ", ") + c;
  admin.exec("DROP DATABASE IF EXISTS " + db + "; CREATE DATABASE " + db +
             " CHARACTER SET utf8mb4; SET SESSION sql_mode = ''; CREATE TABLE " + db + ".d (" +
             columns + ")");
  const std::string file = dir_.file("defaults.mdb").string();
  e2e::agent_result r = convert(db, file);
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  // MySQL's row, and Access's.
  admin.exec("INSERT INTO " + db + ".d VALUES ()");
  {
    jet::engine engine(jet3() ? jet::file_format::jet3 : jet::file_format::jet4);
    auto database = engine.open_database(file);
    auto rs = database->open_recordset("d", jet::db_open_dynaset, jet::db_append_only);
    rs->add_new();
    rs->update();
    rs->close();
    database->close();
  }
  const std::vector<e2e::table> tables = e2e::mysql_tables(admin.handle(), db, jet3());
  ASSERT_EQ(tables.size(), 1u);
  const auto want = e2e::expected_rows(admin.handle(), db, tables[0], jet3());
  const auto got = e2e::access_rows(
      jet_test::mdb_reader_table(jet_test::mdb_reader_dump(file), "d"), tables[0].columns);
  ASSERT_EQ(want.size(), 1u);
  ASSERT_EQ(got.size(), 1u);
  ASSERT_EQ(got[0].size(), want[0].size());
  for (std::size_t i = 0; i < want[0].size(); ++i)
    EXPECT_EQ(got[0][i], want[0][i]) << tables[0].columns[i].name;
  admin.exec("DROP DATABASE " + db);
}

TEST_P(Defaults, ExpressionsAndBytes) {
  const std::string db = database("qm_default_expressions");
  sql_test::admin_connection admin(*server_);
  std::string columns;
  for (const expression_case& c : k_expression_cases)
    columns += std::string(columns.empty() ? "" : ", ") + c.definition;
  admin.exec("DROP DATABASE IF EXISTS " + db + "; CREATE DATABASE " + db + "; CREATE TABLE " + db +
             ".x (" + columns + ")");
  const std::string file = dir_.file("expressions.mdb").string();
  e2e::agent_result r = convert(db, file);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  jet_test::prop_map props = jet_test::mdb_prop(file, "x");
  for (const expression_case& c : k_expression_cases) {
    SCOPED_TRACE(c.column);
    const auto& field = props[c.column];
    const auto found = field.find("DefaultValue");
    EXPECT_EQ(found == field.end() ? std::string() : found->second, c.expression);
  }
  admin.exec("DROP DATABASE " + db);
}

INSTANTIATE_TEST_SUITE_P(Formats, Defaults, testing::Values(0, 1), [](const auto& info) {
  return std::string(info.param == 0 ? "Access97" : "Access2000");
});

// A TIME and the OLE date of 1899-12-30 plus it: before that day the time of
// day counts forward from the negative day number's midnight, and is
// subtracted (-01:30:00 is 1899-12-29 22:30:00, the day -1 less 0.9375).
struct time_case {
  const char* time;
  double ole_date;
};
const time_case k_times[] = {
    {"00:00:00", 0.0},
    {"10:11:12", (10 * 3600 + 11 * 60 + 12) / 86400.0},
    {"25:00:00", 1 + 1 / 24.0},
    {"838:59:59", 34 + (22 * 3600 + 59 * 60 + 59) / 86400.0},
    {"-00:00:01", -1 - 86399 / 86400.0},
    {"-01:30:00", -1.9375},
    {"-24:00:00", -1.0},
    {"-25:00:00", -2 - 23 / 24.0},
    {"-838:59:59", -35 - 3601 / 86400.0},
    {"23:59:59.999", 86399.999 / 86400.0},
    {"-00:00:00.500", -1 - 86399.5 / 86400.0},
    {"100:00:00.250", 4 + (4 * 3600 + 0.25) / 86400.0},
};

TEST_P(Defaults, TimesAreInstantsFromDayZero) {
  const std::string db = database("qm_times");
  sql_test::admin_connection admin(*server_);
  std::string rows;
  for (std::size_t i = 0; i < std::size(k_times); ++i)
    rows += std::string(rows.empty() ? "" : ", ") + "(" + std::to_string(i) + ", '" +
            k_times[i].time + "')";
  admin.exec("DROP DATABASE IF EXISTS " + db + "; CREATE DATABASE " + db + "; CREATE TABLE " + db +
             ".t (id INT NOT NULL PRIMARY KEY, t TIME(3)); INSERT INTO " + db + ".t VALUES " +
             rows);
  const std::string file = dir_.file("times.mdb").string();
  e2e::agent_result r = convert(db, file);
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  // The OLE dates stored.
  {
    jet::engine engine(jet3() ? jet::file_format::jet3 : jet::file_format::jet4);
    auto database = engine.open_database(file, false, true);
    auto rs = database->open_recordset("t");
    std::size_t n = 0;
    for (; !rs->eof(); rs->move_next(), ++n) {
      const auto id = static_cast<std::size_t>(rs->collect("id").get().as_int());
      ASSERT_LT(id, std::size(k_times));
      SCOPED_TRACE(k_times[id].time);
      const jet::owned_value v = rs->collect("t");
      ASSERT_EQ(v.kind(), jet::value_kind::date);
      EXPECT_NEAR(v.get().as_double(), k_times[id].ole_date, 1e-9);  // 0.1 ms
    }
    EXPECT_EQ(n, std::size(k_times));
  }
  // The rows as mdb-reader reads them, against the instants MariaDB adds up.
  const std::vector<e2e::table> tables = e2e::mysql_tables(admin.handle(), db, jet3());
  ASSERT_EQ(tables.size(), 1u);
  const auto want = e2e::expected_rows(admin.handle(), db, tables[0], jet3());
  const auto got = e2e::access_rows(
      jet_test::mdb_reader_table(jet_test::mdb_reader_dump(file), "t"), tables[0].columns);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i)
    EXPECT_TRUE(got[i] == want[i]) << "row " << i << "\n  Access: " << e2e::describe(got[i])
                                   << "\n  MySQL:  " << e2e::describe(want[i]);
  admin.exec("DROP DATABASE " + db);
}

}  // namespace
