// QMAGENT's run as scripts see it: options, the four modes on an existing
// destination, repaired names, duplicate keys, exit statuses, an interrupted
// run, and the live progress line on a terminal.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

TEST_F(Agent, TableListFile) {
  const std::string list = dir_.file("tables.txt").string();
  std::ofstream(list) << "customers\r\n\r\nmissing\r\ncodes\r\n";
  e2e::agent_result r = convert({"--tab_file=" + list}, dest());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "Table missing not exists\n");
  EXPECT_EQ(e2e::take_done_line(r.out).rfind("Done: 2 tables, 5 records, 1 error, ", 0), 0u);
  EXPECT_EQ(r.out,
            "Converting database qm_e2e(3 tables)\nConverting table customers(3 records)\n"
            "Converting table codes(3 records)\nError:\n"
            "codes, record #2: Duplicate field values being used for an unique index were "
            "found. See 'Troubleshooting' article of the product documentation for solution.\n");
  EXPECT_EQ(jet_test::mdb_tables(dest()), (std::vector<std::string>{"customers", "codes"}));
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
  // Waits until a statement of another connection waits for the lock.
  bool wait_for_waiter() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (std::chrono::steady_clock::now() < deadline) {
      if (watcher_.scalar("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                          "WHERE STATE LIKE 'Waiting for table%'") != "0")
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

// A run that dies half-way leaves the existing destination as it was and no
// partial file beside it, whatever ends it.
TEST_F(Agent, InterruptedRunLeavesTheDestination) {
  ASSERT_EQ(convert({"--tab_def"}, dest()).status, 0);
  const std::string before = slurp(dest());
  for (int signal : {SIGINT, SIGTERM, SIGKILL}) {
    SCOPED_TRACE(signal);
    table_lock lock(*server_, "qm_e2e.customers");
    e2e::agent_run run({"--src=qm_e2e", "--dest=" + dest(), "--acc_ver=1"}, {});
    ASSERT_TRUE(lock.wait_for_waiter());  // codes is written, customers waits
    run.kill(signal);
    e2e::agent_result r = run.wait();
    lock.release();
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(slurp(dest()) == before);
    EXPECT_EQ(files_in_dir(), std::vector<std::string>{"out.mdb"});
  }
}

// A disk that fills up stops the run: one error, the failure status, the old
// destination intact and no partial file.
TEST_F(Agent, AFullDiskLeavesTheDestination) {
  e2e::load_fixtures(*server_);
  ASSERT_EQ(convert({"--tab_def"}, dest()).status, 0);
  const std::string before = slurp(dest());
  e2e::agent_run::options opt;
  opt.file_size_limit = 1 << 20;  // sakila needs several megabytes
  e2e::agent_result r = e2e::run_agent({"--src=sakila", "--dest=" + dest(), "--acc_ver=1"}, opt);
  EXPECT_EQ(r.status, 255) << r.out;
  const auto first = r.out.find("Error:\n");
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Error:\n", first + 1), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Disk or network error."), std::string::npos) << r.out;
  EXPECT_TRUE(slurp(dest()) == before);
  EXPECT_EQ(files_in_dir(), std::vector<std::string>{"out.mdb"});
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
