// Name repair of tables, columns and indexes, and the selection of the indexes
// an Access table can hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dao/dao_table_builder.h"
#include "dao/dao_types.h"
#include "dao/dao_validator.h"

namespace {

TEST(DaoValidator, AcceptsAndRepairs) {
  struct Case {
    std::vector<std::string> in_use;
    std::vector<std::string> reserved;
    std::string name;
    bool acceptable;
    std::string safe;
    bool code_page = false;  // an Access 95/97 database
  } cases[] = {
      {{}, {}, "orders", true, "orders"},
      {{}, {}, "a]b", false, "a_b"},
      {{}, {}, "a!b.c", false, "a_b_c"},
      {{}, {}, "a`b[c", false, "a_b_c"},
      {{}, {}, "", false, "00000"},
      {{}, {}, "   ", false, "00000"},
      {{}, {}, " id", false, "id"},
      {{}, {}, "id ", false, "id"},
      {{"id"}, {}, " id", false, "id00000"},
      {{}, {}, "price#$", true, "price#$"},
      {{}, {}, std::string(300, 'x'), true, std::string(300, 'x')},
      {{}, {}, "Straße", true, "Straße"},
      // Access 2000 keeps every character.
      {{}, {}, "ключ", true, "ключ"},
      {{}, {}, "tåble_€", true, "tåble_€"},
      {{}, {}, "名前😀", true, "名前😀"},
      {{}, {}, "Bakı ıslak", true, "Bakı ıslak"},
      // Access 95/97: code page 1252 as Windows converts to it, then the rules.
      {{}, {}, "tåble_€", true, "tåble_€", true},
      {{}, {}, "Łódź", false, "Lódz", true},
      {{}, {}, "Bakı ıslak", false, "Baki islak", true},
      {{}, {}, "ключ", false, "????", true},
      {{}, {}, "名前😀", false, "???", true},
      {{}, {}, "ə.x", false, "?_x", true},
      {{"Lodz"}, {}, "Łodz", false, "Lodz00000", true},
      // Reserved names are every name assigned so far, in any letter case.
      {{}, {"ORDERS"}, "orders", false, "orders00000"},
      {{"price_list"}, {}, "price.list", false, "price_list00000"},
      {{"price_list", "PRICE_LIST00000"}, {}, "price.list", false, "price_list00001"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dao_validator v(c.code_page);
    for (const auto& n : c.in_use)
      v.add_name_in_use(n);
    for (const auto& n : c.reserved)
      v.add_reserved_word(n);
    EXPECT_EQ(v.is_acceptable(c.name), c.acceptable);
    EXPECT_EQ(v.get_safe_name(c.name), c.safe);
  }
}

TEST(DaoValidator, TableValidatorKnowsBothLists) {
  dao_tn_validator v({"price.list", "price_list"}, {"Existing"}, false);
  EXPECT_TRUE(v.is_duplicated("PRICE_LIST"));
  EXPECT_TRUE(v.is_duplicated("existing"));
  EXPECT_EQ(v.get_safe_name("price.list"), "price_list00000");
  EXPECT_EQ(v.get_safe_name("existing!"), "existing_");
}

udb_schema make_schema(std::initializer_list<t_ftd> columns) {
  udb_schema s;
  for (const t_ftd& c : columns)
    s.append(c);
  return s;
}

TEST(DaoSchemaInitializer, RepairsColumnNames) {
  udb_schema source = make_schema({
      {10, "price.net", VT_I4},
      {10, "price_net", VT_I4},
      {10, " id", VT_I4},
      {10, "ID2 ", VT_I4},
      {10, "a]b", VT_BSTR, true},
      {10, "a_b", VT_BSTR},
  });
  dao_schema_initializer init(source, false);
  std::vector<std::string> names;
  for (const t_ftd& c : init.schema())
    names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"price_net00000", "price_net", "id", "ID2", "a_b00000",
                                             "a_b"}));
  // Everything but the name is copied.
  EXPECT_EQ(init.schema()[4].vartype, VT_BSTR);
  EXPECT_TRUE(init.schema()[4].not_null);
  EXPECT_EQ(init.names_map().get_mapped_name("PRICE.NET", false), "price_net00000");
  EXPECT_EQ(init.names_map().get_mapped_name("price_net", false), "price_net");
}

TEST(DaoSchemaInitializer, TrimmedNameTakenByALaterColumn) {
  dao_schema_initializer init(make_schema({{4, " id", VT_I4}, {4, "id", VT_I4}}), false);
  EXPECT_EQ(init.schema()[0].name, "id00000");
  EXPECT_EQ(init.schema()[1].name, "id");
}

udb_index make_index(std::string name, std::vector<std::string> fields, bool unique = false,
                     bool primary = false) {
  return udb_index{std::move(name), unique, primary, std::move(fields)};
}

TEST(DaoIndexesInitializer, SelectsWhatAccessCanHold) {
  udb_schema source = make_schema({
      {11, "id", VT_I4},
      {255, "code", VT_BSTR},
      {256, "notes", VT_BSTR},
      {0, "body", VT_BSTR},
      {16, "digest", VT_BLOB},
      {10, "price.net", VT_I4},
  });
  std::vector<std::string> eleven(11, "id");
  std::vector<std::string> ten(10, "id");
  udb_indexes indexes;
  indexes.append(make_index("PRIMARY", {"id"}, true, true));
  indexes.append(make_index("by_code", {"code", "ID"}, true));
  indexes.append(make_index("by_notes", {"code", "notes"}));
  indexes.append(make_index("by_body", {"body"}));
  indexes.append(make_index("by_digest", {"digest"}));
  indexes.append(make_index("eleven", eleven));
  indexes.append(make_index("ten", ten));
  indexes.append(make_index("by.price", {"price.net"}));
  indexes.append(make_index("by_price", {"id"}));
  indexes.append(make_index("by_gone", {"no_such_column"}));

  dao_schema_initializer schema(source, false);
  dao_indexes_initializer init(schema, indexes, false);
  const auto& got = init.indexes();
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].name, "PRIMARY");
  EXPECT_TRUE(got[0].primary);
  EXPECT_TRUE(got[0].unique);
  EXPECT_EQ(got[1].name, "by_code");
  EXPECT_EQ(got[1].fields, (std::vector<std::string>{"code", "id"}));
  EXPECT_FALSE(got[1].primary);
  EXPECT_EQ(got[2].name, "ten");
  // The index on the renamed column follows the column; its own name is
  // repaired away from the source index by_price.
  EXPECT_EQ(got[3].name, "by_price00000");
  EXPECT_EQ(got[3].fields, (std::vector<std::string>{"price_net"}));
  EXPECT_EQ(got[4].name, "by_price");
}

TEST(DaoIndexesInitializer, KeepsTheFirst32) {
  udb_schema source = make_schema({{4, "id", VT_I4}, {0, "memo", VT_BSTR}});
  udb_indexes indexes;
  for (int i = 0; i < 40; ++i)
    indexes.append(make_index("i" + std::to_string(i), {i == 3 ? "memo" : "id"}));
  dao_schema_initializer schema(source, false);
  dao_indexes_initializer init(schema, indexes, false);
  ASSERT_EQ(init.indexes().size(), dao_max_indexes);
  EXPECT_EQ(init.indexes()[2].name, "i2");
  EXPECT_EQ(init.indexes()[3].name, "i4");
  EXPECT_EQ(init.indexes().back().name, "i32");
}

}  // namespace
