// QMAGENT's run as scripts see it: options, the four modes on an existing
// destination, repaired names, duplicate keys, exit statuses, an interrupted
// run, and the live progress line on a terminal.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "readers.h"

namespace {

namespace fs = std::filesystem;
using jet_test::json;

class Agent : public testing::Test {
 protected:
  void SetUp() override {
    server_ = e2e::server();
    if (!server_ || !jet_test::tools_dir())
      GTEST_SKIP() << "needs the test server and the readers (scripts/test)";
    // Loaded once: the tests only read it (in parallel processes).
    const char* root = std::getenv("QM_SOURCE_DIR");
    sql_test::load_once(*server_, "qm_e2e",
                        {std::string(root != nullptr ? root : ".") + "/tests/e2e/data/qm_e2e.sql"});
  }

  std::string dest(const std::string& name = "out.mdb") const { return dir_.file(name).string(); }

  e2e::agent_result convert(std::vector<std::string> extra, const std::string& file,
                            const e2e::agent_run::options& opt = {}) {
    std::vector<std::string> args{"--src=qm_e2e", "--dest=" + file, "--acc_ver=1"};
    args.insert(args.end(), extra.begin(), extra.end());
    return e2e::run_agent(args, opt);
  }

  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> files_in_dir() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(fs::path(dest()).parent_path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::vector<std::string> column_names(const json& table) {
    std::vector<std::string> names;
    for (const json& c : table["columns"].items)
      names.push_back(c["name"].text);
    return names;
  }

  std::optional<sql_test::server_settings> server_;
  jet_test::scratch_dir dir_;
};

TEST_F(Agent, RepairedNamesAndDuplicateKeysReported) {
  e2e::agent_result r = convert({}, dest());
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  // The last line sums the run up: the refused record is its one error.
  const std::string done = e2e::take_done_line(r.out);
  EXPECT_TRUE(
      std::regex_match(done, std::regex("Done: 5 tables, 8 records, 1 error, [0-9.]+ s -> " +
                                        dest() + " \\([0-9.]+ KB\\)")))
      << done;
  // The duplicate is reported with its table and record; the run goes on.
  EXPECT_EQ(r.out,
            "Converting database qm_e2e(5 tables)\n"
            "Converting table codes(3 records)\n"
            "Error:\n"
            "codes, record #2: Duplicate field values being used for an unique index were "
            "found. See 'Troubleshooting' article of the product documentation for solution.\n"
            "Converting table customers(3 records)\n"
            "Converting table notes(2 records)\n"
            "Converting table price.list(1 records)\n"
            "Converting table price_list(0 records)\n");
  // price.list cannot keep its name, and price_list is taken by the next table.
  EXPECT_EQ(
      jet_test::mdb_tables(dest()),
      (std::vector<std::string>{"codes", "customers", "notes", "price_list00000", "price_list"}));
  const json dump = jet_test::mdb_reader_dump(dest());
  EXPECT_EQ(column_names(jet_test::mdb_reader_table(dump, "price_list00000")),
            (std::vector<std::string>{"id", "a_b", "lead"}));
  // Which of abc and ABC comes first is the server's choice; the other one is
  // the refused record.
  const std::string codes = jet_test::mdb_reader_table(dump, "codes")["rows"].dump();
  EXPECT_TRUE(codes == json::parse(R"([[1,"abc"],[3,"x"]])").dump() ||
              codes == json::parse(R"([[2,"ABC"],[3,"x"]])").dump())
      << codes;
}

// Text of every script: Access 2000 takes it without a word; Access 95/97
// converts it, names the changed fields of a table's first records and
// sums up the rest of the table in one line.
TEST_F(Agent, ChangedTextReportedWithoutFlooding) {
  e2e::load_fixtures(*server_);
  const std::string list = dest("list.txt");
  std::ofstream(list) << "many_changed\n";
  for (int acc_ver : {1, 0}) {
    SCOPED_TRACE(acc_ver);
    const std::string file = dest("scripts" + std::to_string(acc_ver) + ".mdb");
    e2e::agent_result r =
        e2e::run_agent({"--src=qm_scripts", "--tab_file=" + list, "--dest=" + file,
                        "--acc_ver=" + std::to_string(acc_ver)});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The five named records and the line of the others are six errors.
    EXPECT_EQ(
        e2e::take_done_line(r.out).rfind(acc_ver == 1 ? "Done: 1 table, 40 records, 0 errors, "
                                                      : "Done: 1 table, 40 records, 6 errors, ",
                                         0),
        0u);
    if (acc_ver == 1) {
      EXPECT_EQ(r.out,
                "Converting database qm_scripts(1 tables)\n"
                "Converting table many_changed(40 records)\n");
      continue;
    }
    std::string expected =
        "Converting database qm_scripts(1 tables)\n"
        "Converting table many_changed(40 records)\n";
    const std::string why =
        "an Access 95/97 database holds text in code page 1252, and characters it lacks were "
        "replaced as Windows replaces them (by a similar character, or '?').";
    for (int record = 1; record <= 5; ++record)
      expected += "Error:\nmany_changed, record #" + std::to_string(record) +
                  ": Text changed in field 'city': " + why +
                  (record == 5 ? " Further records with such text are counted, not named." : "") +
                  "\n";
    expected +=
        "Error:\nmany_changed: 35 more records had text changed (40 in all), in field "
        "'city': " +
        why + "\n";
    EXPECT_EQ(r.out, expected);
    const json dump = jet_test::mdb_reader_dump(file);
    EXPECT_EQ(jet_test::mdb_reader_table(dump, "many_changed")["rowCount"].text, "40");
  }
}

TEST_F(Agent, DefinitionsOnlyAndNoIndexes) {
  e2e::agent_result r = convert({"--tab_def"}, dest("def.mdb"));
  EXPECT_EQ(r.status, 0) << r.out;
  const json dump = jet_test::mdb_reader_dump(dest("def.mdb"));
  for (const json& t : dump["tables"].items)
    EXPECT_EQ(t["rows"].size(), 0u) << t["name"].text;
  EXPECT_EQ(e2e::access_index_lines(dest("def.mdb"), "customers"),
            (std::vector<std::string>{"ALTER TABLE `customers` ADD INDEX `by_name` (`name`);",
                                      "ALTER TABLE `customers` ADD PRIMARY KEY (`id`);"}));

  r = convert({"--skip_idx"}, dest("noidx.mdb"));
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(e2e::access_index_lines(dest("noidx.mdb"), "customers").empty());
  EXPECT_EQ(
      jet_test::mdb_reader_table(jet_test::mdb_reader_dump(dest("noidx.mdb")), "customers")["rows"]
          .size(),
      3u);
}

// A table list as editors and scripts make them: a byte-order mark, Windows
// line ends, a name given twice, names the source lacks (one with terminal
// control characters, shown escaped). Every message goes to the standard
// output.
TEST_F(Agent, TableListFile) {
  const std::string list = dir_.file("tables.txt").string();
  std::ofstream(list) << "\xEF\xBB\xBF"
                         "customers\r\n\r\nmissing\r\ncodes\r\ncustomers\r\n"
                         "bad\x1B[31m\r\n";
  e2e::agent_result r = convert({"--tab_file=" + list}, dest());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(e2e::take_done_line(r.out).rfind("Done: 2 tables, 5 records, 1 error, ", 0), 0u);
  EXPECT_EQ(r.out,
            "Warning:\nTable customers is listed more than once: it is converted once.\n"
            "Converting database qm_e2e(4 tables)\nConverting table customers(3 records)\n"
            "Table missing not exists\n"
            "Converting table codes(3 records)\nError:\n"
            "codes, record #2: Duplicate field values being used for an unique index were "
            "found. See 'Troubleshooting' article of the product documentation for solution.\n"
            "Table bad\\x1B[31m not exists\n");
  EXPECT_EQ(jet_test::mdb_tables(dest()), (std::vector<std::string>{"customers", "codes"}));
}

// A list none of whose names the source has (a typo) converts nothing: the
// run fails and the destination is left as it was, in every mode. An empty
// list still means every table.
TEST_F(Agent, NoListedTableFoundLeavesTheDestination) {
  ASSERT_EQ(convert({}, dest()).status, 0);
  const std::string before = slurp(dest());
  const std::string list = dir_.file("tables.txt").string();
  std::ofstream(list) << "custmers\nnotse\n";
  for (int mode : {0, 1, 3}) {
    SCOPED_TRACE(mode);
    e2e::agent_result r = convert({"--tab_file=" + list, "--mode=" + std::to_string(mode)}, dest());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out,
              "Converting database qm_e2e(2 tables)\nTable custmers not exists\n"
              "Table notse not exists\nError:\nNone of the listed tables exists in the source "
              "database: nothing was converted, and the destination was left as it was.\n");
    EXPECT_TRUE(slurp(dest()) == before);
    EXPECT_EQ(files_in_dir(), (std::vector<std::string>{"out.mdb", "tables.txt"}));
  }
  std::ofstream(list, std::ios::trunc) << "";
  e2e::agent_result r = convert({"--tab_file=" + list}, dest());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Converting database qm_e2e(5 tables)\n", 0), 0u) << r.out;
}

// The longest name the folder allows is converted (the temporary file's
// name, which adds to it, is shortened); a longer one is refused before
// anything is converted.
TEST_F(Agent, LongDestinationNames) {
  const std::string longest = dest(std::string(251, 'n') + ".mdb");
  e2e::agent_result r = convert({"--tab_def"}, longest);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(jet_test::mdb_ver(longest), "JET4");
  EXPECT_EQ(convert({"--tab_def", "--mode=1"}, longest).status, 0);

  const std::string too_long = dest(std::string(252, 'n') + ".mdb");
  r = convert({"--tab_def"}, too_long);
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out,
            "Error:\nDestination name is too long: a file name in its folder may have at most "
            "255 bytes.\n");
  EXPECT_EQ(files_in_dir().size(), 1u);
}

