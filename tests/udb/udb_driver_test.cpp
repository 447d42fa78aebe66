#include "udb/udb_driver.h"

#include <gtest/gtest.h>

#include "tk/tk_exception.h"

#include <filesystem>
#include <fstream>

#include "udb/udb_index.h"
#include "udb/udb_relationship.h"

namespace {

// The smallest database: a list of table names and nothing behind them.
class name_list_db : public udb_database {
 public:
  explicit name_list_db(std::vector<std::string> names, bool ignore_case = true)
      : udb_database("db", udb_mode_existing, ignore_case) {
    table_names_ = std::move(names);
  }
  std::unique_ptr<udb_recordset> create_table(const std::string& name, const udb_schema&,
                                              const udb_indexes&) override {
    table_names_.push_back(name);
    return std::make_unique<udb_recordset>(name);
  }
  std::unique_ptr<udb_recordset> get_table(const std::string& name, int) override {
    return std::make_unique<udb_recordset>(name);
  }
};

TEST(UdbDatabase, TableListLookupsIgnoreLetterCase) {
  name_list_db db({"customers", "orders", "items"});
  EXPECT_TRUE(db.is_table_exist("Orders"));
  EXPECT_TRUE(db.is_table_exist("ITEMS"));
  EXPECT_FALSE(db.is_table_exist("order"));
  name_list_db exact({"orders"}, false);
  EXPECT_FALSE(exact.is_table_exist("Orders"));
  EXPECT_TRUE(exact.is_table_exist("orders"));
}

TEST(UdbDatabase, DeleteTabKeepsTheOrderOfTheOthers) {
  name_list_db db({"a", "b", "c"});
  EXPECT_TRUE(db.delete_tab("B"));
  EXPECT_EQ(db.table_names(), (std::vector<std::string>{"a", "c"}));
  EXPECT_THROW(db.delete_tab("b"), tk_mail_assertion);
  auto created = db.create_table("d", udb_schema(), udb_indexes());
  EXPECT_EQ(db.table_names(), (std::vector<std::string>{"a", "c", "d"}));
}

TEST(UdbDatabase, BaseOperations) {
  name_list_db db({});
  EXPECT_THROW(db.query("select 1"), tk_mail_assertion);
  db.create_relationships(udb_relationships());  // does nothing
  EXPECT_EQ(db.mode(), udb_mode_existing);
  EXPECT_EQ(db.name(), "db");
}

TEST(UdbRecordset, TheBaseReadsAsAnEmptyTable) {
  udb_recordset rs("t");
  rs.move_first();
  EXPECT_TRUE(rs.is_eof());
  EXPECT_EQ(rs.get_record(), nullptr);
  EXPECT_EQ(rs.record_count(), 0u);
  EXPECT_TRUE(rs.schema().empty());
  EXPECT_TRUE(rs.indexes().empty());
  EXPECT_THROW(rs.append_record(udb_record()), tk_mail_assertion);
}

class file_engine : public udb_engine {
 public:
  std::unique_ptr<udb_database> create_db(const std::string&) override { return nullptr; }
  std::unique_ptr<udb_database> open_db(const std::string&, int, const std::string&) override {
    return nullptr;
  }
};

TEST(UdbEngine, FileDatabasesAreDeletedAndFound) {
  auto dir = std::filesystem::temp_directory_path() /
             ("udb_engine_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(dir);
  auto file = (dir / "x.mdb").string();
  std::ofstream(file) << "x";
  file_engine engine;
  EXPECT_TRUE(engine.is_db_exist(file));
  EXPECT_FALSE(engine.is_db_exist(dir.string()));  // a folder is not a database
  EXPECT_TRUE(engine.db_delete(file));
  EXPECT_FALSE(engine.is_db_exist(file));
  try {
    engine.db_delete(file);
    ADD_FAILURE() << "deleting a missing file succeeded";
  } catch (const tk_exception_ex& e) {
    EXPECT_EQ(e.code, ENOENT);
    EXPECT_EQ(e.level, tk_severity::ends_conversion);
  }
  std::filesystem::remove_all(dir);
}

TEST(UdbIndexes, RowsOfAnIndexListingBuildTheIndexes) {
  udb_indexes ix;
  ix.add_column("PRIMARY", "id", true, true);
  ix.add_column("idx_ab", "a", false, false);
  ix.add_column("idx_ab", "b", true, true);    // later rows' flags are not looked at
  ix.add_column("IDX_AB", "c", false, false);  // names differ only in case: one index
  ASSERT_EQ(ix.size(), 2u);
  EXPECT_EQ(ix[0].name, "PRIMARY");
  EXPECT_TRUE(ix[0].primary);
  EXPECT_TRUE(ix[0].unique);
  EXPECT_EQ(ix[0].fields, (std::vector<std::string>{"id"}));
  EXPECT_EQ(ix[1].name, "idx_ab");
  EXPECT_FALSE(ix[1].unique);
  EXPECT_FALSE(ix[1].primary);
  EXPECT_EQ(ix[1].fields, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_FALSE(ix.is_acceptable_name("primary"));
  EXPECT_TRUE(ix.is_acceptable_name("other"));
  EXPECT_THROW(ix.get_index("other"), tk_mail_assertion);
  EXPECT_EQ(&ix.get_index("Idx_Ab"), &ix[1]);
}

udb_relationship rel(const char* child, const char* parent, std::vector<std::string> fk,
                     std::vector<std::string> pk) {
  return udb_relationship(child, parent, std::move(fk), std::move(pk), "ON DELETE CASCADE");
}

TEST(UdbRelationship, Equality) {
  struct Case {
    udb_relationship a, b;
    bool equal;
  } cases[] = {
      {rel("orders", "customers", {"customer_id"}, {"id"}),
       rel("orders", "customers", {"customer_id"}, {"id"}), true},
      {rel("t", "p", {"a", "b"}, {"x", "y"}), rel("t", "p", {"b", "a"}, {"y", "x"}), true},
      {rel("t", "p", {"a", "b"}, {"x", "y"}), rel("t", "p", {"a", "c"}, {"x", "y"}), false},
      {rel("t", "p", {"a", "b"}, {"x", "y"}), rel("t", "p", {"a", "b"}, {"x", "z"}), false},
      {rel("t", "p", {"a"}, {"x"}), rel("t", "p", {"a", "b"}, {"x"}), false},
      {rel("t", "p", {"a"}, {"x"}), rel("T", "p", {"a"}, {"x"}), false},
      {rel("t", "p", {"a"}, {"x"}), rel("t", "P", {"a"}, {"x"}), false},
      {rel("t", "p", {"a"}, {"x"}), rel("t", "p", {"A"}, {"x"}), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << c.a.child_table << '/' << c.b.child_table;
    EXPECT_EQ(c.b == c.a, c.equal);
  }
  auto named = rel("t", "p", {"a"}, {"x"});
  named.name = "other";
  named.options = "";
  EXPECT_EQ(named, rel("t", "p", {"a"}, {"x"}));
}

TEST(UdbRelationships, GeneratedNamesAreUniqueIgnoringCase) {
  udb_relationships list;
  const char* expected[] = {
      "FK_customers_orders",       "FK_customers_orders_",       "FK_customers_orders_1",
      "FK_customers_orders_1_",    "FK_customers_orders_1_2",    "FK_customers_orders_1_2_",
      "FK_customers_orders_1_2_3", "FK_customers_orders_1_2_3_", "FK_customers_orders_1_2_3_1",
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    // Each relationship uses other columns, so none is a duplicate.
    auto r = rel("orders", "customers", {"c" + std::to_string(i)}, {"id"});
    EXPECT_EQ(list.gen_relship_name(r), expected[i]);
    EXPECT_TRUE(list.add_unique(r));
    EXPECT_EQ(list[i].name, expected[i]);
  }
  // The same tables in other letter case: a different relationship, but its
  // name is taken.
  auto upper = rel("ORDERS", "CUSTOMERS", {"c0"}, {"id"});
  EXPECT_FALSE(list.find(upper));
  EXPECT_FALSE(list.is_acceptable_name("fk_CUSTOMERS_ORDERS"));
  EXPECT_EQ(list.gen_relship_name(upper), "FK_CUSTOMERS_ORDERS_1_2_3_1_");
}

TEST(UdbRelationships, AnEqualRelationshipIsAddedOnce) {
  udb_relationships list;
  EXPECT_TRUE(list.add_unique(rel("orders", "customers", {"customer_id"}, {"id"})));
  EXPECT_FALSE(list.add_unique(rel("orders", "customers", {"customer_id"}, {"id"})));
  EXPECT_EQ(list.size(), 1u);
  EXPECT_TRUE(list.find(rel("orders", "customers", {"customer_id"}, {"id"})));
  EXPECT_EQ(list[0].name, "FK_customers_orders");
  EXPECT_EQ(list[0].options, "ON DELETE CASCADE");
}

}  // namespace
