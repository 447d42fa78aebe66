// The Access driver end to end on real files: tables created from source
// schemas and index lists, records written with the driver's conversions, the
// file committed, then read back by mdbtools and mdb-reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dao/dao_database.h"
#include "dao/dao_engine.h"
#include "dao/dao_exception.h"
#include "dao/dao_recordset.h"
#include "jet/database.h"
#include "jet/text.h"
#include "ole/ole_exception.h"
#include "readers.h"
#include "tk/tk_exception.h"
#include "udb/udb_record.h"

namespace {

namespace fs = std::filesystem;
using jet_test::json;

bool readers_available() {
  return jet_test::tools_dir().has_value();
}

// One source record from values in column order.
udb_record make_record(std::initializer_list<ole_variant> values) {
  udb_record r;
  for (const ole_variant& v : values)
    r.emplace<udb_field>("", 0, v);
  return r;
}

udb_schema shop_schema() {
  udb_schema s;
  s.append(t_ftd(11, "id", VT_I4, true, true));
  s.append(t_ftd(40, "name", VT_BSTR, true, false, ole_variant("anon")));
  s.append(t_ftd(65535, "notes", VT_BSTR));
  s.append(t_ftd(19, "price", VT_CY, false, false, ole_variant::from_string("9.5", VT_CY)));
  s.append(t_ftd(12, "ratio", VT_DECIMAL));
  s.append(t_ftd(20, "big", VT_I8, false, false, ole_variant(5ll)));
  s.append(t_ftd(20, "ubig", VT_UI8));
  s.append(t_ftd(4, "tiny", VT_I1));
  s.append(t_ftd(5, "usmall", VT_UI2));
  s.append(t_ftd(10, "uint", VT_UI4));
  s.append(t_ftd(3, "byte", VT_UI1));
  s.append(t_ftd(1, "flag", VT_BOOL));
  s.append(
      t_ftd(19, "born", VT_DATE, false, false, ole_variant::from_string("2001-02-03", VT_DATE)));
  s.append(t_ftd(0, "pic", VT_BLOB));
  s.append(t_ftd(11, "odd.name", VT_I4));
  s.append(t_ftd(12, "real", VT_R4));
  s.append(t_ftd(22, "dbl", VT_R8));
  s.append(t_ftd(6, "short", VT_I2));
  return s;
}

udb_indexes shop_indexes() {
  udb_indexes x;
  x.append({"PRIMARY", true, true, {"id"}});
  x.append({"by_name", true, false, {"name"}});
  x.append({"by_notes", false, false, {"notes"}});  // a Memo field: not indexed
  x.append({"by.odd", false, false, {"odd.name", "tiny"}});
  return x;
}

class DaoDriver : public testing::TestWithParam<int> {
 protected:
  bool jet3() const { return GetParam() == dao_engine::k_access_97; }
  std::string dest(const std::string& name) const { return dir_.file(name).string(); }