TEST_F(Agent, ExitStatuses) {
  const std::string missing_dir = dir_.file("no/such/folder/x").string();
  struct Case {
    std::vector<std::string> args;
    bool connect;
    int status;
    std::string out_start;  // the start of the standard output
  } cases[] = {
      {{"--src=qm_e2e", "--dest=" + dest(), "--acc_ver=0"}, true, 0, "Converting database"},
      // Nothing converted: the run failed, whatever the level of its error.
      {{"--src=qm_e2e", "--dest=" + dest(), "--acc_ver=0", "--mysqlh=127.0.0.1", "--port=1"},
       false,
       255,
       "Error:\nCan't connect to the MySQL server."},
      {{"--src=qm_e2e", "--dest=" + dest(), "--acc_ver=0", "--port=abc"},
       false,
       255,
       "Error:\nInvalid port number\n"},
      {{"--src=no_such_db", "--dest=" + dest(), "--acc_ver=0"}, true, 255, "Error:\n"},
      {{"--src=qm_e2e", "--dest=" + missing_dir, "--acc_ver=0"},
       true,
       255,
       "Error:\nDestination path does not exist. Please verify the correct path was given.\n"},
      {{"--src=qm_e2e", "--dest=" + dest("absent.mdb"), "--acc_ver=0", "--mode=2"},
       true,
       255,
       "Converting database"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    e2e::agent_run::options opt;
    opt.connect = c.connect;
    e2e::agent_result r = e2e::run_agent(c.args, opt);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.status == 255 && c.out_start == "Converting database") {
      EXPECT_EQ(r.out, "Error:\nFile '" + dest("absent.mdb") +
                           "' does not comply with MS Access format.\n");
      continue;
    }
    EXPECT_EQ(r.out.substr(0, c.out_start.size()), c.out_start) << r.out;
  }
}

