// The table conversion loop between two small in-memory databases.
#include "engine/table_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dao/dao_exception.h"
#include "engine/error_handler.h"
#include "engine/qmoor_convertor.h"
#include "engine_test_support.h"
#include "tk/tk_utils.h"
#include "udb/udb_driver.h"
#include "udb/udb_validator.h"

namespace {

using row_t = std::vector<ole_variant>;

struct mem_table {
  std::string name;
  udb_schema schema;
  udb_indexes indexes;
  std::vector<row_t> rows;
};

class mem_database;

// A table opened for reading (rows in order) or appending.
class mem_recordset : public udb_recordset {
 public:
  mem_recordset(mem_database& db, mem_table& table);
  ~mem_recordset() override;

  void append_record(const udb_record& record) override;
  udb_record* get_record() override;
  bool is_eof() override { return pos_ >= table_.rows.size(); }
  void move_first() override { pos_ = 0; }
  void move_next() override { ++pos_; }
  std::uint32_t record_count() const override;
  bool record_count_known() const override;
  std::vector<std::string> take_reports() override;

 private:
  mem_database& db_;
  mem_table& table_;
  std::size_t pos_ = 0;
  std::uint32_t appends_ = 0;
  udb_record current_;
};

// A database of tables in memory, with faults to inject.
class mem_database : public udb_database {
 public:
  explicit mem_database(int mode) : udb_database("mem", mode) {}

  mem_table& add(const std::string& name, const udb_schema& schema, std::vector<row_t> rows = {},
                 const udb_indexes& indexes = {}) {
    tables_.push_back(mem_table{name, schema, indexes, std::move(rows)});
    table_names_.push_back(name);
    return tables_.back();
  }
  mem_table* find(std::string_view name) {
    for (auto& t : tables_)
      if (tk_equal_nocase(t.name, name))
        return &t;
    return nullptr;
  }

  std::unique_ptr<udb_recordset> create_table(const std::string& name, const udb_schema& schema,
                                              const udb_indexes& indexes) override {
    ++creates;
    if (create_fails.count(name) != 0)
      throw dao_exception("Could not create the table.", 3000);
    if (is_table_exist(name)) {
      TK_ASSERT((mode_ & udb_mode_existing) != 0);
      return std::make_unique<mem_recordset>(*this, *find(name));
    }
    return std::make_unique<mem_recordset>(*this, add(name, schema, {}, indexes));
  }
  bool delete_tab(const std::string& name) override {
    tables_.remove_if([&](const mem_table& t) { return tk_equal_nocase(t.name, name); });
    return udb_database::delete_tab(name);
  }
  std::unique_ptr<udb_recordset> get_table(const std::string& name, int mode) override {
    TK_ASSERT(is_table_exist(name));
    last_open_mode = mode;
    if (open_fails.count(name) != 0) {
      tk_exception e("Lost connection to MySQL server during query", tk_severity::reported);
      e.code = 0x400000 + 2013;
      throw e;
    }
    return std::make_unique<mem_recordset>(*this, *find(name));
  }

  // Faults and observations.
  std::set<std::string> open_fails;                        // get_table raises a driver error
  std::set<std::string> create_fails;                      // create_table raises a DAO error
  std::map<std::string, std::set<std::uint32_t>> refused;  // appends (1-based) refused: 3022
  std::map<std::string, std::uint32_t> broken_after;       // appends after n raise a non-DAO error
  std::map<std::string, std::size_t> missing_rows;         // get_record gives null from this row on
  std::map<std::string, std::size_t> count_known_at;  // the count is still coming before this row
  std::set<std::string> count_fails;                  // record_count raises a driver error
  std::map<std::string, std::vector<std::string>> losses;        // a destination table's reports
  std::function<void(const std::string&, std::size_t)> on_read;  // each get_record
  int live_recordsets = 0;
  int creates = 0;
  int last_open_mode = 0;  // of get_table