  jet_test::scratch_dir dir_;
};

TEST_P(DaoDriver, WritesWhatTheReadersRead) {
  if (!readers_available())
    GTEST_SKIP() << "QM_TOOLS_DIR is not set: the readers cannot run";
  const std::string path = dest("shop.mdb");
  std::vector<unsigned char> picture{0x89, 'P', 'N', 'G', 0, 1, 2};
  {
    dao_engine engine;
    engine.set_version(GetParam());
    auto db = engine.create_db(path);
    auto rs = db->create_table("items", shop_schema(), shop_indexes());
    EXPECT_EQ(db->table_names(), std::vector<std::string>{"items"});
    // The definition as Access holds it.
    ASSERT_EQ(rs->schema().size(), 18u);
    EXPECT_EQ(rs->schema()[14].name, "odd_name");
    EXPECT_EQ(rs->schema()[5].vartype, VT_R8);
    EXPECT_EQ(rs->schema()[2].vartype, VT_BSTR);
    EXPECT_TRUE(rs->schema()[0].auto_increment);
    EXPECT_TRUE(rs->schema()[1].not_null);
    EXPECT_EQ(rs->indexes().size(), 3u);

    rs->append_record(make_record(
        {ole_variant(1), ole_variant("Wälder café"), ole_variant(std::string(3000, 'n')),
         ole_variant::from_string("12.3456", VT_CY), ole_variant::from_string("3.25", VT_DECIMAL),
         ole_variant(-9007199254740993ll),
         ole_variant(std::numeric_limits<unsigned long long>::max()),
         ole_variant(static_cast<signed char>(-128)),
         ole_variant(static_cast<unsigned short>(65535)), ole_variant(4294967295u),
         ole_variant(static_cast<unsigned char>(255)), ole_variant(true),
         ole_variant::from_string("2024-02-29 13:45:30", VT_DATE), ole_variant(picture),
         ole_variant(7), ole_variant(1.5f), ole_variant(1.0 / 3), ole_variant(short{-2})}));
    // NULL into NOT NULL text: the empty text; zero dates: day 0 of Access.
    rs->append_record(make_record(
        {ole_variant(2), ole_variant::null(), ole_variant::null(), ole_variant::null(),
         ole_variant::null(), ole_variant::null(), ole_variant::null(), ole_variant::null(),
         ole_variant::null(), ole_variant::null(), ole_variant::null(), ole_variant::null(),
         ole_variant::from_string("0000-00-00 12:00:00", VT_DATE), ole_variant::null(),
         ole_variant::null(), ole_variant::null(), ole_variant::null(), ole_variant::null()}));
    // A duplicate key is refused with Jet's number; the record is not stored.
    try {
      rs->append_record(make_record(
          {ole_variant(3), ole_variant("Wälder café"), ole_variant::null(), ole_variant::null(),
           ole_variant::null(), ole_variant::null(), ole_variant::null(), ole_variant::null(),
           ole_variant::null(), ole_variant::null(), ole_variant::null(), ole_variant::null(),
           ole_variant::null(), ole_variant::null(), ole_variant::null(), ole_variant::null(),
           ole_variant::null(), ole_variant::null()}));
      ADD_FAILURE() << "duplicate key accepted";
    } catch (const dao_exception& e) {
      EXPECT_EQ(e.code, 0x10BCE);
      EXPECT_EQ(e.level, tk_severity::reported);
    }
    rs.reset();
    // Read back through the driver: the text form turns day 0 of Access
    // dates back into MySQL's zero date.
    auto reader = db->get_table("items", udb_mode_read_only);
    std::vector<std::string> read;
    for (reader->move_first(); !reader->is_eof(); reader->move_next()) {
      const udb_record& rec = *reader->get_record();
      read.push_back(rec[0].to_string() + "|" + rec[1].to_string() + "|" + rec[5].to_string() +
                     "|" + rec[12].to_string());
    }
    // BIGINT: rounded to a Double in Access 95/97, exact in a Decimal field
    // in Access 2000.
    const std::string big = jet3() ? "-9.007199254740992e+015" : "-9007199254740993";
    EXPECT_EQ(read, (std::vector<std::string>{"1|Wälder café|" + big + "|2024-02-29 13:45:30",
                                              "2|||0000-00-00 12:00:00"}));
    reader.reset();
    EXPECT_FALSE(fs::exists(path));  // nothing at the destination before the commit
    static_cast<dao_database&>(*db).commit();
  }
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(jet_test::mdb_ver(path), jet3() ? "JET3" : "JET4");
  EXPECT_EQ(jet_test::mdb_tables(path), std::vector<std::string>{"items"});

  const json dump = jet_test::mdb_reader_dump(path);
  const json& t = jet_test::mdb_reader_table(dump, "items");
  std::vector<std::string> types;
  for (const json& c : t["columns"].items)
    types.push_back(c["name"].text + ":" + c["type"].text);
  const std::string int64_type = jet3() ? "double" : "numeric";
  EXPECT_EQ(types, (std::vector<std::string>{
                       "id:long", "name:text", "notes:memo", "price:currency", "ratio:double",
                       "big:" + int64_type, "ubig:" + int64_type, "tiny:integer", "usmall:long",
                       "uint:double", "byte:byte", "flag:boolean", "born:datetime", "pic:ole",
                       "odd_name:long", "real:float", "dbl:double", "short:integer"}));
  ASSERT_EQ(t["rows"].size(), 2u);
  const std::string int64_values = jet3() ? "-9007199254740992,18446744073709552000"
                                          : "\"-9007199254740993\",\"18446744073709551615\"";
  EXPECT_EQ(t["rows"][0].dump(),
            json::parse("[1,\"Wälder café\",\"" + std::string(3000, 'n') + "\",\"12.3456\",3.25," +
                        int64_values +
                        ",-128,65535,"
                        "4294967295,255,true,\"2024-02-29T13:45:30.000Z\",\"89504e4700010"
                        "2\",7,1.5,0.3333333333333333,-2]")
                .dump());
  EXPECT_EQ(t["rows"][1].dump(),
            json::parse("[2,\"\",null,null,null,null,null,null,null,null,null,false,"
                        "\"1899-12-30T12:00:00.000Z\",null,null,null,null,null]")
                .dump());

  // Indexes: the Memo index is left out, names and fields are repaired.
  const std::string schema = jet_test::run({"mdb-schema", path, "mysql"}).out;
  for (const char* line : {"ALTER TABLE `items` ADD UNIQUE INDEX `by_name` (`name`);",
                           "ALTER TABLE `items` ADD INDEX `by_odd` (`odd_name`, `tiny`);",
                           "ALTER TABLE `items` ADD PRIMARY KEY (`id`);"})
    EXPECT_NE(schema.find(line), std::string::npos) << line << "\n" << schema;
  EXPECT_EQ(schema.find("by_notes"), std::string::npos) << schema;
  // Defaults as Access keeps them (mdb-prop shows the properties).
  auto props = jet_test::mdb_prop(path, "items");
  EXPECT_EQ(props["name"]["DefaultValue"], "\"anon\"");
  EXPECT_EQ(props["price"]["DefaultValue"], "9.5");
  EXPECT_EQ(props["big"]["DefaultValue"], "5");
  EXPECT_EQ(props["born"]["DefaultValue"], "#2001-02-03#");
  EXPECT_EQ(props["name"]["Required"], "yes");
}

// Values the record cannot hold are stored empty and reported, naming the
// column; the rest of the record is stored. Text an Access 95/97 database
// cannot hold as it is is stored converted, and reported.
TEST_P(DaoDriver, ReportsValuesStoredEmpty) {
  const std::string path = dest("empty.mdb");
  const std::string greek = "\xce\x95\xce\xbb\xce\xbb\xce\xac\xce\xb4\xce\xb1";  // Greek
  const std::string wide(255, 'w');
  {
    dao_engine engine;
    engine.set_version(GetParam());
    auto db = engine.create_db(path);
    udb_schema s;
    s.append(t_ftd(11, "id", VT_I4));
    s.append(t_ftd(40, "title", VT_BSTR));
    s.append(t_ftd(19, "day", VT_DATE));
    for (int i = 0; i < 20; ++i)
      s.append(t_ftd(255, "c" + std::to_string(i), VT_BSTR));
    auto rs = db->create_table("t", s, {});

    auto record = [&](int id, const std::string& title, const char* day, bool wide_columns) {
      udb_record r;
      r.emplace<udb_field>("id", 11, ole_variant(id));
      r.emplace<udb_field>("title", 40, ole_variant(title));
      r.emplace<udb_field>("day", 19, ole_variant::from_string(day, VT_DATE));
      for (int i = 0; i < 20; ++i)
        r.emplace<udb_field>("c", 255, wide_columns ? ole_variant(wide) : ole_variant::null());
      return r;
    };
    struct Case {
      udb_record rec;
      std::string report;  // empty: stored without a report
    };
    std::vector<Case> cases;
    cases.push_back({record(1, "plain", "2020-01-01", false), ""});
    cases.push_back(
        {record(2, greek, "2020-01-01", false),
         jet3() ? "Text changed in field 'title': an Access 95/97 database holds text in code page "
                  "1252, and characters it lacks were replaced as Windows replaces them"
                : ""});
    cases.push_back({record(3, "bad day", "2005-00-10", false),
                     "Field 'day' was stored empty: '2005-00-10' is not a date Access can hold."});
    cases.push_back({record(4, "wide", "2020-01-01", true), "Record is too large: fields 'c"});
    for (Case& c : cases) {
      SCOPED_TRACE(c.rec[0].to_string());
      try {
        rs->append_record(c.rec);
        EXPECT_EQ(c.report, "");
      } catch (const dao_exception& e) {
        EXPECT_EQ(e.level, tk_severity::reported);
        EXPECT_NE(c.report, "");
        EXPECT_EQ(e.message.rfind(c.report, 0), 0u) << e.message;
      }
    }
    // A record with a field too few is refused before anything is stored.
    udb_record short_record = record(5, "short", "2020-01-01", false);
    udb_record fewer;
    for (std::size_t i = 0; i + 1 < short_record.size(); ++i)
      fewer.emplace<udb_field>("", 0, short_record[i].value());
    try {
      rs->append_record(fewer);
      ADD_FAILURE();
    } catch (const dao_exception&) {
      ADD_FAILURE() << "a structure error is not an engine error";
    } catch (const tk_exception& e) {
      EXPECT_EQ(e.level, tk_severity::reported);
      EXPECT_EQ(e.message,
                "The structures of data source does not conform to the destination table.");
    }
    rs.reset();
    static_cast<dao_database&>(*db).commit();
  }
  auto rows = jet::read_table_rows(path, "t");
  ASSERT_EQ(rows.size(), 4u);
  // Access 95/97: the Greek letters become what Windows converts them to.
  std::string greek_stored = greek;
  if (jet3()) {
    std::string cp;
    jet::utf8_to_cp1252(greek, cp);
    jet::cp1252_to_utf8(cp, greek_stored);
    EXPECT_NE(greek_stored, greek);
  }
  EXPECT_EQ(rows[1][1].get().as_bytes(), greek_stored);
  EXPECT_TRUE(rows[2][2].is_null());
  EXPECT_EQ(rows[2][1].get().as_bytes(), "bad day");
  // The wide record keeps its first columns and loses the ones that did not fit.
  EXPECT_EQ(rows[3][3].get().as_bytes(), wide);
  EXPECT_TRUE(rows[3].back().is_null());
}

// Text of any script in a unique index: Access 2000 keys it and keeps the
// index (a duplicate is refused); Access 95/97 stores and keys it as Windows
// converts it, names the field in the report of the first records so changed
// and counts the others in one report at the end of the table.
TEST_P(DaoDriver, TextOfAnyScriptInAUniqueIndex) {
  const std::string path = dest("keys.mdb");
  const std::size_t named = dao_recordset::k_named_replaced;
  {
    dao_engine engine;
    engine.set_version(GetParam());
    auto db = engine.create_db(path);
    udb_schema s;
    s.append(t_ftd(11, "id", VT_I4, true));
    s.append(t_ftd(40, "name", VT_BSTR));
    s.append(t_ftd(40, "city", VT_BSTR));
    udb_indexes x;
    x.append({"PRIMARY", true, true, {"id"}});
    x.append({"by_name", true, false, {"name"}});
    auto rs = db->create_table("people", s, x);
    auto record = [](int id, const std::string& name, const std::string& city) {
      udb_record r;
      r.emplace<udb_field>("id", 11, ole_variant(id));
      r.emplace<udb_field>("name", 40, ole_variant(name));
      r.emplace<udb_field>("city", 40, ole_variant(city));
      return r;
    };
    std::size_t reports = 0;
    const std::string baku = "Bak\xc4\xb1";  // with a dotless i
    for (int id = 1; id <= static_cast<int>(named) + 3; ++id) {
      try {
        rs->append_record(record(id, "Name " + std::to_string(id), baku));
        EXPECT_TRUE(!jet3() || static_cast<std::size_t>(id) > named) << id;
      } catch (const dao_exception& e) {
        ++reports;
        EXPECT_TRUE(jet3() && static_cast<std::size_t>(id) <= named) << e.message;
        EXPECT_EQ(e.level, tk_severity::reported);
        EXPECT_NE(e.message.find("field 'city'"), std::string::npos) << e.message;
      }
    }
    EXPECT_EQ(reports, jet3() ? named : 0u);
    try {
      rs->end_of_records();
      EXPECT_FALSE(jet3());
    } catch (const dao_exception& e) {
      EXPECT_TRUE(jet3());
      EXPECT_EQ(e.message.rfind("3 more records had text changed (8 in all), in field 'city'", 0),
                0u)
          << e.message;
    }
    // Cyrillic keys: Access 2000 refuses the second one as a duplicate;
    // Access 95/97 stores "??????", and refuses the next name that
    // converts to the same.
    const std::string kirill = "\xd0\x9a\xd0\xb8\xd1\x80\xd0\xb8\xd0\xbb\xd0\xbb";
    const std::string moskva = "\xd0\x9c\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0";
    rs->append_record(record(20, kirill, "x"));  // beyond the records named: counted
    for (const std::string& again : {kirill, jet3() ? moskva : kirill}) {
      try {
        rs->append_record(record(21, again, "x"));
        ADD_FAILURE() << "a duplicate key was stored";
      } catch (const dao_exception& e) {
        EXPECT_EQ(e.error_number(), 3022) << e.message;
      }
    }
    rs.reset();
    static_cast<dao_database&>(*db).commit();
  }
  auto rows = jet::read_table_rows(path, "people");
  ASSERT_EQ(rows.size(), named + 4);
  EXPECT_EQ(rows[0][2].get().as_bytes(), jet3() ? "Baki" : "Bak\xc4\xb1");
  if (readers_available()) {
    const json dump = jet_test::mdb_reader_dump(path);
    EXPECT_EQ(jet_test::mdb_reader_table(dump, "people")["rowCount"].text,
              std::to_string(named + 4));
  }
}

// What Access cannot hold as it came is reported, naming the table's index or
// field: indexes left out (each by name, with the reason), MySQL zero dates
// and rounded 64-bit integers once per column with their count. 64-bit
// integers are exact in Access 2000 (a Decimal field); in Access 95/97 a key
// that rounding makes equal to another one leaves its record out with a
// report saying so.
TEST_P(DaoDriver, ReportsLossesByIndexAndOncePerColumn) {
  const std::string path = dest("losses.mdb");
  udb_schema s;
  s.append(t_ftd(20, "id", VT_I8, true));
  s.append(t_ftd(20, "n", VT_UI8));
  s.append(t_ftd(0, "memo", VT_BSTR));
  s.append(t_ftd(0, "pic", VT_BLOB));
  s.append(t_ftd(19, "day", VT_DATE));
  // A MySQL TIME: a time of day, on Access's day zero without a report.
  s.append(t_ftd(10, "at", VT_DATE, false, false, {}, udb_hint_time));
  for (int i = 0; i < 11; ++i)
    s.append(t_ftd(11, "c" + std::to_string(i), VT_I4));
  udb_indexes x;
  x.append({"PRIMARY", true, true, {"id"}});
  x.append({"by_memo", false, false, {"memo"}});
  x.append({"by_pic", false, false, {"pic", "n"}});
  std::vector<std::string> wide;
  for (int i = 0; i < 11; ++i)
    wide.push_back("c" + std::to_string(i));
  x.append({"wide", false, false, wide});
  for (int i = 0; i < 31; ++i)
    x.append({"k" + std::to_string(i), false, false, {"c" + std::to_string(i % 11)}});
  x.append({"one_too_many", false, false, {"n"}});

  constexpr std::int64_t two53 = 9007199254740992;
  struct Row {
    std::int64_t id;
    std::uint64_t n;
    const char* day;
    bool left_out_in_jet3;  // its key collides once rounded
  };
  const Row rows[] = {
      {two53, 1, "0000-00-00 00:00:00", false},
      {two53 + 1, 18446744073709551615u, "2020-01-01", true},
      {std::numeric_limits<std::int64_t>::min(), two53 + 3, "0000-00-00 00:00:00", false},
      {std::numeric_limits<std::int64_t>::max(), 0, "0000-00-00 10:00:00", false},
      {-two53 - 1, 7, "2020-01-02", false},  // stored as -2^53 in Access 95/97
      {-two53, 8, "2020-01-03", true},       // exact, equal to the one before
  };
  std::vector<std::string> reports;
  {
    dao_engine engine;
    engine.set_version(GetParam());
    auto db = engine.create_db(path);
    auto rs = db->create_table("t", s, x);
    rs->set_source_schema(s);
    EXPECT_EQ(rs->indexes().size(), 32u);
    for (const Row& r : rows) {
      udb_record rec;
      rec.emplace<udb_field>("id", 20, ole_variant(static_cast<long long>(r.id)));
      rec.emplace<udb_field>("n", 20, ole_variant(static_cast<unsigned long long>(r.n)));
      rec.emplace<udb_field>("memo", 0, ole_variant::null());
      rec.emplace<udb_field>("pic", 0, ole_variant::null());
      rec.emplace<udb_field>("day", 19, ole_variant::from_string(r.day, VT_DATE));
      rec.emplace<udb_field>("at", 10, ole_variant::from_string("0000-00-00 10:11:12", VT_DATE));
      for (int i = 0; i < 11; ++i)
        rec.emplace<udb_field>("c", 11, ole_variant(i));
      SCOPED_TRACE(r.id);
      try {
        rs->append_record(rec);
        EXPECT_FALSE(jet3() && r.left_out_in_jet3);
      } catch (const dao_exception& e) {
        EXPECT_TRUE(jet3() && r.left_out_in_jet3) << e.message;
        EXPECT_EQ(e.level, tk_severity::reported);
        EXPECT_EQ(e.message,
                  "The record was left out: a unique index already holds its key once "
                  "the 64-bit integers of field 'id' (here " +
                      std::to_string(r.id) +
                      ") are rounded to a Double (an Access 95/97 database has no "
                      "exact type for 64-bit integers).");
      }
    }
    reports = rs->take_reports();
    EXPECT_TRUE(rs->take_reports().empty());  // handed over once
    rs.reset();
    static_cast<dao_database&>(*db).commit();
  }
  std::vector<std::string> expected{
      "Index 'by_memo' was left out: its field 'memo' is a Memo or binary field, which Access "
      "cannot index.",
      "Index 'by_pic' was left out: its field 'pic' is a Memo or binary field, which Access "
      "cannot index.",
      "Index 'wide' was left out: it has 11 fields, and an Access index holds at most 10.",
      "Index 'one_too_many' was left out: an Access table holds at most 32 indexes."};
  if (jet3()) {
    expected.push_back(
        "Field 'id': 3 values beyond 2^53 rounded to the nearest Double: an Access 95/97 database "
        "has no exact type for 64-bit integers.");
    expected.push_back(
        "Field 'n': 2 values beyond 2^53 rounded to the nearest Double: an Access 95/97 database "
        "has no exact type for 64-bit integers.");
  }
  expected.push_back(
      "Field 'day': 3 values with MySQL's zero date (0000-00-00), which Access cannot hold, "
      "stored as Access's day zero (1899-12-30) with the time of day.");
  EXPECT_EQ(reports, expected);

  // Every record is there, every digit of it in Access 2000.
  dao_engine engine;
  engine.set_version(GetParam());
  auto db = engine.open_db(path, udb_mode_read_only, "");
  auto table = db->get_table("t", udb_mode_read_only);
  std::vector<std::string> got;
  for (table->move_first(); !table->is_eof(); table->move_next()) {
    const udb_record& rec = *table->get_record();
    got.push_back(rec[0].to_string() + " " + rec[1].to_string());
  }
  std::sort(got.begin(), got.end());
  if (jet3()) {
    EXPECT_EQ(got.size(), 4u);
  } else {
    EXPECT_EQ(got, (std::vector<std::string>{
                       "-9007199254740992 8", "-9007199254740993 7",
                       "-9223372036854775808 9007199254740995", "9007199254740992 1",
                       "9007199254740993 18446744073709551615", "9223372036854775807 0"}));
  }
  if (readers_available() && !jet3()) {
    const json dump = jet_test::mdb_reader_dump(path);
    const json& t = jet_test::mdb_reader_table(dump, "t");
    EXPECT_EQ(t["columns"][0]["type"].text, "numeric");
    std::vector<std::string> ids;
    for (const json& row : t["rows"].items)
      ids.push_back(row[0].text);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"-9007199254740992", "-9007199254740993",
                                             "-9223372036854775808", "9007199254740992",
                                             "9007199254740993", "9223372036854775807"}));
  }
}