// Mode 0 replaces an existing file, but only once the new database is
// complete.
TEST_F(Agent, OverwriteReplacesTheFile) {
  std::ofstream(dest()) << "not an Access file";
  e2e::agent_result r = convert({"--mode=0"}, dest());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(jet_test::mdb_ver(dest()), "JET4");
  EXPECT_EQ(files_in_dir(), std::vector<std::string>{"out.mdb"});
}

// The modes that keep an existing destination.
TEST_F(Agent, ModesOnAnExistingDestination) {
  const std::string list = dir_.file("tables.txt").string();
  std::ofstream(list) << "customers\nnotes\n";
  ASSERT_EQ(convert({"--tab_file=" + list}, dest()).status, 0);
  std::ofstream(list, std::ios::trunc) << "customers\nnotes\ncodes\n";

  struct Case {
    int mode;
    std::size_t customers, notes, codes;  // rows afterwards
  } cases[] = {{1, 3, 2, 2}, {2, 3, 2, 2}, {3, 3, 4, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string file = dest("mode" + std::to_string(c.mode) + ".mdb");
    fs::copy_file(dest(), file);
    e2e::agent_result r = convert({"--tab_file=" + list, "--mode=" + std::to_string(c.mode)}, file);
    EXPECT_EQ(r.status, 0) << r.out;
    const json dump = jet_test::mdb_reader_dump(file);
    EXPECT_EQ(jet_test::mdb_reader_table(dump, "customers")["rows"].size(), c.customers);
    EXPECT_EQ(jet_test::mdb_reader_table(dump, "notes")["rows"].size(), c.notes);
    EXPECT_EQ(jet_test::mdb_reader_table(dump, "codes")["rows"].size(), c.codes);
  }
}

// Databases made by Access as the destination: the converted tables join
// the file's own, which keep their rows, in the file's own format.
TEST_F(Agent, ModesOnAnAccessMadeDestination) {
  for (const char* name : {"jet3-index-relationships.mdb", "jet4-index-relationships.mdb"})
    if (!jet_test::access_fixture(name))
      GTEST_SKIP() << "Access-made fixture " << name << " not found (QM_SHARED_DIR)";
  const std::string list = dir_.file("tables.txt").string();
  std::ofstream(list) << "customers\nnotes\ncodes\n";
  struct Case {
    std::string fixture, version;
    int mode;
  } cases[] = {{"jet3-index-relationships.mdb", "JET3", 1},
               {"jet4-index-relationships.mdb", "JET4", 2},
               {"jet4-index-relationships.mdb", "JET4", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture + " mode " + std::to_string(c.mode));
    const std::string file = dest("access" + std::to_string(c.mode) + ".mdb");
    fs::copy_file(*jet_test::access_fixture(c.fixture), file);
    // The shared fixtures are read-only; a destination must be writable.
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    e2e::agent_result r = convert({"--tab_file=" + list, "--mode=" + std::to_string(c.mode)}, file);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(jet_test::mdb_ver(file), c.version);
    std::vector<std::string> tables = jet_test::mdb_tables(file);
    std::sort(tables.begin(), tables.end());
    EXPECT_EQ(tables, (std::vector<std::string>{"Table1", "Table2", "Table3", "codes", "customers",
                                                "notes"}));
    const json dump = jet_test::mdb_reader_dump(file);
    EXPECT_EQ(jet_test::mdb_reader_table(dump, "Table1")["rows"].size(), 4u);
    EXPECT_EQ(jet_test::mdb_reader_table(dump, "Table2")["rows"].size(), 3u);
    EXPECT_EQ(jet_test::mdb_reader_table(dump, "customers")["rows"].size(), 3u);
    EXPECT_EQ(jet_test::mdb_reader_table(dump, "notes")["rows"].size(), 2u);
    EXPECT_EQ(jet_test::mdb_export(file, "customers").rows.size(), 3u);
  }
}

// An existing destination found damaged where the run reads it (here a
// logical index number past every limit, in the table deleted by mode 1) is
// refused with Jet's message for a damaged database: exit status 255, the
// file as it was.
TEST_F(Agent, ADamagedDestinationIsRefusedAndKept) {
  const auto fixture = jet_test::damaged_fixture("index-number.mdb");
  if (!fixture)
    GTEST_SKIP() << "fixture not found (QM_SHARED_DIR): damaged/index-number.mdb";
  sql_test::admin_connection admin(*server_);
  admin.exec(
      "CREATE DATABASE IF NOT EXISTS qm_damaged_dest; "
      "CREATE TABLE IF NOT EXISTS qm_damaged_dest.Table1 (id INT PRIMARY KEY); "
      "INSERT IGNORE INTO qm_damaged_dest.Table1 VALUES (1)");
  const std::string file = dest("damaged.mdb");
  fs::copy_file(*fixture, file);
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
  const std::string before = slurp(file);
  e2e::agent_result r =
      e2e::run_agent({"--src=qm_damaged_dest", "--dest=" + file, "--acc_ver=1", "--mode=1"});
  EXPECT_EQ(r.status, 255) << r.out << r.err;
  EXPECT_EQ(r.out,
            "Converting database qm_damaged_dest(1 tables)\n"
            "Error:\n"
            "Table1: Cannot open database '" +
                file +
                "'. It may not be a database that your application recognizes, or the "
                "file may be corrupt.\n");
  EXPECT_TRUE(slurp(file) == before);
  EXPECT_EQ(files_in_dir(), (std::vector<std::string>{"damaged.mdb"}));
}

// Holds a table locked so that QMAGENT waits on it in the middle of a run.
class table_lock {
 public:
  table_lock(const sql_test::server_settings& s, const std::string& table)
      : admin_(s), watcher_(s) {
    admin_.exec("LOCK TABLES " + table + " WRITE");
  }
  ~table_lock() { release(); }
  void release() {
    if (!released_)
      admin_.exec("UNLOCK TABLES");
    released_ = true;
  }
  // Waits until a statement of a connection to `database` waits for a table. Give each test that
  // holds a table a database of its own (private_copy): tests run side by side, and another test's
  // run, or its own lock, waiting on a shared database would answer for this one's.
  bool wait_for_waiter(const std::string& database) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < deadline) {
      if (watcher_.scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                          "WHERE STATE LIKE 'Waiting for table%' AND INFO NOT LIKE 'LOCK %' "
                          "AND DB = '" +
                          database + "'") != "0")
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  sql_test::admin_connection admin_;
  sql_test::admin_connection watcher_;
  bool released_ = false;
};