 private:
  std::list<mem_table> tables_;
};

mem_recordset::mem_recordset(mem_database& db, mem_table& table)
    : udb_recordset(table.name), db_(db), table_(table) {
  schema_ = table.schema;
  indexes_ = table.indexes;
  record_count_ = static_cast<std::uint32_t>(table.rows.size());
  ++db_.live_recordsets;
}

mem_recordset::~mem_recordset() {
  --db_.live_recordsets;
}

void mem_recordset::append_record(const udb_record& record) {
  ++appends_;
  auto refused = db_.refused.find(table_.name);
  if (refused != db_.refused.end() && refused->second.count(appends_) != 0)
    throw dao_exception("The changes you requested to the table were not successful.", 3022);
  auto broken = db_.broken_after.find(table_.name);
  if (broken != db_.broken_after.end() && appends_ > broken->second)
    throw tk_exception("The structures of data source does not conform to the destination table.",
                       tk_severity::reported);
  row_t row;
  for (std::size_t i = 0; i < record.size(); ++i)
    row.push_back(record[i].value());
  table_.rows.push_back(std::move(row));
}

std::uint32_t mem_recordset::record_count() const {
  if (db_.count_fails.count(table_.name) != 0) {
    tk_exception e("Lock wait timeout exceeded; try restarting transaction", tk_severity::reported);
    e.code = 0x400000 + 1205;
    throw e;
  }
  return record_count_;
}

std::vector<std::string> mem_recordset::take_reports() {
  auto at = db_.losses.find(table_.name);
  if (at == db_.losses.end())
    return {};
  std::vector<std::string> out = std::move(at->second);
  db_.losses.erase(at);
  return out;
}

bool mem_recordset::record_count_known() const {
  auto at = db_.count_known_at.find(table_.name);
  return at == db_.count_known_at.end() || pos_ >= at->second;
}

udb_record* mem_recordset::get_record() {
  if (db_.on_read)
    db_.on_read(table_.name, pos_);
  auto missing = db_.missing_rows.find(table_.name);
  if (missing != db_.missing_rows.end() && pos_ >= missing->second)
    return nullptr;
  current_ = udb_record();
  const row_t& row = table_.rows[pos_];
  for (std::size_t i = 0; i < row.size(); ++i)
    current_.emplace(schema_[i].name, schema_[i].size, row[i]);
  return &current_;
}

// The destination's table-name rules as the Access driver has them: no
// "`![]." and no blank at either end; names in use are the listed tables and
// the destination's tables.
class table_name_validator : public udb_validator {
 public:
  table_name_validator(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (char c : std::string("`![]."))
      add_invalid_char(c);
    for (const auto& n : a)
      add_name_in_use(n);
    for (const auto& n : b)
      add_name_in_use(n);
  }
  bool is_acceptable(std::string_view name) const override {
    if (name.empty() || name.front() == ' ' || name.back() == ' ')
      return false;
    return udb_validator::is_acceptable(name);
  }
  std::string get_safe_name(std::string_view name) const override {
    return udb_validator::get_safe_name(tk_trim(name));
  }
};

struct reported {
  std::string message;  // as composed for the user, with its context
  tk_severity level;
  bool outer;
};

// Records every error; stops the conversion (as the wizard's Abort does) at
// the error numbered stop_at (1-based).
class recording_handler : public error_handler {
 public:
  recording_handler()
      : error_handler(static_cast<int>(access_error_rows().size()), access_error_rows().data()) {
    load_err_map(static_cast<int>(mysql_error_rows().size()), mysql_error_rows().data());
  }
  void handle(const tk_exception& e, bool outer) override {
    if (on_error)
      on_error();
    errors.push_back({compose_message(e), e.level, outer});
    if (errors.size() == stop_at)
      throw tk_final_exception();
  }
  std::vector<reported> errors;
  std::size_t stop_at = 0;
  std::function<void()> on_error;  // called first for every error
};

udb_schema schema_of(std::initializer_list<t_ftd> columns) {
  udb_schema s;
  for (const auto& c : columns)
    s.append(c);
  return s;
}

const udb_schema k_people = schema_of({{11, "id", VT_I4}, {50, "name", VT_BSTR}});

std::vector<row_t> people(std::initializer_list<std::pair<int, const char*>> rows) {
  std::vector<row_t> out;
  for (const auto& [id, name] : rows)
    out.push_back({ole_variant(id), ole_variant(name)});
  return out;
}

udb_indexes primary_on(const char* column) {
  udb_indexes ix;
  ix.add_column("PRIMARY", column, true, true);
  return ix;
}

// "1|ann,2|bob": a table's rows as text.
std::string dump(const mem_table* t) {
  if (t == nullptr)
    return "<missing>";
  std::string s;
  for (const auto& row : t->rows) {
    if (!s.empty())
      s += ',';
    for (std::size_t i = 0; i < row.size(); ++i)
      s += (i ? "|" : "") + row[i].to_string();
  }
  return s;
}

class TableLoop : public ::testing::Test {
 protected:
  void run(int mode, std::FILE* out = nullptr, std::FILE* err = nullptr) {
    run_with(*handler, mode, out, err);
  }
  void run_with(error_handler& h, int mode, std::FILE* out = nullptr, std::FILE* err = nullptr) {
    settings.set_mode(mode);
    table_name_validator names(settings.tables, dst->table_names());
    table_loop loop(settings, *src, *dst, names, h);
    loop.set_console(out, err);
    loop.run();
    found = loop.tables_found();
  }
  // Fresh databases: a source, and a destination opened with `mode`.
  void reset_databases(int dest_mode) {
    src = std::make_unique<mem_database>(udb_mode_read_only);
    dst = std::make_unique<mem_database>(dest_mode);
  }
  int live_recordsets() const { return src->live_recordsets + dst->live_recordsets; }