// A database that is not committed leaves the destination as it was.
TEST_P(DaoDriver, WithoutCommitTheDestinationStays) {
  const std::string path = dest("keep.mdb");
  std::ofstream(path) << "old";
  {
    dao_engine engine;
    engine.set_version(GetParam());
    auto db = engine.create_db(path);
    udb_schema s;
    s.append(t_ftd(11, "id", VT_I4));
    db->create_table("t", s, {});
  }
  std::ifstream in(path);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()), {}), 1);
}

// An existing database made by Access, opened for a conversion that keeps
// it: its own tables are listed (system tables left out, names compared
// without case), one is deleted and made anew, one appended to, one added;
// the destination changes only on commit.
TEST_P(DaoDriver, ChangesAnExistingAccessDatabase) {
  const auto found = jet_test::access_fixture(jet3() ? "jet3-index-relationships.mdb"
                                                     : "jet4-index-relationships.mdb");
  if (!found || !readers_available())
    GTEST_SKIP() << "needs the Access-made fixtures (QM_SHARED_DIR) and the readers";
  const fs::path fixture = *found;
  const std::string path = dest("existing.mdb");
  fs::copy_file(fixture, path);
  // The shared fixtures are read-only; a destination must be writable.
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  std::ifstream original(path, std::ios::binary);
  const std::string before{std::istreambuf_iterator<char>(original), {}};

  udb_schema s;
  s.append(t_ftd(11, "id", VT_I4));
  s.append(t_ftd(50, "data", VT_BSTR));
  {
    dao_engine engine;
    ASSERT_EQ(dao_engine::get_acc_version(path), GetParam());
    engine.set_version(GetParam());
    auto db = engine.open_db(path, udb_mode_existing, "");
    std::vector<std::string> names = db->table_names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Table1", "Table2", "Table3"}));
    EXPECT_TRUE(db->is_table_exist("TABLE3"));
    EXPECT_FALSE(db->is_table_exist("MSysObjects"));

    // Overwritten: deleted, then created with the source's definition.
    EXPECT_TRUE(db->delete_tab("table2"));
    EXPECT_FALSE(db->is_table_exist("Table2"));
    db->create_table("Table2", s, {})
        ->append_record(make_record({ole_variant(1), ole_variant(std::string("new"))}));

    // Appended to: the existing definition, read from the file.
    auto existing = db->create_table("TABLE3", s, {});
    EXPECT_EQ(existing->record_count(), 4u);
    EXPECT_TRUE(s.conform_to(existing->schema()));
    existing->append_record(make_record({ole_variant(7), ole_variant(std::string("seven"))}));
    existing.reset();

    auto added = db->create_table("added", s, {});
    added->append_record(make_record({ole_variant(1), ole_variant(std::string("a"))}));
    added.reset();

    std::ifstream now(path, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(now), {}) == before);
    static_cast<dao_database&>(*db).commit();
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()), {}), 1);
  std::vector<std::string> tables = jet_test::mdb_tables(path);
  std::sort(tables.begin(), tables.end());
  EXPECT_EQ(tables, (std::vector<std::string>{"Table1", "Table2", "Table3", "added"}));
  const json dump = jet_test::mdb_reader_dump(path);
  EXPECT_EQ(jet_test::mdb_reader_table(dump, "Table1")["rows"].size(), 4u);
  EXPECT_EQ(jet_test::mdb_reader_table(dump, "Table2")["rows"].size(), 1u);
  EXPECT_EQ(jet_test::mdb_reader_table(dump, "Table3")["rows"].size(), 5u);
  EXPECT_EQ(jet_test::mdb_reader_table(dump, "added")["rows"].size(), 1u);
  const jet_test::csv_table t3 = jet_test::mdb_export(path, "Table3");
  ASSERT_EQ(t3.rows.size(), 5u);
  EXPECT_EQ(t3.rows.back()[0], std::optional<std::string>("7"));
  EXPECT_EQ(t3.rows.back()[1], std::optional<std::string>("seven"));
}