// A copy of qm_e2e under another name (its tables and rows), for a test that
// holds one of its tables on the server.
void private_copy(const sql_test::server_settings& s, const std::string& name) {
  sql_test::admin_connection admin(s);
  admin.exec("DROP DATABASE IF EXISTS " + name + "; CREATE DATABASE " + name +
             " CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");
  for (const char* table : {"codes", "customers", "notes", "`price.list`", "price_list"})
    admin.exec("CREATE TABLE " + name + "." + table + " LIKE qm_e2e." + table + "; INSERT INTO " +
               name + "." + table + " SELECT * FROM qm_e2e." + table);
}

// A run that dies half-way leaves the existing destination as it was and no
// partial file beside it, whatever ends it.
TEST_F(Agent, InterruptedRunLeavesTheDestination) {
  private_copy(*server_, "qm_e2e_interrupted");
  ASSERT_EQ(convert({"--tab_def"}, dest()).status, 0);
  const std::string before = slurp(dest());
  for (int signal : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal);
    table_lock lock(*server_, "qm_e2e_interrupted.customers");
    e2e::agent_run run({"--src=qm_e2e_interrupted", "--dest=" + dest(), "--acc_ver=1"}, {});
    // codes is written, customers waits
    ASSERT_TRUE(lock.wait_for_waiter("qm_e2e_interrupted"));
    run.kill(signal);
    e2e::agent_result r = run.wait();
    lock.release();
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(slurp(dest()) == before);
    // A killed run cannot remove its lock file (Access leaves its own so);
    // nothing holds it any more, and the next run takes and removes it.
    if (signal == SIGKILL)
      EXPECT_EQ(files_in_dir(), (std::vector<std::string>{"out.ldb", "out.mdb"}));
    else
      EXPECT_EQ(files_in_dir(), std::vector<std::string>{"out.mdb"});
  }
  EXPECT_EQ(convert({"--tab_def"}, dest()).status, 0);
  EXPECT_EQ(files_in_dir(), std::vector<std::string>{"out.mdb"});
}

