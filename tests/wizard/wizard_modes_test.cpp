// The existing-destination modes through the whole wizard on the real engine:
// a destination that already holds tables (written by an earlier run of the
// wizard, or made by Access), the question's four answers, the progress page
// and the finish page; the file read back with mdb-reader and mdbtools.
// Cancel in a mode that keeps the file leaves it as it was, byte for byte.
#include <QProgressBar>
#include <algorithm>
#include <filesystem>

#include "readers.h"
#include "wizard/wizard_texts.h"
#include "wizard_server_support.h"

namespace wizard_test {
namespace {

namespace fs = std::filesystem;

// Every user table of a file with its rows as mdb-reader reads them: each
// row its values joined by '|' (NULL for a null), the rows sorted.
using table_rows = std::map<std::string, std::vector<std::string>>;

std::vector<std::string> sorted(std::vector<std::string> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

table_rows read_rows(const std::string& path) {
  table_rows out;
  const jet_test::json dump = jet_test::mdb_reader_dump(path);
  const jet_test::json& tables = dump["tables"];
  for (std::size_t t = 0; t < tables.size(); ++t) {
    std::vector<std::string>& rows = out[tables[t]["name"].text];
    const jet_test::json& data = tables[t]["rows"];
    for (std::size_t r = 0; r < data.size(); ++r) {
      std::string row;
      for (std::size_t c = 0; c < data[r].size(); ++c) {
        if (c != 0)
          row += '|';
        row += data[r][c].is_null() ? std::string("NULL") : data[r][c].text;
      }
      rows.push_back(row);
    }
    rows = sorted(std::move(rows));
  }
  return out;
}

std::size_t files_in(const fs::path& dir) {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// The rows of the two source databases.
const std::vector<std::string> k_old_customers = {"101|old a", "102|old b", "103|old c",
                                                  "104|old d", "105|old e"};
const std::vector<std::string> k_new_customers = {"1|new a", "2|new b", "3|new c"};
const std::vector<std::string> k_old_notes = {"1|old note"};
const std::vector<std::string> k_new_notes = {"1|new note 1", "2|new note 2"};
const std::vector<std::string> k_extra = {"1", "2", "3", "4"};
const std::vector<std::string> k_later = {"1|later"};
const std::vector<std::string> k_new_table2 = {"5|new five", "6|new six"};

const char* const k_duplicate =
    ": Duplicate field values being used for a unique index were found. See "
    "'Troubleshooting' article of the product documentation for solution.";

class ModesTest : public ServerConversionTest {
 protected:
  void SetUp() override {
    ServerConversionTest::SetUp();
    if (IsSkipped())
      return;
    if (!jet_test::tools_dir())
      GTEST_SKIP() << "QM_TOOLS_DIR is not set";
    // An earlier run writes qm_wizard_old; the run under test converts
    // qm_wizard_new, whose tables share names (and for notes a key) with it.
    exec_on_server(
        "SELECT GET_LOCK('qm_wizard_setup', 120);"
        "CREATE DATABASE IF NOT EXISTS qm_wizard_old CHARACTER SET utf8mb4;"
        "CREATE TABLE IF NOT EXISTS qm_wizard_old.customers (id INT PRIMARY KEY, name "
        "VARCHAR(20));"
        "INSERT IGNORE INTO qm_wizard_old.customers VALUES (101, 'old a'), (102, 'old b'), "
        "(103, 'old c'), (104, 'old d'), (105, 'old e');"
        "CREATE TABLE IF NOT EXISTS qm_wizard_old.notes (id INT PRIMARY KEY, body VARCHAR(40));"
        "INSERT IGNORE INTO qm_wizard_old.notes VALUES (1, 'old note');"
        "CREATE TABLE IF NOT EXISTS qm_wizard_old.extra (id INT PRIMARY KEY);"
        "INSERT IGNORE INTO qm_wizard_old.extra VALUES (1), (2), (3), (4);"
        "CREATE DATABASE IF NOT EXISTS qm_wizard_new CHARACTER SET utf8mb4;"
        "CREATE TABLE IF NOT EXISTS qm_wizard_new.customers (id INT PRIMARY KEY, name "
        "VARCHAR(20));"
        "INSERT IGNORE INTO qm_wizard_new.customers VALUES (1, 'new a'), (2, 'new b'), "
        "(3, 'new c');"
        "CREATE TABLE IF NOT EXISTS qm_wizard_new.notes (id INT PRIMARY KEY, body VARCHAR(40));"
        "INSERT IGNORE INTO qm_wizard_new.notes VALUES (1, 'new note 1'), (2, 'new note 2');"
        "CREATE TABLE IF NOT EXISTS qm_wizard_new.later (id INT PRIMARY KEY, what VARCHAR(10));"
        "INSERT IGNORE INTO qm_wizard_new.later VALUES (1, 'later');"
        // Named and shaped like a table of the Access-made fixtures.
        "CREATE TABLE IF NOT EXISTS qm_wizard_new.Table2 (id INT PRIMARY KEY, data "
        "VARCHAR(50));"
        "INSERT IGNORE INTO qm_wizard_new.Table2 VALUES (5, 'new five'), (6, 'new six');"
        // Named like a table of the fixtures, shaped otherwise.
        "CREATE TABLE IF NOT EXISTS qm_wizard_new.Table1 (id INT PRIMARY KEY, other "
        "VARCHAR(5));"
        "INSERT IGNORE INTO qm_wizard_new.Table1 VALUES (7, 'seven');"
        // Large enough to be cancelled half-way; sorts after the others.
        "CREATE TABLE IF NOT EXISTS qm_wizard_new.zbig (id INT PRIMARY KEY, v VARCHAR(20));"
        "INSERT IGNORE INTO qm_wizard_new.zbig SELECT seq, CONCAT('v', seq) FROM "
        "qm_wizard_new.seq_1_to_200000;"
        "SELECT RELEASE_LOCK('qm_wizard_setup');");
  }

  // Ends the wizard shown so far and starts a new one, as for a second run.
  void restart() {
    shell.reset();
    conv.reset();
    handler.reset();
    dialogs.seen.clear();
    make_wizard(make_engine_backend());
  }

  // An earlier run of the wizard: qm_wizard_old's customers, notes and extra
  // into the new file `dest`, as an Access 95/97 database. Leaves a fresh
  // wizard on qm_wizard_new, asking for Access 2000.
  void earlier_run(const std::string& dest) {
    source = "qm_wizard_old";
    conv->format = 0;
    choose(dest, {"customers", "notes", "extra"});
    convert_to_the_end();
    EXPECT_TRUE(dialogs.seen.empty());
    restart();
    source = "qm_wizard_new";
    conv->format = 1;
  }

  // Copies an Access-made fixture to `dest`, writable.
  static void copy_fixture(const char* name, const std::string& dest) {
    fs::copy_file(fixture(name), dest);
    fs::permissions(dest, fs::perms::owner_write, fs::perm_options::add);
  }

  gui_finish_page& finish() { return page<gui_finish_page>(wizard_shell::k_finish); }

  // The messages listed on the finish page, in order.
  std::vector<std::string> listed_errors() {
    std::vector<std::string> out;
    const QStringList parts = finish().error_box()->toPlainText().split("\n\n", Qt::SkipEmptyParts);
    for (const QString& part : parts)
      out.push_back(part.toStdString());
    return out;
  }

  // Answers the existing-destination question with `mode`, converts
  // `tables` into `dest` to the end, answering Continue to each of `errors`,
  // and checks what the user saw: the question, one Continue dialog per
  // error with its text, and the finish page's result and errors.
  void run_mode(int mode, const std::string& dest, const QStringList& tables,
                const std::vector<std::string>& errors) {
    dialogs.then(choose_mode(mode));
    choose(dest, tables);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(conv->mode, mode);
    for (std::size_t i = 0; i < errors.size(); ++i)
      dialogs.then(continue_run());
    convert_to_the_end();
    ASSERT_FALSE(HasFatalFailure());

    expect_question_asked();
    ASSERT_EQ(dialogs.seen.size(), 1 + errors.size());
    for (std::size_t i = 0; i < errors.size(); ++i) {
      EXPECT_EQ(dialogs.seen[1 + i].kind, "continue");
      EXPECT_EQ(dialogs.seen[1 + i].text.toStdString(), errors[i]);
    }
    EXPECT_EQ(finish().result_label()->text().toStdString(),
              errors.empty() ? wizard_text::k_finish_success : wizard_text::k_finish_failure);
    EXPECT_EQ(listed_errors(), errors);
  }

  // The existing-destination question was asked as the user sees it.
  void expect_question_asked() {
    ASSERT_FALSE(dialogs.seen.empty());
    EXPECT_EQ(dialogs.seen[0].kind, "existing");
    EXPECT_EQ(dialogs.seen[0].title, "Quillmoor 3.1  Warning");
    EXPECT_EQ(dialogs.seen[0].text, wizard_text::k_db_exists);
  }
};

// A destination written by an earlier run, answered with each of the four
// modes: the rows each mode must give, the tables of the earlier run that
// this one does not name kept (except when the whole file is replaced), the
// file's own format kept, the counters and the finish page.
TEST_F(ModesTest, EachModeOnTheFileOfAnEarlierRun) {
  const struct {
    int mode;
    const char* version;
    table_rows rows;
    std::vector<std::string> errors;
  } cases[] = {
      {0, "JET4", {{"customers", k_new_customers}, {"later", k_later}, {"notes", k_new_notes}}, {}},
      {1,
       "JET3",
       {{"customers", k_new_customers},
        {"extra", k_extra},
        {"later", k_later},
        {"notes", k_new_notes}},
       {}},
      {2,
       "JET3",
       {{"customers", k_old_customers},
        {"extra", k_extra},
        {"later", k_later},
        {"notes", k_old_notes}},
       {}},
      // Merge: the new notes row with an existing key is refused, the other
      // appended.
      {3,
       "JET3",
       {{"customers", k_old_customers + k_new_customers},
        {"extra", k_extra},
        {"later", k_later},
        {"notes", {"1|old note", "2|new note 2"}}},
       {std::string("notes, record #1") + k_duplicate}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    temp_dir dir;
    const std::string dest = dir.file("shop.mdb");
    earlier_run(dest);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(jet_test::mdb_ver(dest), "JET3");

    run_mode(c.mode, dest, {"customers", "notes", "later"}, c.errors);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(finish().error_box()->isVisible(), !c.errors.empty());
    EXPECT_EQ(conv->table_count.load(), 3u);
    EXPECT_EQ(conv->table_index.load(), 3u);
    EXPECT_EQ(page<progress_page>(wizard_shell::k_progress).bar()->value(), 100);

    EXPECT_EQ(jet_test::mdb_ver(dest), c.version);
    EXPECT_EQ(read_rows(dest), c.rows);
    std::vector<std::string> names = jet_test::mdb_tables(dest);
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected_names;
    for (const auto& [name, rows] : c.rows)
      expected_names.push_back(name);
    EXPECT_EQ(names, expected_names);
    EXPECT_EQ(jet_test::mdb_export(dest, "customers").rows.size(), c.rows.at("customers").size());
    // The new database took the destination's place: nothing is left beside it.
    EXPECT_EQ(files_in(dir.path), 1u);
    restart();
  }
}

// Abort in the error dialog of a merge, after two tables were appended to:
// the run ends, the finish page lists the error, and the file is exactly as
// the earlier run left it.
TEST_F(ModesTest, AbortInAMergeLeavesTheFileAsItWas) {
  const std::string dest = out.file("shop.mdb");
  earlier_run(dest);
  ASSERT_FALSE(HasFatalFailure());
  const std::string before = bytes_of(dest);
  dialogs.then(choose_mode(3));
  choose(dest, {"customers", "notes", "later"});
  ASSERT_FALSE(HasFatalFailure());
  dialogs.then(abort_run());
  convert_to_the_end();
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(dialogs.seen.size(), 2u);
  EXPECT_EQ(dialogs.seen[1].kind, "continue");
  EXPECT_EQ(conv->table_index.load(), 2u);  // customers and later went through
  EXPECT_EQ(finish().result_label()->text().toStdString(),
            "You chose Abort at an error, so the conversion was stopped. The destination " + dest +
                " was left as it was.");
  EXPECT_EQ(listed_errors(),
            std::vector<std::string>{std::string("notes, record #1") + k_duplicate});
  EXPECT_TRUE(bytes_of(dest) == before);
  EXPECT_EQ(files_in(out.path), 1u);
}

// Databases made by Access: the tables the run names are overwritten, kept
// or appended to; Access's own other tables keep every row. A table of the
// same name but another shape is not merged: the error is shown, listed on
// the finish page, and the table keeps its rows.
TEST_F(ModesTest, ModesOnAccessMadeDestinations) {
  for (const char* name : {"jet3-index-relationships.mdb", "jet4-index-relationships.mdb"})
    if (!have_fixture(name))
      GTEST_SKIP() << "Access-made fixture " << name << " not found (QM_SHARED_DIR)";
  const std::string not_conform =
      "Table1: The structure of data source does not conform to the destination table.";
  const struct {
    const char* fixture;
    const char* version;
    int mode;
    QStringList tables;
    table_rows changed;  // the tables that differ from the fixture's afterwards
    std::vector<std::string> errors;
  } cases[] = {
      {"jet4-index-relationships.mdb",
       "JET4",
       1,
       {"Table1", "Table2", "customers"},
       {{"Table1", {"7|seven"}}, {"Table2", k_new_table2}, {"customers", k_new_customers}},
       // Table3, not chosen, loses its relationship to the new Table1.
       {"Table3: The relationship 'Table3Table1', Table1 (otherfk2) -> Table3 (id), could no "
        "longer hold and was removed: the conversion overwrote table 'Table1' and left table "
        "'Table3' as it was. Create the relationship again in Access if the new records allow "
        "it."}},
      {"jet4-index-relationships.mdb",
       "JET4",
       2,
       {"Table1", "Table2", "customers"},
       {{"customers", k_new_customers}},
       {}},
      {"jet3-index-relationships.mdb",
       "JET3",
       3,
       {"Table1", "Table2", "customers"},
       {{"Table2", {"0|foo0", "1|foo1", "2|foo2", "5|new five", "6|new six"}},
        {"customers", k_new_customers}},
       {not_conform}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " mode " + std::to_string(c.mode));
    temp_dir dir;
    const std::string dest = dir.file("access.mdb");
    copy_fixture(c.fixture, dest);
    table_rows expected = read_rows(dest);
    ASSERT_EQ(expected.size(), 3u);  // Table1, Table2, Table3
    for (const auto& [name, rows] : c.changed)
      expected[name] = sorted(rows);

    source = "qm_wizard_new";
    run_mode(c.mode, dest, c.tables, c.errors);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(conv->table_index.load(), 3u);
    EXPECT_EQ(jet_test::mdb_ver(dest), c.version);
    EXPECT_EQ(read_rows(dest), expected);
    for (const char* table : {"Table1", "Table2", "Table3", "customers"})
      EXPECT_EQ(jet_test::mdb_export(dest, table).rows.size(), expected.at(table).size()) << table;
    EXPECT_EQ(files_in(dir.path), 1u);
    restart();
  }
}

// Cancel while the last table is being copied, after the first one was
// overwritten, skipped or appended to: the file is exactly as it was and
// nothing is left beside it.
class ModesCancelTest : public ModesTest, public ::testing::WithParamInterface<int> {};

TEST_P(ModesCancelTest, CancelLeavesTheFileAsItWas) {
  if (!have_fixture("jet4-index-relationships.mdb"))
    GTEST_SKIP() << "Access-made fixture not found (QM_SHARED_DIR)";
  const int mode = GetParam();
  const std::string dest = out.file("access.mdb");
  copy_fixture("jet4-index-relationships.mdb", dest);
  const std::string before = bytes_of(dest);
  source = "qm_wizard_new";
  dialogs.then(choose_mode(mode));
  choose(dest, {"Table2", "zbig"});
  ASSERT_FALSE(HasFatalFailure());
  shell->next();
  ASSERT_EQ(shell->currentId(), wizard_shell::k_progress);
  ASSERT_TRUE(
      run_until([&] { return conv->get_table_name() == "zbig" && conv->record_index.load() > 0; }));
  EXPECT_EQ(conv->table_index.load(), 1u);  // Table2 is behind
  dialogs.then(yes());
  shell->reject();
  EXPECT_EQ(shell->currentId(), wizard_shell::k_finish);
  EXPECT_EQ(finish().title_label()->text(), "Conversion cancelled");
  EXPECT_FALSE(page<progress_page>(wizard_shell::k_progress).worker_running());
  EXPECT_TRUE(conv->done);
  EXPECT_LT(conv->record_index.load(), 200000u);
  EXPECT_TRUE(bytes_of(dest) == before);
  EXPECT_EQ(files_in(out.path), 1u);
}

INSTANTIATE_TEST_SUITE_P(KeepingModes, ModesCancelTest, ::testing::Values(1, 2, 3));

}  // namespace
}  // namespace wizard_test