// A destination that cannot be opened is refused with Jet's error naming it,
// before anything is written; it stays as it was and nothing is left beside.
TEST_P(DaoDriver, OpeningADestinationThatCannotBeOpenedFails) {
  struct Case {
    std::string name;
    std::string content;
    fs::perms mode;
    int error;
    std::string message;  // the path follows, then "'."
  } cases[] = {
      {"junk.mdb", std::string(4096, '\1'), fs::perms(0644), 3343,
       "Unrecognized database format '"},
      {"cut.mdb", std::string(4097, '\1'), fs::perms(0644), 3049, ""},
      {"ro.mdb", std::string(4096, '\1'), fs::perms(0444), 3051, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    jet_test::scratch_dir dir;
    const std::string path = dir.file(c.name).string();
    std::ofstream(path, std::ios::binary) << c.content;
    fs::permissions(path, c.mode);
    dao_engine engine;
    engine.set_version(GetParam());
    try {
      engine.open_db(path, udb_mode_existing, "");
      ADD_FAILURE() << "opened";
    } catch (const dao_exception& e) {
      EXPECT_EQ(e.error_number(), c.error);
      EXPECT_NE(e.message.find(path), std::string::npos) << e.message;
      if (!c.message.empty()) {
        EXPECT_EQ(e.message, c.message + path + "'.");
      }
    }
    EXPECT_EQ(fs::file_size(path), c.content.size());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("")), {}), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(BothFormats, DaoDriver,
                         testing::Values(dao_engine::k_access_97, dao_engine::k_access_2000),
                         [](const auto& info) {
                           return info.param == dao_engine::k_access_97 ? "Access97" : "Access2000";
                         });

TEST(DaoEngine, AccessVersionOfAFile) {
  jet_test::scratch_dir dir;
  struct Case {
    std::string path;
    int version;  // -1: not an Access file
  } cases[] = {
      {dir.file("short").string(), -1},
      {dir.file("byte2").string(), -1},
      {dir.file("byte0").string(), dao_engine::k_access_97},
      {dir.file("byte1").string(), dao_engine::k_access_2000},
      {dir.file("missing").string(), -1},
      {dir.file("").string(), -1},
  };
  auto write = [](const fs::path& p, std::size_t size, char byte20) {
    std::string bytes(size, '\0');
    if (size > 20)
      bytes[20] = byte20;
    std::ofstream(p, std::ios::binary) << bytes;
  };
  write(dir.file("short"), 20, 0);
  write(dir.file("byte2"), 21, 2);
  write(dir.file("byte0"), 21, 0);
  write(dir.file("byte1"), 4096, 1);
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Files Access made, when the shared fixtures are there.
  for (const auto& [name, version] : {std::pair{"jet3-types.mdb", dao_engine::k_access_97},
                                      std::pair{"jet4-empty.mdb", dao_engine::k_access_2000}})
    if (const auto file = jet_test::access_fixture(name))
      all.push_back({file->string(), version});
  for (const Case& c : all) {
    SCOPED_TRACE(c.path);
    if (c.version >= 0) {
      EXPECT_EQ(dao_engine::get_acc_version(c.path), c.version);
      continue;
    }
    try {
      dao_engine::get_acc_version(c.path);
      ADD_FAILURE();
    } catch (const tk_exception& e) {
      EXPECT_EQ(e.level, tk_severity::ends_conversion);
      EXPECT_EQ(e.message, "File '" + c.path + "' does not comply with MS Access format.");
    }
  }
}

TEST(DaoEngine, VersionsAndOneInstance) {
  dao_engine engine;
  EXPECT_EQ(engine.version(), dao_engine::k_no_engine);
  engine.set_version(dao_engine::k_access_97);
  engine.set_version(dao_engine::k_access_97);  // replaces the loaded engine
  EXPECT_EQ(engine.version(), dao_engine::k_access_97);
  try {
    engine.set_version(2);  // the old engine class is not available
    ADD_FAILURE();
  } catch (const tk_exception& e) {
    EXPECT_EQ(e.level, tk_severity::ends_conversion);
    EXPECT_EQ(e.message.rfind("Failed to load Data Access Objects (DAO) support library.", 0), 0u);
  }
  EXPECT_EQ(engine.version(), dao_engine::k_no_engine);
  EXPECT_THROW(engine.create_db("/tmp/x.mdb"), tk_mail_assertion);
  EXPECT_THROW(dao_engine second, tk_mail_assertion);
}

}  // namespace