// A disk that fills up stops the run: one error, the failure status, the old
// destination intact and no partial file.
TEST_F(Agent, AFullDiskLeavesTheDestination) {
  sql_test::load_once(*server_, "qm_e2e_bulk",
                      {e2e::source_file("tests/e2e/data/qm_e2e_bulk.sql")});
  ASSERT_EQ(convert({"--tab_def"}, dest()).status, 0);
  const std::string before = slurp(dest());
  e2e::agent_run::options opt;
  opt.file_size_limit = 1 << 20;  // qm_e2e_bulk needs several megabytes
  e2e::agent_result r =
      e2e::run_agent({"--src=qm_e2e_bulk", "--dest=" + dest(), "--acc_ver=1"}, opt);
  EXPECT_EQ(r.status, 255) << r.out;
  const auto first = r.out.find("Error:\n");
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Error:\n", first + 1), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Disk or network error."), std::string::npos) << r.out;
  EXPECT_TRUE(slurp(dest()) == before);
  EXPECT_EQ(files_in_dir(), std::vector<std::string>{"out.mdb"});
}

// A run holds its destination for the whole run, as Access does with its
// lock file: another run on it is refused with Jet's message for a database
// in use and changes nothing, and leftovers of runs that died beside it are
// removed by the next run.
TEST_F(Agent, OneRunAtATimeOnADestination) {
  ASSERT_EQ(convert({"--tab_def"}, dest()).status, 0);
  const std::string before = slurp(dest());
  // A hidden file that a run which died left (its process is gone).
  const pid_t dead = ::fork();
  if (dead == 0)
    ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  char leftover[64];
  std::snprintf(leftover, sizeof leftover, ".out.mdb.qm-%08lx-abc",
                static_cast<unsigned long>(dead));
  std::ofstream(dir_.file(leftover).string()) << "partial";

  private_copy(*server_, "qm_e2e_one_run");
  table_lock lock(*server_, "qm_e2e_one_run.customers");
  e2e::agent_run first({"--src=qm_e2e_one_run", "--dest=" + dest(), "--acc_ver=1", "--mode=3"}, {});
  ASSERT_TRUE(lock.wait_for_waiter("qm_e2e_one_run"));  // the first run holds the destination
  EXPECT_EQ(files_in_dir(), (std::vector<std::string>{"out.ldb", "out.mdb"}));
  const struct {
    int mode;
    std::string message;
  } cases[] = {{0, "The database '" + dest() +
                       "' is already in use by another person or process. Disconnect the "
                       "database, and then try the operation again."},
               {3, "Could not use '" + dest() + "'; file already in use."}};
  // The other runs convert a table that is not held on the server, so that
  // without the lock they would go through.
  const std::string list = dir_.file("notes.txt").string();
  std::ofstream(list) << "notes\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    e2e::agent_result r =
        convert({"--tab_file=" + list, "--mode=" + std::to_string(c.mode)}, dest());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Error:\n" + c.message + "\n");
    EXPECT_TRUE(slurp(dest()) == before);
  }
  lock.release();
  e2e::agent_result r = first.wait();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(files_in_dir(), (std::vector<std::string>{"notes.txt", "out.mdb"}));
  EXPECT_EQ(jet_test::mdb_reader_table(jet_test::mdb_reader_dump(dest()), "notes")["rows"].size(),
            2u);
}