  udb_converter settings;
  std::unique_ptr<mem_database> src = std::make_unique<mem_database>(udb_mode_read_only);
  std::unique_ptr<mem_database> dst = std::make_unique<mem_database>(udb_mode_existing);
  std::optional<recording_handler> handler{std::in_place};
  std::uint32_t found = 0;  // listed tables the last run found
};

TEST_F(TableLoop, CopiesEveryListedTableWithItsDefinitionAndRecords) {
  reset_databases(0);  // a new, empty destination
  src->add("customers", k_people, people({{1, "ann"}, {2, "bob"}}), primary_on("id"));
  src->add("orders", schema_of({{11, "id", VT_I4}, {20, "at", VT_DATE}}),
           {{ole_variant(7), ole_variant::from_string("2005-08-29 10:11:12", VT_DATE)}});
  src->add("not_listed", k_people, people({{9, "x"}}));
  settings.tables = {"orders", "customers"};
  run(k_mode_overwrite_database);

  EXPECT_EQ(dst->table_names(), (std::vector<std::string>{"orders", "customers"}));
  EXPECT_EQ(dump(dst->find("customers")), "1|ann,2|bob");
  EXPECT_EQ(dump(dst->find("orders")), "7|2005-08-29 10:11:12");
  EXPECT_TRUE(dst->find("customers")->schema.conform_to(k_people));
  EXPECT_EQ(dst->find("customers")->schema[1].name, "name");
  ASSERT_EQ(dst->find("customers")->indexes.size(), 1u);
  EXPECT_TRUE(dst->find("customers")->indexes[0].primary);
  EXPECT_EQ(dst->find("not_listed"), nullptr);
  EXPECT_TRUE(handler->errors.empty());
  EXPECT_EQ(settings.table_index, 2u);
  EXPECT_EQ(settings.get_table_name(), "customers");
  EXPECT_EQ(settings.record_count, 2u);
  EXPECT_EQ(settings.record_index, 2u);
  EXPECT_EQ(live_recordsets(), 0);
}

TEST_F(TableLoop, ExistingDestinationTablesByMode) {
  struct Case {
    int mode;
    const char* t_rows;  // what T holds afterwards
    int errors;
  } cases[] = {
      {k_mode_overwrite_tables, "1|new,2|newer", 0},
      {k_mode_skip_tables, "5|old", 0},
      {k_mode_merge, "5|old,1|new,2|newer", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    reset_databases(udb_mode_existing);
    src->add("t", k_people, people({{1, "new"}, {2, "newer"}}));
    src->add("u", k_people, people({{3, "u"}}));
    dst->add("T", k_people, people({{5, "old"}}));
    dst->add("other", k_people, people({{6, "kept"}}));
    settings.tables = {"t", "u"};
    settings.table_index = 0;
    handler->errors.clear();
    run(c.mode);
    EXPECT_EQ(dump(dst->find("t")), c.t_rows);
    EXPECT_EQ(dump(dst->find("u")), "3|u");
    EXPECT_EQ(dump(dst->find("other")), "6|kept");
    EXPECT_EQ(handler->errors.size(), static_cast<std::size_t>(c.errors));
    EXPECT_EQ(settings.table_index, 2u);
  }
}

TEST_F(TableLoop, MergeIntoATableOfAnotherStructureFailsThatTableOnly) {
  src->add("t", k_people, people({{1, "a"}}));
  src->add("u", k_people, people({{2, "b"}}));
  src->add("w", k_people, people({{3, "c"}}));
  dst->add("u", schema_of({{11, "id", VT_I4}}), people({}));                 // one column
  dst->add("w", schema_of({{11, "id", VT_I4}, {10, "name", VT_BSTR}}), {});  // narrower text
  settings.tables = {"t", "u", "w"};
  run(k_mode_merge);
  ASSERT_EQ(handler->errors.size(), 2u);
  EXPECT_EQ(handler->errors[0].message,
            "u: The structure of data source does not conform to the destination table.");
  EXPECT_EQ(handler->errors[0].level, tk_severity::reported);
  EXPECT_FALSE(handler->errors[0].outer);
  EXPECT_EQ(handler->errors[1].message,
            "w: The structure of data source does not conform to the destination table.");
  EXPECT_EQ(dump(dst->find("t")), "1|a");
  EXPECT_EQ(dump(dst->find("u")), "");
  EXPECT_EQ(dump(dst->find("w")), "");
  EXPECT_EQ(settings.table_index, 3u);
  EXPECT_EQ(live_recordsets(), 0);
}

TEST_F(TableLoop, DefinitionsOnlyAndNoIndexes) {
  struct Case {
    bool tab_def;
    bool skip_idx;
    const char* rows;
    std::size_t indexes;
  } cases[] = {
      {false, false, "1|a,2|b,3|c", 1},
      {true, false, "", 1},
      {false, true, "1|a,2|b,3|c", 0},
      {true, true, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tab_def << c.skip_idx);
    reset_databases(0);
    src->add("t", k_people, people({{1, "a"}, {2, "b"}, {3, "c"}}), primary_on("id"));
    settings.tables = {"t"};
    settings.tab_def = c.tab_def;
    settings.skip_idx = c.skip_idx;
    engine_test::captured_stream out, err;
    run(k_mode_overwrite_database, out.file(), err.file());
    ASSERT_NE(dst->find("t"), nullptr);
    EXPECT_EQ(dump(dst->find("t")), c.rows);
    EXPECT_EQ(dst->find("t")->indexes.size(), c.indexes);
    EXPECT_TRUE(dst->find("t")->schema.conform_to(k_people));
    EXPECT_EQ(out.text(), "Converting table t(3 records)\n");  // printed with tab_def too
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(settings.record_count, 3u);
    EXPECT_EQ(settings.record_index, c.tab_def ? 0u : 3u);
    // With the definitions only, the source is told that no rows are wanted.
    EXPECT_EQ(src->last_open_mode, udb_mode_read_only | (c.tab_def ? udb_mode_definition_only : 0));
  }
}

TEST_F(TableLoop, EmptySourceTableAndEmptyList) {
  src->add("empty", k_people, {});
  settings.tables = {};
  run(k_mode_overwrite_database);
  EXPECT_TRUE(dst->table_names().empty());
  EXPECT_EQ(settings.table_index, 0u);

  settings.tables = {"empty"};
  run(k_mode_overwrite_database);
  EXPECT_EQ(dump(dst->find("empty")), "");
  EXPECT_TRUE(handler->errors.empty());
  EXPECT_EQ(settings.table_index, 1u);
}

TEST_F(TableLoop, ARefusedRecordIsReportedAndTheOthersAreWritten) {
  src->add("orders", k_people, people({{1, "a"}, {1, "dup"}, {2, "b"}, {2, "dup"}, {3, "c"}}));
  dst->refused["orders"] = {2, 4};
  settings.tables = {"orders"};
  run(k_mode_overwrite_database);
  EXPECT_EQ(dump(dst->find("orders")), "1|a,2|b,3|c");
  ASSERT_EQ(handler->errors.size(), 2u);
  // The duplicate-key error (3022) is shown with the program's own text.
  EXPECT_EQ(handler->errors[0].message,
            "orders, record #2: Duplicate field values being used for an unique index were "
            "found. See 'Troubleshooting' article of the product documentation for solution.");
  EXPECT_EQ(handler->errors[1].message.substr(0, 20), "orders, record #4: D");
  EXPECT_EQ(settings.record_index, 5u);
}

TEST_F(TableLoop, TheAgentsHandlerPrintsRecordErrorsAndGoesOn) {
  src->add("orders", k_people, people({{1, "a"}, {1, "dup"}, {2, "b"}}));
  dst->refused["orders"] = {2};
  settings.tables = {"orders"};
  engine_test::captured_stream printed;
  handler.reset();  // one error handler per process: the agent's replaces the recording one
  console_error_handler console(printed.file());
  run_with(console, k_mode_overwrite_database);
  EXPECT_EQ(printed.text(),
            "Error:\norders, record #2: Duplicate field values being used for an unique index "
            "were found. See 'Troubleshooting' article of the product documentation for "
            "solution.\n");
  EXPECT_EQ(dump(dst->find("orders")), "1|a,2|b");
}

TEST_F(TableLoop, WhatTheDestinationLostIsReportedAfterTheTablesLineAndRecords) {
  // Each report is a level-0 error with the table as its context, after the
  // table's line and its records' errors; the run goes on. Also with
  // definitions only.
  for (bool definitions_only : {false, true}) {
    SCOPED_TRACE(definitions_only);
    reset_databases(0);
    src->add("orders", k_people, people({{1, "a"}, {1, "dup"}, {2, "b"}}));
    src->add("next", k_people, people({{1, "a"}}));
    dst->refused["orders"] = {2};
    dst->losses["orders"] = {
        "Index 'wide' was left out: it has 11 fields, and an Access index "
        "holds at most 10.",
        "Field 'day': 2 values with MySQL's zero date (0000-00-00)."};
    settings.tables = {"orders", "next"};
    settings.table_index = 0;
    settings.tab_def = definitions_only;
    engine_test::captured_stream printed;
    handler.reset();
    {
      console_error_handler console(printed.file());
      run_with(console, k_mode_overwrite_database, printed.file());
    }
    handler.emplace();
    EXPECT_EQ(printed.text(),
              std::string("Converting table orders(3 records)\n") +
                  (definitions_only ? ""
                                    : "Error:\norders, record #2: Duplicate field values being "
                                      "used for an unique index were found. See "
                                      "'Troubleshooting' article of the product documentation "
                                      "for solution.\n") +
                  "Error:\norders: Index 'wide' was left out: it has 11 fields, and an Access "
                  "index holds at most 10.\n"
                  "Error:\norders: Field 'day': 2 values with MySQL's zero date (0000-00-00).\n"
                  "Converting table next(1 records)\n");
  }
}

TEST_F(TableLoop, TheHandlerCanStopTheConversion) {
  src->add("a", k_people, people({{1, "a"}, {1, "dup"}, {2, "b"}}));
  src->add("b", k_people, people({{3, "c"}}));
  dst->refused["a"] = {2};
  settings.tables = {"a", "b"};
  handler->stop_at = 1;
  EXPECT_THROW(run(k_mode_overwrite_database), tk_final_exception);
  EXPECT_EQ(dump(dst->find("a")), "1|a");  // the records after the stop are not written
  EXPECT_EQ(dst->find("b"), nullptr);
  EXPECT_EQ(settings.table_index, 0u);
  EXPECT_EQ(live_recordsets(), 0);
}

TEST_F(TableLoop, ATableErrorSkipsTheRestOfThatTable) {
  src->add("lost", k_people, people({{1, "a"}}));
  src->open_fails = {"lost"};
  src->add("half", k_people, people({{1, "a"}, {2, "b"}, {3, "c"}}));
  dst->broken_after["half"] = 1;  // a non-DAO error while appending is a table error
  src->add("uncreatable", k_people, people({{1, "a"}}));
  dst->create_fails = {"uncreatable"};
  src->add("fine", k_people, people({{4, "d"}}));
  settings.tables = {"lost", "half", "uncreatable", "fine"};
  run(k_mode_overwrite_database);
  ASSERT_EQ(handler->errors.size(), 3u);
  EXPECT_EQ(handler->errors[0].message, "lost: Lost connection to MySQL server during query");
  EXPECT_EQ(handler->errors[1].message,
            "half: The structures of data source does not conform to the destination table.");
  EXPECT_EQ(handler->errors[2].message, "uncreatable: Could not create the table.");
  EXPECT_EQ(dump(dst->find("half")), "1|a");  // the table stays with what was written
  EXPECT_EQ(dst->find("lost"), nullptr);
  EXPECT_EQ(dump(dst->find("fine")), "4|d");
  EXPECT_EQ(settings.table_index, 4u);
  EXPECT_EQ(live_recordsets(), 0);
}

TEST_F(TableLoop, RenamedTablesNeverCollide) {
  struct Case {
    std::vector<std::string> tables;
    std::vector<std::string> existing;
    std::vector<std::string> created;  // destination tables afterwards, in order
  } cases[] = {
      {{"a]b", "a_b"}, {}, {"a_b00000", "a_b"}},
      {{"a_b", "a]b"}, {}, {"a_b", "a_b00000"}},
      {{"price.list", "price_list"}, {}, {"price_list00000", "price_list"}},
      {{"a.b", "a!b", "a]b"}, {}, {"a_b", "a_b00000", "a_b00001"}},
      {{"Orders", "orders"}, {}, {"Orders", "orders00000"}},
      {{" x"}, {}, {"x"}},
      {{"a.b"}, {"a_b"}, {"a_b", "a_b00000"}},  // a table of the destination keeps its name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tables.front());
    reset_databases(udb_mode_existing);
    for (const auto& t : c.tables)
      src->add(t, k_people, people({{1, t.c_str()}}));
    for (const auto& t : c.existing)
      dst->add(t, k_people, people({}));
    settings.tables = c.tables;
    run(k_mode_overwrite_tables);
    EXPECT_EQ(dst->table_names(), c.created);
    EXPECT_TRUE(handler->errors.empty());
  }
  // The rows went to the right tables.
  EXPECT_EQ(dump(dst->find("a_b00000")), "1|a.b");
}

TEST_F(TableLoop, ListedTablesMissingFromTheSource) {
  src->add("here", k_people, people({{1, "a"}}));
  settings.tables = {"gone", "here"};
  engine_test::captured_stream out, err;
  run(k_mode_overwrite_database, out.file(), err.file());
  // On the standard output, with the other messages; control characters in
  // a name are shown escaped.
  EXPECT_EQ(err.text(), "");
  EXPECT_EQ(out.text(), "Table gone not exists\nConverting table here(1 records)\n");
  EXPECT_EQ(dump(dst->find("here")), "1|a");
  EXPECT_TRUE(handler->errors.empty());
  EXPECT_EQ(settings.table_index, 2u);
  EXPECT_EQ(found, 1u);

  engine_test::captured_stream out2;
  settings.tables = {"g\x1B]0;x\x07", "gone"};
  run(k_mode_overwrite_database, out2.file(), err.file());
  EXPECT_EQ(out2.text(), "Table g\\x1B]0;x\\x07 not exists\nTable gone not exists\n");
  EXPECT_EQ(found, 0u);

  // Without a console (the wizard) the table is not looked for: opening it is
  // an internal error, which the handler receives.
  settings.tables = {"gone"};
  run(k_mode_overwrite_database);
  ASSERT_EQ(handler->errors.size(), 1u);
  EXPECT_EQ(handler->errors[0].level, tk_severity::internal);
}

// A source still counting its rows while they are copied: the table's line
// comes once the count is in, and before anything reported about the table;
// a count that fails fails the table without a line.
TEST_F(TableLoop, TheTableLineWaitsForALateCountButPrecedesTheTablesErrors) {
  const std::string line = "Converting table t(3 records)\n";
  struct Case {
    std::size_t count_known_at;  // row (0-based) before which the count is still coming
    std::set<std::uint32_t> refused;
    bool count_fails;
    std::vector<std::string> out_at_read;  // the output when each row is read
    std::vector<std::string> out_at_error;
    const char* rows;
  } cases[] = {
      {1, {}, false, {"", line, line}, {}, "1|a,2|b,3|c"},
      {99, {}, false, {"", "", ""}, {}, "1|a,2|b,3|c"},
      {99, {2}, false, {"", "", line}, {line}, "1|a,3|c"},
      {99, {}, true, {"", "", ""}, {""}, "1|a,2|b,3|c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count_known_at);
    reset_databases(0);
    src->add("t", k_people, people({{1, "a"}, {2, "b"}, {3, "c"}}));
    src->count_known_at["t"] = c.count_known_at;
    if (c.count_fails)
      src->count_fails.insert("t");
    dst->refused["t"] = c.refused;
    settings.tables = {"t"};
    settings.table_index = 0;
    engine_test::captured_stream out;
    std::vector<std::string> at_read, at_error;
    src->on_read = [&](const std::string&, std::size_t) { at_read.push_back(out.text()); };
    handler->errors.clear();
    handler->on_error = [&] { at_error.push_back(out.text()); };
    run(k_mode_overwrite_database, out.file());
    EXPECT_EQ(at_read, c.out_at_read);
    EXPECT_EQ(at_error, c.out_at_error);
    EXPECT_EQ(out.text(), c.count_fails ? "" : line);
    EXPECT_EQ(dump(dst->find("t")), c.rows);
    if (c.count_fails) {
      ASSERT_EQ(handler->errors.size(), 1u);
      EXPECT_EQ(handler->errors[0].message,
                "t: Lock wait timeout exceeded; try restarting transaction");
    }
  }
}

TEST_F(TableLoop, ASourceWithFewerRowsThanAnnouncedEndsTheTable) {
  src->add("t", k_people, people({{1, "a"}, {2, "b"}, {3, "c"}}));
  src->missing_rows["t"] = 2;
  settings.tables = {"t"};
  run(k_mode_overwrite_database);
  EXPECT_EQ(dump(dst->find("t")), "1|a,2|b");
  EXPECT_EQ(settings.record_count, 3u);
  EXPECT_EQ(settings.record_index, 2u);
}

TEST_F(TableLoop, ProgressCountersFollowTheRecords) {
  src->add("a", k_people, people({{1, "a"}, {2, "b"}}));
  src->add("b", k_people, people({{3, "c"}, {4, "d"}, {5, "e"}}));
  settings.tables = {"a", "b"};
  std::vector<std::string> seen;
  src->on_read = [&](const std::string& table, std::size_t row) {
    seen.push_back(settings.get_table_name() + ":" + std::to_string(settings.table_index) + ":" +
                   std::to_string(settings.record_index) + "/" +
                   std::to_string(settings.record_count) + "@" + table + std::to_string(row));
  };
  run(k_mode_overwrite_database);
  EXPECT_EQ(seen, (std::vector<std::string>{"a:0:0/2@a0", "a:0:1/2@a1", "b:1:0/3@b0", "b:1:1/3@b1",
                                            "b:1:2/3@b2"}));
}

TEST_F(TableLoop, ProgressIsReadFromAnotherThreadWhileTheLoopRuns) {
  std::vector<row_t> rows;
  for (int i = 0; i < 2000; ++i)
    rows.push_back({ole_variant(i), ole_variant("row")});
  for (const char* t : {"a", "b", "c"})
    src->add(t, k_people, rows);
  settings.tables = {"a", "b", "c"};
  std::atomic<bool> finished{false};
  std::uint32_t last_table = 0;
  bool went_back = false;
  std::thread reader([&] {
    // What the wizard's timer does: read the counters without any lock.
    while (!finished.load()) {
      std::uint32_t t = settings.table_index.load();
      std::uint32_t r = settings.record_index.load();
      std::uint32_t n = settings.record_count.load();
      went_back = went_back || t < last_table;
      last_table = t;
      (void)settings.get_table_name();
      (void)r;
      (void)n;
      std::this_thread::yield();
    }
  });
  run(k_mode_overwrite_database);
  finished = true;
  reader.join();
  EXPECT_FALSE(went_back);
  EXPECT_EQ(settings.table_index, 3u);
  EXPECT_EQ(dst->find("c")->rows.size(), 2000u);
}

}  // namespace