// Started as some schedulers start jobs, without a standard input, output or
// error: the files and the connection the agent opens take none of those
// numbers, so that its messages reach neither the database nor the server.
TEST_F(Agent, ClosedStandardDescriptors) {
  e2e::agent_result plain = convert({}, dest("plain.mdb"));
  ASSERT_EQ(plain.status, 0) << plain.out;
  ASSERT_NE(e2e::take_done_line(plain.out), "");  // its time and file differ from run to run
  int n = 0;
  for (const std::vector<int>& closed : std::vector<std::vector<int>>{{0, 2}, {1}, {0, 1, 2}}) {
    SCOPED_TRACE(++n);
    const std::string file = dest("closed" + std::to_string(n) + ".mdb");
    ASSERT_EQ(convert({"--tab_def"}, file).status, 0);  // an existing destination
    e2e::agent_run::options opt;
    opt.closed = closed;
    e2e::agent_result r = convert({}, file, opt);
    EXPECT_EQ(r.status, 0) << r.out;
    if (std::find(closed.begin(), closed.end(), 1) == closed.end()) {  // standard output open
      EXPECT_NE(e2e::take_done_line(r.out), "");
      EXPECT_EQ(r.out, plain.out);
    }
    EXPECT_EQ(jet_test::mdb_ver(file), "JET4");
    const json dump = jet_test::mdb_reader_dump(file);
    EXPECT_EQ(jet_test::mdb_reader_table(dump, "customers")["rows"].size(), 3u);
    EXPECT_EQ(jet_test::mdb_reader_table(dump, "notes")["rows"].size(), 2u);
  }
}

// A database that would pass its format's size limit (lowered to 2 MB here;
// the formats' own are 1 GB and 2 GB): the table in progress stops with one
// message that names it, the record and the limit, the run fails and the
// destination is left as it was, new or existing, in both formats.
TEST_F(Agent, SizeLimitStopsTheRunAndKeepsTheDestination) {
  {
    sql_test::admin_connection admin(*server_);
    admin.exec("CREATE DATABASE IF NOT EXISTS qm_e2e_big");
    admin.exec("DROP TABLE IF EXISTS qm_e2e_big.small, qm_e2e_big.wide");
    admin.exec("CREATE TABLE qm_e2e_big.small (id INT PRIMARY KEY)");
    admin.exec("INSERT INTO qm_e2e_big.small VALUES (1)");
    admin.exec("CREATE TABLE qm_e2e_big.wide (id INT PRIMARY KEY, t VARCHAR(250))");
    // 10,000 rows of 250 characters: about 2.6 MB.
    const std::string digit =
        "(SELECT 0 AS i UNION ALL SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3 UNION ALL "
        "SELECT 4 UNION ALL SELECT 5 UNION ALL SELECT 6 UNION ALL SELECT 7 UNION ALL SELECT 8 "
        "UNION ALL SELECT 9)";
    admin.exec(
        "INSERT INTO qm_e2e_big.wide SELECT a.i * 1000 + b.i * 100 + c.i * 10 + d.i, "
        "REPEAT(CHAR(65 + (a.i + b.i + c.i + d.i) % 26), 250) FROM " +
        digit + " a, " + digit + " b, " + digit + " c, " + digit + " d");
  }
  e2e::agent_run::options opt;
  opt.env = {"QM_TEST_MAX_FILE_SIZE=2097152"};
  struct Case {
    int acc_ver;
    bool existing;
    int mode;
  } cases[] = {{0, false, 0}, {1, false, 0}, {0, true, 0}, {1, true, 0}, {1, true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE("acc_ver " + std::to_string(c.acc_ver) + (c.existing ? " existing" : " new") +
                 " mode " + std::to_string(c.mode));
    fs::remove(dest());
    std::string before;
    if (c.existing) {
      ASSERT_EQ(convert({"--tab_def", "--acc_ver=" + std::to_string(c.acc_ver)}, dest()).status, 0);
      before = slurp(dest());
    }
    e2e::agent_result r = e2e::run_agent(
        {"--src=qm_e2e_big", "--dest=" + dest(), "--acc_ver=" + std::to_string(c.acc_ver),
         "--mode=" + std::to_string(c.mode)},
        opt);
    EXPECT_EQ(r.status, 255) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::string head =
        "Converting database qm_e2e_big(2 tables)\nConverting table small(1 records)\n"
        "Converting table wide(10000 records)\nError:\nwide, record #";
    EXPECT_EQ(r.out.substr(0, head.size()), head) << r.out;
    EXPECT_NE(r.out.find(": The database would grow past the size limit of its format (2 MB): "
                         "the conversion stops here and the destination is left as it was. "
                         "Convert fewer tables (a table list), only the table definitions, or"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 5) << r.out;
    if (c.existing) {
      EXPECT_TRUE(slurp(dest()) == before);
      EXPECT_EQ(files_in_dir(), std::vector<std::string>{"out.mdb"});
    } else {
      EXPECT_TRUE(files_in_dir().empty());
    }
  }
}

// On a terminal the agent shows a progress line on its standard error and
// erases it before every line it prints; the lines are those of a run
// without a terminal, where nothing else appears.
TEST_F(Agent, ProgressLineOnlyOnATerminal) {
  e2e::agent_result plain = convert({}, dest("plain.mdb"));
  EXPECT_EQ(plain.err, "");
  ASSERT_EQ(plain.out.find('\r'), std::string::npos);

  table_lock lock(*server_, "qm_e2e.customers");
  e2e::agent_run::options opt;
  opt.stderr_terminal = true;
  e2e::agent_run run({"--src=qm_e2e", "--dest=" + dest("tty.mdb"), "--acc_ver=1"}, opt);
  ASSERT_TRUE(run.wait_for_terminal("customers: 0 of 0 rows, 0 rows/s"));
  lock.release();
  e2e::agent_result r = run.wait();
  EXPECT_EQ(r.status, 0);
  // The same lines, but for the time and file named in the last one.
  EXPECT_NE(e2e::take_done_line(r.out), "");
  EXPECT_NE(e2e::take_done_line(plain.out), "");
  EXPECT_EQ(r.out, plain.out);
  // Every frame starts by erasing the line, the last erase leaves it empty,
  // and nothing else was printed on the terminal.
  EXPECT_EQ(r.err.rfind("\r\033[K", 0), 0u) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - 4), "\r\033[K") << r.err;
  EXPECT_EQ(r.err.find('\n'), std::string::npos) << r.err;
}

}  // namespace
